// Block store: fresh vault bytes, opening rules, placement, free space, chains.
#include "vault_fixture.h"

#include <sys/stat.h>

#include <ctime>
#include <numeric>

namespace {

using BlockStoreTest = VaultFixture;

TEST_F(BlockStoreTest, FreshVaultIsByteExact) {
  const auto before = static_cast<std::int32_t>(std::time(nullptr));
  {
    VaultStore store;
    Create(store, "pw");
  }
  const auto after = static_cast<std::int32_t>(std::time(nullptr));
  const auto bytes = ReadAll(path_);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kVaultFileSize));
  for (int i = 0; i < kTableEntries; ++i) {
    const std::int32_t expected = i < 255 ? i + 1 : i == 255 ? -1 : 0;
    ASSERT_EQ(Word(bytes, 4 * i), expected) << "entry " << i;
  }
  std::vector<std::uint8_t> root(bytes.begin() + kBlocksOffset,
                                 bytes.begin() + kBlocksOffset + kRootLength);
  DecryptObject(StringToKey("pw"), root.data(), root.data(), kRootLength);
  const std::int32_t time = Word(root, 272);
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  std::vector<std::uint8_t> expected(kRootLength, 0);
  SetWord(expected, 0, kRootLength);
  expected[4] = '/';
  SetWord(expected, 264, 0);
  SetWord(expected, 268, -1);
  SetWord(expected, 272, time);
  EXPECT_EQ(root, expected);
  // The last four bytes of the root are stored in clear.
  EXPECT_EQ(Word(bytes, kBlocksOffset + kRootLength - 4), 0);
  const auto firstFree = bytes.begin() + BlockOffset(256);
  EXPECT_TRUE(std::all_of(firstFree, bytes.end(), [](std::uint8_t b) { return b == 0; }));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BlockStoreTest, OpenIsExclusiveAndRefusesFilesThatAreNoVaultSize) {
  VaultStore first;
  Create(first);
  VaultStore second(path_);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastError(), ERR_VAULT_OPEN);
  first.Close();
  EXPECT_TRUE(second.Open(path_));
  second.Close();

  for (std::size_t size : {std::size_t(kVaultFileSize - 1), std::size_t(kVaultFileSize + 1), std::size_t(0)}) {
    auto bytes = ReadAll(path_);
    bytes.resize(size);
    const std::string odd = Path("odd.vlt");
    WriteAll(odd, bytes);
    VaultStore store(odd);
    EXPECT_FALSE(store.IsOpen()) << size;
    EXPECT_EQ(store.LastError(), ERR_VAULT_OPEN);
    EXPECT_EQ(ReadAll(odd).size(), size) << "an existing file is never re-created";
  }
}

TEST_F(BlockStoreTest, DeferOpenThenCloseLeavesTheFileUntouched) {
  {
    VaultStore store;
    Create(store);
  }
  const auto bytes = ReadAll(path_);
  VaultStore store;
  store.DeferOpen(path_);
  EXPECT_TRUE(store.IsOpenPending());
  EXPECT_FALSE(store.IsOpen());
  store.Close();
  EXPECT_FALSE(store.IsOpenPending());
  EXPECT_EQ(ReadAll(path_), bytes);
  // A deferred open of a path that does not exist creates nothing either.
  store.DeferOpen(Path("missing.vlt"));
  store.Close();
  EXPECT_FALSE(std::filesystem::exists(Path("missing.vlt")));
  // The first operation that needs the file carries the deferred open out.
  store.DeferOpen(path_);
  EXPECT_EQ(store.FindPath("nothing"), -1);
  EXPECT_TRUE(store.IsOpen());
}

