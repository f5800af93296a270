// tessarel-cli at the edges of its surroundings: closed standard descriptors, unwritable output,
// races with other programs over the same paths, and input from other systems.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "platform/file.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"
#include "store/vault_io.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "correct horse";

bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

class CliEdgesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    puk_ = CreateVault("v.vlt", kPassword);
    MakeFile("a.txt", Pattern(3000, 1));
    const RunResult r = Cli({"add", "--password-stdin", "v.vlt", "a.txt"}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string puk_;
};

// With standard output or error closed, the vault would be the first file opened and get its
// descriptor: the tool's own output would land inside it.
TEST_F(CliEdgesTest, ClosedStandardDescriptorsNeverLeadOutputIntoTheVault) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int closed;  // the descriptor closed at start
  } cases[] = {
      {"list", {"list", "--password-stdin", "v.vlt"}, 1},
      {"get", {"get", "--stdout", "--password-stdin", "v.vlt", "a.txt"}, 1},
      {"add", {"add", "--password-stdin", "v.vlt", "MISSING"}, 2},
      {"list-stderr", {"list", "--password-stdin", "v.vlt"}, 2},
  };
  const Bytes before = ReadBytes(Path("v.vlt"));
  for (const Case& c : cases) {
    const RunResult r = Cli(c.args, std::string(kPassword) + "\n", [&] { close(c.closed); });
    EXPECT_EQ(ReadBytes(Path("v.vlt")), before) << c.name << ": the vault was written";
  }
  EXPECT_EQ(Cli({"check", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\n").status, 0);

  // A new vault made with standard output closed holds no word of the tool's output (the PUK
  // code is the key), and opens with its password.
  for (int closed : {1, 2}) {
    const std::string name = "new" + std::to_string(closed) + ".vlt";
    Cli({"create", "--password-stdin", name}, "new password\n", [&] { close(closed); });
    const Bytes made = ReadBytes(Path(name));
    EXPECT_EQ(made.size(), static_cast<size_t>(kVaultFileSize)) << name;
    // "PUK code" is in every text the tool shows with the code; three letters alone turn up in
    // the root's ciphertext of about one new vault in eighty.
    EXPECT_FALSE(Contains(made, "PUK code")) << name;
    EXPECT_EQ(Cli({"list", "--password-stdin", name}, "new password\n").status, 0) << name;
  }
}

// Lines written on another system end in CR LF: the CR is not part of the password or PUK code,
// or the same password typed at a terminal would never match.
TEST_F(CliEdgesTest, ACarriageReturnEndingAStandardInputLineIsNotPartOfIt) {
  RunResult r = Cli({"create", "--password-stdin", "crlf.vlt"}, "crlf pass\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Cli({"list", "--password-stdin", "crlf.vlt"}, "crlf pass\n").status, 0);
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\r\n").status, 0);
  r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
          puk_ + "\r\nnew pass\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "new pass\n").status, 0);
  // Only one CR goes: a password that ends in CR itself keeps it.
  ASSERT_EQ(Cli({"create", "--password-stdin", "cr.vlt"}, "pass\r\r\n").status, 0);
  EXPECT_EQ(Cli({"list", "--password-stdin", "cr.vlt"}, "pass\n").status, cli::kExitWrongSecret);
  EXPECT_EQ(Cli({"list", "--password-stdin", "cr.vlt"}, "pass\r\r\n").status, 0);
}

// Two creations of one path at once: without --force only one may stand; the other says the file
// exists. Each round, both pass the look for an existing file before either renames.
TEST_F(CliEdgesTest, OfTwoCreationsAtOnceWithoutForceOnlyOneSucceeds) {
  for (int round = 0; round < 12; ++round) {
    const std::string name = "race" + std::to_string(round) + ".vlt";
    RunResult first, second;
    std::thread other([&] { second = Cli({"create", "--password-stdin", name}, "second pass\n"); });
    first = Cli({"create", "--password-stdin", name}, "first pass\n");
    other.join();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + first.err + " / " + second.err);
    ASSERT_EQ((first.status == 0) + (second.status == 0), 1);
    const RunResult& loser = first.status == 0 ? second : first;
    EXPECT_EQ(loser.status, cli::kExitRefused);
    EXPECT_THAT(loser.err, HasSubstr(name + ": the file exists; give --force to replace it"));
    EXPECT_THAT(loser.out, Not(HasSubstr("PUK")));
    const char* winner = first.status == 0 ? "first pass\n" : "second pass\n";
    EXPECT_EQ(Cli({"list", "--password-stdin", name}, winner).status, 0);
  }
  // Exactly when the rename comes: a file made just before it is kept, and the new vault with
  // its PUK code is never shown.
  const RunResult r = RunInProcess(dir_, {"create", "--password-stdin", "late.vlt"}, "late pass\n", [] {
    VaultIo::SetFaultHook([](VaultIo::Op op, const std::string& path, std::int64_t, std::size_t) {
      if (op == VaultIo::Op::Rename && path == "late.vlt") std::ofstream("late.vlt") << "mine";
      return false;
    });
  });
  EXPECT_EQ(r.status, cli::kExitRefused) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("PUK")));
  EXPECT_EQ(ReadBytes(Path("late.vlt")), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            2 + 12 + 1)  // the vault, a.txt, the race vaults, late.vlt: no temporary file left
      << "a temporary file was left";
  // With --force the file there is replaced.
  EXPECT_EQ(Cli({"create", "--force", "--password-stdin", "late.vlt"}, "late pass\n").status, 0);
  EXPECT_EQ(Cli({"list", "--password-stdin", "late.vlt"}, "late pass\n").status, 0);
}

