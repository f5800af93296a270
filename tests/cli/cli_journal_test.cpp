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