TEST_F(BlockStoreTest, FirstFitPlacementAndFreeSpace) {
  VaultStore store;
  Create(store);
  EXPECT_EQ(store.FreeSpace(), 917504);
  EXPECT_EQ(store.FindFreeBlock(), 256);
  const auto data = Pattern(1512, 1);
  EXPECT_EQ(store.WriteObject(-1, data.data(), 1512), 256);
  EXPECT_EQ(store.FreeSpace(), 915968);
  EXPECT_EQ(store.Table()[256], 257);
  EXPECT_EQ(store.Table()[257], 258);
  EXPECT_EQ(store.Table()[258], -1);
  EXPECT_EQ(store.FindFreeBlock(), 259);
  // The file's table follows the one in memory, and the length word is the argument.
  const auto bytes = ReadAll(path_);
  EXPECT_EQ(Word(bytes, 4 * 257), 258);
  EXPECT_EQ(Word(bytes, BlockOffset(256)), 1512);
  std::vector<std::uint8_t> back(1512 + 8);
  ASSERT_EQ(store.ReadObject(256, back.data(), static_cast<std::int64_t>(back.size())), 1512);
  back.resize(1512);
  EXPECT_TRUE(std::equal(data.begin() + 4, data.end(), back.begin() + 4));
}

TEST_F(BlockStoreTest, WriteObjectAllocatesExtendsAndCuts) {
  VaultStore store;
  Create(store);
  const auto a = Pattern(2048, 2);
  ASSERT_EQ(store.WriteObject(-1, a.data(), 2048), 256);  // 256..259
  const auto b = Pattern(600, 3);
  ASSERT_EQ(store.WriteObject(-1, b.data(), 600), 260);   // 260..261

  // Shorter: the chain is cut, the freed blocks keep their bytes.
  const auto before = ReadAll(path_);
  ASSERT_EQ(store.WriteObject(256, a.data(), 700), 256);
  EXPECT_EQ(store.Table()[257], -1);
  EXPECT_EQ(store.Table()[258], 0);
  EXPECT_EQ(store.Table()[259], 0);
  const auto after = ReadAll(path_);
  EXPECT_TRUE(std::equal(before.begin() + BlockOffset(258), before.begin() + BlockOffset(260),
                         after.begin() + BlockOffset(258)));

  // Longer: the chain grows into the lowest free blocks, 258 then 259 then 262.
  const auto c = Pattern(2400, 4);
  ASSERT_EQ(store.WriteObject(256, c.data(), 2400), 256);
  EXPECT_EQ(store.Table()[257], 258);
  EXPECT_EQ(store.Table()[258], 259);
  EXPECT_EQ(store.Table()[259], 262);
  EXPECT_EQ(store.Table()[262], -1);
  std::vector<std::uint8_t> back(2400 + 8);
  ASSERT_EQ(store.ReadObject(256, back.data(), static_cast<std::int64_t>(back.size())), 2400);
  EXPECT_TRUE(std::equal(c.begin() + 4, c.end(), back.begin() + 4));
}

TEST_F(BlockStoreTest, SpaceLimits) {
  VaultStore store;
  Create(store);
  const std::int32_t all = store.FreeSpace();
  const auto big = Pattern(static_cast<std::size_t>(all), 5);
  // Length 0 writes nothing.
  EXPECT_EQ(store.WriteObject(-1, big.data(), 0), 0);
  EXPECT_EQ(store.FreeSpace(), all);
  // One byte more than the free blocks hold fails with nothing written.
  const auto bytes = ReadAll(path_);
  EXPECT_EQ(store.WriteObject(-1, big.data(), all + 1), 0);
  EXPECT_EQ(store.LastError(), ERR_VAULT_FULL);
  EXPECT_EQ(ReadAll(path_), bytes);
  // Exactly as many blocks as are free: succeeds and leaves none.
  EXPECT_EQ(store.WriteObject(-1, big.data(), all), 256);
  EXPECT_EQ(store.FreeSpace(), 0);
  EXPECT_EQ(store.FindFreeBlock(), -1);
  // Rewriting with its own length needs no free block.
  const auto other = Pattern(static_cast<std::size_t>(all), 6);
  EXPECT_EQ(store.WriteObject(256, other.data(), all), 256);
  std::vector<std::uint8_t> back(static_cast<std::size_t>(all) + 8);
  ASSERT_EQ(store.ReadObject(256, back.data(), static_cast<std::int64_t>(back.size())), all);
  EXPECT_TRUE(std::equal(other.begin() + 4, other.end(), back.begin() + 4));
}

