// The command-line tool as a user runs it: a new process per command. `tessarel-cli add` of the
// largest file into a fresh empty vault, and `tessarel-cli --version` (the cost of starting the
// process alone). Each run's time is the CPU time of the child (user and system, from wait4),
// reported as the benchmark's manual time; the counter page_faults is the child's minor page
// faults (each first touch of a fresh page of memory), which cost much of a short process's time.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cpu_time.h"
#include "store/vault_format.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "cli bench password";

// A folder of its own, holding an empty vault image and the host file to add.
class CliFixture {
 public:
  CliFixture()
      : dir_(fs::temp_directory_path() / ("tessarel-cli-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    const std::string image = Vault() + ".empty";
    {
      VaultStore store;
      store.SetPassword(kPassword);
      store.Create(image);
    }
    std::ifstream in(image, std::ios::binary);
    empty_.assign(std::istreambuf_iterator<char>(in), {});
    std::vector<char> data(kMaxFileData);
    std::mt19937 random(14);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(Host(), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ~CliFixture() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Vault() const { return (dir_ / "cli.vlt").string(); }
  std::string Host() const { return (dir_ / "largest.bin").string(); }
  // A fresh copy of the empty vault at Vault().
  bool ResetVault() const { return CopyEmptyTo(Vault()); }
  bool CopyEmptyTo(const std::string& path) const {
    std::error_code ec;
    fs::remove(JournalPath(path), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(empty_.data(), static_cast<std::streamsize>(empty_.size()));
    return static_cast<bool>(out) && empty_.size() == static_cast<std::size_t>(kVaultFileSize);
  }

 private:
  fs::path dir_;
  std::vector<char> empty_;
};

const CliFixture& Fixture() {
  static const CliFixture fixture;
  return fixture;
}

struct ChildRun {
  bool ok = false;
  double cpuSeconds = 0;
  long pageFaults = 0;
};

// Runs the tool with `args`, `input` on its standard input and its output discarded; waits for it.
ChildRun RunCli(const std::vector<std::string>& args, const std::string& input) {
  ChildRun result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::string program = TESSAREL_CLI_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (spawned == 0 && !input.empty()) {
    // The password is one short line: it fits the pipe's buffer, so this never blocks.
    if (::write(pipeFds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      result.ok = false;
  }
  ::close(pipeFds[1]);
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  pid_t waited;
  do waited = ::wait4(pid, &status, 0, &usage);
  while (waited < 0 && errno == EINTR);
  if (waited != pid) return result;
  result.cpuSeconds = cpu_time::Seconds(usage.ru_utime) + cpu_time::Seconds(usage.ru_stime);
  result.pageFaults = usage.ru_minflt;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

void RunTimed(benchmark::State& state, const std::vector<std::string>& args,
              const std::string& input, bool resetVault) {
  double faults = 0;
  for (auto _ : state) {
    if (resetVault && !Fixture().ResetVault()) {
      state.SkipWithError("cannot copy the empty vault");
      break;
    }
    const ChildRun run = RunCli(args, input);
    if (!run.ok) {
      state.SkipWithError("tessarel-cli failed");
      break;
    }
    state.SetIterationTime(run.cpuSeconds);
    faults += static_cast<double>(run.pageFaults);
  }
  state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

void BM_CliAddLargestFile(benchmark::State& state) {
  const CliFixture& f = Fixture();
  RunTimed(state, {"add", "--password-stdin", f.Vault(), f.Host()}, std::string(kPassword) + "\n",
           true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMaxFileData);
}

void BM_CliStart(benchmark::State& state) { RunTimed(state, {"--version"}, "", false); }

// The command-line add against its parts, all three measured in every iteration one right after
// the other (this machine's speed drifts within seconds): the tool's add, the tool's start alone
// (--version) and the store's add with its flushes in this warm process. The time is the tool's
// add; the counter is its ratio to the start plus the store's add.
void BM_CliAddAgainstItsParts(benchmark::State& state) {
  const CliFixture& f = Fixture();
  const std::string storeVault = f.Vault() + ".store";
  std::vector<std::uint8_t> data(kMaxFileData);
  {
    std::ifstream in(f.Host(), std::ios::binary);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  const std::string input = std::string(kPassword) + "\n";
  double cli = 0, start = 0, store = 0;
  for (auto _ : state) {
    if (!f.ResetVault()) {
      state.SkipWithError("cannot copy the empty vault");
      break;
    }
    const ChildRun add = RunCli({"add", "--password-stdin", f.Vault(), f.Host()}, input);
    const ChildRun version = RunCli({"--version"}, "");
    if (!add.ok || !version.ok) {
      state.SkipWithError("tessarel-cli failed");
      break;
    }
    // The store's add runs twice, on fresh copies of the empty vault: the first warms the caches
    // the two processes before it took over, the second is timed, as in the store's benchmark.
    double storeSeconds = 0;
    bool added = true;
    VaultIo::SetSyncEnabled(true);
    for (int round = 0; round < 2 && added; ++round) {
      added = f.CopyEmptyTo(storeVault);
      VaultStore s;
      s.SetPassword(kPassword);
      added = added && s.Open(storeVault);
      const double before = cpu_time::ProcessSeconds();
      added = added && s.AddFile("largest.bin", data.data(), kMaxFileData) == 256;
      storeSeconds = cpu_time::ProcessSeconds() - before;
    }
    VaultIo::SetSyncEnabled(false);
    if (!added) {
      state.SkipWithError("store add failed");
      break;
    }
    cli += add.cpuSeconds;
    start += version.cpuSeconds;
    store += storeSeconds;
    state.SetIterationTime(add.cpuSeconds);
  }
  state.counters["to_start_plus_store_add"] = start + store > 0 ? cli / (start + store) : 0.0;
  state.counters["store_add_ms"] = benchmark::Counter(store * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["start_ms"] = benchmark::Counter(start * 1e3, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMaxFileData);
}

}  // namespace

BENCHMARK(BM_CliAddLargestFile)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CliStart)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CliAddAgainstItsParts)->Unit(benchmark::kMillisecond)->UseManualTime();
