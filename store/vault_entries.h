// A directory object's entries as plain functions over its plaintext: names, finding a member
// by name or by id, listing, the free entry a new member takes, and removing one. The store runs
// them on directories it decrypts (LookUp and ListDirectory as far as the walk goes); the fuzz
// target and tests on bytes of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/vault_format.h"

// Entry `index` of `object` (a directory's plaintext, at least (index + 1) * 512 bytes).
inline std::uint8_t* EntryAt(std::uint8_t* object, std::int32_t index) {
  return object + static_cast<std::size_t>(index) * kEntrySize;
}
inline const std::uint8_t* EntryAt(const std::uint8_t* object, std::int32_t index) {
  return object + static_cast<std::size_t>(index) * kEntrySize;
}
// Whole entries in an object of `size` bytes.
inline std::int32_t EntryCount(std::size_t size) {
  return static_cast<std::int32_t>(size / kEntrySize);
}
// A free entry: first name byte 0. Members are the entries from 1 up to the first free one.
inline bool IsFreeEntry(const std::uint8_t* entry) { return entry[4] == 0; }

// A stored name: its bytes up to the 0 byte, never more than 255 (a damaged entry without a 0
// byte is cut there).
inline std::string_view NameOf(const VaultEntry& e) {
  return std::string_view(e.name, strnlen(e.name, kMaxNameLength));
}

// The entry of a directory (`size` bytes of plaintext) that names object `id`, among the self
// entry and the members before the first free entry; a free entry keeps stale fields and never
// counts. -1 when none.
inline std::int32_t FindMember(const std::uint8_t* dir, std::size_t size, std::int32_t id) {
  const std::int32_t count = EntryCount(size);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = EntryAt(dir, i);
    if (i > 0 && IsFreeEntry(e)) break;
    if (LoadEntry(e).firstBlock == id) return i;
  }
  return -1;
}

// The member named `name` among `count` entries, each made plaintext by `entry(index)` as the
// walk reaches it: true with its id in `target`, false when no member has that name.
template <class EntrySource>
bool FindMemberByName(EntrySource&& entry, std::int32_t count, std::string_view name,
                      std::int32_t& target) {
  for (std::int32_t i = 1; i < count; ++i) {
    const std::uint8_t* e = entry(i);
    if (IsFreeEntry(e)) break;
    const char* stored = reinterpret_cast<const char*>(e + 4);
    if (name.size() <= static_cast<std::size_t>(kMaxNameLength) &&
        std::memcmp(stored, name.data(), name.size()) == 0 && stored[name.size()] == '\0') {
      target = LoadEntry(e).firstBlock;
      return true;
    }
  }
  return false;
}

// Fills listing slots as VaultStore::ListDirectory does (slot 0 untouched, the members from
// slot 1 with their data lengths, then a slot with a 0 first name byte) from `count` entries
// made plaintext by `entry(index)`, at most slotCount - 2 members (slotCount >= 2).
template <class EntrySource>
void ListMembers(EntrySource&& entry, std::int32_t count, VaultEntry* out, int slotCount) {
  count = std::min(count, slotCount - 1);
  std::int32_t n = 0;
  for (std::int32_t i = 1; i < count && !IsFreeEntry(entry(i)); ++i) {
    const VaultEntry e = LoadEntry(entry(i));
    VaultEntry slot{};
    const std::string_view name = NameOf(e);
    std::memcpy(slot.name, name.data(), name.size());
    // Wraps around for a damaged length word below -2^31 + 512, as the subtraction always did on
    // this host, without signed overflow.
    slot.length = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.length) - kEntrySize);
    slot.flags = e.flags;
    slot.firstBlock = e.firstBlock;
    slot.parent = e.parent;
    slot.time = e.time;
    out[i] = slot;
    n = i;
  }
  out[n + 1].name[0] = '\0';
}

// The first free entry of a directory, the self entry included; -1 when it is full.
inline std::int32_t FirstFreeEntry(const std::uint8_t* dir, std::size_t size) {
  for (std::int32_t i = 0; i < EntryCount(size); ++i)
    if (IsFreeEntry(EntryAt(dir, i))) return i;
  return -1;
}

// Removes entry `index` (1..count-1): later entries move down one slot, up to and including
// the first free one; with no free entry the last one becomes free.
inline void RemoveEntry(std::uint8_t* dir, std::size_t size, std::int32_t index) {
  const std::int32_t count = EntryCount(size);
  std::int32_t i = index;
  for (; i + 1 < count; ++i) {
    std::memcpy(EntryAt(dir, i), EntryAt(dir, i + 1), kEntrySize);
    if (IsFreeEntry(EntryAt(dir, i))) break;
  }
  if (i + 1 >= count) EntryAt(dir, count - 1)[4] = 0;
}

// Whether `self`, the own entry of object `id`, makes it a directory: an object of whole
// entries (at least one member's room) whose self entry names itself by a path ("/" first).
inline bool IsDirectoryEntry(const VaultEntry& self, std::int32_t id) {
  return self.length % kEntrySize == 0 && self.length >= 2 * kEntrySize &&
         self.firstBlock == id && self.name[0] == '/';
}
