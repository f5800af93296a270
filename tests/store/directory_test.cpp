// Directories and paths: listing, finding, adding, deleting, times, extraction, path texts and
// sub-directories.
#include "vault_fixture.h"

#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <cstring>

namespace {

// Fixture that gives every test a newly created vault in store_. Each object written by AddFile
// takes whole 512-byte blocks: one for its own entry, then its data rounded up. The expected block
// ids below follow from that count, starting at 256 in an empty vault.
class DirectoryTest : public VaultFixture {
 protected:
  // The base SetUp has to run first, so that path_ and the folder exist before Create writes the
  // vault there.
  void SetUp() override {
    VaultFixture::SetUp();
    Create(store_);
  }
  // Stores `size` bytes of Pattern(size, seed) under `name` and returns AddFile's result: the
  // first block id, or -1. The same size and seed later rebuild the expected content of an
  // extraction.
  std::int32_t Add(const std::string& name, std::size_t size, unsigned seed = 1) {
    const auto data = Pattern(size, seed);
    return store_.AddFile(name, data.data(), static_cast<std::int32_t>(size));
  }
  // Fills every slot with 0xAB first, so a test can tell which slots ListDirectory wrote from
  // which it left alone. The listing fails the test if ListDirectory returns false.
  std::vector<VaultEntry> List() {
    std::vector<VaultEntry> slots(kRootListSlots);
    std::memset(slots.data(), 0xAB, slots.size() * sizeof(VaultEntry));
    EXPECT_TRUE(store_.ListDirectory(slots.data()));
    return slots;
  }
  // Collects names from slot 1 up to the first empty name or the end of the vector. Slot 0 is
  // skipped because the listing never writes it.
  static std::vector<std::string> Names(const std::vector<VaultEntry>& slots) {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < slots.size() && slots[i].name[0] != 0; ++i) names.emplace_back(slots[i].name);
    return names;
  }
  VaultStore store_;
};

// An empty root writes only the terminator into slot 1. Slots 0 and 2 keep the 0xAB fill.
TEST_F(DirectoryTest, EmptyRootListsOnlyTheTerminator) {
  const auto slots = List();
  EXPECT_EQ(slots[1].name[0], 0);
  EXPECT_EQ(static_cast<std::uint8_t>(slots[0].name[0]), 0xAB) << "slot 0 is not written";
  EXPECT_EQ(static_cast<std::uint8_t>(slots[2].name[0]), 0xAB);
}

// Block counts: 0 data bytes plus the 512-byte entry is one block (256). 8 bytes gives 520, so two
// blocks (257, 258). 1000 bytes gives 1512, so three blocks (259 to 261). Six blocks in all.
TEST_F(DirectoryTest, AddedFilesAreListedFoundAndStoredAsTheFormatSays) {
  EXPECT_EQ(Add("empty", 0), 256);   // one block
  EXPECT_EQ(Add("eight", 8), 257);   // 520 bytes, two blocks
  EXPECT_EQ(Add("k", 1000), 259);    // 1512 bytes, three blocks
  EXPECT_EQ(store_.FreeSpace(), 917504 - 6 * 512);
  const auto slots = List();
  EXPECT_EQ(Names(slots), (std::vector<std::string>{"empty", "eight", "k"}));
  // The root's entries hold the data length. The object's own entry (checked below) holds data
  // plus its entry, 1512 for "k".
  EXPECT_EQ(slots[1].length, 0);
  EXPECT_EQ(slots[2].length, 8);
  EXPECT_EQ(slots[3].length, 1000);
  EXPECT_EQ(slots[3].firstBlock, 259);
  EXPECT_EQ(slots[3].parent, 0);
  EXPECT_EQ(slots[4].name[0], 0);
  EXPECT_EQ(store_.GetDataLength(256), 0);
  EXPECT_EQ(store_.GetDataLength(257), 8);

  // The clear tails: the empty file's last 4 entry bytes, the 8-byte file's last 4 data bytes.
  const auto bytes = ReadAll(path_);
  // Read from the raw file without decrypting: the empty file's block starts with the word 512,
  // and its last 4 bytes are zero.
  EXPECT_EQ(Word(bytes, BlockOffset(256)), 512);
  EXPECT_EQ(Word(bytes, BlockOffset(256) + 508), 0);
  const auto eight = Pattern(8, 1);
  // Block 257 holds the 8-byte file's entry, so its data starts at block 258. Bytes 4 to 7 of that
  // data appear unchanged in the raw file.
  EXPECT_TRUE(std::equal(eight.begin() + 4, eight.end(), bytes.begin() + BlockOffset(258) + 4));
  // The object's own entry matches its entry in the root.
  const auto own = LoadEntry(Plain(store_, 259).data());
  EXPECT_STREQ(own.name, "k");
  EXPECT_EQ(own.length, 1512);
  EXPECT_EQ(own.firstBlock, 259);
  EXPECT_EQ(own.parent, 0);
  EXPECT_EQ(own.time, slots[3].time);
}

