// Host files that the front ends store in a vault: a regular file read whole, without waiting on
// a pipe or device and held without sharing while it is read, with its creation time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct HostFileData {
  std::vector<std::uint8_t> bytes;  // the whole file (empty when it was too large to read)
  std::int64_t size = 0;
  std::int64_t created = 0;  // seconds since 1970: birth time, else modification time
};

enum class HostRead {
  kOk,
  kTooLarge,  // larger than the limit: only `size` is set, nothing was read
  kFailed,    // `error` says why: kNotRegularFile, EISDIR, EBUSY (held by another program), ...
};

// Reads the regular file `path` whole unless it holds more than `limit` bytes.
HostRead ReadHostFile(const std::string& path, std::int64_t limit, HostFileData& out, int& error);

}  // namespace platform
