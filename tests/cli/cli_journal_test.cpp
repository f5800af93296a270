// What tessarel-cli does about the journal's name: what lies there is never deleted unless it is
// the store's own, every command says what is there, and a vault whose journal name cannot
// exist says why its changes fail. Read-only commands work on read-only media.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "store/vault_journal.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "correct horse";

class CliJournalTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    CreateVault("v.vlt", kPassword);
    MakeFile("a", Pattern(700, 1));
    ASSERT_EQ(Cli({"add", "--password-stdin", "v.vlt", "a"}, std::string(kPassword) + "\n").status,
              0);
    journal_ = Path("v.vlt-journal");
  }
  RunResult WithPassword(const std::vector<std::string>& args) {
    std::vector<std::string> withStdin = args;
    withStdin.insert(withStdin.begin() + 1, "--password-stdin");
    return Cli(withStdin, std::string(kPassword) + "\n");
  }
  std::string journal_;
};

// Another vault saved under the journal's name is neither deleted nor taken for a journal:
// identify says nothing of a "normal vault" and names the file; it stays as it was.
TEST_F(CliJournalTest, IdentifyLeavesAFileAtTheJournalNameAlone) {
  CreateVault("other.vlt", "other");
  fs::copy_file(Path("other.vlt"), journal_);
  const Bytes other = ReadBytes(journal_);
  const RunResult r = Cli({"identify", "v.vlt"});
  EXPECT_EQ(r.status, cli::kExitIo);
  EXPECT_THAT(r.out, Not(HasSubstr("normal vault")));
  EXPECT_THAT(r.err, HasSubstr(journal_));
  EXPECT_THAT(r.err, HasSubstr("not a journal"));
  EXPECT_EQ(ReadBytes(journal_), other);
}

// A pipe at the journal's name: every command says so, none waits on it or calls it a wrong
// medium.
TEST_F(CliJournalTest, PipeAtTheJournalNameIsNamed) {
  ASSERT_EQ(::mkfifo(journal_.c_str(), 0600), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"identify", "v.vlt"}, {"list", "v.vlt"}, {"delete", "v.vlt", "a"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = args[0] == "identify" ? Cli(args) : WithPassword(args);
    EXPECT_EQ(r.status, cli::kExitIo);
    EXPECT_THAT(r.err, HasSubstr("a pipe (FIFO)"));
    EXPECT_THAT(r.err, Not(HasSubstr("Wrong medium type")));
  }
  EXPECT_TRUE(fs::is_fifo(journal_));
}

// A vault name of 250 bytes is valid, its journal's name is not: the vault lists, and a change
// is refused before anything is written, saying that the name is too long.
TEST_F(CliJournalTest, ChangeOfAVaultWhoseJournalNameIsTooLongSaysSo) {
  const std::string name(250, 'v');
  fs::copy_file(Path("v.vlt"), Path(name));
  const Bytes before = ReadBytes(Path(name));
  const RunResult listed = WithPassword({"list", name});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("  a\n"));
  const RunResult deleted = WithPassword({"delete", name, "a"});
  EXPECT_EQ(deleted.status, cli::kExitIo);
  EXPECT_THAT(deleted.err, HasSubstr("too long"));
  EXPECT_THAT(deleted.err, Not(HasSubstr("cannot be read or written")));
  EXPECT_EQ(ReadBytes(Path(name)), before);
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// Runs the command with the test's folder mounted read-only (in a mount namespace of the
// command's own); status 77 when this system does not let the test make one.
RunResult RunOnReadOnlyFolder(const std::string& dir, const std::vector<std::string>& args,
                              const std::string& input) {
  return RunInProcess(dir, args, input, [dir] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
        ::chdir(dir.c_str()) != 0)  // into the mount, not the folder beneath it
      _exit(77);
  });
}

// list, get --stdout and check --password only read: on a read-only medium they work. Recovery,
// when a journal is there, needs write access and says so.
TEST_F(CliJournalTest, ReadingCommandsWorkOnReadOnlyMedia) {
  const std::string pw = std::string(kPassword) + "\n";
  const RunResult probe = RunOnReadOnlyFolder(dir_, {"identify", "v.vlt"}, "");
  if (probe.status == 77) GTEST_SKIP() << "no mount namespace for a read-only folder here";
  ASSERT_EQ(probe.status, 0) << probe.err;
  const Bytes before = ReadBytes(Path("v.vlt"));
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  const Case cases[] = {
      {{"list", "--password-stdin", "v.vlt"}, "  a\n"},
      {{"get", "--password-stdin", "--stdout", "v.vlt", "a"}, nullptr},
      {{"check", "--password-stdin", "v.vlt"}, "sound vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = RunOnReadOnlyFolder(dir_, c.args, pw);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Read-only file system")));
    if (c.out) {
      EXPECT_THAT(r.out, HasSubstr(c.out));
    }
  }
  const RunResult got =
      RunOnReadOnlyFolder(dir_, {"get", "--password-stdin", "--stdout", "v.vlt", "a"}, pw);
  EXPECT_EQ(Bytes(got.out.begin(), got.out.end()), Pattern(700, 1));
  // A change is still refused there, with the reason.
  const RunResult deleted = RunOnReadOnlyFolder(dir_, {"delete", "--password-stdin", "v.vlt", "a"}, pw);
  EXPECT_NE(deleted.status, 0);
  EXPECT_THAT(deleted.err, HasSubstr("Read-only file system"));
  EXPECT_EQ(ReadBytes(Path("v.vlt")), before);

  // A journal beside the vault: the rollback needs write access, and the command says so.
  CreateVault("other.vlt", "other");
  WriteBytes(journal_, {});  // an empty journal of ours: recovery would delete it
  const RunResult recovering = RunOnReadOnlyFolder(dir_, {"list", "--password-stdin", "v.vlt"}, pw);
  EXPECT_EQ(recovering.status, cli::kExitIo);
  EXPECT_THAT(recovering.err, HasSubstr("needs write access"));
  EXPECT_TRUE(fs::exists(journal_));
}

}  // namespace
}  // namespace cli_test
