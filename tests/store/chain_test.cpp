// The chains of the allocation table as plain functions (store/vault_chain.h), on tables built
// in the test.
#include "store/vault_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

VaultTable RootOnly() {
  VaultTable table{};
  for (std::int32_t b = 0; b < kRootBlocks; ++b) table[b] = b + 1 < kRootBlocks ? b + 1 : kEndOfChain;
  return table;
}

// Block 0 is the root's first block, and a link to it would be the word 0, which reads as
// "free": with its table word cleared by a damage it must still never join a chain, or the
// chain's word before it would cut the chain there.
TEST(ChainPlan, NeverTakesBlockZero) {
  VaultTable table = RootOnly();
  table[0] = kFreeBlock;
  const std::int32_t free = FreeBlockCount(table);
  for (std::int32_t id : {-1, 300}) {
    VaultTable t = table;
    std::vector<std::int32_t> blocks, walked;
    ASSERT_EQ(PlanChainInTable(t, id, 3 * kBlockSize, blocks), ERR_NONE) << id;
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 0), 0) << id;
    ASSERT_TRUE(WalkChain(t, blocks.front(), -1, walked)) << id;
    EXPECT_EQ(walked, blocks) << id;
  }
  // Room is counted without it: every other free block can be taken, one more cannot.
  VaultTable t = table;
  std::vector<std::int32_t> blocks;
  EXPECT_EQ(PlanChainInTable(t, -1, (free + 1) * kBlockSize, blocks), ERR_VAULT_FULL);
  EXPECT_EQ(t, table);
  EXPECT_EQ(PlanChainInTable(t, -1, free * kBlockSize, blocks), ERR_NONE);
}

}  // namespace
