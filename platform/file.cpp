// Host files with Windows-like sharing, emulated with open-file-description byte-range locks.
#include "platform/file.h"

#include "platform/file_time.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {
namespace {

// Lock bytes, far beyond any data: an opener holds a read lock on each byte that describes it,
// and tests for other openers' locks on the bytes that matter to it. The test and the taking run
// under a whole-file flock, so two openers never pass their tests at once.
constexpr off_t kLockBase = off_t{1} << 62;
enum LockByte : off_t {
  kReading = 0,    // the holder reads
  kWriting = 1,    // the holder writes
  kDenyRead = 2,   // the holder refuses other readers
  kDenyWrite = 3,  // the holder refuses other writers
};

struct flock LockRange(short type, off_t first, off_t last) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + first;
  fl.l_len = last - first + 1;
  return fl;
}

bool Retry(int fd, int cmd, struct flock* fl) {
  while (fcntl(fd, cmd, fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when another opener holds any of the bytes `first`..`last` (or when that cannot be told).
bool HeldByOthers(int fd, off_t first, off_t last) {
  struct flock fl = LockRange(F_WRLCK, first, last);
  if (!Retry(fd, F_OFD_GETLK, &fl)) return true;
  return fl.l_type != F_UNLCK;
}

bool Announce(int fd, off_t first, off_t last) {
  struct flock fl = LockRange(F_RDLCK, first, last);
  return Retry(fd, F_OFD_SETLK, &fl);
}

// Calls `each(first, last)` for every run of adjacent lock bytes marked in `bytes` (indexed by
// LockByte) until it returns false; false then. One call per run instead of one per byte: each is
// a system call, and a host file stored is opened once for every file.
template <typename Each>
bool ForEachRun(const bool (&bytes)[4], Each each) {
  for (off_t first = 0; first < 4; ++first) {
    if (!bytes[first]) continue;
    off_t last = first;
    while (last + 1 < 4 && bytes[last + 1]) ++last;
    if (!each(first, last)) return false;
    first = last;
  }
  return true;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      errno_(other.errno_), path_(std::move(other.path_)), seen_(other.seen_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    lockFd_ = std::exchange(other.lockFd_, -1);
    errno_ = other.errno_;
    path_ = std::move(other.path_);
    seen_ = other.seen_;
  }
  return *this;
}

bool File::Open(const std::string& path, Access access, Share share, Disposition disposition,
                unsigned createMode) {
  return OpenAt(AT_FDCWD, path, path, access, share, disposition, createMode);
}

bool File::OpenIn(const HostFolder& folder, const std::string& name, Access access, Share share,
                  Disposition disposition, unsigned createMode) {
  if (!folder.IsOpen()) {
    Close();
    errno_ = EBADF;
    return false;
  }
  return OpenAt(folder.Descriptor(), name, folder.Path() + "/" + name, access, share,
                disposition, createMode);
}

bool File::OpenAt(int at, const std::string& name, const std::string& path, Access access,
                  Share share, Disposition disposition, unsigned createMode) {
  Close();
  seen_ = Seen();
  int flags = O_CLOEXEC;
  flags |= access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  if (disposition == Disposition::OpenOrCreate) flags |= O_CREAT;
  // Truncation waits until the sharing rules allowed the open, so a refused opener never
  // empties a file that someone else holds.
  if (disposition == Disposition::CreateOrTruncate) flags |= O_CREAT;
  // Nothing that is there is ever opened, nor the target of a symlink there: a file that others
  // could have planted at the name is not written through.
  if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  // Only regular files: anything else is refused before it is opened (opening a pipe would wait
  // for its other end, a device may do anything), and the open itself never waits, should the
  // path be replaced in between.
  // A listed regular file was looked at by the listing: no second look, no link followed.
  if (disposition == Disposition::OpenListed) flags |= O_NOFOLLOW;
  struct stat st {};
  if (disposition != Disposition::CreateNew && disposition != Disposition::OpenListed &&
      ::fstatat(at, name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
    errno_ = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    return false;
  }
  flags |= O_NONBLOCK;
  int fd;
  do {
    fd = ::openat(at, name.c_str(), flags, static_cast<mode_t>(createMode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    errno_ = errno == ENXIO ? kNotRegularFile : errno;  // a pipe without a reader
    return false;
  }
  // A reader takes its locks on the descriptor it opened, so it looks at what it opened once,
  // after they are taken: the type, and the size and time its caller stores, in one statx. A
  // writer may open the path again for its locks (a write-only descriptor takes no read lock),
  // so it looks before, and opens nothing more where there is no regular file.
  const bool looksAfterLocks = access != Access::Write;
  if (!looksAfterLocks && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    errno_ = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? errno : kNotRegularFile;
    ::close(fd);
    return false;
  }
  // Reads and writes of a regular file never wait on O_NONBLOCK, but the flag goes all the same.
  // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK, ...), of which the open set
  // O_NONBLOCK alone: the flags the open was given, without it, are the ones to keep.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  path_ = path;
  const bool locked = TakeSharingLocks(at, name, access, share);
  if (looksAfterLocks) {
    struct statx sx {};
    const int rc = ::statx(fd_, "", AT_EMPTY_PATH,
                           STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx);
    if (rc != 0 || !(sx.stx_mask & STATX_TYPE) || !S_ISREG(sx.stx_mode)) {
      if (rc != 0) {
        errno_ = errno;
      } else if (!(sx.stx_mask & STATX_TYPE)) {
        errno_ = EIO;
      } else {
        errno_ = S_ISDIR(sx.stx_mode) ? EISDIR : kNotRegularFile;
      }
      Close();
      return false;
    }
    seen_.valid = (sx.stx_mask & STATX_SIZE) && CreationTimeOf(sx, &seen_.created);
    seen_.size = static_cast<std::int64_t>(sx.stx_size);
  }
  if (!locked) {
    Close();
    errno_ = EBUSY;
    return false;
  }
  if (disposition == Disposition::CreateOrTruncate && ftruncate(fd_, 0) != 0) {
    errno_ = errno;
    Close();
    return false;
  }
  errno_ = 0;
  return true;
}

bool File::TakeSharingLocks(int at, const std::string& name, Access access, Share share) {
  const bool reads = access != Access::Write;
  const bool writes = access != Access::Read;
  const bool denyRead = share == Share::Exclusive || share == Share::DenyRead;
  const bool denyWrite = share == Share::Exclusive || share == Share::DenyWrite;

  // Read locks need a readable descriptor: a write-only opener keeps a second, read-only one
  // for its locks. Without read permission it cannot announce itself and is let in unguarded.
  int lockFd = fd_;
  if (!reads) {
    do {
      lockFd = ::openat(at, name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (lockFd < 0 && errno == EINTR);
    if (lockFd < 0) return true;
    lockFd_ = lockFd;
  }
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  // Refused when another opener denies what this one does, or does what this one denies.
  bool test[4] = {};
  test[kDenyRead] = reads;
  test[kDenyWrite] = writes;
  test[kReading] = denyRead;
  test[kWriting] = denyWrite;
  bool mine[4] = {};
  mine[kReading] = reads;
  mine[kWriting] = writes;
  mine[kDenyRead] = denyRead;
  mine[kDenyWrite] = denyWrite;
  const bool free = ForEachRun(test, [&](off_t a, off_t b) { return !HeldByOthers(lockFd, a, b); });
  const bool refused =
      !free || !ForEachRun(mine, [&](off_t a, off_t b) { return Announce(lockFd, a, b); });
  flock(lockFd, LOCK_UN);
  return !refused;
}

void File::Close() {
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
  if (fd_ >= 0) {
    ::close(fd_);  // releases this opener's locks with its open file description
    fd_ = -1;
  }
}

bool File::SeenAtOpen(std::int64_t* size, std::int64_t* created) const {
  if (fd_ < 0 || !seen_.valid) return false;
  *size = seen_.size;
  *created = seen_.created;
  return true;
}

bool File::ReadAt(std::int64_t offset, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno_ = n == 0 ? EIO : errno;  // a short file reads as an I/O error
      return false;
    }
    p += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno_ = n == 0 ? EIO : errno;
      return false;
    }
    p += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t File::Size() {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    errno_ = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  return st.st_size;
}

bool File::Resize(std::int64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    errno_ = errno;
    return false;
  }
  return true;
}

bool File::Sync() {
  if (fdatasync(fd_) != 0) {
    errno_ = errno;
    return false;
  }
  return true;
}

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file (a pipe, device or socket)";
  return std::strerror(error);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool ReadableAndWritable(const std::string& path) {
  return ::access(path.c_str(), R_OK | W_OK) == 0;
}

}  // namespace platform
