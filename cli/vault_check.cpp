// Integrity check of a vault image. Everything here treats the image as outside input: every
// offset and block number is range-checked before use, and every walk is bounded.
#include "cli/vault_check.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "cli/text_format.h"
#include "store/vault_format.h"
#include "vault/entry_name.h"

namespace cli {
namespace {

constexpr std::int32_t kBlocks = kBlockCount;
constexpr std::size_t kTableSize = static_cast<std::size_t>(kTableBytes);

// Field offsets inside an entry.
constexpr std::size_t kLengthAt = offsetof(VaultEntry, length), kNameAt = offsetof(VaultEntry, name),
                      kFlagsAt = offsetof(VaultEntry, flags),
                      kFirstBlockAt = offsetof(VaultEntry, firstBlock),
                      kParentAt = offsetof(VaultEntry, parent), kTimeAt = offsetof(VaultEntry, time);

std::int32_t ReadLe(const std::uint8_t* p) { return LoadInt32(p); }

std::size_t BlockStart(std::int32_t b) { return static_cast<std::size_t>(::BlockOffset(b)); }

std::string Num(long long v) { return std::to_string(v); }

}  // namespace

std::string BlockList(const std::vector<std::int32_t>& blocks) {
  std::vector<std::int32_t> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += Num(sorted[i]);
    if (j > i) out += "-" + Num(sorted[j]);
    i = j + 1;
  }
  return out;
}

VaultCheck::VaultCheck(std::vector<std::uint8_t> image) : image_(std::move(image)) {}

std::int32_t VaultCheck::Word(std::size_t offset) const { return ReadLe(image_.data() + offset); }

std::int32_t VaultCheck::Next(std::int32_t b) const {
  const std::int32_t v = table_[static_cast<std::size_t>(b)];
  if (state_ == State::kBlocked && b < kRootBlocks) return v ^ BLOCK_MASK;
  return v;
}

void VaultCheck::Fault(std::string text) { faults_.push_back(std::move(text)); }

bool VaultCheck::CheckLayout() {
  if (image_.size() != static_cast<std::size_t>(kVaultFileSize)) {
    Fault("file size is " + Num(static_cast<long long>(image_.size())) + " bytes; a vault has " +
          Num(kVaultFileSize));
    return false;
  }
  table_.resize(kBlocks);
  for (std::int32_t i = 0; i < kBlocks; ++i) table_[i] = Word(static_cast<std::size_t>(i) * 4);

  const auto mask = BLOCK_MASK;
  if (table_[0] == 1 && table_[kRootBlocks - 1] == -1) {
    state_ = State::kNormal;
  } else if (table_[0] == (1 ^ mask) && table_[kRootBlocks - 1] == ~mask) {
    state_ = State::kBlocked;
  } else {
    state_ = State::kUnrecognised;
    Fault("table entries 0 and 255 (" + Num(table_[0]) + ", " + Num(table_[kRootBlocks - 1]) +
          ") mark neither a normal nor a blocked vault");
  }
  CheckRootChain();
  CheckLinks();
  CheckChains();
  return true;
}

void VaultCheck::CheckRootChain() {
  for (std::int32_t b = 0; b < kRootBlocks; ++b) {
    const std::int32_t expected = b + 1 < kRootBlocks ? b + 1 : -1;
    const std::int32_t next = Next(b);
    if (next != expected) {
      Fault("root chain: block " + Num(b) + " links to " + Num(next) + " instead of " +
            Num(expected));
    }
  }
  const std::int32_t rootLength = Word(kTableSize);
  if (state_ == State::kBlocked && rootLength != 0) {
    Fault("root length word (block 0) of a blocked vault is " + Num(rootLength) +
          " instead of 0");
  } else if (state_ != State::kBlocked && rootLength != kRootLength) {
    Fault("root length word (block 0) is " + Num(rootLength) + " instead of " +
          Num(kRootLength));
  }
}

void VaultCheck::CheckLinks() {
  // Every entry of the blocks outside the root: free, end, or a link to another such block.
  std::vector<std::vector<std::int32_t>> from(kBlocks);
  for (std::int32_t b = kRootBlocks; b < kBlocks; ++b) {
    const std::int32_t v = table_[b];
    if (v == 0 || v == -1) continue;
    if (v >= 1 && v < kRootBlocks) {
      Fault("block " + Num(b) + " links to block " + Num(v) + " of the root directory");
    } else if (v < -1 || v >= kBlocks) {
      Fault("block " + Num(b) + " has the invalid table entry " + Num(v));
    } else if (table_[v] == 0) {
      Fault("block " + Num(b) + " links to block " + Num(v) + ", which is free");
    } else {
      from[v].push_back(b);
    }
  }
  shared_.assign(kBlocks, false);
  for (std::int32_t b = kRootBlocks; b < kBlocks; ++b) {
    if (from[b].size() > 1) {
      shared_[b] = true;
      std::string list;
      for (std::int32_t a : from[b]) list += (list.empty() ? "" : ", ") + Num(a);
      Fault("block " + Num(b) + " is shared: blocks " + list + " all link to it");
    }
  }
}

