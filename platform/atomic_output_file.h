// Host files written whole or not at all: written under a temporary name beside their
// destination, flushed, and only then renamed into place, over a file there or never over one.
#pragma once

#include <functional>
#include <string>

#include "platform/file.h"

namespace platform {

// Renames `from` to `to` in one file system. With `replace`, whatever file is at `to` is
// replaced at once (rename). Without, nothing at `to` is ever replaced, a dangling symbolic link
// included: the rename fails with EEXIST (renameat2 with RENAME_NOREPLACE; where the file system
// does not offer it, a hard link at `to`, which never replaces, and `from` removed). False with
// errno set when it fails; then `from` is where it was.
bool RenameFile(const std::string& from, const std::string& to, bool replace);

// The folder of `path` ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path);

// Why a file at `path` cannot be created, for the errno value `error` of the failed call, in
// words that name the folder where the folder is the cause ("the folder F does not exist").
std::string CreationErrorText(const std::string& path, int error);

// Flushes the folder holding `path` to the device, so that a name created, renamed or removed
// there is on it. A file system that cannot flush folders at all (the flush answers EINVAL,
// ENOTSUP or ENOSYS) counts as flushed: its names are as safe as they get there. False with errno
// when the folder cannot be opened or its flush fails otherwise (an I/O error, a full disk): a
// name changed there may then not survive a power cut.
bool SyncFolderOf(const std::string& path);
// Whether `error`, from the flush of a folder, says that the file system cannot flush folders at
// all (EINVAL, ENOTSUP, ENOSYS), which counts as flushed.
bool CannotFlushFolders(int error);

// Replaces the device's flush of a folder in SyncFolderOf (tests): `flush` gets the folder and
// answers 0 for a flush made, or the errno of a flush that failed; an empty function restores
// the device's own.
void SetFolderFlushForTests(std::function<int(const std::string& folder)> flush);

// One file on its way to `dest`:
//   Create(dest)  a new, empty temporary file beside `dest` (O_CREAT|O_EXCL|O_NOFOLLOW, owner
//                 only), held without sharing;
//   Output()      the caller writes it (and may set its times);
//   Commit(...)   flushes it, closes it and renames it to `dest`, then flushes the folder.
// Until Commit succeeds `dest` is as it was; a failed Commit, Discard() and the destructor
// remove the temporary file. Move-only.
class AtomicOutputFile {
 public:
  AtomicOutputFile() = default;
  ~AtomicOutputFile() { Discard(); }
  AtomicOutputFile(AtomicOutputFile&& other) noexcept;
  AtomicOutputFile& operator=(AtomicOutputFile&& other) noexcept;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Creates the temporary file "<dest>.<six random characters>.tmp" (the name of `dest`
  // shortened as needed to keep within the file system's name length), with the permission bits
  // `mode`. False with Errno() when it cannot be created (a folder that is missing, not writable
  // or on read-only media); a file open here before is discarded first.
  bool Create(const std::string& dest, unsigned mode = 0600);
  // The temporary file, open for reading and writing while IsOpen().
  File& Output() { return file_; }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& TempPath() const { return temp_; }
  const std::string& Destination() const { return dest_; }

  // Flushes the data, closes the file and renames it to the destination: over a file there
  // when `replace`, else failing with EEXIST when anything is there. Then the folder is flushed
  // (SyncFolderOf). False with Errno() when
  //  - the data cannot be flushed or the name cannot be taken: the temporary file is removed,
  //    the destination is as it was, and InPlace() is false;
  //  - the folder's flush fails after the rename: the file is at the destination, whole, and
  //    stays there (InPlace() is true), but its name may not survive a power cut.
  bool Commit(bool replace);
  // Commit for a file that the caller has flushed and closed itself (one written through a
  // handle of its own on TempPath(), as a database is): the rename and the folder's flush.
  bool CommitFlushed(bool replace);
  // The rename of Commit alone, for a caller that flushes the data and the folder itself
  // (through a layer of its own): closes the file and renames it, or removes it and fails; with
  // `keepOnFailure`, a failed rename leaves the closed temporary file for the caller to Discard
  // or Abandon (a caller whose layer makes the removal itself).
  bool Rename(bool replace, bool keepOnFailure = false);
  // True once the file was renamed into place (it is then the destination's, and never removed
  // here), whatever followed the rename.
  bool InPlace() const { return inPlace_; }
  // Closes and removes the temporary file; nothing once it was renamed into place.
  void Discard();
  // Closes the temporary file and forgets it without removing it: for a caller whose removal
  // failed (the file stays on disk under TempPath(), which this no longer answers).
  void Abandon();

  int Errno() const { return errno_; }

 private:
  File file_;
  std::string dest_;
  std::string temp_;  // empty once renamed or removed
  int errno_ = 0;
  bool inPlace_ = false;
};

}  // namespace platform
