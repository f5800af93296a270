// Names and folders of host files, over POSIX; see host_paths.h.
#include "platform/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolderNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ExistsNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DeleteFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>& entries) {
  HostFolder folder;
  return folder.Open(path) && folder.List(entries);
}

HostFolder::HostFolder(HostFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool HostFolder::Open(const std::string& path) {
  Close();
  do {
    // O_NONBLOCK as a listing's open has it: nothing that is not a folder is waited on.
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

void HostFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HostFolder::List(std::vector<FolderEntry>& entries) const {
  // The listing reads through a descriptor of its own (closedir closes it), from the start.
  const int fd = fd_ >= 0 ? ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) {
    if (fd_ < 0) errno = EBADF;
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") entries.push_back({name, d->d_type == DT_REG});
  }
  ::closedir(dir);
  return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  std::vector<FolderEntry> entries;
  if (!ListFolderEntries(path, entries)) return false;
  for (FolderEntry& e : entries) names.push_back(std::move(e.name));
  return true;
}

bool WriteNewFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == size && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  errno = error;
  return ok;
}

}  // namespace platform
