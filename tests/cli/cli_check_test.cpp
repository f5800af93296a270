// `tessarel-cli check` on a sound vault and on a table of damaged copies of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "cli/exit_status.h"
#include "cli/vault_check.h"
#include "cli_fixture.h"
#include "platform/file.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"
#include "store/vault_store.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "check pass";
constexpr const char* kNotCheckedWithoutPassword =
    "not checked without the password: the root directory's entries, each file against its "
    "entry, and blocks that no entry owns (stray blocks)";

void PutWord(Bytes& image, std::int64_t offset, std::int32_t value) {
  StoreInt32(image.data() + offset, value);
}
void SetNext(Bytes& image, std::int32_t block, std::int32_t value) { PutWord(image, block * 4, value); }

// Decrypts the root, lets `edit` change its plaintext, and encrypts it back.
void EditRoot(Bytes& image, const std::function<void(std::uint8_t* root)>& edit) {
  const DesKey key = StringToKey(kPassword);
  std::uint8_t* stored = image.data() + kTableBytes;
  Bytes plain(kRootLength);
  DecryptObject(key, stored, plain.data(), kRootLength);
  edit(plain.data());
  EncryptObject(key, plain.data(), stored, kRootLength);
}
std::uint8_t* Entry(std::uint8_t* root, int i) { return root + i * kEntrySize; }

struct Damage {
  const char* what;
  bool password;  // the fault shows only with the password
  std::function<void(Bytes&)> apply;
  const char* expected;
};

// A vault with three files: "a" (100 bytes: blocks 256-257), "b" (1000 bytes: 258-260) and
// "c" (2000 bytes: 261-265).
class CliCheckTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    CreateVault("v.vlt", kPassword);
    MakeFile("a", Pattern(100, 1));
    MakeFile("b", Pattern(1000, 2));
    MakeFile("c", Pattern(2000, 3));
    ASSERT_EQ(Cli({"add", "--password-stdin", "v.vlt", "a", "b", "c"}, std::string(kPassword) + "\n").status, 0);
    sound_ = ReadBytes(Path("v.vlt"));
    ASSERT_EQ(sound_.size(), static_cast<size_t>(kVaultFileSize));
  }
  RunResult Check(bool password) {
    return password ? Cli({"check", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\n")
                    : Cli({"check", "v.vlt"});
  }
  void RunDamageTable(const std::vector<Damage>& cases) {
    for (const Damage& d : cases) {
      SCOPED_TRACE(d.what);
      Bytes copy = sound_;
      d.apply(copy);
      WriteBytes(Path("v.vlt"), copy);
      RunResult r = Check(d.password);
      EXPECT_EQ(r.status, cli::kExitDamaged) << r.out << r.err;
      EXPECT_THAT(r.out, HasSubstr(d.expected)) << r.out;
      EXPECT_THAT(r.out, ::testing::ContainsRegex("[0-9]+ faults? found\n$"));
      if (d.password) {
        // Without the password the contents are not looked at: these faults stay unseen, and
        // the report says so.
        r = Check(false);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr(kNotCheckedWithoutPassword));
        EXPECT_THAT(r.out, Not(HasSubstr("sound")));
      }
    }
  }
  // Every file `files` names comes out of `vault` with its bytes.
  void ExpectFiles(const std::string& vault, const std::vector<std::pair<const char*, Bytes>>& files) {
    for (const auto& [name, data] : files) {
      const RunResult r =
          Cli({"get", "--stdout", "--password-stdin", vault, name}, std::string(kPassword) + "\n");
      EXPECT_EQ(r.status, 0) << name << r.err;
      EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), data) << name;
    }
  }
  Bytes sound_;
};

// Only the check with the password calls a vault sound: without it the report says which checks
// were left out, because they need the password.
TEST_F(CliCheckTest, ASoundVaultPassesWithAndWithoutPassword) {
  RunResult r = Check(true);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "sound vault\n");
  r = Check(false);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, std::string(kNotCheckedWithoutPassword) + "\nno fault found in the table and chains\n");
}