// The file's time is taken once: its own entry and its directory's entry get the same value
// even when writing the object takes the clock past a second (a slow disk, a large file).
TEST_F(DirectoryTest, AddedFileHasOneTimeInBothEntries) {
  // The hook stalls the first write to the vault until the wall clock moves to the next second. It
  // returns false, so the write itself goes ahead.
  bool waited = false;
  VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& path, std::int64_t, std::size_t) {
    if (op == VaultIo::Op::Write && path == path_ && !waited) {
      waited = true;
      const std::time_t now = std::time(nullptr);
      while (std::time(nullptr) == now) ::usleep(10000);
    }
    return false;
  });
  ASSERT_EQ(Add("k", 1000), 256);
  ASSERT_TRUE(waited);
  // GetTime reads the object's own entry, and List()[1] is the root's entry. Both must carry the
  // one time taken before the stall.
  EXPECT_EQ(store_.GetTime(256), List()[1].time);
}

struct FindCase {
  const char* path;
  // True when the path resolves to block 256, the file "k". False means FindPath must return -1.
  bool found;  // names the file "k"
};

// Prints the path in quotes, so cases such as "" and "k " are readable in failure output.
void PrintTo(const FindCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FindPathCases : public DirectoryTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindPathCases, ResolvesOrNamesNothing) {
  // "k" has 10 bytes, which with its entry is 522 bytes, so two blocks. That puts "other" at 258.
  ASSERT_EQ(Add("k", 10), 256);
  ASSERT_EQ(Add("other", 10), 258);
  EXPECT_EQ(store_.FindPath(GetParam().path), GetParam().found ? 256 : -1) << GetParam().path;
}

// Leading, doubled, "." and ".." parts all resolve, and ".." at the root stays at the root.
// Matching is case- and space-exact. A trailing slash after a file, a path through a file, and the
// bare root forms give -1.
INSTANTIATE_TEST_SUITE_P(
    Paths, FindPathCases,
    ::testing::Values(FindCase{"k", true}, FindCase{"/k", true}, FindCase{"./k", true},
                      FindCase{"//k", true}, FindCase{"../k", true}, FindCase{"/./../k", true},
                      FindCase{"K", false}, FindCase{"k ", false}, FindCase{"", false},
                      FindCase{"/", false}, FindCase{"..", false}, FindCase{".", false},
                      FindCase{"k/", false}, FindCase{"missing/k", false},
                      FindCase{"other/k", false}));

TEST_F(DirectoryTest, NamesWithSlashLandInADirectoryOfTheVault) {
  // Each name below is checked for its directory part. "/rooted" names the root. A missing
  // directory ("nodir") or a file ("a") in that place falls back to the current directory, keeping
  // only the last name.
  ASSERT_EQ(Add("a", 10, 1), 256);    // two blocks
  EXPECT_EQ(Add("/rooted", 0), 258);
  EXPECT_EQ(Add("nodir/b", 0), 259);   // no directory "nodir": the current one
  EXPECT_EQ(Add("a/c", 0), 260);       // "a" is a file, not a directory
  EXPECT_EQ(Names(List()), (std::vector<std::string>{"a", "rooted", "b", "c"}));
  // The file "a" keeps its data; nothing was written into it.
  const auto a = Plain(store_, 256);
  const auto data = Pattern(10, 1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), a.begin() + 512));
  EXPECT_EQ(store_.CurrentDir(), 0);
  EXPECT_EQ(store_.CurrentPath(), "/");
}

