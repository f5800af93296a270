// Names and folders of host files: the last part of a path, what is at a path, and the few
// file-system changes the command-line tool makes besides its vault (folders, deletions, a new
// file written whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The last part of a "/"-separated path: what follows its last "/", all of a path without one,
// and empty for a path that ends in "/". For host paths and vault paths alike.
std::string BaseName(const std::string& path);

// True when `path` is a folder (a symbolic link to one counts).
bool IsFolder(const std::string& path);

// True when `path` itself is a folder (a symbolic link, even to a folder, is not).
bool IsFolderNoFollow(const std::string& path);

// True when anything is at `path`, a dangling symbolic link included (nothing is followed).
bool ExistsNoFollow(const std::string& path);

// True when `a` and `b` both exist and are the same file (links followed).
bool SameFile(const std::string& a, const std::string& b);

// Removes the file `path` (a name, never a folder). False with errno.
bool DeleteFile(const std::string& path);

// Removes the empty folder `path`. False with errno.
bool DeleteFolder(const std::string& path);

// Makes the folder `path`, readable, writable and searchable by its owner only. False with errno
// (EEXIST when anything is there already).
bool MakeFolder(const std::string& path);

// The names in the folder `path`, without "." and "..", in the order the folder gives them.
// False with errno when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names);

// One name in a folder and whether the listing showed a regular file there (not a symbolic
// link; false also where the file system does not tell kinds in its listings).
struct FolderEntry {
  std::string name;
  bool regular = false;
};
// ListFolder with the kinds the listing gives at no extra cost.
bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>& entries);

// A host folder held open, so that the files of its listing are then opened in this very folder
// by their names (File::OpenIn): the whole path is not walked again for each file, and they are
// the files of the folder that was listed even should its path be renamed or replaced meanwhile.
// Move-only; closes itself.
class HostFolder {
 public:
  HostFolder() = default;
  ~HostFolder() { Close(); }
  HostFolder(HostFolder&& other) noexcept;
  HostFolder& operator=(HostFolder&& other) noexcept;
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // Opens the folder `path` (a symbolic link to one is followed). False with errno (ENOTDIR
  // when it is something else).
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Its names without "." and "..", with their kinds, as ListFolderEntries. False with errno.
  bool List(std::vector<FolderEntry>& entries) const;
  // The descriptor opens are made relative to (File::OpenIn); -1 when closed.
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }  // as given to Open

 private:
  int fd_ = -1;
  std::string path_;
};

// Creates the new file `path` (owner only; never over anything there, a symbolic link included),
// writes the `size` bytes at `data` and flushes them to the device. False with errno when any of
// that fails; a file it created is then removed again.
bool WriteNewFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace platform