TEST_F(CliCheckTest, ASoundBlockedVaultSaysSoAndTakesNoPassword) {
  {
    platform::File f;
    ASSERT_TRUE(f.Open(Path("v.vlt"), platform::Access::ReadWrite, platform::Share::Exclusive));
    ASSERT_TRUE(BlockVaultFile(f));
  }
  for (bool password : {false, true}) {
    const RunResult r = Check(password);
    EXPECT_EQ(r.status, cli::kExitBlocked);
    EXPECT_EQ(r.out, "not checked: the contents (a blocked vault takes no password)\n"
                     "no fault found in the table and chains; the vault is blocked\n");
  }
}

// The help names what each mode can see: without the password the table, chains, length words
// and blocked state; blocks that no entry owns (stray blocks) only with it.
TEST_F(CliCheckTest, TheHelpSaysWhatEachModeCanSee) {
  const RunResult r = Cli({"check", "--help"});
  ASSERT_EQ(r.status, 0);
  const size_t withPassword = r.out.find("With the password");
  ASSERT_NE(withPassword, std::string::npos) << r.out;
  const std::string without = r.out.substr(0, withPassword), with = r.out.substr(withPassword);
  EXPECT_THAT(without, HasSubstr("Without the password"));
  EXPECT_THAT(without, Not(HasSubstr("stray")));
  EXPECT_THAT(with, HasSubstr("stray"));
}

TEST_F(CliCheckTest, EachLayoutDamageIsReportedWithItsBlocks) {
  RunDamageTable({
      {"root chain", false, [](Bytes& v) { SetNext(v, 17, 99); },
       "fault: root chain: block 17 links to 99 instead of 18"},
      {"root length", false, [](Bytes& v) { PutWord(v, kTableBytes, 4); },
       "fault: root length word (block 0) is 4 instead of 131072"},
      {"unrecognised", false, [](Bytes& v) { SetNext(v, 0, 7); },
       "fault: table entries 0 and 255 (7, -1) mark neither a normal nor a blocked vault"},
      {"loop", false, [](Bytes& v) { SetNext(v, 260, 258); },
       "fault: blocks 258-260 form a loop that no object starts"},
      {"shared", false, [](Bytes& v) { SetNext(v, 257, 259); },
       "fault: block 259 is shared: blocks 257, 258 all link to it"},
      {"link to free", false, [](Bytes& v) { SetNext(v, 265, 1000); },
       "fault: block 265 links to block 1000, which is free"},
      {"invalid entry", false, [](Bytes& v) { SetNext(v, 256, 5000); },
       "fault: block 256 has the invalid table entry 5000"},
      {"link into root", false, [](Bytes& v) { SetNext(v, 257, 5); },
       "fault: block 257 links to block 5 of the root directory"},
      {"length word", false, [](Bytes& v) { PutWord(v, BlockOffset(258), 3000); },
       "fault: object at block 258: length word 3000 needs 6 blocks, its chain (258-260) has 3"},
      {"stray block", false, [](Bytes& v) { SetNext(v, 1500, -1); },
       "fault: object at block 1500: length word 0 is less than the 512 bytes of its own entry"},
      {"blocked root length", false,
       [](Bytes& v) {
         for (std::int32_t b = 0; b < kRootBlocks; ++b) {
           SetNext(v, b, (b + 1 < kRootBlocks ? b + 1 : -1) ^ BLOCK_MASK);
         }
       },
       "fault: root length word (block 0) of a blocked vault is 131072 instead of 0\n"
       "not checked: the contents (a blocked vault takes no password)\n"
       "the vault is blocked\n1 fault found\n"},
  });
}