TEST_F(BlockStoreTest, FreeChainErasesAndFrees) {
  VaultStore store;
  Create(store);
  const auto a = Pattern(1500, 7);
  ASSERT_EQ(store.WriteObject(-1, a.data(), 1500), 256);
  ASSERT_TRUE(store.FreeChain(256));
  EXPECT_EQ(store.FreeSpace(), 917504);
  const auto bytes = ReadAll(path_);
  EXPECT_TRUE(std::all_of(bytes.begin() + BlockOffset(256), bytes.begin() + BlockOffset(259),
                          [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(Word(bytes, 4 * 256), 0);
}

// Stray blocks are freed only as whole chains that no file starts; anything else is refused
// with nothing written.
TEST_F(BlockStoreTest, FreeStrayBlocksFreesOnlyWholeUnownedChains) {
  VaultStore store;
  Create(store);
  const auto data = Pattern(1000, 8);
  const std::int32_t file = store.AddFile("f", data.data(), 1000);  // blocks 256-258
  ASSERT_EQ(file, 256);
  const auto stray = Pattern(1500, 9);
  ASSERT_EQ(store.WriteObject(-1, stray.data(), 1500), 259);  // blocks 259-261, in no directory
  const std::int32_t freeBefore = store.FreeSpace();
  store.Close();
  const auto before = ReadAll(path_);

  const std::vector<std::vector<std::int32_t>> refused = {
      {256, 257, 258},  // the chain of a file
      {259, 260},       // the head without its tail
      {261},            // the tail without its head
      {1000},           // a free block
      {5},              // a block of the root
      {5000},           // no block at all
      {259, 260, 261, 261},
  };
  for (const auto& blocks : refused) {
    SCOPED_TRACE(::testing::PrintToString(blocks));
    ASSERT_TRUE(store.Open(path_));
    store.SetPassword("secret");
    EXPECT_FALSE(store.FreeStrayBlocks(blocks));
    EXPECT_EQ(store.LastError(), ERR_VAULT_DAMAGED);
    EXPECT_EQ(store.FreeSpace(), freeBefore);
    store.Close();
    EXPECT_EQ(ReadAll(path_), before);
  }

  ASSERT_TRUE(store.Open(path_));
  store.SetPassword("secret");
  ASSERT_TRUE(store.FreeStrayBlocks({259, 260, 261}));
  EXPECT_EQ(store.FreeSpace(), freeBefore + 3 * kBlockSize);
  EXPECT_EQ(Plain(store, file).size(), 1512u);
  store.Close();
  const auto after = ReadAll(path_);
  EXPECT_TRUE(std::all_of(after.begin() + BlockOffset(259), after.begin() + BlockOffset(262),
                          [](std::uint8_t v) { return v == 0; }));
  for (std::int32_t b : {259, 260, 261}) EXPECT_EQ(Word(after, 4 * b), 0);
  EXPECT_TRUE(std::equal(after.begin() + BlockOffset(256), after.begin() + BlockOffset(259),
                         before.begin() + BlockOffset(256)));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
}

TEST_F(BlockStoreTest, ZeroLengthWordReadsAsNothingExceptAtTheRoot) {
  VaultStore store;
  Create(store);
  std::vector<std::uint8_t> buffer(kRootLength + 8);
  EXPECT_EQ(store.ReadObject(300, buffer.data(), static_cast<std::int64_t>(buffer.size())), -1);
  store.Close();
  auto bytes = ReadAll(path_);
  SetWord(bytes, kBlocksOffset, 0);  // the root's length word, as blocking leaves it
  WriteAll(path_, bytes);
  ASSERT_TRUE(store.Open(path_));
  EXPECT_EQ(store.ReadObject(0, buffer.data(), static_cast<std::int64_t>(buffer.size())), kRootLength);
}

}  // namespace
