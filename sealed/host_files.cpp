// POSIX behind sealed/host_files.h.
#include "sealed/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/atomic_output_file.h"
#include "platform/host_paths.h"

namespace sealed {

TempFile::~TempFile() { Remove(); }

bool TempFile::Create(const std::string& beside) {
  std::string name = platform::BaseName(beside);
  if (name.size() > 200) name.resize(200);  // room for the prefix and suffix within NAME_MAX
  std::string pattern = platform::FolderOf(beside) + "/." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);  // mode 0600
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  path_ = buffer.data();
  return true;
}

bool TempFile::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TempFile::Sync() {
  if (::fsync(fd_) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool TempFile::SetTime(std::int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  if (::futimens(fd_, times) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

void TempFile::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TempFile::RenameTo(const std::string& dest, bool replace) {
  CloseFile();
  if (replace) {
    if (::rename(path_.c_str(), dest.c_str()) != 0) {
      error_ = errno;
      return false;
    }
  } else {
    // Never over what is there: an atomic rename that refuses an existing name, or, on file
    // systems without it, a hard link (which never replaces) and the temporary name removed.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) {
        error_ = errno;
        return false;
      }
      if (::link(path_.c_str(), dest.c_str()) != 0) {
        error_ = errno;
        return false;
      }
      ::unlink(path_.c_str());
    }
  }
  kept_ = true;
  if (!SyncFolderOf(dest)) {
    error_ = errno;
    return false;
  }
  return true;
}

void TempFile::Remove() {
  CloseFile();
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

bool SyncFolderOf(const std::string& path) {
  const int fd = ::open(platform::FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace sealed