TEST_F(CliCheckTest, EachContentDamageIsReportedWithItsBlocks) {
  RunDamageTable({
      {"stray object", true,
       [](Bytes& v) {
         SetNext(v, 1500, -1);
         PutWord(v, BlockOffset(1500), 512);
       },
       "fault: blocks 1500 (object at block 1500) belong to no directory entry"},
      {"object damaged", true, [](Bytes& v) { v[BlockOffset(261) + 8] ^= 0x40; },
       "fault: root entry 3 \"c\", object at block 261: its own entry has the name"},
      {"entry length", true,
       [](Bytes& v) { EditRoot(v, [](std::uint8_t* r) { StoreInt32(Entry(r, 2), 1600); }); },
       "fault: root entry 2 \"b\": length 1600, but the object at block 258 has the length word 1512"},
      {"entry to free block", true,
       [](Bytes& v) {
         EditRoot(v, [](std::uint8_t* r) { StoreInt32(Entry(r, 1) + offsetof(VaultEntry, firstBlock), 900); });
       },
       "fault: root entry 1 \"a\": first block 900 is free"},
      {"entry inside chain", true,
       [](Bytes& v) {
         EditRoot(v, [](std::uint8_t* r) { StoreInt32(Entry(r, 1) + offsetof(VaultEntry, firstBlock), 259); });
       },
       "fault: root entry 1 \"a\": first block 259 lies inside another chain"},
      {"duplicate name", true,
       [](Bytes& v) { EditRoot(v, [](std::uint8_t* r) { Entry(r, 2)[4] = 'a'; }); },
       "fault: root entry 2 \"a\": same name as root entry 1"},
      {"entry time", true,
       [](Bytes& v) {
         EditRoot(v, [](std::uint8_t* r) { StoreInt32(Entry(r, 3) + offsetof(VaultEntry, time), 12345); });
       },
       "object at block 261: its own entry has time"},
      {"parent", true,
       [](Bytes& v) {
         EditRoot(v, [](std::uint8_t* r) { StoreInt32(Entry(r, 1) + offsetof(VaultEntry, parent), 7); });
       },
       "fault: root entry 1 \"a\": parent 7 instead of 0"},
  });
}

// The key test rests on the root's first cipher block alone: a flipped bit in the self entry's
// flags, first block or parent (here in the stored root, as a failing disk leaves it) lets the
// right password in, and the check reports the damage instead of a wrong password. Nothing is
// written.
TEST_F(CliCheckTest, ADamagedSelfEntryIsReportedNotTakenForAWrongPassword) {
  for (const std::int64_t rootByte : {260, 264, 268}) {
    SCOPED_TRACE(rootByte);
    Bytes copy = sound_;
    copy[static_cast<size_t>(kTableBytes + rootByte)] ^= 0x10;
    WriteBytes(Path("v.vlt"), copy);
    RunResult r = Check(true);
    EXPECT_EQ(r.status, cli::kExitDamaged) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("fault: root self entry (block 0) is not name \"/\""));
    EXPECT_THAT(r.err, Not(HasSubstr("wrong password")));
    r = Cli({"list", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("3 files"));
    EXPECT_EQ(ReadBytes(Path("v.vlt")), copy);
  }
}

// A file whose chain runs into another file's is not read: get reports the damage (as check
// does) and writes nothing, to standard output or to a host file. The file whose head the chain
// reaches is refused too; a file apart from both is still read.
TEST_F(CliCheckTest, GetRefusesAChainThatRunsIntoAnotherFile) {
  Bytes copy = sound_;
  SetNext(copy, 256, 258);  // a: 256, then b's 258-260
  WriteBytes(Path("v.vlt"), copy);
  const std::string input = std::string(kPassword) + "\n";
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    RunResult r = Cli({"get", "--stdout", "--password-stdin", "v.vlt", name}, input);
    EXPECT_EQ(r.status, cli::kExitDamaged) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("damaged"));
    r = Cli({"get", "--password-stdin", "v.vlt", name, "out"}, input);
    EXPECT_EQ(r.status, cli::kExitDamaged) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
  }
  const RunResult r = Cli({"get", "--stdout", "--password-stdin", "v.vlt", "c"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Pattern(2000, 3));
  EXPECT_EQ(Check(false).status, cli::kExitDamaged);
  EXPECT_EQ(ReadBytes(Path("v.vlt")), copy);
}

TEST_F(CliCheckTest, AFileOfTheWrongSizeIsNoVault) {
  for (const size_t size : {size_t{0}, static_cast<size_t>(kVaultFileSize) - 1,
                            static_cast<size_t>(kVaultFileSize) + 1}) {
    Bytes copy = sound_;
    copy.resize(size);
    WriteBytes(Path("v.vlt"), copy);
    const RunResult r = Check(false);
    EXPECT_EQ(r.status, cli::kExitDamaged) << size;
    EXPECT_THAT(r.out, HasSubstr("fault: file size is " + std::to_string(size) + " bytes"));
  }
}

