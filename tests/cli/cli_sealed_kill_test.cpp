// tessarel-cli killed (SIGKILL) at random moments while it adds, deletes, moves, changes the
// password of a sealed vault and converts a classic one: the vault is then as before or as after
// the command, whole (SQLite rolls back the interrupted transaction at the next open), and
// check finds nothing.
#include <algorithm>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli_fixture.h"
#include "sealed/sealed_vault.h"
#include "tests/sealed/cheap_keys.h"

namespace cli_test {
namespace {

// Runs the command in a forked child (cheap password function) with `input` on its standard
// input, killed after `delayUs` unless it ends first (`killed` says which). Returns the wall time
// it had.
std::int64_t RunAndKill(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& input, std::int64_t delayUs, bool* killed = nullptr) {
  if (killed) *killed = false;
  int in[2];
  if (::pipe(in) != 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    sealed::SetDefaultOptionsForTests(sealed_test::FastOptions());
    cli::Arguments parsed;
    std::string error;
    if (!cli::ParseArguments(args, parsed, error)) ::_exit(2);
    ::_exit(cli::RunCommand(parsed));
  }
  ::close(in[0]);
  const ssize_t written = ::write(in[1], input.data(), input.size());
  (void)written;
  ::close(in[1]);
  int status = 0;
  if (delayUs >= 0) {
    const auto deadline = start + std::chrono::microseconds(delayUs);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (killed) *killed = WIFSIGNALED(status);
        break;
      }
      ::usleep(100);
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

bool Has(vault::Vault& v, const std::string& path) {
  vault::Entry e;
  return v.Find(path, e).ok();
}

class CliSealedKillTest : public CliTest {
 protected:
  // Opens the vault (rolling back what a kill interrupted), unlocks it with whichever of the
  // passwords opens it, and requires a clean check. Null with a failure otherwise.
  std::unique_ptr<vault::Vault> OpenWhole(const std::string& name,
                                          const std::vector<std::string>& passwords,
                                          std::string* which = nullptr) {
    vault::Status s;
    auto v = sealed::OpenSealedVault(Path(name), s, sealed_test::FastOptions());
    EXPECT_TRUE(v) << s.text();
    if (!v) return nullptr;
    int opened = 0;
    for (const std::string& p : passwords) {
      if (v->Unlock(p).ok()) {
        ++opened;
        if (which) *which = p;
      }
    }
    EXPECT_EQ(opened, 1) << "exactly one of the passwords opens it";
    vault::CheckReport report;
    EXPECT_TRUE(v->Check(true, report).ok());
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    return v;
  }

  // The starting vault, made once and copied back before each round (with any journal a killed
  // round left removed first: it belongs to the killed round's file, not to the copy).
  void MakeVault() {
    RunAndKill(dir_, {"create", "--sealed", "--password-stdin", "s.vlt"}, "old1\n", -1);
    std::filesystem::create_directories(Path("tree/in"));
    MakeFile("tree/in/x", Pattern(150000, 1));
    MakeFile("tree/y", Pattern(70000, 2));
    RunAndKill(dir_, {"add", "-r", "--password-stdin", "s.vlt", "tree"}, "old1\n", -1);
    std::filesystem::copy_file(Path("s.vlt"), Path("base.vlt"));
  }
  void RestoreVault() {
    std::filesystem::remove(Path("s.vlt-journal"));
    std::filesystem::copy_file(Path("base.vlt"), Path("s.vlt"),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

class CliSealedKillEachTest : public CliSealedKillTest,
                              public ::testing::WithParamInterface<int> {};

// One command per parameter (add, delete, move, passwd), 30 kills each.
TEST_P(CliSealedKillEachTest, EveryKillLeavesTheVaultBeforeOrAfterAndSound) {
  MakeFile("big", Pattern(400000, 3));
  struct Op {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    // Checks the vault after the command (before or after, nothing between); true for after.
    std::function<bool(vault::Vault&, const std::string& password, const std::string& scratch)>
        check;
  };
  const Op ops[] = {
      {"add", {"add", "--password-stdin", "s.vlt", "big"}, "old1\n",
       [](vault::Vault& v, const std::string&, const std::string& scratch) {
         if (!Has(v, "/big")) return false;
         EXPECT_TRUE(v.Extract("/big", scratch, true, {}).ok());
         EXPECT_EQ(ReadBytes(scratch), Pattern(400000, 3));
         return true;
       }},
      {"delete", {"delete", "-r", "--password-stdin", "s.vlt", "/tree"}, "old1\n",
       [](vault::Vault& v, const std::string&, const std::string&) {
         EXPECT_EQ(Has(v, "/tree"), Has(v, "/tree/in/x"));
         EXPECT_EQ(Has(v, "/tree"), Has(v, "/tree/y"));
         return !Has(v, "/tree");
       }},
      {"move", {"move", "--password-stdin", "s.vlt", "/tree/in", "/moved"}, "old1\n",
       [](vault::Vault& v, const std::string&, const std::string&) {
         EXPECT_NE(Has(v, "/tree/in/x"), Has(v, "/moved/x"));
         return Has(v, "/moved/x");
       }},
      {"passwd", {"passwd", "--new-puk", "--password-stdin", "s.vlt"}, "old1\nnew2\nnew2\n",
       // OpenWhole saw exactly one password open it.
       [](vault::Vault&, const std::string& password, const std::string&) {
         return password == "new2";
       }},
  };
  std::mt19937 random(23 + GetParam());
  MakeVault();
  {
    const Op& op = ops[GetParam()];
    RestoreVault();
    // How long it takes undisturbed: the fastest whole run seen so far, so that a first run slowed
    // by a busy machine does not spread the kills past the end of most later runs.
    std::int64_t full = RunAndKill(dir_, op.args, op.input, -1);
    {
      std::string password;
      auto v = OpenWhole("s.vlt", {"old1", "new2"}, &password);
      ASSERT_TRUE(v && op.check(*v, password, Path("scratch"))) << op.name << " did not run";
    }
    int before = 0, after = 0, opKills = 0;
    // Delays up to twice the undisturbed run, until 30 runs of this command were killed.
    for (int round = 0; opKills < 30 && round < 120; ++round) {
      RestoreVault();
      const std::int64_t delay = std::uniform_int_distribution<std::int64_t>(0, 2 * full)(random);
      bool killed = false;
      const std::int64_t took = RunAndKill(dir_, op.args, op.input, delay, &killed);
      opKills += killed ? 1 : 0;
      if (!killed && took > 0) full = std::min(full, took);
      std::string password;
      auto v = OpenWhole("s.vlt", {"old1", "new2"}, &password);
      ASSERT_TRUE(v) << op.name << " round " << round;
      (op.check(*v, password, Path("scratch")) ? after : before)++;
      if (std::string(op.name) != "delete") {
        EXPECT_TRUE(Has(*v, "/tree/y"));
      }
    }
    // The kills fell on both sides of the commit, so the rounds saw more than the end states.
    EXPECT_GT(before, 0) << op.name;
    EXPECT_GT(after, 0) << op.name;
    EXPECT_EQ(opKills, 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliSealedKillEachTest, ::testing::Range(0, 4));

// A tree of small files is added as one change: a kill leaves none of it or all of it, never the
// first thousand (which an add that commits per thousand files would leave).
TEST_F(CliSealedKillTest, AKilledAddOfATreeOfSmallFilesLeavesNoneOrAll) {
  constexpr int kFiles = 1500;
  std::filesystem::create_directories(Path("many"));
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%04d", i);
    MakeFile(name, Pattern(100, i));
  }
  MakeVault();
  RestoreVault();
  const std::vector<std::string> args = {"add", "-r", "--password-stdin", "s.vlt", "many"};
  std::int64_t full = RunAndKill(dir_, args, "old1\n", -1);
  std::mt19937 random(11);
  int before = 0, after = 0, kills = 0;
  // Rounds go on until both outcomes were seen: on a loaded machine an add can take much longer
  // than the first one did, so while every kill still finds the vault as before, the delays grow.
  for (int round = 0; (kills < 12 || before == 0 || after == 0) && round < 40; ++round) {
    RestoreVault();
    const std::int64_t delay = std::uniform_int_distribution<std::int64_t>(0, 2 * full)(random);
    bool killed = false;
    const std::int64_t took = RunAndKill(dir_, args, "old1\n", delay, &killed);
    kills += killed ? 1 : 0;
    auto v = OpenWhole("s.vlt", {"old1"});
    ASSERT_TRUE(v) << "round " << round;
    std::vector<vault::Entry> entries;
    if (!v->List("/many", entries).ok()) {
      ++before;
      if (after == 0) full += full / 4;
      continue;
    }
    if (!killed && took > 0) full = std::min(full, took);
    ++after;
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kFiles)) << "round " << round;
    ASSERT_TRUE(v->Extract("/many/f1499", Path("scratch"), true, {}).ok());
    EXPECT_EQ(ReadBytes(Path("scratch")), Pattern(100, 1499));
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  EXPECT_GE(kills, 6);
}


TEST_F(CliSealedKillTest, AKilledConvertLeavesNoNewVaultOrAWholeOne) {
  CreateVault("c.vlt", "word");
  for (int i = 0; i < 6; ++i) MakeFile("f" + std::to_string(i), Pattern(100000, i));
  ASSERT_EQ(Cli({"add", "--password-stdin", "c.vlt", "f0", "f1", "f2", "f3", "f4", "f5"}, "word\n")
                .status,
            0);
  const std::int64_t full = RunAndKill(dir_, {"convert", "--password-stdin", "c.vlt", "s.vlt"},
                                       "word\n", -1);
  std::mt19937 random(5);
  for (int round = 0; round < 25; ++round) {
    std::filesystem::remove(Path("s.vlt"));
    const std::int64_t delay = std::uniform_int_distribution<std::int64_t>(0, full)(random);
    RunAndKill(dir_, {"convert", "--password-stdin", "c.vlt", "s.vlt"}, "word\n", delay);
    if (!std::filesystem::exists(Path("s.vlt"))) continue;
    auto v = OpenWhole("s.vlt", {"word"});
    ASSERT_TRUE(v);
    std::vector<vault::Entry> entries;
    ASSERT_TRUE(v->List("/", entries).ok());
    EXPECT_EQ(entries.size(), 6u) << "a new vault at NEW holds the whole conversion";
  }
}

}  // namespace
}  // namespace cli_test
