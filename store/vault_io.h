// The one place where the store touches host files (the vault, its journal, a vault being
// created, an extracted file): reads, writes, flushes, renames and deletions. Tests install a
// fault hook here to make chosen calls fail, tear a write, or stop all later changes as a crash
// would.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/atomic_output_file.h"
#include "platform/file.h"

class VaultIo {
 public:
  enum class Op {
    Read,
    Write,
    Sync,    // a file or a folder flushed to the device (path: the file or the folder)
    Rename,  // path: the new name
    Unlink,
  };

  // What the hook makes of one call. Converts from bool, so a hook may answer "fail or not".
  struct Fault {
    Fault(bool failIt = false) : fail(failIt) {}  // NOLINT: implicit on purpose
    static Fault Error(int error) {
      Fault f(true);
      f.error = error;
      return f;
    }
    // A write of which only the first `bytes` reach the file before it fails (a torn write).
    static Fault Torn(std::size_t bytes) {
      Fault f(true);
      f.keepBytes = static_cast<std::int64_t>(bytes);
      return f;
    }
    bool fail = false;
    int error = EIO;              // errno of the failed call
    std::int64_t keepBytes = -1;  // a failing write: bytes written first (-1: none)
  };

  // Called before every call with the file's path; a failing answer makes the call fail as a
  // failed system call would, with nothing (or, for a torn write, only a prefix) done. For tests;
  // an empty hook (the default) injects nothing.
  using FaultHook =
      std::function<Fault(Op op, const std::string& path, std::int64_t offset, std::size_t size)>;
  static void SetFaultHook(FaultHook hook);

  // Flushes to the device are made unless turned off; only benchmarks turn them off, to show
  // what the flushes cost apart from the rest, and tests while they fill a vault for a case.
  static void SetSyncEnabled(bool enabled);

  // Exactly `size` bytes at `offset`, or false.
  static bool ReadAt(platform::File& file, std::int64_t offset, void* data, std::size_t size);
  static bool WriteAt(platform::File& file, std::int64_t offset, const void* data,
                      std::size_t size);
  // fsync of an open file, and of the folder `dir` (so that a created, renamed or deleted name
  // in it is on the device).
  static bool Sync(platform::File& file);
  static bool SyncFolder(const std::string& dir);
  // Renames `from` to `to`: over a file there when `replace`, else failing with EEXIST when
  // anything is at `to` (platform::RenameFile).
  static bool Rename(const std::string& from, const std::string& to, bool replace = true);
  // A new temporary file beside `dest` for a file written whole or not at all
  // (platform::AtomicOutputFile::Create); its writes and flush go through WriteAt and Sync.
  static bool CreateBeside(platform::AtomicOutputFile& out, const std::string& dest);
  // Renames `out` to its destination (AtomicOutputFile::Rename; the hook sees Rename of the
  // destination): over a file there only when `replace`. A failure removes the temporary file
  // (Discard).
  static bool RenameIntoPlace(platform::AtomicOutputFile& out, bool replace);
  // Removes `out`'s temporary file unless it was renamed into place (the hook sees Unlink of the
  // temporary file). When the removal fails the file stays on disk and `out` forgets it.
  static bool Discard(platform::AtomicOutputFile& out);
  // Deletes `path`; a missing file counts as deleted.
  static bool Unlink(const std::string& path);

  // --- Questions about host files. They change nothing, so the fault hook does not see them.

  // What a file is, as lstat or fstat tells it.
  struct FileStatus {
    enum class Kind { kRegular, kFolder, kSymlink, kPipe, kSocket, kDevice, kOther };
    Kind kind = Kind::kOther;
    std::uint32_t owner = 0;      // user id
    bool othersMayWrite = false;  // writable by its group or by others
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  // The name `path` itself (a symlink not followed); false with `error` the errno when nothing
  // is there or it cannot be examined.
  static bool StatName(const std::string& path, FileStatus& status, int& error);
  // The open `file`; false with `error` the errno.
  static bool StatOpen(platform::File& file, FileStatus& status, int& error);
  // The user id this program runs as (its effective user).
  static std::uint32_t RunningUser();
  // The absolute path of the existing `path`, every symlink and "." or ".." resolved; false when
  // it does not resolve.
  static bool ResolvePath(const std::string& path, std::string& resolved);

  // errno of the last failed call of this thread.
  static int LastErrno();
  // Sets it, for a failure of the store's own that is not a call of this layer (a file that
  // another program holds, opened directly).
  static void SetLastErrno(int error);
};

// The folder of `path` ("." for a bare name).
std::string FolderOf(const std::string& path);