// A failed creation says why, not "Success".
TEST_F(CliEdgesTest, AFailedCreationSaysWhy) {
  MakeFile("plain", Pattern(1, 1));
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {"missing/n.vlt", "missing/n.vlt: the vault cannot be created: the folder missing does not exist"},
      {"plain/n.vlt", "plain/n.vlt: the vault cannot be created: plain is not a folder"},
  };
  for (const Case& c : cases) {
    const RunResult r = Cli({"create", "--password-stdin", c.path}, "some pass\n");
    EXPECT_EQ(r.status, cli::kExitIo) << c.path;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(r.err, Not(HasSubstr("Success")));
  }
}

// `get` waits for the password; a link planted at DEST meanwhile is not followed, and without
// --force nothing that appeared there is replaced.
TEST_F(CliEdgesTest, GetNeverWritesThroughWhatAppearedAtDestWhileItWaited) {
  MakeFile("victim", Pattern(10, 9));
  TerminalSession t(dir_, {"get", "v.vlt", "a.txt", "out"});
  ASSERT_TRUE(t.Expect("Enter the password: "));
  ASSERT_EQ(symlink("victim", Path("out").c_str()), 0);
  t.Type(kPassword);
  EXPECT_EQ(t.Wait(), cli::kExitRefused) << t.Transcript();
  EXPECT_THAT(t.Transcript(), HasSubstr("out: the file exists; give --force to replace it"));
  EXPECT_EQ(ReadBytes(Path("victim")), Pattern(10, 9));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("out")));
}

// A `get --force` that cannot write the whole file (here: a file size limit, as a full disk
// would) leaves the file it was to replace as it was, and no partial copy.
TEST_F(CliEdgesTest, AFailedGetForceKeepsTheFileItWasToReplace) {
  MakeFile("dest", Pattern(10, 9));
  const RunResult r = Cli({"get", "--force", "--password-stdin", "v.vlt", "a.txt", "dest"},
                          std::string(kPassword) + "\n", [] {
                            signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
                            const rlimit limit{1024, 1024};
                            setrlimit(RLIMIT_FSIZE, &limit);
                          });
  EXPECT_EQ(r.status, cli::kExitIo);
  EXPECT_THAT(r.err, HasSubstr("dest: File too large; the file there is as it was"));
  EXPECT_EQ(ReadBytes(Path("dest")), Pattern(10, 9));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            3)  // v.vlt, a.txt, dest
      << "a partial copy was left";
  // Without the limit it is replaced, whole.
  ASSERT_EQ(Cli({"get", "--force", "--password-stdin", "v.vlt", "a.txt", "dest"},
                std::string(kPassword) + "\n").status, 0);
  EXPECT_EQ(ReadBytes(Path("dest")), Pattern(3000, 1));
}

