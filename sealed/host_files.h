// The sealed engine's own host-file calls (outside the SQLite database): the temporary file an
// extraction writes beside its destination, and the new vault built beside its final name.
// Failures carry errno; nothing here decides what a failure means for the vault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sealed {

// A file created 0600 under a fresh temporary name in the folder of `beside` (".<name>.XXXXXX"),
// removed again at destruction unless Keep() was called after a successful rename.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool Create(const std::string& beside);
  bool Write(const void* data, std::size_t size);
  bool Sync();
  bool SetTime(std::int64_t seconds);  // modification time
  void CloseFile();
  // Renames the temporary file to `dest`: over an existing file when `replace`, else failing
  // with EEXIST when `dest` exists. Then flushes the folder. On success the file is kept.
  bool RenameTo(const std::string& dest, bool replace);
  void Remove();

  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_;
  int error_ = 0;
  bool kept_ = false;
};

// Flushes the folder holding `path`, so that a name created or renamed there is on the device.
bool SyncFolderOf(const std::string& path);

}  // namespace sealed
