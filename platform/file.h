// A host file opened with Windows-like sharing rules, with positioned reads and writes.
// The vault store, the vault program and the tools all reach vault files through this type.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host_paths.h"

namespace platform {

// Errno() of an open refused because the path names a pipe, device or socket: only regular files
// are opened (a folder gives EISDIR).
inline constexpr int kNotRegularFile = EMEDIUMTYPE;

// What the opener does with the file.
enum class Access { Read, Write, ReadWrite };

// What the opener lets others do while it holds the file (the Windows share modes).
enum class Share {
  Exclusive,  // nobody else may open it
  DenyWrite,  // others may open it for reading only
  DenyRead,   // others may open it for writing only
  DenyNone,   // others may open it for anything
};

// What happens when the file exists or not.
enum class Disposition {
  OpenExisting,      // fail with ENOENT when missing
  OpenOrCreate,      // open, creating an empty file when missing
  CreateOrTruncate,  // create, or empty an existing file
  CreateNew,         // create; fail with EEXIST when anything is at the name, a symlink too
  // Open the existing file that a folder listing has just shown to be a regular file at this
  // name (ListFolderEntries): the path is not looked at again before opening, and a symbolic
  // link put there since is refused (ELOOP) rather than followed. The open still checks what it
  // opened, and never waits.
  OpenListed,
};

// One open host file. Move-only; closes itself.
//
// Sharing is emulated with open-file-description locks on bytes far beyond any real data: each
// opener announces its access and its denials there and tests the others' before it stays, so a
// second opener is refused exactly where Windows would refuse it, also within one process. The
// locks are advisory: programs that do not use this type are not held back.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the regular file `path`, never waiting: a pipe, device or socket is refused before it
  // is opened (kNotRegularFile), a folder too (EISDIR). On failure returns false and Errno() says
  // why: ENOENT when missing, EBUSY when a sharing rule refuses the open, else the system's error.
  // Files this call creates get the permission bits `createMode` (owner only by default).
  bool Open(const std::string& path, Access access, Share share,
            Disposition disposition = Disposition::OpenExisting, unsigned createMode = 0600);
  // As Open, for the file `name` in the open `folder` (a name its listing gave): the path is not
  // walked again from its start. Path() is then the folder's path and `name` joined by "/".
  bool OpenIn(const HostFolder& folder, const std::string& name, Access access, Share share,
              Disposition disposition = Disposition::OpenExisting, unsigned createMode = 0600);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads or writes exactly `size` bytes at `offset`; false (and Errno) when fewer moved.
  bool ReadAt(std::int64_t offset, void* data, std::size_t size);
  bool WriteAt(std::int64_t offset, const void* data, std::size_t size);
  // Size in bytes, or -1.
  std::int64_t Size();
  // Makes the length exactly `size` bytes.
  bool Resize(std::int64_t size);
  // Pushes written data to the device.
  bool Sync();

  // A reader's open (Access Read or ReadWrite) looks at the file once its sharing locks are
  // taken: its size then, and its creation time (seconds since 1970: birth, else modification).
  // False for a writer's open, or when the file system did not tell them.
  bool SeenAtOpen(std::int64_t* size, std::int64_t* created) const;

  int Errno() const { return errno_; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  // Open and OpenIn: `name` is opened relative to the folder descriptor `at` (AT_FDCWD: as a
  // path); `path` is what Path() says.
  bool OpenAt(int at, const std::string& name, const std::string& path, Access access,
              Share share, Disposition disposition, unsigned createMode);
  bool TakeSharingLocks(int at, const std::string& name, Access access, Share share);

  int fd_ = -1;
  int lockFd_ = -1;  // a read-only descriptor holding the locks of a write-only opener
  int errno_ = 0;
  std::string path_;
  struct Seen {
    bool valid = false;
    std::int64_t size = 0;
    std::int64_t created = 0;
  } seen_;
};

// True when `path` names an existing file or directory.
bool Exists(const std::string& path);
// True when this user may read and write the file or folder `path` (for a folder: list it and
// create names in it).
bool ReadableAndWritable(const std::string& path);

// A short text for an errno value from File: the system's text, or for kNotRegularFile "not a
// regular file (a pipe, device or socket)".
std::string ErrorText(int error);

}  // namespace platform
