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
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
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