// The PUK code is shown only once: where standard output cannot take it (a full device, or
// closed), it goes to standard error (there is no terminal here) with a line saying why, and the
// status says that the vault was changed all the same.
TEST_F(CliEdgesTest, APukCodeThatStandardOutputCannotTakeGoesToStandardError) {
  const auto toFull = [] {
    const int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
    close(fd);
  };
  const auto closed = [] { close(1); };
  const std::string why = "tessarel-cli: the PUK code could not be written to standard output (";
  char puk[17];

  for (const auto& [name, setup, reason] :
       {std::tuple{"full.vlt", std::function<void()>(toFull), "No space left on device"},
        std::tuple{"closed.vlt", std::function<void()>(closed), "was closed"}}) {
    const RunResult r = Cli({"create", "--password-stdin", name}, "made pass\n", setup);
    EXPECT_EQ(r.status, cli::kExitPukElsewhere) << name << ": " << r.err;
    KeyToHex(StringToKey("made pass"), puk);
    EXPECT_THAT(r.err, HasSubstr(why)) << name;
    EXPECT_THAT(r.err, HasSubstr(reason)) << name;
    EXPECT_THAT(r.err, HasSubstr(std::string("Your PUK code is:") + puk + "\n")) << name;
    EXPECT_EQ(Cli({"list", "--password-stdin", name}, "made pass\n").status, 0) << name;
  }

  // A re-key stands as well: the new password opens the vault, and its PUK code is in the error
  // output.
  const RunResult r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
                          puk_ + "\nnew pass\n", toFull);
  EXPECT_EQ(r.status, cli::kExitPukElsewhere) << r.err;
  KeyToHex(StringToKey("new pass"), puk);
  EXPECT_THAT(r.err, HasSubstr(why));
  EXPECT_THAT(r.err, HasSubstr(std::string("Your PUK code is:") + puk + "\n"));
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "new pass\n").status, 0);
}

// A repair that was announced and then could not be made (here the vault cannot be written) says
// that it was not made, besides the store's reason.
TEST_F(CliEdgesTest, ARepairThatCouldNotBeMadeSaysSo) {
  Bytes stray = ReadBytes(Path("v.vlt"));
  StoreInt32(stray.data() + 1800 * 4, kEndOfChain);  // block 1800: a chain nobody owns
  WriteBytes(Path("v.vlt"), stray);
  const RunResult r = RunInProcess(
      dir_, {"check", "--repair", "--yes", "--password-stdin", "v.vlt"},
      std::string(kPassword) + "\n", [] {
        VaultIo::SetFaultHook([](VaultIo::Op op, const std::string&, std::int64_t, std::size_t) {
          return op == VaultIo::Op::Write;
        });
      });
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("1800"));  // announced in the plan
  EXPECT_THAT(r.err, HasSubstr("v.vlt: not repaired: free blocks 1800; nothing was repaired"));
  EXPECT_THAT(r.out, Not(HasSubstr("repaired; checked again")));
  EXPECT_EQ(ReadBytes(Path("v.vlt")), stray);
}

// A root with 255 names takes no 256th, though the vault has room for its data: the message says
// that, not that space is short.
TEST_F(CliEdgesTest, AFullRootSaysItHoldsTheMostFilesItCan) {
  std::vector<std::string> args = {"add", "--password-stdin", "v.vlt"};
  for (int i = 1; i < 255; ++i) {  // a.txt is the first
    args.push_back("f" + std::to_string(i));
    MakeFile(args.back(), Pattern(1, static_cast<unsigned>(i)));
  }
  ASSERT_EQ(Cli(args, std::string(kPassword) + "\n").status, 0);
  MakeFile("one more", Pattern(1, 1));
  const RunResult r = Cli({"add", "--password-stdin", "v.vlt", "one more"}, std::string(kPassword) + "\n");
  EXPECT_EQ(r.status, cli::kExitNoSpace);
  EXPECT_THAT(r.err, HasSubstr("The vault holds the most files it can (255): there is no room for another one."));
  EXPECT_THAT(r.err, Not(HasSubstr("not enough space")));
}

}  // namespace
}  // namespace cli_test
