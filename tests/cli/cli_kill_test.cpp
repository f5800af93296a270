// The tool killed (SIGKILL) at random moments while it adds, deletes and changes the password:
// the next command rolls back what was interrupted, and the vault is sound and opens with
// exactly one of the old and new passwords.
#include "cli_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "store/cipher/vault_cipher.h"

namespace cli_test {
namespace {

// Starts the tool in `dir` with `input` on its standard input and kills it after `delayUs`
// microseconds (or lets it end first).
void RunAndKill(const std::string& dir, const std::vector<std::string>& args,
                const std::string& input, int delayUs) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setsid();
    const std::string program = CliPath();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  const ssize_t written = ::write(in[1], input.data(), input.size());
  (void)written;
  ::close(in[1]);
  ::usleep(static_cast<useconds_t>(delayUs));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::string PukOf(const std::string& password) {
  char puk[17];
  KeyToHex(StringToKey(password), puk);
  return puk;
}

class KillTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(KillTest, EveryKillLeavesASoundVault) {
  const int seed = GetParam();
  std::mt19937 random(static_cast<unsigned>(seed));
  const std::string passwords[2] = {"first pw", "second pw"};
  int current = 0;
  CreateVault("v.vlt", passwords[current]);
  MakeFile("small.bin", Pattern(3000, 1));
  ASSERT_EQ(Cli({"add", "--password-stdin", "--as", "keep", "v.vlt", "small.bin"},
                passwords[current] + "\n").status, 0);
  constexpr int kRuns = 25;
  for (int run = 0; run < kRuns; ++run) {
    const std::string pw = passwords[current] + "\n";
    const int delay = std::uniform_int_distribution<int>(0, 60000)(random);
    switch (run % 3) {
      case 0:
        RunAndKill(dir_, {"add", "--password-stdin", "--as", "f" + std::to_string(run), "v.vlt", "small.bin"}, pw, delay);
        break;
      case 1:
        RunAndKill(dir_, {"delete", "--password-stdin", "v.vlt", "f" + std::to_string(run - 1)}, pw, delay);
        break;
      default:
        RunAndKill(dir_, {"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
                   PukOf(passwords[current]) + "\n" + passwords[1 - current] + "\n", delay);
        break;
    }
    // The check rolls back first; the vault must be sound under one password, refused under
    // the other, and (every fifth run) the file that no run touches must read back whole.
    const RunResult now = Cli({"check", "--password-stdin", "v.vlt"}, passwords[current] + "\n");
    if (now.status != 0) {
      EXPECT_EQ(now.status, 3) << "run " << run << ": " << now.out << now.err;
      current = 1 - current;
      const RunResult other = Cli({"check", "--password-stdin", "v.vlt"}, passwords[current] + "\n");
      ASSERT_EQ(other.status, 0) << "run " << run << ": " << other.out << other.err;
    }
    if (run % 5 != 4) continue;
    const RunResult kept = Cli({"get", "--stdout", "--password-stdin", "v.vlt", "keep"}, passwords[current] + "\n");
    ASSERT_EQ(kept.status, 0) << "run " << run;
    EXPECT_EQ(Bytes(kept.out.begin(), kept.out.end()), Pattern(3000, 1)) << "run " << run;
  }
}

// Eight seeds of 25 runs: 200 kills in all, in tests short enough to run side by side.
INSTANTIATE_TEST_SUITE_P(Seeds, KillTest, ::testing::Range(1, 9));

}  // namespace
}  // namespace cli_test