TEST_F(DirectoryTest, BadNamesAndLengthsAreRefused) {
  // 255 characters is the longest name accepted. The snapshot below is taken after that add, so
  // the refusals that follow must leave the file byte for byte the same.
  const std::string longest(255, 'n');
  EXPECT_EQ(Add(longest, 1), 256);
  EXPECT_EQ(store_.FindPath(longest), 256);
  const auto bytes = ReadAll(path_);
  // The length argument keeps the embedded NUL in the name, so the store sees 8 characters.
  for (const std::string& name : {std::string(""), std::string("dir/"), std::string(256, 'n'),
                                  std::string("nul\0name", 8)}) {
    EXPECT_EQ(Add(name, 1), -1) << name.size();
    EXPECT_EQ(store_.LastError(), ERR_BAD_ARGUMENT);
  }
  EXPECT_EQ(store_.AddFile("neg", nullptr, -1), -1);
  EXPECT_EQ(ReadAll(path_), bytes);
}

TEST_F(DirectoryTest, AddFileNeedsRoomForDataAndEntry) {
  const std::int32_t free = store_.FreeSpace();
  const auto bytes = ReadAll(path_);
  // The entry needs one block, so free - 512 is the largest data that fits. One byte more needs
  // another block and is refused with the file untouched.
  EXPECT_EQ(Add("big", static_cast<std::size_t>(free - 512 + 1)), -1);
  EXPECT_EQ(store_.LastError(), ERR_VAULT_FULL);
  EXPECT_EQ(ReadAll(path_), bytes);
  EXPECT_EQ(Add("big", static_cast<std::size_t>(free - 512)), 256);
  EXPECT_EQ(store_.FreeSpace(), 0);
  // With no space left, even an empty file is refused, because it still needs a block for its
  // entry.
  EXPECT_EQ(Add("more", 0), -1);
  // The largest file comes back whole.
  const std::string host = Path("big.out");
  ASSERT_TRUE(store_.ExtractPath("big", host));
  // The largest file equals kMaxFileData bytes in a fresh vault.
  EXPECT_EQ(ReadAll(host), Pattern(kMaxFileData, 1));
}

TEST_F(DirectoryTest, FullRootListsTo255AndRefusesMore) {
  // 254 files of one block each take blocks 256 to 509. Their names run f0 to f253 at block 256 +
  // i.
  ASSERT_EQ(FillRoot(store_, 254), 509);
  ASSERT_EQ(Add("f254", 0), 510);
  const auto slots = List();
  EXPECT_EQ(Names(slots).size(), 255u);
  EXPECT_STREQ(slots[255].name, "f254");
  EXPECT_EQ(slots[256].name[0], 0);
  EXPECT_EQ(store_.FindPath("f254"), 510);
  const auto bytes = ReadAll(path_);
  const std::int32_t free = store_.FreeSpace();
  // The root has room for 255 entries beside its own, so this add is refused with ERR_VAULT_FULL
  // even though free space remains. File and free space stay as they were.
  EXPECT_EQ(Add("one more", 0), -1);
  EXPECT_EQ(store_.LastError(), ERR_VAULT_FULL);
  EXPECT_EQ(ReadAll(path_), bytes);
  EXPECT_EQ(store_.FreeSpace(), free);

  // Deleting from a full root frees its last entry.
  ASSERT_TRUE(store_.DeletePath("f100"));
  const auto root = Plain(store_, 0);
  EXPECT_EQ(root[255 * 512 + 4], 0);
  EXPECT_STREQ(LoadEntry(root.data() + 254 * 512).name, "f254");
  EXPECT_STREQ(LoadEntry(root.data() + 101 * 512).name, "f101");
  // Block 356 (256 + 100) was freed by deleting f100 and is taken again.
  EXPECT_EQ(Add("again", 0), 356);
}

