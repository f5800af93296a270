// Positioned host-file access for the store, with the test hook that injects failures.
#include "store/vault_io.h"

#include <utility>

namespace {
VaultIo::FaultHook& Hook() {
  static VaultIo::FaultHook hook;
  return hook;
}
}  // namespace

void VaultIo::SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

bool VaultIo::ReadAt(platform::File& file, std::int64_t offset, void* data, std::size_t size) {
  if (Hook() && Hook()(Op::Read, file.Path(), offset, size)) return false;
  return file.ReadAt(offset, data, size);
}

bool VaultIo::WriteAt(platform::File& file, std::int64_t offset, const void* data,
                      std::size_t size) {
  if (Hook() && Hook()(Op::Write, file.Path(), offset, size)) return false;
  return file.WriteAt(offset, data, size);
}
