// Keys: password checks, PUK codes, changing the password, blocking and unblocking.
#include "vault_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

namespace {

using platform::Access;
using platform::File;
using platform::Share;

class KeysTest : public VaultFixture {
 protected:
  // A vault under `password` holding files of the given sizes, closed again.
  void MakeVault(const std::string& password, const std::vector<std::size_t>& sizes = {}) {
    VaultStore store;
    Create(store, password);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto data = Pattern(sizes[i], static_cast<unsigned>(i));
      ASSERT_GE(store.AddFile("file" + std::to_string(i), data.data(),
                              static_cast<std::int32_t>(sizes[i])), 0);
    }
  }
  int Identify() {
    File f;
    EXPECT_TRUE(f.Open(path_, Access::Read, Share::DenyWrite));
    return IdentifyVaultFile(f);
  }
  static std::string Puk(const std::string& password) {
    char out[17];
    KeyToHex(StringToKey(password), out);
    return out;
  }
};

TEST_F(KeysTest, CheckPasswordThroughTheCallersFileAfterDeferOpen) {
  const std::string password = "correct horse";
  MakeVault(password, {100});
  const auto bytes = ReadAll(path_);
  File f;
  ASSERT_TRUE(f.Open(path_, Access::Read, Share::DenyWrite));
  VaultStore store;
  store.DeferOpen(path_);
  struct Attempt {
    std::string text;
    bool right;
  };
  for (const Attempt& a : {Attempt{password, true}, Attempt{"", false},
                           Attempt{"correct", false}, Attempt{password + " ", false},
                           Attempt{"Correct horse", false}, Attempt{Puk(password), false}}) {
    EXPECT_EQ(store.CheckPassword(a.text, f), a.right) << a.text;
  }
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(ReadAll(path_), bytes);
  // The framework closes its file; the store then opens its own with the last key text.
  ASSERT_TRUE(store.CheckPassword(password, f));
  f.Close();
  EXPECT_EQ(store.FindPath("file0"), 256);
  EXPECT_EQ(store.GetDataLength(256), 100);
}

TEST_F(KeysTest, CheckPasswordWithoutAPendingOpenStillTests) {
  MakeVault("pw");
  File none;
  VaultStore idle;
  EXPECT_FALSE(idle.CheckPassword("pw", none)) << "nothing to test on: never accepted";
  VaultStore open(path_);
  ASSERT_TRUE(open.IsOpen());
  EXPECT_TRUE(open.CheckPassword("pw", none));
  EXPECT_FALSE(open.CheckPassword("wrong", none));
}

TEST_F(KeysTest, LongPasswordsUseEveryByte) {
  const std::string password(100, 'p');
  MakeVault(password + "!", {10});
  File f;
  ASSERT_TRUE(f.Open(path_, Access::Read, Share::DenyWrite));
  VaultStore store;
  store.DeferOpen(path_);
  EXPECT_TRUE(store.CheckPassword(password + "!", f));
  EXPECT_FALSE(store.CheckPassword(password + "?", f));
  EXPECT_FALSE(store.CheckPassword(password.substr(0, 31), f));
}

