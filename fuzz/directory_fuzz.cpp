// Fuzz target for a decrypted directory object (store/vault_entries.h), with no vault file and
// no cipher: an input builds a directory's plaintext entry by entry, then lists it, looks names
// and ids up, finds the free entry for a new member and removes a member, checking each result
// against a plain reading of the entries.
//
// Input: byte 0 the number of entries (2..17, or 256 as the root has), byte 1 the listing slots,
// then the entries from the self entry on, each a kind byte and its fields (bytes past the end
// read as 0; entries past the end stay free). Findings (each aborts):
//   list-wrong     a listed slot differs from its entry, slot 0 or a slot past the terminator was
//                  written, or the terminator is missing
//   lookup-wrong   a member looked up by its name (or the input's name) is not the first member
//                  of that name; a member looked up by id is not the first entry naming that id
//   free-wrong     the free entry for a new member is not the first free entry
//   remove-wrong   removing a member did not leave the others, in order, and the self entry
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "store/vault_entries.h"

namespace {

// `count` listing slots at the end of a buffer made once: a write past them runs off the
// allocation (AddressSanitizer reports it) without an allocation per input. The directory and
// its copy sit at the ends of buffers of their own in the same way.
VaultEntry* Slots(std::size_t count) {
  constexpr std::size_t kMost = kRootListSlots + 2;  // 2 + (256 entries + 1)
  static VaultEntry* const buffer = new VaultEntry[kMost];
  return buffer + (kMost - count);
}

// A directory's plaintext: `size` bytes, whole entries.
class Dir {
 public:
  Dir(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

[[noreturn]] void Finding(const char* kind, const std::string& detail) {
  fuzz::Finding("directory_fuzz", std::string(kind) + ": " + detail);
}

// One entry from the input. Kinds: a file member (name, first block, length, time), a
// directory self entry ("/"-name), a free entry with stale fields, a name of 256 bytes without
// its 0 byte, or 512 raw bytes.
void ReadEntry(fuzz::Input& in, std::uint8_t* out, std::int32_t index) {
  VaultEntry e{};
  const std::uint8_t kind = in.U8();
  switch (kind % 5) {
    case 4: {
      const std::size_t n = std::min<std::size_t>(in.Left(), kEntrySize);
      std::memcpy(out, in.Here(), n);
      in.Skip(n);
      return;
    }
    case 3:
      std::memset(e.name, 'a' + index % 26, sizeof e.name);
      break;
    default: {
      const std::string name = in.Text(kMaxNameLength);
      std::memcpy(e.name, name.data(), name.size());
      if (kind % 5 == 1) e.name[0] = '/';
      if (kind % 5 == 2) e.name[0] = '\0';
      // A few bytes after the name's end (stale bytes of an older, longer name).
      if ((kind & 0x80) && name.size() + 1 < sizeof e.name)
        e.name[name.size() + 1] = static_cast<char>(in.U8() | 1);
      break;
    }
  }
  e.firstBlock = in.U8() % 4 == 0 ? in.I32() : static_cast<std::int32_t>(in.U16() % kBlockCount);
  e.length = in.U8() % 2 ? kEntrySize + in.U16() : in.I32();
  e.parent = in.U8() % 2 ? kNoObject : static_cast<std::int32_t>(in.U8());
  e.flags = kind & 0x40 ? in.I32() : 0;
  e.time = in.I32();
  StoreEntry(out, e);
}

// The members as a plain reading sees them: entries 1.. up to the first free one.
std::vector<std::int32_t> Members(const Dir& dir) {
  std::vector<std::int32_t> members;
  for (std::int32_t i = 1; i < EntryCount(dir.size()) && !IsFreeEntry(EntryAt(dir.data(), i)); ++i)
    members.push_back(i);
  return members;
}

// The stored name of an entry: up to its 0 byte within 255 bytes; `ended` whether a 0 byte ends
// it within the 256-byte field (a name that fills the field is cut when listed, and its cut
// text is not its name).
std::string_view StoredName(const std::uint8_t* entry, bool& ended) {
  const char* name = reinterpret_cast<const char*>(entry + 4);
  const std::size_t n = strnlen(name, kMaxNameLength);
  ended = n < kMaxNameLength || name[kMaxNameLength] == '\0';
  return std::string_view(name, n);
}

// Whether `slot` still holds the fill pattern.
bool Untouched(const VaultEntry& slot) {
  static const auto pattern = [] {
    VaultEntry e;
    std::memset(&e, 0xA5, sizeof e);
    return e;
  }();
  return std::memcmp(&slot, &pattern, sizeof slot) == 0;
}

void CheckList(const Dir& dir, const std::vector<std::int32_t>& members,
               int slotCount) {
  // Exactly `slotCount` slots, so that a write past them is caught.
  const auto slots = static_cast<std::size_t>(slotCount);
  VaultEntry* const out = Slots(slots);
  std::memset(static_cast<void*>(out), 0xA5, slots * sizeof(VaultEntry));
  ListMembers([&](std::int32_t i) { return EntryAt(dir.data(), i); }, EntryCount(dir.size()),
              out, slotCount);
  const std::size_t listed = std::min(members.size(), static_cast<std::size_t>(slotCount - 2));
  if (!Untouched(out[0])) Finding("list-wrong", "slot 0 written");
  for (std::size_t i = 1; i <= listed; ++i) {
    const VaultEntry e = LoadEntry(EntryAt(dir.data(), members[i - 1]));
    const VaultEntry& slot = out[i];
    bool ended;
    const std::string_view name = StoredName(EntryAt(dir.data(), members[i - 1]), ended);
    if (std::string_view(slot.name) != name || slot.length != static_cast<std::int32_t>(static_cast<std::uint32_t>(e.length) - kEntrySize) ||
        slot.firstBlock != e.firstBlock || slot.parent != e.parent || slot.time != e.time ||
        slot.flags != e.flags)
      Finding("list-wrong", "slot " + std::to_string(i));
  }
  if (out[listed + 1].name[0] != '\0') Finding("list-wrong", "no terminator");
  for (std::size_t i = listed + 2; i < slots; ++i)
    if (!Untouched(out[i])) Finding("list-wrong", "slot " + std::to_string(i) + " past the terminator written");
}

// Looks `name` up and compares with the first member whose stored name is exactly `name`. A
// name holding a 0 byte (which no caller passes: the store refuses such names) is only looked
// up.
void CheckLookUp(const Dir& dir, const std::vector<std::int32_t>& members,
                 std::string_view name) {
  std::int32_t target = -12345;
  const bool found = FindMemberByName([&](std::int32_t i) { return EntryAt(dir.data(), i); },
                                      EntryCount(dir.size()), name, target);
  std::int32_t expected = -12345;
  bool exists = false;
  for (std::int32_t m : members) {
    bool ended;
    if (StoredName(EntryAt(dir.data(), m), ended) == name && ended) {
      exists = true;
      expected = LoadEntry(EntryAt(dir.data(), m)).firstBlock;
      break;
    }
  }
  if (name.find('\0') != std::string_view::npos) return;
  if (found != exists || target != expected)
    Finding("lookup-wrong", "name of " + std::to_string(name.size()) + " bytes");
}

void CheckFindMember(const Dir& dir, const std::vector<std::int32_t>& members,
                     std::int32_t id) {
  std::int32_t expected = -1;
  std::vector<std::int32_t> candidates{0};
  candidates.insert(candidates.end(), members.begin(), members.end());
  for (std::int32_t i : candidates) {
    if (LoadEntry(EntryAt(dir.data(), i)).firstBlock == id) {
      expected = i;
      break;
    }
  }
  if (FindMember(dir.data(), dir.size(), id) != expected)
    Finding("lookup-wrong", "id " + std::to_string(id));
}

void CheckRemove(const Dir& original, std::int32_t index) {
  // A copy in a second buffer.
  static std::uint8_t* const copy = new std::uint8_t[kRootLength];
  const Dir dir(copy + (kRootLength - original.size()), original.size());
  std::memcpy(dir.data(), original.data(), dir.size());
  const std::vector<std::int32_t> before = Members(dir);
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::int32_t m : before)
    if (m != index)
      expected.emplace_back(EntryAt(dir.data(), m), EntryAt(dir.data(), m) + kEntrySize);
  const std::vector<std::uint8_t> self(dir.data(), dir.data() + kEntrySize);
  RemoveEntry(dir.data(), dir.size(), index);
  const std::vector<std::int32_t> after = Members(dir);
  bool same = after.size() == expected.size() && std::equal(self.begin(), self.end(), dir.data());
  for (std::size_t i = 0; same && i < after.size(); ++i)
    same = std::equal(expected[i].begin(), expected[i].end(), EntryAt(dir.data(), after[i]));
  if (!same) Finding("remove-wrong", "index " + std::to_string(index));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t shape = in.U8();
  const std::int32_t entries = shape == 0xFF ? kRootEntries : 2 + shape % 16;
  const int slotCount = 2 + in.U8() % (entries + 2);
  const std::string name = in.Text(kMaxNameLength + 1);
  const std::int32_t id = in.I32();
  const auto dirSize = static_cast<std::size_t>(entries) * kEntrySize;
  static std::uint8_t* const buffer = new std::uint8_t[kRootLength];
  const Dir dir(buffer + (kRootLength - dirSize), dirSize);
  std::memset(dir.data(), 0, dir.size());
  for (std::int32_t i = 0; i < entries && !in.Done(); ++i) ReadEntry(in, EntryAt(dir.data(), i), i);

  const std::vector<std::int32_t> members = Members(dir);
  CheckList(dir, members, slotCount);
  // Every member of a small directory is looked up by its name and its id; of a large one, a
  // few that the input picks.
  const std::uint8_t pick = in.U8();
  for (std::size_t k = 0; k < members.size(); ++k) {
    const std::int32_t m = members[members.size() <= 16 ? k : (k * 131 + pick) % members.size()];
    if (members.size() > 16 && k >= 4) break;
    bool ended;
    const std::string_view stored = StoredName(EntryAt(dir.data(), m), ended);
    CheckLookUp(dir, members, stored);
    CheckFindMember(dir, members, LoadEntry(EntryAt(dir.data(), m)).firstBlock);
  }
  CheckLookUp(dir, members, name);
  CheckFindMember(dir, members, id);
  // Directory tests of the self entry and of each member's entry read names without their end.
  for (std::int32_t i = 0; i < entries; ++i) {
    const VaultEntry e = LoadEntry(EntryAt(dir.data(), i));
    IsDirectoryEntry(e, e.firstBlock);
    if (NameOf(e).size() > static_cast<std::size_t>(kMaxNameLength)) Finding("list-wrong", "name over 255 bytes");
  }

  std::int32_t firstFree = -1;
  for (std::int32_t i = 0; i < entries && firstFree < 0; ++i)
    if (EntryAt(dir.data(), i)[4] == 0) firstFree = i;
  if (FirstFreeEntry(dir.data(), dir.size()) != firstFree) Finding("free-wrong", "");
  if (!members.empty()) CheckRemove(dir, members[static_cast<std::size_t>(id) % members.size()]);
  return 0;
}