TEST_F(DirectoryTest, DeleteInTheMiddleKeepsOrderAndFreesEverything) {
  const auto emptyRoot = Plain(store_, 0);
  const std::int32_t free = store_.FreeSpace();
  // Sizes: 600 bytes makes 1112, so 3 blocks. 1000 makes 1512, so 3 blocks. 10 makes 522, so 2
  // blocks. The root then gains 8 blocks.
  ASSERT_EQ(Add("one", 600), 256);    // 256..258
  ASSERT_EQ(Add("two", 1000), 259);   // 259..261
  ASSERT_EQ(Add("three", 10), 262);   // 262..263
  ASSERT_TRUE(store_.DeletePath("two"));
  EXPECT_EQ(Names(List()), (std::vector<std::string>{"one", "three"}));
  const auto root = Plain(store_, 0);
  // "three" moved up into entry 2, leaving entry 3 with a zero first name byte.
  EXPECT_EQ(root[3 * 512 + 4], 0) << "entry 3 is free";
  EXPECT_EQ(store_.FindPath("three"), 262);
  const auto bytes = ReadAll(path_);
  // The deleted object's blocks 259 to 261 are zeroed in the raw file, not only marked free.
  EXPECT_TRUE(std::all_of(bytes.begin() + BlockOffset(259), bytes.begin() + BlockOffset(262),
                          [](std::uint8_t b) { return b == 0; }));
  // Five blocks remain in use: three for "one" and two for "three".
  EXPECT_EQ(store_.FreeSpace(), free - 5 * 512);
  // Deleting the others gives back the empty root and all space.
  ASSERT_TRUE(store_.DeletePath("/one"));
  ASSERT_TRUE(store_.DeleteObject(262));
  EXPECT_EQ(store_.FreeSpace(), free);
  // Once every file is gone, the decrypted root is byte for byte the root of the new vault.
  EXPECT_EQ(Plain(store_, 0), emptyRoot);
  EXPECT_FALSE(store_.DeletePath("one"));
  // Deleting a name that is gone fails. So does deleting the root, whether by path or by id 0.
  EXPECT_FALSE(store_.DeletePath("/"));
  EXPECT_FALSE(store_.DeleteObject(0));
}

class TimeCases : public DirectoryTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(TimeCases, SetTimeIsListedAndBecomesTheExtractedFilesTime) {
  const std::int32_t time = GetParam();
  ASSERT_EQ(Add("file", 777, 9), 256);
  // Times are signed 32-bit seconds, stored and listed unchanged. The extracted host file's
  // modification time is set to the same value.
  ASSERT_TRUE(store_.SetTime(256, time));
  EXPECT_EQ(store_.GetTime(256), time);
  EXPECT_EQ(List()[1].time, time);
  const std::string host = Path("out.bin");
  ASSERT_TRUE(store_.ExtractPath("file", host));
  EXPECT_EQ(ReadAll(host), Pattern(777, 9));
  struct stat st {};
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>(time));
  // The extracted file gets mode 0600 whatever was stored.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(SignedSeconds, TimeCases,
                         ::testing::Values(0, 1, -86400, 1700000000, INT32_MAX, INT32_MIN));