struct RepairCase {
  const char* what;
  std::function<void(Bytes&)> apply;
  std::vector<const char*> reported;  // in the output of check and of check --repair
  bool repaired;                      // all faults fixed; otherwise the vault stays as it was
};

// check --repair --discard frees stray blocks (those of zero bytes only without being asked to)
// and makes unequal time fields equal, keeping the time of the file's own entry; it leaves
// cross-linked and broken chains as they are, and asks first.
TEST_F(CliCheckTest, RepairFixesStrayBlocksAndTimesAndNothingElse) {
  const std::string input = std::string(kPassword) + "\n";
  const RunResult soundList = Cli({"list", "--json", "--password-stdin", "v.vlt"}, input);
  ASSERT_EQ(soundList.status, 0) << soundList.err;
  const auto strayObject = [](Bytes& v) {  // 1000 bytes on blocks 1500-1501, in no directory
    SetNext(v, 1500, 1501);
    SetNext(v, 1501, -1);
    PutWord(v, BlockOffset(1500), 1000);
  };
  const auto entryTime = [](Bytes& v) {
    EditRoot(v, [](std::uint8_t* r) { StoreInt32(Entry(r, 3) + offsetof(VaultEntry, time), 12345); });
  };
  const std::vector<RepairCase> cases = {
      {"stray blocks and times",
       [&](Bytes& v) {
         strayObject(v);
         SetNext(v, 1800, -1);  // a lone block with a length word 0
         entryTime(v);
       },
       {"blocks 1500-1501 (object at block 1500) belong to no directory entry",
        "object at block 1800: length word 0",
        "object at block 261: its own entry has time"},
       true},
      {"cross-linked chains",
       [](Bytes& v) { SetNext(v, 257, 259); },
       {"block 259 is shared: blocks 257, 258 all link to it"},
       false},
      {"stray chain into a file's chain",
       [](Bytes& v) {
         SetNext(v, 1500, 259);
         PutWord(v, BlockOffset(1500), 1024);
       },
       {"block 259 is shared: blocks 258, 1500 all link to it"},
       false},
      {"stray chain to a free block", [](Bytes& v) { SetNext(v, 1500, 1000); },
       {"block 1500 links to block 1000, which is free"}, false},
      {"stray loop", [](Bytes& v) { SetNext(v, 1500, 1501); SetNext(v, 1501, 1500); },
       {"blocks 1500-1501 form a loop"}, false},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = sound_;
    c.apply(damaged);
    WriteBytes(Path("v.vlt"), damaged);
    RunResult r = Check(true);
    EXPECT_EQ(r.status, cli::kExitDamaged) << r.out << r.err;
    for (const char* text : c.reported) EXPECT_THAT(r.out, HasSubstr(text));

    // Without a terminal to ask on, nothing is changed without --yes.
    r = Cli({"check", "--repair", "--password-stdin", "v.vlt"}, input);
    if (c.repaired) {
      EXPECT_EQ(r.status, cli::kExitUsage) << r.out << r.err;
      EXPECT_THAT(r.err, HasSubstr("--yes"));
    }
    EXPECT_EQ(ReadBytes(Path("v.vlt")), damaged);

    r = Cli({"check", "--repair", "--yes", "--discard", "--password-stdin", "v.vlt"}, input);
    for (const char* text : c.reported) EXPECT_THAT(r.out, HasSubstr(text));
    if (!c.repaired) {
      EXPECT_EQ(r.status, cli::kExitDamaged) << r.out << r.err;
      EXPECT_THAT(r.out, HasSubstr("not repaired"));
      EXPECT_EQ(ReadBytes(Path("v.vlt")), damaged);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("free blocks 1800 (stray, zero bytes only)"));
    EXPECT_THAT(r.out, HasSubstr("free blocks 1500-1501 (stray) without saving them"));
    EXPECT_THAT(r.out, HasSubstr("freed: blocks 1500-1501, 1800"));
    EXPECT_THAT(r.out, HasSubstr("set the time of \"c\" in its directory entry"));
    r = Check(true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "sound vault\n");
    // Names, sizes, times and free space as before the damage, and every file byte-exact.
    EXPECT_EQ(Cli({"list", "--json", "--password-stdin", "v.vlt"}, input).out, soundList.out);
    ExpectFiles("v.vlt", {{"a", Pattern(100, 1)}, {"b", Pattern(1000, 2)}, {"c", Pattern(2000, 3)}});
    // The freed blocks are erased like those of a deleted file.
    const Bytes vault = ReadBytes(Path("v.vlt"));
    EXPECT_EQ(Bytes(vault.begin() + BlockOffset(1500), vault.begin() + BlockOffset(1502)),
              Bytes(2 * kBlockSize, 0));
  }
}

