// File times through statx (birth time) and utimensat.
#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

bool GetFileCreationTime(const std::string& path, std::int64_t* seconds) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    if (sx.stx_mask & STATX_BTIME) {
      *seconds = sx.stx_btime.tv_sec;
      return true;
    }
    if (sx.stx_mask & STATX_MTIME) {
      *seconds = sx.stx_mtime.tv_sec;
      return true;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *seconds = st.st_mtime;
  return true;
}

bool SetFileTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_sec = static_cast<time_t>(seconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace platform
