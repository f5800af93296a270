// The name of a classic vault entry (store/vault_format.h: VaultEntry), as every reader of entry
// bytes takes it, the store included: the bytes of its 256-byte name field up to the first 0
// byte, and never more than a name's 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "store/vault_format.h"

namespace vault {

// The name in the entry whose 512 bytes start at `entry` (a directory's or an object's
// plaintext). A damaged entry whose name field holds no 0 byte gives its first 255 bytes (as the
// store's listing does, whose slots always end their names), and `ended` (may be null) is set
// false; true when the name ends inside the field.
inline std::string EntryName(const std::uint8_t* entry, bool* ended = nullptr) {
  constexpr std::size_t kNameBytes = sizeof(VaultEntry::name);
  const auto* name = reinterpret_cast<const char*>(entry + offsetof(VaultEntry, name));
  const void* zero = std::memchr(name, 0, kNameBytes);
  if (ended) *ended = zero != nullptr;
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - name)
                             : static_cast<std::size_t>(kMaxNameLength);
  return std::string(name, n);
}

// The same for an entry already copied into its struct.
inline std::string EntryName(const VaultEntry& entry) {
  return EntryName(reinterpret_cast<const std::uint8_t*>(&entry));
}

}  // namespace vault
