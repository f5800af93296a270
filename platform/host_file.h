// Host files that the front ends store in a vault: regular files only, opened without waiting on
// a pipe or device and held without sharing while they are read, with their creation time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

// A host file open for storing. Its size and creation time are taken on opening; it stays held
// without sharing until it is closed (or destroyed), so nobody changes it while it is read.
class HostFile {
 public:
  // Opens the regular file `path`. False when it cannot be opened or examined; Error() says why:
  // kNotRegularFile, EISDIR, EBUSY (held by another program), ENOENT, ... `listed`: a folder
  // listing has just shown a regular file at `path`, so it is opened without a look first
  // (Disposition::OpenListed); should a symbolic link be there by now, it is opened as any path.
  bool Open(const std::string& path, bool listed = false);
  // As Open, for the file `name` in the open `folder` (File::OpenIn).
  bool OpenIn(const HostFolder& folder, const std::string& name, bool listed = false);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  std::int64_t Size() const { return size_; }
  std::int64_t Created() const { return created_; }  // seconds since 1970: birth, else modification
  // Reads exactly `size` bytes at `offset`; false (and Error()) when fewer could be read.
  bool ReadAt(std::int64_t offset, void* data, std::size_t size);
  int Error() const { return error_; }

 private:
  // Open and OpenIn: `open` opens file_ for reading without sharing, as `disposition` says.
  bool OpenWith(const std::function<bool(Disposition disposition)>& open, bool listed);

  File file_;
  std::int64_t size_ = 0;
  std::int64_t created_ = 0;
  int error_ = 0;
};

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
