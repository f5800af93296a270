// Temporary files beside their destination, renamed into place once whole (renameat2, with a
// hard link where a file system lacks RENAME_NOREPLACE).
#include "platform/atomic_output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

std::function<int(const std::string&)>& FolderFlush() {
  static std::function<int(const std::string&)> flush;
  return flush;
}

// Six characters that no other writer in the folder is likely to pick at the same moment; the
// exclusive create settles it when one does.
std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned long long seed = (static_cast<unsigned long long>(::getpid()) << 20) ^ ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
  }
  std::string out;
  for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string CreationErrorText(const std::string& path, int error) {
  const std::string folder = FolderOf(path);
  if (error == ENOENT) return "the folder " + folder + " does not exist";
  if (error == ENOTDIR) return folder + " is not a folder";
  if (error == EACCES || error == EPERM) {
    return "the folder " + folder + " is not writable (" + std::strerror(error) + ")";
  }
  return ErrorText(error);
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here: a hard link never replaces either. Should removing the old name
  // fail, the file is in place under both; the temporary name is left, and the rename counts.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  const int saved = errno;
  ::unlink(from.c_str());
  errno = saved;
  return true;
}

bool SyncFolderOf(const std::string& path) {
  int fd;
  do {
    fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int error = 0;
  if (FolderFlush()) {
    error = FolderFlush()(FolderOf(path));
  } else if (::fsync(fd) != 0) {
    error = errno;
  }
  ::close(fd);
  errno = error;
  return error == 0 || CannotFlushFolders(error);
}

bool CannotFlushFolders(int error) {
  return error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

void SetFolderFlushForTests(std::function<int(const std::string& folder)> flush) {
  FolderFlush() = std::move(flush);
}

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : file_(std::move(other.file_)),
      dest_(std::move(other.dest_)),
      temp_(std::exchange(other.temp_, std::string())),
      errno_(other.errno_),
      inPlace_(other.inPlace_) {}

AtomicOutputFile& AtomicOutputFile::operator=(AtomicOutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    dest_ = std::move(other.dest_);
    temp_ = std::exchange(other.temp_, std::string());
    errno_ = other.errno_;
    inPlace_ = other.inPlace_;
  }
  return *this;
}

bool AtomicOutputFile::Create(const std::string& dest, unsigned mode) {
  Discard();
  dest_ = dest;
  inPlace_ = false;
  // "<name>.XXXXXX.tmp" within NAME_MAX: a long name is shortened (by bytes; the temporary name
  // is never shown as text).
  constexpr std::size_t kAdded = 1 + 6 + 4;
  const std::size_t slash = dest.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string stem = dest;
  if (dest.size() - nameStart > NAME_MAX - kAdded) stem.resize(nameStart + NAME_MAX - kAdded);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + "." + RandomSuffix() + ".tmp";
    if (file_.Open(temp, Access::ReadWrite, Share::Exclusive, Disposition::CreateNew, mode)) {
      temp_ = temp;
      errno_ = 0;
      return true;
    }
    errno_ = file_.Errno();
    // An open refused after the file was made (EBUSY from a sharing rule: someone else opened
    // the new name at once) leaves a file of ours to remove.
    if (errno_ == EBUSY) ::unlink(temp.c_str());
    if (errno_ != EEXIST && errno_ != EBUSY) return false;
  }
  return false;
}

bool AtomicOutputFile::Commit(bool replace) {
  if (!file_.IsOpen()) {
    errno_ = EBADF;
    return false;
  }
  if (!file_.Sync()) {
    errno_ = file_.Errno();
    Discard();
    return false;
  }
  return CommitFlushed(replace);
}

bool AtomicOutputFile::CommitFlushed(bool replace) {
  if (!Rename(replace)) return false;
  // The file is the destination's now: a folder that does not flush leaves it there, and the
  // caller hears that its name is not confirmed.
  if (!SyncFolderOf(dest_)) {
    errno_ = errno;
    return false;
  }
  return true;
}

bool AtomicOutputFile::Rename(bool replace, bool keepOnFailure) {
  if (temp_.empty()) {
    errno_ = EBADF;
    return false;
  }
  file_.Close();
  if (!RenameFile(temp_, dest_, replace)) {
    errno_ = errno;
    if (!keepOnFailure) Discard();
    return false;
  }
  temp_.clear();
  errno_ = 0;
  inPlace_ = true;
  return true;
}

void AtomicOutputFile::Discard() {
  file_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void AtomicOutputFile::Abandon() {
  file_.Close();
  temp_.clear();
}

}  // namespace platform
