// Adding a file whose data comes from a source piece by piece: the stored object is the one a
// whole-object encryption gives, the vault is the one a one-buffer add leaves, the source is read
// once in order, and a source that fails leaves the vault as it was.
#include "vault_fixture.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_journal.h"

#include <filesystem>

namespace {

constexpr std::int32_t kTime = 1234567890;

class AddFromSourceTest : public VaultFixture {
 protected:
  void SetUp() override {
    VaultFixture::SetUp();
    Create(store_);
    empty_ = ReadAll(path_);
  }
  // Back to the empty vault, with a store opened on it again.
  void Reopen() {
    store_.Close();
    WriteAll(path_, empty_);
    store_.SetPassword("secret");
    ASSERT_TRUE(store_.Open(path_));
  }

  VaultStore store_;
  std::vector<std::uint8_t> empty_;
};

// Answers each request from `data` and records it.
struct RecordingSource {
  const std::vector<std::uint8_t>* data;
  std::vector<std::pair<std::int64_t, std::size_t>> calls;

  VaultStore::FileSource Function() {
    return [this](std::int64_t offset, std::uint8_t* out, std::size_t size) {
      calls.emplace_back(offset, size);
      if (offset < 0 || static_cast<std::size_t>(offset) + size > data->size()) return false;
      std::memcpy(out, data->data() + offset, size);
      return true;
    };
  }
};

class SourceSizes : public AddFromSourceTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SourceSizes, StoresWhatAWholeEncryptionGivesAndMatchesTheOneBufferAdd) {
  const std::int32_t size = GetParam();
  const auto data = Pattern(static_cast<std::size_t>(size), 3);
  ASSERT_EQ(store_.AddFile("one", data.data(), size, kTime), 256);
  const auto oneBuffer = ReadAll(path_);

  Reopen();
  RecordingSource source{&data, {}};
  ASSERT_EQ(store_.AddFile("one", size, source.Function(), kTime), 256) << store_.LastError();
  const auto streamed = ReadAll(path_);
  EXPECT_TRUE(streamed == oneBuffer) << "the two adds left different vaults";

  // Each data byte asked for once, in order, a piece of at most 128 KiB (the root's length, which
  // the first piece runs beside) at a time.
  std::int64_t next = 0;
  for (const auto& [offset, bytes] : source.calls) {
    EXPECT_EQ(offset, next);
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, static_cast<std::size_t>(kRootLength));
    next = offset + static_cast<std::int64_t>(bytes);
  }
  EXPECT_EQ(next, size);

  // The object as stored on the blocks from 256 on (a fresh vault's free blocks lie in one run):
  // its own entry and the data, encrypted whole.
  const std::int32_t length = size + kEntrySize;
  std::vector<std::uint8_t> object(static_cast<std::size_t>(length));
  VaultEntry entry{};
  entry.length = length;
  std::memcpy(entry.name, "one", 3);
  entry.firstBlock = 256;
  entry.parent = kRootId;
  entry.time = kTime;
  StoreEntry(object.data(), entry);
  std::copy(data.begin(), data.end(), object.begin() + kEntrySize);
  EncryptObject(StringToKey("secret"), object.data(), object.data(), length);
  const auto at = static_cast<std::ptrdiff_t>(BlockOffset(256));
  EXPECT_TRUE(std::equal(object.begin(), object.end(), streamed.begin() + at))
      << "the stored object differs from the whole object encrypted";
  // And the root lists it.
  EXPECT_EQ(store_.FindPath("one"), 256);
  EXPECT_EQ(store_.GetDataLength(256), size);
}

// Empty, one byte, clear tails of 7, 0 and 1 bytes (objects of 1019, 1020 and 1021 bytes), data
// just short of, at and past 64 KiB, the largest file.
INSTANTIATE_TEST_SUITE_P(Sizes, SourceSizes,
                         ::testing::Values(0, 1, 507, 508, 509, 65535, 65536, 65537, kMaxFileData));

constexpr std::int32_t kLargest = kMaxFileData - 2 * kBlockSize;

struct FailCase {
  const char* what;
  std::int32_t size;
  int failingCall;  // 0 the first, -1 the last
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class FailingSources : public AddFromSourceTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailingSources, LeaveTheVaultAsItWasAndSayWhy) {
  const FailCase& c = GetParam();
  const auto data = Pattern(static_cast<std::size_t>(c.size), 5);
  // A file of two blocks (256, 257) first: the large adds then take every other block.
  ASSERT_EQ(store_.AddFile("before", data.data(), 100, kTime), 256);
  const auto before = ReadAll(path_);
  const std::int32_t freeBefore = store_.FreeSpace();

  // How many calls a whole add makes, to find the last.
  RecordingSource counting{&data, {}};
  {
    VaultStore other;
    const std::string copy = Path("copy.vlt");
    WriteAll(copy, before);
    other.SetPassword("secret");
    ASSERT_TRUE(other.Open(copy));
    ASSERT_NE(other.AddFile("x", c.size, counting.Function(), kTime), -1);
  }
  const int calls = static_cast<int>(counting.calls.size());
  const int failing = c.failingCall < 0 ? calls - 1 : c.failingCall;
  ASSERT_LT(failing, calls);

  int call = 0;
  const VaultStore::FileSource source = [&](std::int64_t offset, std::uint8_t* out,
                                            std::size_t size) {
    if (call++ == failing) return false;
    std::memcpy(out, data.data() + offset, size);
    return true;
  };
  EXPECT_EQ(store_.AddFile("x", c.size, source, kTime), -1);
  EXPECT_EQ(store_.LastError(), ERR_HOST_FILE);
  EXPECT_EQ(call, failing + 1) << "the source was asked again after it failed";
  EXPECT_TRUE(ReadAll(path_) == before) << "the vault changed";
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
  EXPECT_EQ(store_.FreeSpace(), freeBefore);
  EXPECT_EQ(store_.FindPath("x"), -1);

  // The store goes on as before: the same add with a good source lands where it would have.
  RecordingSource good{&data, {}};
  EXPECT_EQ(store_.AddFile("x", c.size, good.Function(), kTime), 258);
  EXPECT_EQ(Plain(store_, 258).size(), static_cast<std::size_t>(c.size) + kEntrySize);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingSources,
    ::testing::Values(FailCase{"first_of_one", 1000, 0}, FailCase{"first_of_many", kLargest, 0},
                      FailCase{"middle", kLargest, 6}, FailCase{"last", kLargest, -1}));

TEST_F(AddFromSourceTest, NeedsASourceForData) {
  EXPECT_EQ(store_.AddFile("none", 10, VaultStore::FileSource(), kTime), -1);
  EXPECT_EQ(store_.LastError(), ERR_BAD_ARGUMENT);
  EXPECT_TRUE(ReadAll(path_) == empty_);
  // An empty file asks nothing of it.
  EXPECT_EQ(store_.AddFile("empty", 0, VaultStore::FileSource(), kTime), 256);
}

}  // namespace