void VaultCheck::CheckChains() {
  // Heads are used blocks that nothing links to; walk each to its end.
  std::vector<bool> linked(kBlocks, false), visited(kBlocks, false);
  for (std::int32_t b = kRootBlocks; b < kBlocks; ++b) {
    const std::int32_t v = table_[b];
    if (v >= kRootBlocks && v < kBlocks && table_[v] != 0) linked[v] = true;
  }
  for (std::int32_t head = kRootBlocks; head < kBlocks; ++head) {
    if (table_[head] == 0 || linked[head]) continue;
    Chain chain;
    std::int32_t b = head;
    for (;;) {
      if (visited[b]) {
        // Reached through a shared block, already reported; or back into this chain.
        if (std::find(chain.blocks.begin(), chain.blocks.end(), b) != chain.blocks.end()) {
          Fault("chain from block " + Num(head) + " loops back to block " + Num(b));
        }
        break;
      }
      visited[b] = true;
      chain.blocks.push_back(b);
      const std::int32_t v = table_[b];
      if (v == -1) {
        chain.ends = true;
        break;
      }
      if (v < kRootBlocks || v >= kBlocks || table_[v] == 0) break;  // reported by CheckLinks
      b = v;
    }
    chain.lengthWord = Word(BlockStart(head));
    if (chain.ends) {
      const std::int64_t length = chain.lengthWord;
      const auto count = static_cast<std::int64_t>(chain.blocks.size());
      if (length < kEntrySize) {
        Fault("object at block " + Num(head) + ": length word " + Num(length) +
              " is less than the 512 bytes of its own entry");
      } else if ((length + kBlockSize - 1) / kBlockSize != count) {
        Fault("object at block " + Num(head) + ": length word " + Num(length) + " needs " +
              Num((length + kBlockSize - 1) / kBlockSize) + " blocks, its chain (" +
              BlockList(chain.blocks) + ") has " + Num(count));
      } else {
        chain.lengthFits = true;
      }
    }
    chains_.emplace(head, std::move(chain));
  }
  // Used blocks that no walk reached lie on loops that no chain starts.
  for (std::int32_t start = kRootBlocks; start < kBlocks; ++start) {
    if (table_[start] == 0 || visited[start]) continue;
    std::vector<std::int32_t> loop;
    std::int32_t b = start;
    while (!visited[b]) {
      visited[b] = true;
      loop.push_back(b);
      const std::int32_t v = table_[b];
      if (v < kRootBlocks || v >= kBlocks || table_[v] == 0) break;
      b = v;
    }
    Fault("blocks " + BlockList(loop) + " form a loop that no object starts (stray blocks)");
  }
}

bool VaultCheck::ReadChainObject(const Chain& chain, std::vector<std::uint8_t>& out) const {
  if (!chain.lengthFits) return false;
  const auto length = static_cast<std::size_t>(chain.lengthWord);
  out.assign(length, 0);
  std::size_t done = 0;
  for (std::int32_t b : chain.blocks) {
    const std::size_t n = std::min<std::size_t>(kBlockSize, length - done);
    std::memcpy(out.data() + done, image_.data() + BlockStart(b), n);
    done += n;
  }
  return done == length;
}