// One bad table word cuts a file's tail off its chain. The tail is no object (its own entry is
// not valid), so a repair leaves it where it is and says so, and putting the one word back
// restores the file; only when asked does it save the tail's decrypted bytes to a folder and
// free it (--salvage) or free it unsaved (--discard).
TEST_F(CliCheckTest, RepairKeepsAFileTailThatABadTableWordCutOff) {
  const std::string input = std::string(kPassword) + "\n";
  Bytes damaged = sound_;
  SetNext(damaged, 258, -1);  // b: 258 alone; its tail 259-260 is a chain of no entry
  WriteBytes(Path("v.vlt"), damaged);
  RunResult r = Cli({"check", "--repair", "--yes", "--password-stdin", "v.vlt"}, input);
  EXPECT_EQ(r.status, cli::kExitDamaged) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("left: blocks 259-260 (stray)"));
  EXPECT_THAT(r.out, HasSubstr("--salvage"));
  EXPECT_EQ(ReadBytes(Path("v.vlt")), damaged);
  Bytes mended = damaged;
  SetNext(mended, 258, 259);
  EXPECT_EQ(mended, sound_);

  // Saved, then freed: the saved bytes are the tail's data (all but the first cipher block,
  // whose chaining value lay in the block cut off before it).
  r = Cli({"check", "--repair", "--yes", "--salvage", "saved", "--password-stdin", "v.vlt"}, input);
  EXPECT_THAT(r.out, HasSubstr("blocks 259-260 (stray)")) << r.out << r.err;
  const Bytes saved = ReadBytes(Path("saved/blocks-259.bin"));
  ASSERT_EQ(saved.size(), 1024u) << r.out << r.err;
  const Bytes data = Pattern(1000, 2);
  EXPECT_TRUE(std::equal(data.begin() + 12, data.begin() + 992, saved.begin() + 12));
  Bytes vault = ReadBytes(Path("v.vlt"));
  EXPECT_EQ(LoadInt32(vault.data() + 259 * 4), 0);
  EXPECT_EQ(Bytes(vault.begin() + BlockOffset(259), vault.begin() + BlockOffset(261)),
            Bytes(2 * kBlockSize, 0));

  // Freed unsaved.
  WriteBytes(Path("v.vlt"), damaged);
  r = Cli({"check", "--repair", "--yes", "--discard", "--password-stdin", "v.vlt"}, input);
  EXPECT_THAT(r.out, HasSubstr("free blocks 259-260 (stray) without saving")) << r.out << r.err;
  vault = ReadBytes(Path("v.vlt"));
  EXPECT_EQ(LoadInt32(vault.data() + 260 * 4), 0);
  EXPECT_EQ(Cli({"check", "--repair", "--salvage", "x", "--discard", "v.vlt"}).status, cli::kExitUsage);
}

