// The allocation table's chains: walking, owner tests, planning (see vault_chain.h).
#include "store/vault_chain.h"

#include <algorithm>
#include <bitset>

bool ValidObjectLength(std::int32_t id, std::int32_t length) {
  if (id == kRootId) return length == kRootLength;
  return length >= kEntrySize && length <= kMaxObjectLength;
}

bool WalkChain(const VaultTable& table, std::int32_t id, std::int32_t count,
               std::vector<std::int32_t>& blocks) {
  blocks.clear();
  std::bitset<kBlockCount> seen;
  std::int32_t block = id;
  while (true) {
    if (block < 0 || block >= kBlockCount || seen[block] || table[block] == kFreeBlock)
      return false;
    seen[block] = true;
    blocks.push_back(block);
    if (count >= 0 && static_cast<std::int32_t>(blocks.size()) == count) return true;
    const std::int32_t next = table[block];
    // The end of the chain: right for a whole walk, too early for a counted one.
    if (next == kEndOfChain) return count < 0;
    if (next < 1 || next >= kBlockCount) return false;
    block = next;
  }
}

LinkCounts CountLinks(const VaultTable& table) {
  LinkCounts links{};
  for (std::int32_t next : table)
    if (next >= 1 && next < kBlockCount && links[next] < 2) ++links[next];
  return links;
}

bool LinksAreOwn(const std::vector<std::int32_t>& blocks, const LinkCounts& links) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (links[blocks[i]] != (i == 0 ? 0 : 1)) return false;
  return true;
}

// Block 0 is the root's first block and is never free: a link to it would be the word 0, which
// reads as "free", and an object there would have the root's id. A damage that clears its word
// does not make it one to take.
constexpr std::int32_t kFirstFreeable = 1;

std::int32_t FreeBlockCount(const VaultTable& table) {
  return static_cast<std::int32_t>(
      std::count(table.begin() + kFirstFreeable, table.end(), kFreeBlock));
}

std::int32_t LowestFreeBlock(const VaultTable& table) {
  const auto it = std::find(table.begin() + kFirstFreeable, table.end(), kFreeBlock);
  return it == table.end() ? -1 : static_cast<std::int32_t>(it - table.begin());
}

std::int32_t PlanChainInTable(VaultTable& table, std::int32_t id, std::int32_t length,
                              std::vector<std::int32_t>& blocks) {
  if (length <= 0 || length > kMaxObjectLength || id < -1 || id >= kBlockCount)
    return ERR_VAULT_DAMAGED;
  const std::int32_t needed = (length + kBlockSize - 1) / kBlockSize;

  // The chain that exists at `id`, walked whole so that a damaged one is found before anything
  // is planned. A block that two chains share (a damaged table) must not be rewritten for one
  // of them.
  std::vector<std::int32_t> old;
  if (id >= 0 && table[id] != kFreeBlock &&
      (!WalkChain(table, id, -1, old) || !LinksAreOwn(old, CountLinks(table))))
    return ERR_VAULT_DAMAGED;
  const std::int32_t reused = std::min<std::int32_t>(needed, static_cast<std::int32_t>(old.size()));
  // Blocks taken from the free ones (a free block `id` that starts a new object among them).
  if (FreeBlockCount(table) < needed - reused) return ERR_VAULT_FULL;

  // The new chain: the old blocks as far as they go, then the lowest free blocks in order.
  blocks.assign(old.begin(), old.begin() + reused);
  if (blocks.empty()) {
    const std::int32_t first = id >= 0 ? id : LowestFreeBlock(table);
    table[first] = kEndOfChain;
    blocks.push_back(first);
  }
  for (std::int32_t b = kFirstFreeable; static_cast<std::int32_t>(blocks.size()) < needed; ++b) {
    if (table[b] == kFreeBlock) {
      table[b] = kEndOfChain;
      blocks.push_back(b);
    }
  }
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) table[blocks[i]] = blocks[i + 1];
  table[blocks.back()] = kEndOfChain;
  // Blocks cut off the end of the old chain are freed; their bytes stay as they are.
  for (std::size_t i = reused; i < old.size(); ++i) table[old[i]] = kFreeBlock;
  return ERR_NONE;
}

std::int32_t ChainsStandApart(const VaultTable& table, const std::uint8_t* dir,
                              std::size_t dirSize, std::int32_t dirId,
                              const std::vector<std::int32_t>& ids, std::int32_t newBlocks,
                              const LengthWordReader& lengthOf) {
  // How many chains reach each block (0, 1, or 2 for two or more): the directory's own and each
  // member's, up to the first free entry, each followed as linked until its end mark, a link out
  // of range, a free block (which the chain still claims) or a block it already passed.
  std::array<std::uint8_t, kBlockCount> claims{};
  std::bitset<kBlockCount> heads;
  auto claim = [&](std::int32_t head) {
    if (head < 0 || head >= kBlockCount) return;
    heads[head] = true;
    std::bitset<kBlockCount> passed;
    for (std::int32_t b = head; b >= 0 && b < kBlockCount && !passed[b];) {
      passed[b] = true;
      if (claims[b] < 2) ++claims[b];
      const std::int32_t next = table[b];
      if (next == kEndOfChain || next == kFreeBlock) break;
      b = next;
    }
  };
  claim(dirId);
  const auto entries = static_cast<std::int32_t>(dirSize / kEntrySize);
  for (std::int32_t i = 1; i < entries; ++i) {
    const std::uint8_t* e = dir + static_cast<std::size_t>(i) * kEntrySize;
    if (e[4] == 0) break;
    claim(LoadEntry(e).firstBlock);
  }

  const LinkCounts links = CountLinks(table);
  std::vector<std::int32_t> blocks;
  for (std::int32_t id : ids) {
    std::int32_t length;
    if (id < 0 || id >= kBlockCount || !heads[id]) return ERR_VAULT_DAMAGED;
    if (!lengthOf(id, length)) return ERR_VAULT_IO;
    if (length == 0 && id == kRootId) length = kRootLength;
    if (!ValidObjectLength(id, length) || !WalkChain(table, id, -1, blocks) ||
        static_cast<std::int32_t>(blocks.size()) != (length + kBlockSize - 1) / kBlockSize)
      return ERR_VAULT_DAMAGED;
    // Nor may any other table word link into it, a member's or not: the block layer refuses
    // such a chain, and one of several writes refused halfway leaves a half change.
    if (!LinksAreOwn(blocks, links)) return ERR_VAULT_DAMAGED;
    for (std::int32_t b : blocks)
      if (claims[b] != 1) return ERR_VAULT_DAMAGED;
  }
  for (std::int32_t b = kFirstFreeable; b < kBlockCount && newBlocks > 0; ++b) {
    if (table[b] != kFreeBlock) continue;
    if (claims[b] != 0) return ERR_VAULT_DAMAGED;
    --newBlocks;
  }
  return ERR_NONE;
}