void VaultCheck::CheckContents(const Decrypt& decrypt) {
  // The root: blocks 0 to 255 in file order, whatever the table says of them.
  std::vector<std::uint8_t> stored(image_.begin() + kTableSize,
                                   image_.begin() + kTableSize + kRootLength);
  std::vector<std::uint8_t> root(kRootLength);
  decrypt(stored.data(), root.data(), kRootLength);

  bool ended = false;
  if (vault::EntryName(root.data(), &ended) != "/" ||
      ReadLe(root.data() + kLengthAt) != kRootLength ||
      ReadLe(root.data() + kFirstBlockAt) != 0 || ReadLe(root.data() + kParentAt) != -1) {
    Fault("root self entry (block 0) is not name \"/\", length " + Num(kRootLength) +
          ", first block 0, parent -1: it has name \"" +
          TerminalSafe(vault::EntryName(root.data(), &ended)) + "\", length " +
          Num(ReadLe(root.data() + kLengthAt)) + ", first block " +
          Num(ReadLe(root.data() + kFirstBlockAt)) + ", parent " +
          Num(ReadLe(root.data() + kParentAt)));
  }

  std::map<std::string, int> names;         // name -> entry index
  std::map<std::int32_t, int> owners;       // first block -> entry index
  std::vector<bool> pointedAt(kBlocks, false);  // the first block of some entry, damaged or not
  int listed = 1;  // entries in the list: the self entry and the members up to the first free one
  for (int i = 1; i < kRootEntries; ++i, listed = i) {
    const std::uint8_t* entry = root.data() + static_cast<std::size_t>(i) * kEntrySize;
    if (entry[kNameAt] == 0) break;
    const std::string name = vault::EntryName(entry, &ended);
    const std::string label = "root entry " + Num(i) + " \"" + TerminalSafe(name) + "\"";
    if (!ended) Fault(label + ": name has no end within its 256 bytes");
    if (name.find('/') != std::string::npos) {
      Fault(label + ": name contains \"/\", so no path reaches it");
    }
    if (auto [it, fresh] = names.emplace(name, i); !fresh) {
      Fault(label + ": same name as root entry " + Num(it->second));
    }
    const std::int32_t parent = ReadLe(entry + kParentAt);
    if (parent != 0) Fault(label + ": parent " + Num(parent) + " instead of 0");

    const std::int32_t first = ReadLe(entry + kFirstBlockAt);
    if (first < kRootBlocks || first >= kBlocks) {
      Fault(label + ": first block " + Num(first) + " lies outside the file blocks");
      continue;
    }
    pointedAt[first] = true;
    if (auto [it, fresh] = owners.emplace(first, i); !fresh) {
      Fault(label + ": shares the object at block " + Num(first) + " with root entry " +
            Num(it->second));
      continue;
    }
    if (table_[first] == 0) {
      Fault(label + ": first block " + Num(first) + " is free");
      continue;
    }
    if (!chains_.count(first)) {
      Fault(label + ": first block " + Num(first) + " lies inside another chain");
      continue;
    }
    CheckEntryObject(label, entry, decrypt);
  }
  // The list ends at the first free entry; entries in use after it (a first name byte that a
  // damage cleared cuts the list) are found by looking at every slot.
  std::vector<std::int32_t> cutOff;
  for (int i = listed + 1; i < kRootEntries; ++i)
    if (root[static_cast<std::size_t>(i) * kEntrySize + kNameAt] != 0) cutOff.push_back(i);
  if (!cutOff.empty()) {
    Fault("root entry " + Num(listed) + " is free, so the list ends there, but entries " +
          BlockList(cutOff) + " after it are in use and not listed");
  }
  SortUnlistedChains(root, listed, owners, pointedAt, decrypt);
}

namespace {

// `own` if no member has it, else `own (block N)` (cut to 255 bytes), numbered on if need be.
std::string FreshName(const std::string& own, std::int32_t head, const std::set<std::string>& taken) {
  if (!taken.count(own)) return own;
  for (int n = 1;; ++n) {
    const std::string suffix = " (block " + Num(head) + (n > 1 ? ", " + Num(n) : "") + ")";
    const std::string name = own.substr(0, kMaxNameLength - suffix.size()) + suffix;
    if (!taken.count(name)) return name;
  }
}

}  // namespace

