// A fault of the store's I/O for the tests of changes the device does not confirm.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "store/vault_io.h"
#include "store/vault_journal.h"

// Every flush fails once the journal of the vault at `path` has been deleted, or a new vault
// renamed into place there, `change` times: that change is written whole, but the device does
// not confirm it, so it may stand or not. VaultIo::SetFaultHook(nullptr) ends it. The journal's
// name is taken when this is called (a relative `path` in the current folder).
inline void FailFlushesFromChange(const std::string& path, int change) {
  auto done = std::make_shared<int>(0);
  const std::string journal = JournalPath(path);
  VaultIo::SetFaultHook([path, journal, change, done](VaultIo::Op op, const std::string& file,
                                                      std::int64_t, std::size_t) {
    if ((op == VaultIo::Op::Unlink && file == journal) ||
        (op == VaultIo::Op::Rename && file == path))
      ++*done;
    return *done >= change && op == VaultIo::Op::Sync ? VaultIo::Fault::Error(EIO)
                                                      : VaultIo::Fault();
  });
}