TEST_F(DirectoryTest, ExtractOfNothingWritesNothing) {
  ASSERT_EQ(Add("empty", 0), 256);
  const std::string host = Path("empty.out");
  ASSERT_TRUE(store_.ExtractPath("empty", host));
  // An empty object still yields a host file, of length zero.
  EXPECT_TRUE(std::filesystem::exists(host));
  EXPECT_EQ(std::filesystem::file_size(host), 0u);
  // A missing source creates no host file. A host folder that does not exist fails with
  // ERR_HOST_FILE.
  EXPECT_FALSE(store_.ExtractPath("missing", Path("missing.out")));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.out")));
  EXPECT_FALSE(store_.ExtractPath("empty", Path("no-such-dir/x")));
  EXPECT_EQ(store_.LastError(), ERR_HOST_FILE);
  // The root, object 0, cannot be extracted.
  EXPECT_FALSE(store_.ExtractObject(0, Path("root.out")));
  EXPECT_FALSE(std::filesystem::exists(Path("root.out")));
  // The vault itself is held without sharing: extracting onto it is refused, the vault intact.
  const auto vault = ReadAll(path_);
  EXPECT_FALSE(store_.ExtractPath("empty", path_));
  EXPECT_EQ(ReadAll(path_), vault);
}

// What is at the host path before, and what extraction with and without replacing makes of it.
// A link is replaced itself (with replacing), its target never written.
TEST_F(DirectoryTest, ExtractReplacesOnlyWhenAskedAndNeverWritesThroughALink) {
  ASSERT_EQ(Add("f", 700, 3), 256);
  const auto data = Pattern(700, 3);
  const std::vector<std::uint8_t> old = {7, 7, 7};
  struct Case {
    // For "link" the host path is a symlink to "target". For "dangling" it points at "missing",
    // which must never come into being.
    const char* before;  // "", "file", "link" (to "target"), "dangling"
    bool replace;
    bool ok;
  } cases[] = {{"", false, true},      {"file", false, false}, {"file", true, true},
               {"link", false, false}, {"link", true, true},   {"dangling", false, false},
               {"dangling", true, true}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.before) + (c.replace ? " replace" : "");
    const std::string host = Path("out"), target = Path("target");
    // remove deletes a symlink itself, not its target. Each case therefore starts with no host
    // path and a fresh target.
    std::filesystem::remove(host);
    WriteAll(target, old);
    const std::string before = c.before;
    if (before == "file") WriteAll(host, old);
    if (before == "link") std::filesystem::create_symlink(target, host);
    if (before == "dangling") std::filesystem::create_symlink(Path("missing"), host);
    EXPECT_EQ(store_.ExtractObject(256, host, c.replace), c.ok) << what;
    if (c.ok) {
      EXPECT_FALSE(std::filesystem::is_symlink(host)) << what;
      EXPECT_EQ(ReadAll(host), data) << what;
    } else {
      EXPECT_EQ(store_.LastError(), ERR_HOST_FILE) << what;
      // A refusal without replacing reports EEXIST, and the host path keeps its kind: a link stays
      // a link.
      EXPECT_EQ(VaultIo::LastErrno(), EEXIST) << what;
      EXPECT_EQ(std::filesystem::is_symlink(host), before != "file") << what;
    }
    EXPECT_EQ(ReadAll(target), old) << what;
    EXPECT_FALSE(std::filesystem::exists(Path("missing"))) << what;
    // Nothing but the vault, the host path and the link target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()), 3) << what;
  }
  // Nor is a folder, a pipe or a file that another program holds replaced.
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder"));
  platform::File held;
  WriteAll(Path("held"), old);
  ASSERT_TRUE(held.Open(Path("held"), platform::Access::Read, platform::Share::DenyWrite));
  for (const char* name : {"pipe", "folder", "held"}) {
    // Even with replacing, a fifo, a directory and a file held open with DenyWrite are refused
    // with ERR_HOST_FILE. The held file and the pipe remain as they were.
    EXPECT_FALSE(store_.ExtractObject(256, Path(name), true)) << name;
    EXPECT_EQ(store_.LastError(), ERR_HOST_FILE) << name;
  }
  EXPECT_EQ(ReadAll(Path("held")), old);
  EXPECT_TRUE(std::filesystem::is_fifo(Path("pipe")));
}

