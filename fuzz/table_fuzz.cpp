// Fuzz target for the allocation table and its chains (store/vault_chain.h), with no vault file:
// an input picks one of a few tables the chain planner builds, damages table words, length
// words and the members of a small directory, and runs the walks, the owner test and the
// planner on it, checking each result against what the table says.
//
// Input: byte 0 picks the base table; then commands until the input ends, each an opcode byte
// and its arguments (bytes past the end read as 0). Findings (each aborts):
//   walk-wrong          WalkChain returned a chain that is not one (a free, repeated or unlinked
//                       block, the wrong length or end), or refused one that is
//   plan-changed-table  PlanChainInTable failed and left the table changed
//   plan-refused        PlanChainInTable refused a sound chain, or called a table full that has room
//   plan-wrong          the planned chain is not the table's chain from its first block, has the
//                       wrong size, took a block that was not free, freed one outside the old
//                       chain, or changed a word outside the old and new chains
//   apart-but-refused   ChainsStandApart passed ids that the planner then refuses to rewrite, or a
//                       new object that takes a block another chain of the directory claims
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "store/vault_chain.h"

namespace {

constexpr int kMaxCommands = 12;
constexpr std::size_t kMaxMembers = 12;

struct State {
  VaultTable table{};
  std::array<std::int32_t, kBlockCount> lengthWord{};  // the first word of every block
  std::vector<std::int32_t> members;  // first blocks of the directory's members, in entry order
};

[[noreturn]] void Finding(const char* kind, const std::string& detail) {
  fuzz::Finding("table_fuzz", std::string(kind) + ": " + detail);
}

// Adds an object of `length` bytes as the store does; the base tables are built this way.
void AddObject(State& s, std::int32_t length) {
  std::vector<std::int32_t> blocks;
  if (PlanChainInTable(s.table, -1, length, blocks) != ERR_NONE) return;
  s.lengthWord[blocks.front()] = length;
  s.members.push_back(blocks.front());
}

void FreeObject(State& s, std::size_t member) {
  std::vector<std::int32_t> blocks;
  if (WalkChain(s.table, s.members[member], -1, blocks))
    for (std::int32_t b : blocks) s.table[b] = kFreeBlock;
  s.members.erase(s.members.begin() + static_cast<std::ptrdiff_t>(member));
}

std::vector<State> MakeBases() {
  State fresh;
  for (std::int32_t b = 0; b < kRootBlocks; ++b) fresh.table[b] = b + 1 < kRootBlocks ? b + 1 : kEndOfChain;
  fresh.lengthWord[0] = kRootLength;
  std::vector<State> bases{fresh};
  // A few files of different sizes.
  State files = fresh;
  for (std::int32_t length : {600, 1536, 20000, 513, 512, 4096}) AddObject(files, length);
  bases.push_back(files);
  // Chains split by deletions: every other file freed, then a file that fills the holes.
  State split = files;
  FreeObject(split, 4);
  FreeObject(split, 2);
  FreeObject(split, 0);
  AddObject(split, 30000);
  AddObject(split, 700);
  bases.push_back(split);
  // No free block left.
  State full = split;
  AddObject(full, FreeBlockCount(full.table) * kBlockSize);
  bases.push_back(full);
  return bases;
}

// A block number: mostly ones in use, sometimes anything (out of range included).
std::int32_t Block(fuzz::Input& in, const State& s) {
  switch (in.U8() % 4) {
    case 0: return s.members.empty() ? 0 : s.members[in.U8() % s.members.size()];
    case 1: return static_cast<std::int32_t>(in.U16() % kBlockCount);
    case 2: return static_cast<std::int32_t>(in.U16() % (kBlockCount + 4)) - 2;
    default: return in.I32();
  }
}

std::int32_t Length(fuzz::Input& in) {
  switch (in.U8() % 5) {
    case 0: return kEntrySize + in.U8();
    case 1: return static_cast<std::int32_t>(in.U16()) * 4;
    case 2: return static_cast<std::int32_t>(in.U8() % 32) * kBlockSize + (in.U8() % 3) - 1;
    case 3: return kRootLength;
    default: return in.I32();
  }
}

// The chain from `id` as the table links it, followed step by step for at most one step per
// block: the blocks, and whether it is sound (each block in range and not free, none twice,
// each link 1..2047 or the end mark, and it ends at the -1 after `count` blocks, or has at least
// `count` blocks when count > 0 and is followed only that far).
bool ReferenceChain(const VaultTable& table, std::int32_t id, std::int32_t count,
                    std::vector<std::int32_t>& blocks) {
  blocks.clear();
  std::bitset<kBlockCount> on;
  std::int32_t block = id;
  for (std::int32_t step = 0; step <= kBlockCount; ++step) {
    if (block < 0 || block >= kBlockCount || table[block] == kFreeBlock || on[block]) return false;
    on[block] = true;
    blocks.push_back(block);
    if (count > 0 && static_cast<std::int32_t>(blocks.size()) == count) return true;
    if (table[block] == kEndOfChain) return count < 0;
    block = table[block];
  }
  return false;
}

void CheckWalk(const State& s, std::int32_t id, std::int32_t count) {
  std::vector<std::int32_t> blocks, expected;
  const bool ok = WalkChain(s.table, id, count, blocks);
  const bool sound = ReferenceChain(s.table, id, count, expected);
  if (ok != sound || (ok && blocks != expected))
    Finding("walk-wrong", "id " + std::to_string(id) + " count " + std::to_string(count) +
                              (ok ? " walked" : " refused"));
}

// The planner against the table before and after.
void CheckPlan(State& s, std::int32_t id, std::int32_t length) {
  const VaultTable before = s.table;
  std::vector<std::int32_t> blocks;
  const std::int32_t error = PlanChainInTable(s.table, id, length, blocks);
  const std::string what = "id " + std::to_string(id) + " length " + std::to_string(length);

  // What the planner had to find: a valid request, the old chain sound and its own, room.
  const bool validRequest = length > 0 && length <= kMaxObjectLength && id >= -1 && id < kBlockCount;
  std::vector<std::int32_t> old;
  const bool oldSound = !validRequest || id < 0 || before[id] == kFreeBlock ||
                        (ReferenceChain(before, id, -1, old) && LinksAreOwn(old, CountLinks(before)));
  if (error != ERR_NONE) {
    if (s.table != before) Finding("plan-changed-table", what);
    if (error == ERR_VAULT_DAMAGED && validRequest && oldSound) Finding("plan-refused", what + " damaged");
    if (error == ERR_VAULT_FULL) {
      const std::int32_t needed = (length + kBlockSize - 1) / kBlockSize;
      const auto reused = std::min<std::int32_t>(needed, static_cast<std::int32_t>(old.size()));
      if (FreeBlockCount(before) >= needed - reused) Finding("plan-refused", what + " full");
    }
    if (error != ERR_VAULT_DAMAGED && error != ERR_VAULT_FULL) Finding("plan-refused", what + " error " + std::to_string(error));
    return;
  }
  if (!validRequest || !oldSound) Finding("plan-wrong", what + " planned on a damaged chain");
  const std::int32_t needed = (length + kBlockSize - 1) / kBlockSize;
  std::vector<std::int32_t> walked;
  if (static_cast<std::int32_t>(blocks.size()) != needed || (id >= 0 && blocks.front() != id) ||
      !ReferenceChain(s.table, blocks.front(), -1, walked) || walked != blocks)
    Finding("plan-wrong", what + " chain");
  std::bitset<kBlockCount> inOld, inNew;
  for (std::int32_t b : old) inOld[b] = true;
  for (std::int32_t b : blocks) inNew[b] = true;
  for (std::int32_t b = 0; b < kBlockCount; ++b) {
    if (inNew[b] && !inOld[b] && before[b] != kFreeBlock) Finding("plan-wrong", what + " took a used block");
    if (inOld[b] && !inNew[b] && s.table[b] != kFreeBlock) Finding("plan-wrong", what + " left a cut block");
    if (!inOld[b] && !inNew[b] && s.table[b] != before[b]) Finding("plan-wrong", what + " changed another word");
  }
  if (id < 0) s.members.push_back(blocks.front());
  s.lengthWord[blocks.front()] = length;
}

// The owner test of directory `dirId` (whose members are s.members) for `ids`, then what it
// promises: an id's chain can be rewritten at its length, and a new object of `newBlocks`
// blocks takes no block that a chain of the directory reaches.
void CheckApart(const State& s, std::int32_t dirId, const std::vector<std::int32_t>& ids,
                std::int32_t newBlocks) {
  std::vector<std::uint8_t> dir((s.members.size() + 2) * kEntrySize, 0);
  for (std::size_t i = 0; i < s.members.size(); ++i) {
    VaultEntry e{};
    e.name[0] = 'f';
    e.firstBlock = s.members[i];
    StoreEntry(dir.data() + (i + 1) * kEntrySize, e);
  }
  auto lengthOf = [&](std::int32_t id, std::int32_t& length) {
    length = s.lengthWord[static_cast<std::size_t>(id)];
    return true;
  };
  if (ChainsStandApart(s.table, dir.data(), dir.size(), dirId, ids, newBlocks, lengthOf) != ERR_NONE)
    return;
  // One of the ids (each planner call walks the whole table; the input picks which).
  for (std::int32_t id : {ids.empty() ? kRootId : ids[static_cast<std::size_t>(newBlocks) % ids.size()]}) {
    if (ids.empty()) break;
    VaultTable copy = s.table;
    std::vector<std::int32_t> blocks;
    std::int32_t length = s.lengthWord[static_cast<std::size_t>(id)];
    if (length == 0 && id == kRootId) length = kRootLength;
    if (PlanChainInTable(copy, id, length, blocks) != ERR_NONE || copy != s.table)
      Finding("apart-but-refused", "id " + std::to_string(id));
  }
  if (newBlocks <= 0) return;
  VaultTable copy = s.table;
  std::vector<std::int32_t> blocks;
  if (PlanChainInTable(copy, -1, newBlocks * kBlockSize, blocks) != ERR_NONE) return;
  // Every block a chain of the directory reaches, followed as linked (free blocks included).
  std::bitset<kBlockCount> reached;
  std::vector<std::int32_t> heads = s.members;
  heads.push_back(dirId);
  for (std::int32_t head : heads) {
    for (std::int32_t b = head, step = 0; b >= 0 && b < kBlockCount && step <= kBlockCount; ++step) {
      reached[b] = true;
      if (s.table[b] == kEndOfChain || s.table[b] == kFreeBlock) break;
      b = s.table[b];
    }
  }
  for (std::int32_t b : blocks)
    if (reached[b]) Finding("apart-but-refused", "a new object takes claimed block " + std::to_string(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<State> bases = MakeBases();
  fuzz::Input in(data, size);
  State s = bases[in.U8() % bases.size()];
  for (int n = 0; n < kMaxCommands && !in.Done(); ++n) {
    switch (in.U8() % 8) {
      case 0: {  // damage a table word
        const auto b = static_cast<std::size_t>(in.U16() % kBlockCount);
        switch (in.U8() % 6) {
          case 0: s.table[b] = kFreeBlock; break;
          case 1: s.table[b] = kEndOfChain; break;
          case 2: s.table[b] = Block(in, s); break;
          case 3: s.table[b] ^= BLOCK_MASK; break;
          case 4: s.table[b] = static_cast<std::int32_t>(in.U16() % kBlockCount); break;
          default: s.table[b] = in.I32(); break;
        }
        break;
      }
      case 1: {  // damage a length word
        const std::int32_t b = Block(in, s);
        if (b >= 0 && b < kBlockCount) s.lengthWord[static_cast<std::size_t>(b)] = Length(in);
        break;
      }
      case 2: {  // the directory's members: one set, added or cut
        const std::uint8_t how = in.U8();
        if (how % 3 == 0 && !s.members.empty())
          s.members[in.U8() % s.members.size()] = Block(in, s);
        else if (how % 3 == 1 && s.members.size() < kMaxMembers)
          s.members.push_back(Block(in, s));
        else if (!s.members.empty())
          s.members.resize(in.U8() % s.members.size());
        break;
      }
      case 3: {
        const std::int32_t id = Block(in, s);
        const std::uint8_t how = in.U8();
        CheckWalk(s, id, how % 2 ? -1 : in.U8() % 40);
        break;
      }
      case 4: {
        const std::int32_t id = in.U8() % 4 == 0 ? -1 : Block(in, s);
        CheckPlan(s, id, Length(in));
        break;
      }
      case 5: {  // the owner test for the directory (the root) and some of its members
        std::vector<std::int32_t> ids;
        const std::uint8_t pick = in.U8();
        if (pick & 1) ids.push_back(kRootId);
        for (std::size_t i = 0; i < s.members.size(); ++i)
          if (pick & (2u << (i % 7))) ids.push_back(s.members[i]);
        if (ids.size() > 4) ids.resize(4);
        if (in.U8() % 4 == 0) ids.push_back(Block(in, s));
        CheckApart(s, kRootId, ids, in.U8() % 3 == 0 ? 0 : in.U8() % 64);
        break;
      }
      case 6: {  // free a chain as the store does: walked whole and its own first
        if (s.members.empty()) break;
        const std::size_t m = in.U8() % s.members.size();
        std::vector<std::int32_t> blocks;
        if (WalkChain(s.table, s.members[m], -1, blocks) && LinksAreOwn(blocks, CountLinks(s.table))) {
          for (std::int32_t b : blocks) s.table[b] = kFreeBlock;
          s.members.erase(s.members.begin() + static_cast<std::ptrdiff_t>(m));
        }
        break;
      }
      default: {  // the free-block queries agree
        const std::int32_t lowest = LowestFreeBlock(s.table);
        const std::int32_t count = FreeBlockCount(s.table);
        if ((count == 0) != (lowest < 0) ||
            (lowest >= 0 && (s.table[lowest] != kFreeBlock ||
                             std::count(s.table.begin() + 1, s.table.begin() + lowest, kFreeBlock) != 0)))
          Finding("walk-wrong", "free-block queries disagree");
        break;
      }
    }
  }
  return 0;
}
