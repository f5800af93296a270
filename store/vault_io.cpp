// Host-file access for the store, with the test hook that injects failures.
#include "store/vault_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Function-local static: one hook for the whole process, set by SetFaultHook and read by every
// call through Ask. Unlike lastErrno it is not per thread.
VaultIo::FaultHook& Hook() {
  static VaultIo::FaultHook hook;
  return hook;
}
bool& SyncEnabled() {
  static bool enabled = true;
  return enabled;
}
// Per thread, so a failure on one thread never changes what LastErrno reports on another.
thread_local int lastErrno = 0;

// The hook's answer for one call; a failing answer sets errno for the caller.
VaultIo::Fault Ask(VaultIo::Op op, const std::string& path, std::int64_t offset, std::size_t size) {
  // With no hook installed the answer is a default Fault (fail false), so the real call goes
  // ahead.
  if (!Hook()) return {};
  VaultIo::Fault fault = Hook()(op, path, offset, size);
  if (fault.fail) lastErrno = fault.error;
  return fault;
}

// Records errno and returns false, so it can end an expression such as `call() || Failed()`.
bool Failed() {
  lastErrno = errno;
  return false;
}

VaultIo::FileStatus StatusOf(const struct stat& st) {
  using Kind = VaultIo::FileStatus::Kind;
  VaultIo::FileStatus status;
  if (S_ISREG(st.st_mode))
    status.kind = Kind::kRegular;
  else if (S_ISDIR(st.st_mode))
    status.kind = Kind::kFolder;
  else if (S_ISLNK(st.st_mode))
    status.kind = Kind::kSymlink;
  else if (S_ISFIFO(st.st_mode))
    status.kind = Kind::kPipe;
  else if (S_ISSOCK(st.st_mode))
    status.kind = Kind::kSocket;
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    status.kind = Kind::kDevice;
  // kind stays kOther when none of the mode tests above match.
  status.owner = st.st_uid;
  status.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  return status;
}

}  // namespace

void VaultIo::SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

void VaultIo::SetSyncEnabled(bool enabled) { SyncEnabled() = enabled; }

int VaultIo::LastErrno() { return lastErrno; }

void VaultIo::SetLastErrno(int error) { lastErrno = error; }

// The hook is asked first; when it fails the call, the file is never read and LastErrno holds the
// hook's error, not the file's.
bool VaultIo::ReadAt(platform::File& file, std::int64_t offset, void* data, std::size_t size) {
  if (Ask(Op::Read, file.Path(), offset, size).fail) return false;
  if (!file.ReadAt(offset, data, size)) {
    lastErrno = file.Errno();
    return false;
  }
  return true;
}

bool VaultIo::WriteAt(platform::File& file, std::int64_t offset, const void* data,
                      std::size_t size) {
  const Fault fault = Ask(Op::Write, file.Path(), offset, size);
  if (fault.fail) {
    // Torn write: only the first min(size, keepBytes) bytes reach the file. For example, keepBytes
    // 100 on a 512-byte write writes 100 bytes; the default -1 writes nothing. This partial
    // write's own result is ignored, and LastErrno keeps the hook's error.
    if (fault.keepBytes > 0)
      file.WriteAt(offset, data, std::min(size, static_cast<std::size_t>(fault.keepBytes)));
    return false;
  }
  if (!file.WriteAt(offset, data, size)) {
    lastErrno = file.Errno();
    return false;
  }
  return true;
}

bool VaultIo::Sync(platform::File& file) {
  if (Ask(Op::Sync, file.Path(), 0, 0).fail) return false;
  // The hook is asked even when flushes are off, so tests can still make a flush fail.
  if (!SyncEnabled()) return true;
  if (!file.Sync()) {
    lastErrno = file.Errno();
    return false;
  }
  return true;
}

bool VaultIo::SyncFolder(const std::string& dir) {
  if (Ask(Op::Sync, dir, 0, 0).fail) return false;
  if (!SyncEnabled()) return true;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed();
  // Some file systems cannot flush a folder: their names are as safe as they get.
  const bool ok = ::fsync(fd) == 0 || platform::CannotFlushFolders(errno);
  // errno is saved before close, so close cannot overwrite the error reported.
  if (!ok) lastErrno = errno;
  ::close(fd);
  return ok;
}

bool VaultIo::Rename(const std::string& from, const std::string& to, bool replace) {
  // The hook sees the new name, as Op::Rename documents.
  if (Ask(Op::Rename, to, 0, 0).fail) return false;
  return platform::RenameFile(from, to, replace) || Failed();
}

bool VaultIo::CreateBeside(platform::AtomicOutputFile& out, const std::string& dest) {
  if (out.Create(dest)) return true;
  lastErrno = out.Errno();
  return false;
}

bool VaultIo::RenameIntoPlace(platform::AtomicOutputFile& out, bool replace) {
  // A failure injected here still removes the temporary file, as a real rename failure does below.
  if (Ask(Op::Rename, out.Destination(), 0, 0).fail) {
    Discard(out);
    return false;
  }
  // keepOnFailure leaves the temporary file for Discard, so its removal also goes through the
  // hook.
  if (out.Rename(replace, /*keepOnFailure=*/true)) return true;
  lastErrno = out.Errno();
  Discard(out);
  return false;
}

bool VaultIo::Discard(platform::AtomicOutputFile& out) {
  // Nothing to remove once renamed into place or when no temporary file exists; this counts as
  // success.
  if (out.InPlace() || out.TempPath().empty()) return true;
  // The error of the call that failed before stays the one reported.
  const int failure = lastErrno;
  const bool removed = !Ask(Op::Unlink, out.TempPath(), 0, 0).fail;
  if (removed) {
    out.Discard();
  } else {
    out.Abandon();
  }
  // Restores the earlier error, so a hook failure on the removal does not replace it.
  lastErrno = failure;
  return removed;
}

bool VaultIo::Unlink(const std::string& path) {
  if (Ask(Op::Unlink, path, 0, 0).fail) return false;
  // ENOENT counts as deleted. errno is read right after unlink, before anything else can change
  // it.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT || Failed();
}

bool VaultIo::StatName(const std::string& path, FileStatus& status, int& error) {
  struct stat st {};
  // lstat describes a symlink itself rather than its target, so StatusOf can report kSymlink.
  if (::lstat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  status = StatusOf(st);
  return true;
}

bool VaultIo::StatOpen(platform::File& file, FileStatus& status, int& error) {
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) {
    error = errno;
    return false;
  }
  status = StatusOf(st);
  return true;
}

std::uint32_t VaultIo::RunningUser() { return ::geteuid(); }

bool VaultIo::ResolvePath(const std::string& path, std::string& resolved) {
  // With a null buffer, realpath allocates the result; it is copied and then freed with std::free.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  resolved = real;
  std::free(real);
  return true;
}

std::string FolderOf(const std::string& path) { return platform::FolderOf(path); }
