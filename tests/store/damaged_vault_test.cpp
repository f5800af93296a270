// Damaged and hostile vault files: each corruption makes the operation that meets it fail
// cleanly (no crash, no access outside a buffer, no endless loop) and write nothing.
#include "vault_fixture.h"

#include <cstring>
#include <functional>

namespace {

// The vault every case starts from, under "pw": "a" (1000 bytes, blocks 256..258), "b" (600
// bytes, 259..261), "c" (empty, 262).
constexpr std::int32_t kA = 256, kB = 259, kC = 262;

using Bytes = std::vector<std::uint8_t>;

// Decrypts the object of `length` bytes in consecutive blocks from `block`, lets `edit` change
// its plaintext, and encrypts it back in place.
void EditObject(Bytes& bytes, std::int32_t block, std::int32_t length,
                const std::function<void(Bytes&)>& edit) {
  const DesKey key = StringToKey("pw");
  auto first = bytes.begin() + BlockOffset(block);
  Bytes plain(first, first + length);
  DecryptObject(key, plain.data(), plain.data(), length);
  edit(plain);
  EncryptObject(key, plain.data(), plain.data(), length);
  std::copy(plain.begin(), plain.end(), first);
}

void EditRootEntry(Bytes& bytes, int index, const std::function<void(VaultEntry&)>& edit) {
  EditObject(bytes, 0, kRootLength, [&](Bytes& root) {
    VaultEntry e = LoadEntry(root.data() + index * 512);
    edit(e);
    StoreEntry(root.data() + index * 512, e);
  });
}

void SetTable(Bytes& bytes, int entry, std::int32_t value) { StoreInt32(bytes.data() + 4 * entry, value); }
void SetLength(Bytes& bytes, std::int32_t block, std::int32_t value) {
  StoreInt32(bytes.data() + BlockOffset(block), value);
}

std::string Puk(const std::string& password) {
  char out[17];
  KeyToHex(StringToKey(password), out);
  return out;
}

struct Corruption {
  const char* name;
  std::function<void(Bytes&)> damage;
  // Runs the operation that meets the damage; true when it behaved (for most: it failed).
  std::function<bool(VaultStore&, const std::string& dir)> behaves;
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

bool ExtractFails(VaultStore& s, const std::string& dir, const char* name) {
  return !s.ExtractPath(name, dir + "/out") && !std::filesystem::exists(dir + "/out");
}

// ReadObject of `id` fails as damaged.
bool ReadsNothing(VaultStore& s, std::int32_t id) {
  Bytes raw(kMaxObjectLength + 8);
  return s.ReadObject(id, raw.data(), static_cast<std::int64_t>(raw.size())) == -1 &&
         s.LastError() == ERR_VAULT_DAMAGED;
}

const Corruption kCorruptions[] = {
    {"ChainEndsEarly", [](Bytes& b) { SetTable(b, 257, -1); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"ChainRunsIntoAFreeBlock", [](Bytes& b) { SetTable(b, 257, 600); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"LinkBeyondTheTable", [](Bytes& b) { SetTable(b, kA, 5000); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"NegativeLink", [](Bytes& b) { SetTable(b, kA, -7); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"ChainLoopsInsideTheObject", [](Bytes& b) { SetTable(b, 257, kA); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"ChainLoopsBehindTheObject", [](Bytes& b) { SetTable(b, 258, kA); },
     [](VaultStore& s, const std::string&) { return !s.DeletePath("a") && s.FindPath("a") == kA; }},
    {"ChainLoopsWhenRewritten", [](Bytes& b) { SetTable(b, 258, kA); },
     [](VaultStore& s, const std::string&) { return !s.SetTime(kA, 5); }},
    {"TwoChainsJoin", [](Bytes& b) { SetTable(b, 257, 260); },  // a: 256, 257, 260, 261
     [](VaultStore& s, const std::string&) {
       return !s.DeletePath("a") && !s.DeletePath("b") && !s.SetTime(kB, 5);
     }},
    {"ChainRunsIntoAnotherFile", [](Bytes& b) { SetTable(b, 257, kB); },  // a: 256, 257, 259..261
     [](VaultStore& s, const std::string&) {
       return !s.DeletePath("a") && !s.DeletePath("b") && !s.SetTime(kA, 5) &&
              !s.SetTime(kB, 5) && !s.ChangePassword(Puk("pw"), "new");
     }},
    // Reading checks a file's chain as a change does: it ends where the length word says and no
    // other chain links into it. A chain that runs on into another file (or past its length into
    // a block no file owns) gives no bytes, and neither does the file whose head it reaches.
    {"ReadRunsIntoAnotherFile", [](Bytes& b) { SetTable(b, 257, kB); },  // a: 256, 257, 259..261
     [](VaultStore& s, const std::string& d) {
       return ExtractFails(s, d, "a") && ExtractFails(s, d, "b") && ReadsNothing(s, kA) &&
              s.LastError() == ERR_VAULT_DAMAGED;
     }},
    {"ReadRunsPastItsLength",
     [](Bytes& b) {
       SetTable(b, 258, 600);
       SetTable(b, 600, -1);
     },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a") && ReadsNothing(s, kA); }},
    {"ReadMeetsALinkIntoItsMiddle", [](Bytes& b) { SetTable(b, 700, 257); SetTable(b, 699, 700); },
     [](VaultStore& s, const std::string& d) {
       return ExtractFails(s, d, "a") && s.ExtractPath("b", d + "/b") && s.ExtractPath("c", d + "/c");
     }},
    {"BlockOfAFileMarkedFree", [](Bytes& b) { SetTable(b, 260, 0); },  // b: 259, 260 (free)
     [](VaultStore& s, const std::string&) {
       // The lowest free block is b's 260: a new file must not be written over it.
       const auto data = Bytes(10, 1);
       return s.AddFile("new", data.data(), 10) == -1 && s.LastError() == ERR_VAULT_DAMAGED;
     }},
    {"LengthBelowAnEntry", [](Bytes& b) { SetLength(b, kA, 100); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a") && s.GetDataLength(kA) == -1; }},
    {"LengthBeyondTheVault", [](Bytes& b) { SetLength(b, kA, 2000000); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"NegativeLength", [](Bytes& b) { SetLength(b, kA, -5); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"LengthLongerThanTheChain", [](Bytes& b) { SetLength(b, kA, 5000); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "a"); }},
    {"ZeroLengthAtAFile", [](Bytes& b) { SetLength(b, kB, 0); },
     [](VaultStore& s, const std::string& d) { return ExtractFails(s, d, "b"); }},
    {"RootChainCut", [](Bytes& b) { SetTable(b, 100, -1); },
     [](VaultStore& s, const std::string&) {
       std::vector<VaultEntry> slots(kRootListSlots);
       const auto data = Bytes(10, 1);
       return !s.ListDirectory(slots.data()) && s.FindPath("a") == -1 &&
              s.AddFile("new", data.data(), 10) == -1;
     }},
    {"RootLengthWordChanged", [](Bytes& b) { SetLength(b, 0, 4096); },
     [](VaultStore& s, const std::string&) {
       std::vector<VaultEntry> slots(kRootListSlots);
       return !s.ListDirectory(slots.data());
     }},
    {"BlockedTableOpenedAsNormal",
     [](Bytes& b) {
       for (int i = 0; i < 256; ++i) SetTable(b, i, LoadInt32(b.data() + 4 * i) ^ BLOCK_MASK);
     },
     [](VaultStore& s, const std::string&) {
       std::vector<VaultEntry> slots(kRootListSlots);
       return !s.ListDirectory(slots.data()) && s.FindPath("a") == -1;
     }},
    {"EntryOutsideTheVault", [](Bytes& b) { EditRootEntry(b, 1, [](VaultEntry& e) { e.firstBlock = 9999; }); },
     [](VaultStore& s, const std::string& d) {
       return s.FindPath("a") == -1 && !s.DeletePath("a") && ExtractFails(s, d, "a");
     }},
    {"EntryPointingAtTheRoot", [](Bytes& b) { EditRootEntry(b, 1, [](VaultEntry& e) { e.firstBlock = 0; }); },
     [](VaultStore& s, const std::string& d) { return !s.DeletePath("a") && ExtractFails(s, d, "a"); }},
    {"EntryPointingAtAFreeBlock", [](Bytes& b) { EditRootEntry(b, 1, [](VaultEntry& e) { e.firstBlock = 700; }); },
     [](VaultStore& s, const std::string& d) { return !s.DeletePath("a") && ExtractFails(s, d, "a"); }},
    {"ObjectListedTwice", [](Bytes& b) { EditRootEntry(b, 2, [](VaultEntry& e) { e.firstBlock = kA; }); },
     [](VaultStore& s, const std::string&) { return !s.ChangePassword(Puk("pw"), "new"); }},
    {"ReKeyMeetsABadChain", [](Bytes& b) { SetTable(b, 260, 0); },
     [](VaultStore& s, const std::string&) { return !s.ReKey("new"); }},
    // Re-keying rewrites every object: one that may not be rewritten (a block another chain also
    // links to) must stop it before the first object is written, not after the others.
    {"ReKeyMeetsASharedBlockInAFile", [](Bytes& b) { SetTable(b, 600, 260); },
     [](VaultStore& s, const std::string&) { return !s.ReKey("new"); }},
    {"ReKeyMeetsALinkIntoTheRoot", [](Bytes& b) { SetTable(b, 1793, 1); },
     [](VaultStore& s, const std::string&) { return !s.ChangePassword(Puk("pw"), "new"); }},
    // Set time and add write an object and then the root: a root chain that may not be rewritten
    // must stop them before the first write.
    {"SetTimeMeetsALinkIntoTheRoot", [](Bytes& b) { SetTable(b, 1793, 1); },
     [](VaultStore& s, const std::string&) { return !s.SetTime(kA, 5); }},
    {"AddMeetsALinkIntoTheRoot",
     [](Bytes& b) {
       SetTable(b, 1793, 1);
       // Old bytes in the free block the new file would take, which a write and an erase change.
       std::fill_n(b.begin() + BlockOffset(263), 512, 0xAA);
     },
     [](VaultStore& s, const std::string&) {
       const auto data = Bytes(10, 1);
       return s.AddFile("new", data.data(), 10) == -1;
     }},
    {"ParentHoldsNoEntry", [](Bytes& b) { EditRootEntry(b, 3, [](VaultEntry& e) { e.name[0] = 0; }); },
     [](VaultStore& s, const std::string&) { return !s.DeleteObject(kC) && !s.SetTime(kC, 5); }},
    {"ObjectIsItsOwnParent",
     [](Bytes& b) {
       EditObject(b, kC, 512, [](Bytes& p) { StoreInt32(p.data() + 268, kC); });
     },
     [](VaultStore& s, const std::string&) {
       std::string text;
       return !s.GetDirectoryPath(kC, text) && !s.SetTime(kC, 5) && !s.DeleteObject(kC);
     }},
    {"ParentsLoop",
     [](Bytes& b) {
       EditObject(b, kC, 512, [](Bytes& p) { StoreInt32(p.data() + 268, kB); });
       EditObject(b, kB, 1112, [](Bytes& p) { StoreInt32(p.data() + 268, kC); });
     },
     [](VaultStore& s, const std::string&) {
       std::string text;
       return !s.GetDirectoryPath(kC, text);
     }},
    {"NameWithoutEndByte",
     [](Bytes& b) { EditRootEntry(b, 1, [](VaultEntry& e) { std::memset(e.name, 'x', 256); }); },
     [](VaultStore& s, const std::string&) {
       std::vector<VaultEntry> slots(kRootListSlots);
       return s.ListDirectory(slots.data()) && std::string(slots[1].name) == std::string(255, 'x') &&
              s.FindPath(std::string(256, 'x')) == -1 && s.FindPath("b") == kB;
     }},
};

// The vault every case starts from (see kA, kB, kC), closed again.
class ThreeFileVault : public VaultFixture {
 protected:
  void MakeThreeFiles() {
    VaultStore store;
    Create(store, "pw");
    const auto a = Pattern(1000, 1), b = Pattern(600, 2);
    ASSERT_EQ(store.AddFile("a", a.data(), 1000), kA);
    ASSERT_EQ(store.AddFile("b", b.data(), 600), kB);
    ASSERT_EQ(store.AddFile("c", nullptr, 0), kC);
  }
};

class DamagedVault : public ThreeFileVault, public ::testing::WithParamInterface<Corruption> {};

TEST_P(DamagedVault, FailsCleanlyAndWritesNothing) {
  MakeThreeFiles();
  auto bytes = ReadAll(path_);
  GetParam().damage(bytes);
  WriteAll(path_, bytes);
  {
    VaultStore store;
    store.SetPassword("pw");
    ASSERT_TRUE(store.Open(path_));
    EXPECT_TRUE(GetParam().behaves(store, dir_.string())) << GetParam().name;
  }
  EXPECT_EQ(ReadAll(path_), bytes) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Corruptions, DamagedVault, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// RelinkObjects lists objects that no entry lists in the root again, from their own entries, as
// one transaction; a request it cannot prove right writes nothing.
using RelinkTest = ThreeFileVault;

TEST_F(RelinkTest, ListsUnlistedObjectsAgainOrWritesNothing) {
  MakeThreeFiles();
  auto bytes = ReadAll(path_);
  // The first name byte of entry 1 cleared: the list ends before "a", "b" and "c".
  EditRootEntry(bytes, 1, [](VaultEntry& e) { e.name[0] = 0; });
  WriteAll(path_, bytes);
  struct Case {
    const char* what;
    std::vector<VaultStore::Relink> objects;
    std::int32_t error;
  };
  const Case refused[] = {
      {"a name with a slash", {{kA, "x/y"}}, ERR_BAD_ARGUMENT},
      {"an empty name", {{kA, ""}}, ERR_BAD_ARGUMENT},
      {"a name twice", {{kA, "a"}, {kB, "a"}}, ERR_BAD_ARGUMENT},
      {"an object twice", {{kA, "a"}, {kA, "a2"}}, ERR_VAULT_DAMAGED},
      {"the middle of a chain", {{kA + 1, "x"}}, ERR_VAULT_DAMAGED},
      {"a free block", {{900, "x"}}, ERR_VAULT_DAMAGED},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    VaultStore store;
    store.SetPassword("pw");
    ASSERT_TRUE(store.Open(path_));
    EXPECT_FALSE(store.RelinkObjects(c.objects));
    EXPECT_EQ(store.LastError(), c.error);
    store.Close();
    EXPECT_EQ(ReadAll(path_), bytes);
  }
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(path_));
  ASSERT_TRUE(store.RelinkObjects({{kA, "a"}, {kB, "b2"}, {kC, "c"}})) << store.LastError();
  EXPECT_FALSE(store.RelinkObjects({{kA, "again"}})) << "a listed object is not listed twice";
  EXPECT_EQ(store.FindPath("a"), kA);
  EXPECT_EQ(store.FindPath("b2"), kB);
  EXPECT_EQ(store.FindPath("c"), kC);
  EXPECT_EQ(store.FindPath("b"), -1);
  ASSERT_TRUE(store.ExtractPath("b2", Path("b2")));
  EXPECT_EQ(ReadAll(Path("b2")), Pattern(600, 2));
  // The renamed object carries its new name in its own entry too.
  EXPECT_EQ(std::string(LoadEntry(Plain(store, kB).data()).name), "b2");
  EXPECT_TRUE(store.SetTime(kB, 77));
}

}  // namespace
