// File times through statx (birth time) and utimensat.
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

bool CreationTimeOf(const struct statx& sx, std::int64_t* seconds) {
  if (sx.stx_mask & STATX_BTIME) {
    *seconds = sx.stx_btime.tv_sec;
    return true;
  }
  *seconds = sx.stx_mtime.tv_sec;
  return (sx.stx_mask & STATX_MTIME) != 0;
}

namespace {

bool CreationTime(int dirFd, const char* path, int flags, std::int64_t* seconds) {
  struct statx sx {};
  if (::statx(dirFd, path, flags, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
  return CreationTimeOf(sx, seconds);
}

}  // namespace

bool GetFileCreationTime(const std::string& path, std::int64_t* seconds) {
  return CreationTime(AT_FDCWD, path.c_str(), 0, seconds);
}

bool GetCreationTimeOf(int fd, std::int64_t* seconds) {
  return CreationTime(fd, "", AT_EMPTY_PATH, seconds);
}

bool SetFileTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_sec = static_cast<time_t>(seconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetModificationTime(int fd, std::int64_t seconds) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  return ::futimens(fd, times) == 0;
}

bool LocalCalendarTime(std::int64_t seconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return ::localtime_r(&t, &out) != nullptr;
}

bool UtcCalendarTime(std::int64_t seconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return ::gmtime_r(&t, &out) != nullptr;
}

}  // namespace platform
