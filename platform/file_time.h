// File times: the creation time of a host file and the time an extracted file keeps, and the
// calendar time of a stored time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct statx;

namespace platform {

// Seconds since 1970-01-01 00:00 UTC when `path` was created: its birth time where the file
// system keeps one, else its modification time. False when the file cannot be examined.
bool GetFileCreationTime(const std::string& path, std::int64_t* seconds);
// The same for the open file `fd`.
bool GetCreationTimeOf(int fd, std::int64_t* seconds);
// The same from what statx told of a file (asked for STATX_BTIME and STATX_MTIME).
bool CreationTimeOf(const struct statx& sx, std::int64_t* seconds);

// Gives `path` the time `seconds` (Linux has no settable birth time: the modification and
// access times are set). False when that fails.
bool SetFileTime(const std::string& path, std::int64_t seconds);
// Gives the open file `fd` the modification time `seconds` (the time an extracted file keeps of
// its stored creation time); the access time stays as it is.
bool SetModificationTime(int fd, std::int64_t seconds);

// The calendar date and time of `seconds` since 1970 in the local time zone, and in UTC; both
// safe to call from any thread. False when the time cannot be told.
bool LocalCalendarTime(std::int64_t seconds, std::tm& out);
bool UtcCalendarTime(std::int64_t seconds, std::tm& out);

}  // namespace platform
