// Scripted use of tessarel-cli: passwords on standard input, no terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "platform/file.h"
#include "platform/file_time.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "correct horse";

// The "time" value that `list --json` gives for `name`, or -1.
long long JsonTime(const std::string& json, const std::string& name) {
  // The name is pasted into the pattern unescaped, so a dot in it matches any character; the keys
  // must appear in the order name, size, time with exactly ", " between them.
  std::smatch m;
  const std::regex re("\\{\"name\": \"" + name + "\", \"size\": [0-9]+, \"time\": (-?[0-9]+)");
  return std::regex_search(json, m, re) ? std::stoll(m[1]) : -1;
}

// Each test starts with a fresh v.vlt in its own folder, and puk_ keeps the code printed at its
// creation.
class CliFlowTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    puk_ = CreateVault("v.vlt", kPassword);
  }
  // The option goes right after the command word, so args[0] must be the command: {"list",
  // "v.vlt"} becomes {"list", "--password-stdin", "v.vlt"}; args is taken by value so the caller's
  // vector stays as it was.
  RunResult WithPassword(std::vector<std::string> args, const std::string& password = kPassword) {
    args.insert(args.begin() + 1, "--password-stdin");
    return Cli(args, password + "\n");
  }
  std::string puk_;
};

TEST_F(CliFlowTest, CreateMakesAnOwnerOnlyVaultAndPrintsThePukOnce) {
  EXPECT_THAT(puk_, ::testing::MatchesRegex("[0-9a-f]{16}"));
  struct stat st {};
  ASSERT_EQ(stat(Path("v.vlt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kVaultFileSize);
  // Masking with 0777 drops the file type bits, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Cli({"identify", "v.vlt"}).out, "normal vault\n");
}

TEST_F(CliFlowTest, AddListGetDeleteRoundTrip) {
  const Bytes a = Pattern(100, 1), b = Pattern(5000, 2), empty;
  MakeFile("a.txt", a);
  MakeFile("b.bin", b);
  MakeFile("empty", empty);
  std::int64_t created = 0;
  // The creation time is read before the add, so the list and get checks below can compare against
  // the time the vault stored.
  ASSERT_TRUE(platform::GetFileCreationTime(Path("b.bin"), &created));

  RunResult r = WithPassword({"add", "v.vlt", "a.txt", "b.bin", "empty"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = WithPassword({"list", "v.vlt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each line right-aligns the size in ten columns, then a 19-character time, then the name; the
  // files come out in the order they were added.
  EXPECT_THAT(r.out, ::testing::MatchesRegex(
                         "       100  [-0-9 :]{19}  a\\.txt\n"
                         "      5000  [-0-9 :]{19}  b\\.bin\n"
                         "         0  [-0-9 :]{19}  empty\n"
                         "3 files, [0-9]+ bytes free\n"));

  r = WithPassword({"list", "--json", "v.vlt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("{\"name\": \"a.txt\", \"size\": 100, "));
  EXPECT_THAT(r.out, HasSubstr("{\"name\": \"empty\", \"size\": 0, "));
  // Three objects: 612, 5512 and 512 bytes take 2 + 11 + 1 blocks of the 1792.
  EXPECT_THAT(r.out, HasSubstr("], \"free\": " + std::to_string((1792 - 14) * 512) + "}"));
  // The vault keeps a 32-bit time, so the expectation is the creation time cut to std::int32_t.
  EXPECT_EQ(JsonTime(r.out, "b.bin"), static_cast<std::int32_t>(created));
  EXPECT_LT(r.out.find("a.txt"), r.out.find("b.bin"));

  // With a folder as DEST, get writes the file under its vault name inside that folder.
  ASSERT_EQ(mkdir(Path("out").c_str(), 0700), 0);
  r = WithPassword({"get", "v.vlt", "b.bin", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Path("out/b.bin")), b);
  // The fetched copy gets the stored time as its modification time.
  EXPECT_EQ(ModificationTime(Path("out/b.bin")), static_cast<std::int32_t>(created));

  // A DEST that is not a folder is taken as the file name itself.
  r = WithPassword({"get", "v.vlt", "empty", "out/renamed"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadBytes(Path("out/renamed")).empty());
  // ReadBytes would also give empty bytes for a missing file, so existence is checked on its own.
  EXPECT_TRUE(platform::Exists(Path("out/renamed")));

  r = WithPassword({"get", "--stdout", "v.vlt", "a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), a);

  r = WithPassword({"delete", "v.vlt", "b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = WithPassword({"list", "v.vlt"});
  EXPECT_THAT(r.out, HasSubstr("a.txt"));
  EXPECT_THAT(r.out, Not(HasSubstr("b.bin")));
  EXPECT_THAT(r.out, HasSubstr("2 files, "));
  // Once deleted, both get and a second delete report the name as not found, and check then
  // confirms the vault is still consistent.
  EXPECT_EQ(WithPassword({"get", "v.vlt", "b.bin", "out/again"}).status, cli::kExitNotFound);
  EXPECT_EQ(WithPassword({"delete", "v.vlt", "b.bin"}).status, cli::kExitNotFound);
  EXPECT_EQ(Cli({"check", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\n").status, 0);
}

TEST_F(CliFlowTest, RefusesADuplicateNameAndStoresTheOtherFiles) {
  MakeFile("a.txt", Pattern(10, 1));
  MakeFile("b.txt", Pattern(20, 2));
  ASSERT_EQ(WithPassword({"add", "v.vlt", "a.txt"}).status, 0);
  // a.txt is already stored, so it is refused while b.txt goes in; with --move only the stored
  // file is removed from the host.
  RunResult r = WithPassword({"add", "--move", "v.vlt", "a.txt", "b.txt"});
  // The status reports the duplicate even though b.txt was stored.
  EXPECT_EQ(r.status, cli::kExitDuplicate);
  EXPECT_THAT(r.err, HasSubstr("The file a.txt is already exist in the vault."));
  EXPECT_TRUE(platform::Exists(Path("a.txt")));   // not stored, so not moved
  EXPECT_FALSE(platform::Exists(Path("b.txt")));  // stored, then deleted
  EXPECT_THAT(WithPassword({"list", "v.vlt"}).out, HasSubstr("2 files"));
  // --as stores the same file under another name.
  EXPECT_EQ(WithPassword({"add", "--as", "copy of a", "v.vlt", "a.txt"}).status, 0);
  // A list line ends with two spaces and the name, so a name with spaces is shown whole.
  EXPECT_THAT(WithPassword({"list", "v.vlt"}).out, HasSubstr("  copy of a\n"));
}

TEST_F(CliFlowTest, AFullVaultRefusesTheNextFile) {
  // kMaxFileData is the most one file can take in an empty vault: one byte more is refused
  // outright, and once the big file is in, even a single byte is refused.
  MakeFile("big", Pattern(static_cast<size_t>(kMaxFileData), 3));
  MakeFile("one", Pattern(1, 4));
  MakeFile("toobig", Pattern(static_cast<size_t>(kMaxFileData) + 1, 5));
  RunResult r = WithPassword({"add", "v.vlt", "toobig"});
  EXPECT_EQ(r.status, cli::kExitNoSpace);
  EXPECT_THAT(r.err, HasSubstr("There is not enough space in the vault."));
  ASSERT_EQ(WithPassword({"add", "v.vlt", "big"}).status, 0);
  r = WithPassword({"add", "v.vlt", "one"});
  EXPECT_EQ(r.status, cli::kExitNoSpace);
  // The largest file leaves no free space at all.
  EXPECT_THAT(WithPassword({"list", "--json", "v.vlt"}).out, HasSubstr("\"free\": 0}"));
  r = WithPassword({"get", "--stdout", "v.vlt", "big"});
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ReadBytes(Path("big")));
}

TEST_F(CliFlowTest, AWrongPasswordOnStandardInputIsOneAttemptAndBlocksNothing) {
  // Four wrong attempts in a row; afterwards identify and the right password still work, so
  // attempts from standard input do not lead to a blocked vault.
  for (int i = 0; i < 4; ++i) {
    const RunResult r = WithPassword({"list", "v.vlt"}, "wrong password");
    EXPECT_EQ(r.status, cli::kExitWrongSecret);
    EXPECT_THAT(r.err, HasSubstr("wrong password"));
  }
  EXPECT_EQ(Cli({"identify", "v.vlt"}).status, 0);
  EXPECT_EQ(WithPassword({"list", "v.vlt"}).status, 0);
}

// "w219104" is not the password of a vault made with "secret", but its key decrypts the root's
// first cipher block to "/" and 0, as the right key does (found by search).
TEST_F(CliFlowTest, APasswordThatOnlyFitsTheRootsNameIsWrong) {
  CreateVault("s.vlt", "secret");
  MakeFile("a.txt", Pattern(10, 1));
  const Bytes before = ReadBytes(Path("s.vlt"));
  // Both a read-only command and a writing one must reject this password before printing or
  // writing anything.
  for (const char* command : {"list", "add"}) {
    std::vector<std::string> args = {command, "--password-stdin", "s.vlt"};
    if (std::string(command) == "add") args.push_back("a.txt");
    const RunResult r = Cli(args, "w219104\n");
    EXPECT_EQ(r.status, cli::kExitWrongSecret) << command << ": " << r.out << r.err;
    EXPECT_EQ(r.out, "") << command;
  }
  // The vault is byte for byte as it was, so the add never reached a write.
  EXPECT_EQ(ReadBytes(Path("s.vlt")), before);
}

// passwd re-keys the vault: the new password opens it, the old one does not, the new PUK code is
// printed as create prints it, and every file comes back byte for byte. A wrong password or an
// unusable new one changes nothing.
TEST_F(CliFlowTest, PasswdReKeysTheVaultAndPrintsTheNewPuk) {
  // b is large enough to span many blocks, so the re-key must carry whole chains, not only the
  // root.
  const Bytes a = Pattern(3000, 7), b = Pattern(70000, 8);
  MakeFile("a.txt", a);
  MakeFile("b.bin", b);
  ASSERT_EQ(WithPassword({"add", "v.vlt", "a.txt", "b.bin"}).status, 0);
  const Bytes before = ReadBytes(Path("v.vlt"));
  // Input lines are the current password, then the new one, then its confirmation; each case must
  // leave standard output empty and the vault untouched.
  const struct {
    const char* what;
    std::string input;
    int status;
    const char* said;
  } refused[] = {
      {"wrong password", "not it\nnew pass\n", cli::kExitWrongSecret, "wrong password"},
      {"short new password", std::string(kPassword) + "\nnew\nnew\n", cli::kExitRefused,
       "The password should be at least 4 character length"},
      {"no new password", std::string(kPassword) + "\n", cli::kExitRefused, "standard input ended"},
  };
  for (const auto& c : refused) {
    const RunResult r = Cli({"passwd", "--password-stdin", "v.vlt"}, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.said)) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(ReadBytes(Path("v.vlt")), before) << c.what;
  }

  const RunResult r = Cli({"passwd", "--password-stdin", "v.vlt"},
                            std::string(kPassword) + "\nnew pass\nnew pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The buffer holds the 16 hex digits and a terminating zero, which the std::string built from it
  // relies on.
  char newPuk[17];
  // The expected code is computed from the new password alone, with the same functions the store
  // uses.
  KeyToHex(StringToKey("new pass"), newPuk);
  EXPECT_EQ(r.out, std::string("The following is your PUK code. Please remember it. \nYou must "
                               "use this code to unlock your vault when you forgot its "
                               "password.\n Your PUK code is:") +
                       newPuk + "\n");
  // The old password no longer opens the vault.
  EXPECT_EQ(WithPassword({"list", "v.vlt"}).status, cli::kExitWrongSecret);
  // The pairs refer to a and b rather than copying them.
  for (const auto& [name, data] : {std::pair<const char*, const Bytes&>{"a.txt", a}, {"b.bin", b}}) {
    const RunResult got = WithPassword({"get", "--stdout", "v.vlt", name}, "new pass");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(Bytes(got.out.begin(), got.out.end()), data) << name;
  }
}

TEST_F(CliFlowTest, UnblockFromStandardInputChangesThePassword) {
  // Without --yes on a vault that is not blocked, there is no terminal to ask on, so it ends as a
  // usage error.
  RunResult r = Cli({"unblock", "--puk-stdin", "--password-stdin", "v.vlt"}, puk_ + "\nnew pass\n");
  EXPECT_EQ(r.status, cli::kExitUsage);  // not blocked, and no terminal to confirm on
  r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
          "0000000000000000\nnew pass\n");
  // A code that does not match is reported as a wrong secret.
  EXPECT_EQ(r.status, cli::kExitWrongSecret);
  EXPECT_THAT(r.err, HasSubstr("Sory, but your PUK code is wrong."));
  // A wrong code on a vault that was not blocked leaves it usable with its password.
  EXPECT_EQ(WithPassword({"list", "v.vlt"}).status, 0);

  MakeFile("a.txt", Pattern(3000, 7));
  ASSERT_EQ(WithPassword({"add", "v.vlt", "a.txt"}).status, 0);
  // A PUK entry or a new password with a 0 byte is refused before the vault is touched.
  const Bytes before = ReadBytes(Path("v.vlt"));
  r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
          std::string("\0", 1) + puk_.substr(1) + "\nnew pass\n");
  EXPECT_EQ(r.status, cli::kExitRefused);
  EXPECT_THAT(r.err, HasSubstr("The PUK code must not contain a zero byte"));
  r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
          puk_ + "\nnew" + std::string("\0", 1) + "pass\n");
  EXPECT_EQ(r.status, cli::kExitRefused);
  EXPECT_THAT(r.err, HasSubstr("The password must not contain a zero byte"));
  // Neither refused attempt wrote to the vault.
  EXPECT_EQ(ReadBytes(Path("v.vlt")), before);

  r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"}, puk_ + "\nnew pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The acceptance goes to standard error, while standard output carries only the PUK text and the
  // closing line.
  EXPECT_THAT(r.err, HasSubstr("Your PUK code has been accepted."));
  // The new password has a new PUK code, printed once as `create` prints it.
  char newPuk[17];
  KeyToHex(StringToKey("new pass"), newPuk);
  EXPECT_EQ(r.out, std::string("The following is your PUK code. Please remember it. \nYou must "
                               "use this code to unlock your vault when you forgot its "
                               "password.\n Your PUK code is:") +
                       newPuk + "\nThe vault has a new password.\n");
  // The new password gives a code different from the first one.
  EXPECT_NE(std::string(newPuk), puk_);
  EXPECT_EQ(WithPassword({"list", "v.vlt"}).status, cli::kExitWrongSecret);
  r = WithPassword({"get", "--stdout", "v.vlt", "a.txt"}, "new pass");
  // A file stored before the unblock comes back whole under the new password.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Pattern(3000, 7));
}

// Only regular files are stored: a pipe (which would wait for a writer), a device and a folder
// are refused at once with a message, and the other files still go in.
TEST_F(CliFlowTest, AddStoresRegularFilesOnlyAndNeverWaits) {
  MakeFile("a.txt", Pattern(10, 1));
  // Opening a FIFO for reading would wait for a writer, so add must refuse it without opening it
  // that way.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  RunResult r = WithPassword({"add", "v.vlt", "pipe", "/dev/zero", "a.txt", "folder"});
  // One refused file makes the whole run report an I/O error even though a.txt was stored.
  EXPECT_EQ(r.status, cli::kExitIo);
  EXPECT_THAT(r.err, HasSubstr("pipe: not a regular file"));
  EXPECT_THAT(r.err, HasSubstr("/dev/zero: not a regular file"));
  EXPECT_THAT(r.err, HasSubstr("folder: "));
  r = WithPassword({"list", "v.vlt"});
  // The count uses the singular form for one file.
  EXPECT_THAT(r.out, HasSubstr("  a.txt\n1 file, "));
  // Nor is a file got into a pipe.
  r = WithPassword({"get", "--force", "v.vlt", "a.txt", "pipe"});
  EXPECT_EQ(r.status, cli::kExitIo);
}

TEST_F(CliFlowTest, CreateRefusesAnExistingFileUnlessForcedAndAShortPassword) {
  // Without --force an existing vault is kept, and its old password still opens it.
  RunResult r = Cli({"create", "--password-stdin", "v.vlt"}, "another\n");
  EXPECT_EQ(r.status, cli::kExitRefused);
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\n").status, 0);
  // Three characters are refused, and no file is left behind.
  r = Cli({"create", "--password-stdin", "w.vlt"}, "abc\n");
  EXPECT_EQ(r.status, cli::kExitRefused);
  EXPECT_THAT(r.err, HasSubstr("The password should be at least 4 character length"));
  EXPECT_FALSE(platform::Exists(Path("w.vlt")));
  // A 0 byte would end the password for its key: "\0abcd" would key like the empty password.
  r = Cli({"create", "--password-stdin", "w.vlt"}, std::string("\0abcd\n", 6));
  EXPECT_EQ(r.status, cli::kExitRefused);
  EXPECT_THAT(r.err, HasSubstr("The password must not contain a zero byte"));
  EXPECT_FALSE(platform::Exists(Path("w.vlt")));
  // Four characters are enough, so that is the exact lower bound.
  const std::string newPuk = CreateVault("x.vlt", "abcd");
  EXPECT_EQ(newPuk.size(), 16u);
  // --force replaces the vault, and only the new password opens it.
  r = Cli({"create", "--force", "--password-stdin", "v.vlt"}, "another\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "another\n").status, 0);
}

TEST_F(CliFlowTest, IdentifyTellsTheThreeKinds) {
  // One byte short of the vault size is enough to make a file not a vault.
  MakeFile("short", Pattern(kVaultFileSize - 1, 1));
  struct Case {
    const char* file;
    const char* out;
    int status;
  } cases[] = {{"v.vlt", "normal vault\n", 0},
               {"short", "not a vault\n", cli::kExitNotVault},
               {"missing", "", cli::kExitIo}};
  for (const Case& c : cases) {
    const RunResult r = Cli({"identify", c.file});
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(r.out, c.out) << c.file;
  }
  // Commands that need a password refuse a non-vault the same way identify names it.
  EXPECT_EQ(WithPassword({"list", "short"}).status, cli::kExitNotVault);
}

TEST_F(CliFlowTest, AVaultHeldByAnotherProgramIsRefused) {
  platform::File holder;
  // An exclusive open by another holder makes both reading and replacing the vault fail as in use.
  ASSERT_TRUE(holder.Open(Path("v.vlt"), platform::Access::ReadWrite, platform::Share::Exclusive));
  const RunResult r = WithPassword({"list", "v.vlt"});
  EXPECT_EQ(r.status, cli::kExitInUse);
  EXPECT_THAT(r.err, HasSubstr("in use by another program"));
  // Nor is it replaced while held.
  EXPECT_EQ(Cli({"create", "--force", "--password-stdin", "v.vlt"}, "another\n").status,
            cli::kExitInUse);
  // Once the holder closes, the same command succeeds.
  holder.Close();
  EXPECT_EQ(WithPassword({"list", "v.vlt"}).status, 0);
}

TEST_F(CliFlowTest, GetNeverWritesOutsideTheFolderAndKeepsExistingFiles) {
  MakeFile("a.txt", Pattern(10, 1));
  // The name ".." is stored through --as, next to a plain a.txt.
  ASSERT_EQ(WithPassword({"add", "--as", "..", "v.vlt", "a.txt"}).status, 0);
  ASSERT_EQ(WithPassword({"add", "v.vlt", "a.txt"}).status, 0);
  ASSERT_EQ(mkdir(Path("out").c_str(), 0700), 0);
  // Getting ".." into a folder would resolve to out/.., the folder above, so it is a usage error.
  RunResult r = WithPassword({"get", "v.vlt", "..", "out"});
  EXPECT_EQ(r.status, cli::kExitUsage);
  r = WithPassword({"get", "v.vlt", "..", "out/dots"});  // an explicit file name is fine
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Path("out/dots")), Pattern(10, 1));
  // An existing host file is kept unless --force.
  MakeFile("out/a.txt", Pattern(5, 9));
  EXPECT_EQ(WithPassword({"get", "v.vlt", "a.txt", "out"}).status, cli::kExitRefused);
  EXPECT_EQ(ReadBytes(Path("out/a.txt")), Pattern(5, 9));
  EXPECT_EQ(WithPassword({"get", "--force", "v.vlt", "a.txt", "out"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("out/a.txt")), Pattern(10, 1));
}

TEST_F(CliFlowTest, NamesAreKeptByteForByteAndShownSafely) {
  // The name carries a byte that is not valid UTF-8 and a terminal escape sequence that clears the
  // screen.
  const std::string name = "bad\xFF\x1B[2Jname";
  MakeFile(name, Pattern(7, 1));
  ASSERT_EQ(WithPassword({"add", "v.vlt", name}).status, 0);
  // The plain listing shows such bytes as \x escapes, so the terminal never receives them raw.
  EXPECT_THAT(WithPassword({"list", "v.vlt"}).out, HasSubstr("  bad\\xff\\x1b[2Jname\n"));
  EXPECT_THAT(WithPassword({"list", "--json", "v.vlt"}).out,
              HasSubstr("{\"name\": \"bad\xEF\xBF\xBD\\u001b[2Jname\", \"name_hex\": \"626164ff1b5b324a6e616d65\""));
  const RunResult r = WithPassword({"get", "--stdout", "v.vlt", name});
  // The name given on the command line is matched byte for byte, escapes and all.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Pattern(7, 1));
}

TEST_F(CliFlowTest, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;  // in standard output for help, else in standard error
  } cases[] = {
      {{}, cli::kExitUsage, "no command given"},
      {{"frobnicate"}, cli::kExitUsage, "unknown command"},
      {{"list"}, cli::kExitUsage, "wrong number of arguments"},
      {{"list", "--password=hunter2", "v.vlt"}, cli::kExitUsage, "never taken from the command line"},
      {{"list", "--bogus=hunter2", "v.vlt"}, cli::kExitUsage, "unknown option '--bogus'"},
      {{"add", "--as", "x", "v.vlt", "a", "b"}, cli::kExitUsage, "--as names one file only"},
      {{"add", "--as", std::string(256, 'n'), "v.vlt", "a"}, cli::kExitUsage, "longer than 255 bytes"},
      {{"add", "--as", "dir/name", "v.vlt", "a"}, cli::kExitUsage, "the name contains \"/\""},
      {{"add", "v.vlt", "folder/"}, cli::kExitUsage, "the name is empty"},
      {{"get", "--stdout", "v.vlt", "a", "dest"}, cli::kExitUsage, "--stdout takes no DEST"},
      {{"list", "v.vlt"}, cli::kExitUsage, "no terminal"},
      {{"--help"}, 0, "  11  the vault is damaged"},
      {{"help", "add"}, 0, "Usage: tessarel-cli add [OPTIONS] VAULT FILE..."},
      {{"get", "--help"}, 0, "--stdout"},
      {{"check", "-h"}, 0, "Exit status:"},
  };
  // Help text is looked for on standard output and error text on standard error; the password
  // given on the command line must never be echoed in either stream.
  for (const Case& c : cases) {
    const RunResult r = Cli(c.args);
    // An empty argument list has no command word to label the failure with.
    const std::string where = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << where << ": " << r.err;
    EXPECT_THAT(c.status == 0 ? r.out : r.err, HasSubstr(c.text)) << where;
    EXPECT_THAT(r.err + r.out, Not(HasSubstr("hunter2")));
  }
  // Every command has its help, and the overview names every exit status.
  const std::string overview = Cli({"--help"}).out;
  // Each command's --help must succeed, and the overview must name each command after two spaces
  // and before a space.
  for (const char* command : {"identify", "create", "list", "add", "get", "delete", "unblock", "check"}) {
    EXPECT_EQ(Cli({command, "--help"}).status, 0) << command;
    EXPECT_THAT(overview, HasSubstr(std::string("  ") + command + " ")) << command;
  }
  // The space before the number keeps " 1  " from matching inside "11  ", because there the
  // character before the second 1 is a digit.
  for (int status : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 130}) {
    EXPECT_THAT(overview, ::testing::ContainsRegex(" " + std::to_string(status) + "  [A-Za-z]"));
  }
}

}  // namespace
}  // namespace cli_test