void VaultCheck::SortUnlistedChains(const std::vector<std::uint8_t>& root, int listed,
                                    const std::map<std::int32_t, int>& owners,
                                    const std::vector<bool>& pointedAt, const Decrypt& decrypt) {
  // Re-listed objects keep the order of the slots whose entries (listed or not) last named them.
  std::map<std::int32_t, int> slotOf;
  std::set<std::string> taken;
  for (int i = 1; i < kRootEntries; ++i) {
    const std::uint8_t* entry = root.data() + static_cast<std::size_t>(i) * kEntrySize;
    slotOf.emplace(ReadLe(entry + kFirstBlockAt), i);
    bool ended = false;
    if (i < listed) taken.insert(vault::EntryName(entry, &ended));
  }
  std::vector<std::pair<int, Relink>> found;
  for (const auto& [head, chain] : chains_) {
    if (owners.count(head)) continue;
    Fault("blocks " + BlockList(chain.blocks) + " (object at block " + Num(head) +
          ") belong to no directory entry (stray blocks)");
    // A chain that is broken, or whose blocks another chain or an entry may claim, is never
    // changed.
    const bool claimed = std::any_of(chain.blocks.begin(), chain.blocks.end(),
                                     [&](std::int32_t b) { return shared_[b] || pointedAt[b]; });
    if (!chain.ends || claimed) continue;
    const bool empty = std::all_of(chain.blocks.begin(), chain.blocks.end(), [&](std::int32_t b) {
      const auto* p = image_.data() + BlockStart(b);
      return std::all_of(p, p + kBlockSize, [](std::uint8_t c) { return c == 0; });
    });
    if (empty) {
      emptyBlocks_.insert(emptyBlocks_.end(), chain.blocks.begin(), chain.blocks.end());
      continue;
    }
    // An object of its own: its own entry (the first cipher blocks of its head block decrypt
    // alone) names it, as a member of the root, under a name a path reaches.
    if (chain.lengthFits) {
      std::uint8_t own[kEntrySize];
      decrypt(image_.data() + BlockStart(head), own, kEntrySize);
      bool ended = false;
      const std::string name = vault::EntryName(own, &ended);
      if (ReadLe(own + kLengthAt) == chain.lengthWord && ReadLe(own + kFirstBlockAt) == head &&
          ReadLe(own + kParentAt) == 0 && ended && !name.empty() &&
          name.find('/') == std::string::npos) {
        const auto slot = slotOf.find(head);
        found.push_back({slot != slotOf.end() ? slot->second : kRootEntries + head,
                         Relink{head, chain.blocks, name, ""}});
        continue;
      }
    }
    looseChains_.push_back({chain.blocks, chain.lengthFits
                                              ? chain.lengthWord
                                              : static_cast<std::int32_t>(chain.blocks.size()) * kBlockSize});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  int room = kRootEntries - listed;
  for (auto& [slot, relink] : found) {
    if (room == 0) {  // the root is full: the object stays where it is
      looseChains_.push_back({relink.blocks, ReadLe(image_.data() + BlockStart(relink.id))});
      continue;
    }
    --room;
    relink.name = FreshName(relink.ownName, relink.id, taken);
    taken.insert(relink.name);
    relinks_.push_back(std::move(relink));
  }
  std::sort(emptyBlocks_.begin(), emptyBlocks_.end());
}

void VaultCheck::CheckEntryObject(const std::string& label, const std::uint8_t* entry,
                                  const Decrypt& decrypt) {
  const std::int32_t first = ReadLe(entry + kFirstBlockAt);
  const Chain& chain = chains_.at(first);
  const std::int32_t length = ReadLe(entry + kLengthAt);
  if (length != chain.lengthWord) {
    Fault(label + ": length " + Num(length) + ", but the object at block " + Num(first) +
          " has the length word " + Num(chain.lengthWord));
    return;
  }
  std::vector<std::uint8_t> stored;
  if (!ReadChainObject(chain, stored)) return;  // the chain fault is already reported
  std::vector<std::uint8_t> plain(stored.size());
  decrypt(stored.data(), plain.data(), length);

  const std::uint8_t* own = plain.data();
  bool ended = false, ownEnded = false;
  const std::string name = vault::EntryName(entry, &ended);
  const std::string ownName = vault::EntryName(own, &ownEnded);
  const std::string where = label + ", object at block " + Num(first) + ": ";
  if (ownName != name) {
    Fault(where + "its own entry has the name \"" + TerminalSafe(ownName) + "\"");
  }
  struct Field {
    const char* what;
    std::size_t at;
    std::int32_t expected;
  };
  const Field fields[] = {
      {"length", kLengthAt, length},
      {"first block", kFirstBlockAt, first},
      {"parent", kParentAt, 0},
      {"time", kTimeAt, ReadLe(entry + kTimeAt)},
      {"flags", kFlagsAt, ReadLe(entry + kFlagsAt)},
  };
  bool onlyTime = ownName == name;
  for (const Field& f : fields) {
    const std::int32_t actual = ReadLe(own + f.at);
    if (actual != f.expected) {
      Fault(where + "its own entry has " + f.what + " " + Num(actual) + " instead of " +
            Num(f.expected));
      if (f.at != kTimeAt) onlyTime = false;
    }
  }
  const std::int32_t ownTime = ReadLe(own + kTimeAt), entryTime = ReadLe(entry + kTimeAt);
  // A repair keeps the time of the file's own entry: it was written with the file's data, and
  // the check could decrypt and match it field by field. An own entry that differs in anything
  // more is not trusted for its time either, and that file is left alone.
  if (onlyTime && ownTime != entryTime) timeFixes_.push_back({first, name, ownTime, entryTime});
}

}  // namespace cli
