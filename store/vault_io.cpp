// Host-file access for the store, with the test hook that injects failures.
#include "store/vault_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

VaultIo::FaultHook& Hook() {
  static VaultIo::FaultHook hook;
  return hook;
}
bool& SyncEnabled() {
  static bool enabled = true;
  return enabled;
}
thread_local int lastErrno = 0;

// The hook's answer for one call; a failing answer sets errno for the caller.
VaultIo::Fault Ask(VaultIo::Op op, const std::string& path, std::int64_t offset,
                   std::size_t size) {
  if (!Hook()) return {};
  VaultIo::Fault fault = Hook()(op, path, offset, size);
  if (fault.fail) lastErrno = fault.error;
  return fault;
}

bool Failed() {
  lastErrno = errno;
  return false;
}

}  // namespace

void VaultIo::SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

void VaultIo::SetSyncEnabled(bool enabled) { SyncEnabled() = enabled; }

int VaultIo::LastErrno() { return lastErrno; }

void VaultIo::SetLastErrno(int error) { lastErrno = error; }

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
  // Some file systems cannot flush a folder (EINVAL): their names are as safe as they get.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  if (!ok) lastErrno = errno;
  ::close(fd);
  return ok;
}

bool VaultIo::Rename(const std::string& from, const std::string& to, bool replace) {
  if (Ask(Op::Rename, to, 0, 0).fail) return false;
  return platform::RenameFile(from, to, replace) || Failed();
}

bool VaultIo::CreateBeside(platform::AtomicOutputFile& out, const std::string& dest) {
  if (out.Create(dest)) return true;
  lastErrno = out.Errno();
  return false;
}

bool VaultIo::RenameIntoPlace(platform::AtomicOutputFile& out, bool replace) {
  if (Ask(Op::Rename, out.Destination(), 0, 0).fail) {
    out.Discard();
    return false;
  }
  if (out.Rename(replace)) return true;
  lastErrno = out.Errno();
  return false;
}

bool VaultIo::Unlink(const std::string& path) {
  if (Ask(Op::Unlink, path, 0, 0).fail) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT || Failed();
}

std::string FolderOf(const std::string& path) { return platform::FolderOf(path); }