TEST_F(KeysTest, PukOfANewVaultVerifiesInEitherCase) {
  VaultStore store;
  Create(store, "my password");
  char puk[17];
  ASSERT_TRUE(store.GetPuk(puk));
  EXPECT_EQ(std::string(puk), Puk("my password"));
  EXPECT_TRUE(std::all_of(puk, puk + 16, [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  EXPECT_TRUE(store.VerifyPuk(puk));
  std::string upper(puk);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(store.VerifyPuk(upper));
  EXPECT_TRUE(store.KeyModeIsPassword());
  // Wrong and malformed codes fail and leave a normal vault normal.
  for (const std::string& bad : {std::string("0000000000000000"), std::string(puk).substr(0, 15),
                                std::string("zz") + std::string(puk).substr(2), std::string()}) {
    EXPECT_FALSE(store.VerifyPuk(bad)) << bad;
    EXPECT_TRUE(store.KeyModeIsPassword());
  }
  EXPECT_FALSE(store.IsBlocked());
  store.Close();
  EXPECT_EQ(Identify(), 1);
}

// A wrong password and a wrong PUK code for the vault under "secret" whose keys decrypt the
// root's first cipher block to the bytes "/" and 0, as the right key does (found by search).
constexpr char kSecretLookalikePassword[] = "w219104";
constexpr char kSecretLookalikePuk[] = "00000418cdbdde8a";

TEST_F(KeysTest, KeysThatOnlyFitTheRootsNameAreRefused) {
  MakeVault("secret", {100});
  const auto bytes = ReadAll(path_);
  // The fixture still does what it is for: both keys pass a test of the name's two bytes.
  DesKey pukKey;
  ASSERT_EQ(HexToKey(kSecretLookalikePuk, pukKey), 0);
  for (const DesKey& key : {StringToKey(kSecretLookalikePassword), pukKey}) {
    std::uint8_t first[8];
    CbcCrypt(bytes.data() + kBlocksOffset + 4, first, 8, DesKeySchedule(key), true);
    ASSERT_EQ(first[0], '/');
    ASSERT_EQ(first[1], 0);
  }

  File f;
  ASSERT_TRUE(f.Open(path_, Access::Read, Share::DenyWrite));
  VaultStore store;
  store.DeferOpen(path_);
  EXPECT_FALSE(store.CheckPassword(kSecretLookalikePassword, f));
  EXPECT_TRUE(store.CheckPassword("secret", f));
  store.Close();
  f.Close();
  {
    VaultStore open(path_);
    EXPECT_FALSE(open.VerifyPuk(kSecretLookalikePuk));
    EXPECT_TRUE(open.KeyModeIsPassword());
  }
  EXPECT_EQ(ReadAll(path_), bytes);
  // On a blocked vault the code fails as any wrong one does: the vault stays blocked.
  {
    VaultStore open(path_);
    ASSERT_TRUE(open.Block());
    EXPECT_FALSE(open.VerifyPuk(kSecretLookalikePuk));
    EXPECT_FALSE(open.ChangePassword(kSecretLookalikePuk, "new password"));
  }
  EXPECT_EQ(Identify(), 2);
  const auto blocked = ReadAll(path_);
  EXPECT_TRUE(std::equal(bytes.begin() + kBlocksOffset + 4, bytes.end(),
                         blocked.begin() + kBlocksOffset + 4));
}

// Both ways of blocking give the same recognisable state; only the right PUK code lifts it.
class BlockingPaths : public KeysTest, public ::testing::WithParamInterface<bool> {
 protected:
  void BlockVault() {
    if (GetParam()) {
      File f;
      ASSERT_TRUE(f.Open(path_, Access::ReadWrite, Share::Exclusive));
      ASSERT_TRUE(BlockVaultFile(f));
      EXPECT_FALSE(BlockVaultFile(f)) << "blocking twice must not lift the block";
    } else {
      VaultStore store(path_);
      ASSERT_TRUE(store.Block());
      EXPECT_TRUE(store.IsBlocked());
    }
  }
};

TEST_P(BlockingPaths, BlockedStateAndPuk) {
  MakeVault("pw", {1000});
  const auto normal = ReadAll(path_);
  BlockVault();
  EXPECT_EQ(Identify(), 2);
  const auto blocked = ReadAll(path_);
  for (int i = 0; i < 256; ++i) {
    const std::int32_t expected = i < 255 ? (i + 1) ^ BLOCK_MASK : ~BLOCK_MASK;
    ASSERT_EQ(Word(blocked, 4 * i), expected) << i;
  }
  EXPECT_EQ(Word(blocked, kBlocksOffset), 0);
  // Nothing else changed.
  EXPECT_TRUE(std::equal(normal.begin() + 1024, normal.begin() + kBlocksOffset, blocked.begin() + 1024));
  EXPECT_TRUE(std::equal(normal.begin() + kBlocksOffset + 4, normal.end(), blocked.begin() + kBlocksOffset + 4));

  {
    VaultStore store(path_);
    ASSERT_TRUE(store.IsOpen());
    EXPECT_FALSE(store.VerifyPuk(Puk("other")));
  }
  EXPECT_EQ(Identify(), 2);
  EXPECT_EQ(ReadAll(path_), blocked);
  {
    VaultStore store(path_);
    EXPECT_TRUE(store.VerifyPuk(Puk("pw")));
  }
  EXPECT_EQ(Identify(), 1);
  EXPECT_EQ(ReadAll(path_), normal);
}

INSTANTIATE_TEST_SUITE_P(Ways, BlockingPaths, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BlockVaultFile" : "Block"; });

TEST_F(KeysTest, ChangePasswordReKeysEveryFile) {
  const std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 1000, 4096, 20000};
  MakeVault("old", sizes);
  {
    VaultStore store(path_);
    ASSERT_TRUE(store.Block());
    EXPECT_TRUE(store.ChangePassword(Puk("old"), "new"));
    EXPECT_TRUE(store.KeyModeIsPassword());
    char puk[17];
    store.GetPuk(puk);
    EXPECT_EQ(std::string(puk), Puk("new"));
  }
  EXPECT_EQ(Identify(), 1);
  File f;
  ASSERT_TRUE(f.Open(path_, Access::Read, Share::DenyWrite));
  VaultStore store;
  store.DeferOpen(path_);
  EXPECT_FALSE(store.CheckPassword("old", f));
  EXPECT_TRUE(store.CheckPassword("new", f));
  f.Close();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string host = Path("out" + std::to_string(i));
    ASSERT_TRUE(store.ExtractPath("file" + std::to_string(i), host)) << i;
    EXPECT_EQ(ReadAll(host), Pattern(sizes[i], static_cast<unsigned>(i))) << i;
  }
}

TEST_F(KeysTest, ChangePasswordWithAWrongCodeBlocks) {
  MakeVault("pw", {10});
  const auto before = ReadAll(path_);
  {
    VaultStore store(path_);
    EXPECT_FALSE(store.ChangePassword(Puk("not it"), "new"));
  }
  EXPECT_EQ(Identify(), 2);
  // Everything but the blocked words is as it was: nothing was re-keyed.
  const auto after = ReadAll(path_);
  EXPECT_TRUE(std::equal(before.begin() + kBlocksOffset + 4, before.end(), after.begin() + kBlocksOffset + 4));
}

// Whether the password and the PUK code of "pw" open a vault: the password through a caller's
// file, the code on a normal and on a blocked copy.
struct Opens {
  bool password, puk, pukBlocked;
};
class RootDamageTest : public KeysTest {
 protected:
  Opens TryKeys(const std::vector<std::uint8_t>& bytes) {
    Opens r{};
    WriteAll(path_, bytes);
    {
      File f;
      EXPECT_TRUE(f.Open(path_, Access::Read, Share::DenyWrite));
      VaultStore store;
      store.DeferOpen(path_);
      r.password = store.CheckPassword("pw", f);
    }
    {
      VaultStore store(path_);
      r.puk = store.VerifyPuk(Puk("pw"));
    }
    WriteAll(path_, bytes);
    {
      VaultStore store(path_);
      EXPECT_TRUE(store.Block());
      r.pukBlocked = store.VerifyPuk(Puk("pw"));
    }
    return r;
  }
};

// The key test rests on the root's first cipher block, which holds the name "/" and six zero
// bytes after it: a flipped bit anywhere else in the root's self entry, the flags included, or in
// the root's clear length word, leaves the owner's password and PUK code right. Only a flip in
// that one block (which no key test can see through) refuses them.
TEST_F(RootDamageTest, OneFlippedBitOutsideTheFirstCipherBlockLocksNobodyOut) {
  MakeVault("pw", {100});
  const auto sound = ReadAll(path_);
  struct Flip {
    std::int64_t rootByte;  // object byte of the root as stored
    bool opens;
  };
  std::vector<Flip> flips;
  for (std::int64_t byte = 256; byte < 272; ++byte) flips.push_back({byte, true});
  for (std::int64_t byte : {0, 3, 12, 19, 100, 275, 1000}) flips.push_back({byte, true});
  for (std::int64_t byte : {4, 5, 8, 11}) flips.push_back({byte, false});
  for (const Flip& flip : flips) {
    for (int bit : {0, 5, 7}) {
      SCOPED_TRACE("root byte " + std::to_string(flip.rootByte) + " bit " + std::to_string(bit));
      auto bytes = sound;
      bytes[static_cast<std::size_t>(kBlocksOffset + flip.rootByte)] ^= static_cast<std::uint8_t>(1 << bit);
      const Opens r = TryKeys(bytes);
      EXPECT_EQ(r.password, flip.opens);
      EXPECT_EQ(r.puk, flip.opens);
      EXPECT_EQ(r.pukBlocked, flip.opens);
    }
  }
}

// A root whose name "/" is followed by bytes other than zero (not written by this system) is
// tested as before: the name's two bytes, the first block 0 and the parent -1; the flags are
// never looked at.
TEST_F(RootDamageTest, ARootNameWithStuffingIsTestedByNameFirstBlockAndParent) {
  MakeVault("pw", {100});
  const auto sound = ReadAll(path_);
  const DesKey key = StringToKey("pw");
  struct Case {
    const char* what;
    std::function<void(VaultEntry&)> edit;
    bool opens;
  };
  const Case cases[] = {
      {"stuffing only", [](VaultEntry& e) { std::memset(e.name + 2, 'x', 20); }, true},
      {"stuffing and flags",
       [](VaultEntry& e) {
         std::memset(e.name + 2, 'x', 20);
         e.flags = 77;
       },
       true},
      {"stuffing and first block",
       [](VaultEntry& e) {
         e.name[7] = 1;
         e.firstBlock = 3;
       },
       false},
      {"stuffing and parent",
       [](VaultEntry& e) {
         e.name[2] = 1;
         e.parent = 0;
       },
       false},
      {"no stuffing, first block and parent", [](VaultEntry& e) {
         e.firstBlock = 3;
         e.parent = 0;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = sound;
    std::vector<std::uint8_t> root(bytes.begin() + kBlocksOffset, bytes.begin() + kBlocksOffset + kRootLength);
    DecryptObject(key, root.data(), root.data(), kRootLength);
    VaultEntry self = LoadEntry(root.data());
    c.edit(self);
    StoreEntry(root.data(), self);
    EncryptObject(key, root.data(), root.data(), kRootLength);
    std::copy(root.begin(), root.end(), bytes.begin() + kBlocksOffset);
    const Opens r = TryKeys(bytes);
    EXPECT_EQ(r.password, c.opens);
    EXPECT_EQ(r.puk, c.opens);
    EXPECT_EQ(r.pukBlocked, c.opens);
  }
}

}  // namespace