TEST_F(DirectoryTest, PathTextsAndChangeDir) {
  ASSERT_EQ(Add("file", 3), 256);
  std::string text;
  ASSERT_TRUE(store_.GetDirectoryPath(0, text));
  EXPECT_EQ(text, "/");
  // GetDirectoryPath also gives a file's full path, built from the root down.
  ASSERT_TRUE(store_.GetDirectoryPath(256, text));
  EXPECT_EQ(text, "/file");
  EXPECT_TRUE(store_.ChangeDir("/"));
  EXPECT_FALSE(store_.ChangeDir("missing"));
  EXPECT_FALSE(store_.ChangeDir("file"));  // a file is not a directory
  // Setting the current directory to a file's id fails in the same way as ChangeDir, leaving the
  // root current.
  EXPECT_FALSE(store_.SetCurrentDir(256));
  EXPECT_EQ(store_.CurrentDir(), 0);
  EXPECT_EQ(store_.CurrentPath(), "/");
}

// The system makes no sub-directories, but the format and the paths allow them: one is built
// here by hand (a self entry named by its path, as the root's "/").
TEST_F(DirectoryTest, SubDirectoriesAreReachedByPaths) {
  // Four zeroed blocks: the self entry fills the first, and the zero name bytes of the other three
  // leave the directory empty.
  std::vector<std::uint8_t> sub(4 * 512, 0);
  VaultEntry self{};
  self.length = 4 * 512;
  std::strcpy(self.name, "/sub");
  self.firstBlock = 256;
  self.parent = 0;
  StoreEntry(sub.data(), self);
  // The object is encrypted in place before writing. WriteObject(-1, ...) allocates new blocks,
  // here 256 to 259.
  store_.EncryptObject(sub.data(), sub.data(), 2048);
  ASSERT_EQ(store_.WriteObject(-1, sub.data(), 2048), 256);
  // The root is decrypted, its entry 1 (offset 512) set to a copy of the self entry named "sub",
  // then encrypted again and written back over object 0.
  auto root = Plain(store_, 0);
  VaultEntry member = self;
  std::strcpy(member.name, "sub");
  StoreEntry(root.data() + 512, member);
  store_.EncryptObject(root.data(), root.data(), kRootLength);
  store_.WriteObject(0, root.data(), kRootLength);

  // 5 bytes makes 517, so two blocks (260, 261). "y" then follows at 262.
  EXPECT_EQ(Add("/sub/x", 5), 260);  // two blocks
  EXPECT_EQ(Add("sub/y", 5), 262);
  EXPECT_EQ(Names(List()), std::vector<std::string>{"sub"});
  EXPECT_EQ(store_.FindPath("/sub/x"), 260);
  EXPECT_EQ(store_.FindPath("sub/./y"), 262);
  // A trailing slash is accepted after a directory, unlike after the file in the FindPath cases.
  ASSERT_TRUE(store_.ChangeDir("sub/"));
  EXPECT_EQ(store_.CurrentDir(), 256);
  EXPECT_EQ(store_.CurrentPath(), "/sub");
  EXPECT_EQ(Names(List()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(store_.FindPath("x"), 260);
  EXPECT_EQ(store_.FindPath("../sub/y"), 262);
  // "/x" looks in the root, which holds only "sub".
  EXPECT_EQ(store_.FindPath("/x"), -1);
  std::string text;
  ASSERT_TRUE(store_.GetDirectoryPath(262, text));
  EXPECT_EQ(text, "/sub/y");
  ASSERT_TRUE(store_.SetTime(262, 42));
  // Slot 2 is "y", since "x" was added first.
  EXPECT_EQ(List()[2].time, 42);
  ASSERT_TRUE(store_.DeletePath("x"));
  EXPECT_EQ(Names(List()), std::vector<std::string>{"y"});
  ASSERT_TRUE(store_.ChangeDir(".."));
  EXPECT_EQ(store_.CurrentDir(), 0);

  // Setting the current directory by id carries out a deferred open like every other operation.
  store_.Close();
  // A new store with only the password and a deferred open. SetCurrentDir must open the vault
  // itself before it can check block 256.
  VaultStore later;
  later.SetPassword("secret");
  later.DeferOpen(path_);
  EXPECT_TRUE(later.SetCurrentDir(256));
  EXPECT_EQ(later.CurrentPath(), "/sub");
}

}  // namespace