// One flipped bit clears the first name byte of root entry 1 ("@" is a single bit), which ends
// the list there: the files behind it are unlisted, though each object still begins with its own
// valid entry. The repair finds them and lists them again under their own names, with every
// byte; nothing is freed.
TEST_F(CliCheckTest, RepairRelinksTheFilesBehindACutInTheList) {
  const std::string input = std::string(kPassword) + "\n";
  CreateVault("w.vlt", kPassword);
  MakeFile("@one", Pattern(700, 4));
  MakeFile("two", Pattern(50, 5));
  MakeFile("three", Pattern(3000, 6));
  ASSERT_EQ(Cli({"add", "--password-stdin", "w.vlt", "@one", "two", "three"}, input).status, 0);
  const RunResult before = Cli({"list", "--json", "--password-stdin", "w.vlt"}, input);
  Bytes damaged = ReadBytes(Path("w.vlt"));
  // Under CBC a flip in the cipher block before byte 516 (entry 1's name) flips that bit there.
  damaged[static_cast<size_t>(kTableBytes + 508)] ^= 0x40;
  WriteBytes(Path("w.vlt"), damaged);
  RunResult r = Cli({"check", "--password-stdin", "w.vlt"}, input);
  EXPECT_EQ(r.status, cli::kExitDamaged) << r.out;
  EXPECT_THAT(r.out, HasSubstr("root entry 1 is free, so the list ends there, but entries 2-3 after it are in use"));

  r = Cli({"check", "--repair", "--yes", "--password-stdin", "w.vlt"}, input);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("re-link the object at block 256 (blocks 256-258) into the root as \"@one\""));
  EXPECT_THAT(r.out, HasSubstr("as \"two\""));
  EXPECT_THAT(r.out, HasSubstr("as \"three\""));
  EXPECT_THAT(r.out, HasSubstr("sound vault\n"));
  EXPECT_EQ(Cli({"list", "--json", "--password-stdin", "w.vlt"}, input).out, before.out);
  ExpectFiles("w.vlt", {{"@one", Pattern(700, 4)}, {"two", Pattern(50, 5)}, {"three", Pattern(3000, 6)}});
}

// An object that lost its entry while a file of the same name came in is re-linked under a
// fresh name, in its own entry as in the root's; both files keep their bytes.
TEST_F(CliCheckTest, RepairRelinksUnderAFreshNameWhenItsOwnIsTaken) {
  const std::string input = std::string(kPassword) + "\n";
  Bytes damaged = sound_;
  EditRoot(damaged, [](std::uint8_t* r) {  // "a" drops out of the list; b and c move up
    std::memmove(Entry(r, 1), Entry(r, 2), 2 * kEntrySize);
    std::memset(Entry(r, 3), 0, kEntrySize);
  });
  WriteBytes(Path("v.vlt"), damaged);
  MakeFile("a", Pattern(30, 9));
  ASSERT_EQ(Cli({"add", "--password-stdin", "v.vlt", "a"}, input).status, 0);
  RunResult r = Cli({"check", "--repair", "--yes", "--password-stdin", "v.vlt"}, input);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("into the root as \"a (block 256)\", its own name \"a\" being taken"));
  ExpectFiles("v.vlt", {{"a (block 256)", Pattern(100, 1)}, {"a", Pattern(30, 9)}});
  EXPECT_EQ(Check(true).out, "sound vault\n");
}

// Random table damage never makes the check crash, hang or read out of bounds (the sanitizers
// watch), and it always finds something.
TEST(VaultCheckTest, RandomTableDamageIsAlwaysReportedSafely) {
  Bytes image(static_cast<size_t>(kVaultFileSize), 0);
  for (std::int32_t b = 0; b < kRootBlocks; ++b) StoreInt32(image.data() + b * 4, b + 1 < kRootBlocks ? b + 1 : -1);
  StoreInt32(image.data() + kTableBytes, kRootLength);
  std::uint32_t x = 12345;
  for (int round = 0; round < 200; ++round) {
    Bytes copy = image;
    for (int k = 0; k < 20; ++k) {
      x = x * 1103515245u + 12345u;
      const std::int32_t block = static_cast<std::int32_t>((x >> 8) % kBlockCount);
      x = x * 1103515245u + 12345u;
      const std::int32_t value = static_cast<std::int32_t>(x % 2300) - 100;
      StoreInt32(copy.data() + block * 4, value);
    }
    cli::VaultCheck check(std::move(copy));
    ASSERT_TRUE(check.CheckLayout());
    EXPECT_FALSE(check.Faults().empty()) << round;
    check.CheckContents([](const std::uint8_t* in, std::uint8_t* out, std::int32_t length) {
      std::copy(in, in + length, out);
    });
  }
}

}  // namespace
}  // namespace cli_test
