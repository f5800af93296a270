// Sealed vaults against age (X25519 recipient, ChaCha20-Poly1305 in 64 KiB chunks), wall time.
// Each benchmark measures both sides in every iteration, one right after the other (which goes
// first alternates), so that the drift of this shared machine's speed between benchmarks does not
// enter the ratio: the counter `ratio` is our time over age's for the same input in the same
// iterations. The operations: the add of one large file (ours with the unlock taken off, age's
// encrypt plus an fsync of its output), its get (age's decrypt plus an fsync), 10,000 files of
// 1 KiB added by one command (ours: a child process running tessarel-cli's add -r; age: tar | age
// plus an fsync), listing that folder, and the unlock against a bare Argon2id call with the same
// parameters, in wall and in CPU time. The large file is 256 MiB unless TESSAREL_BENCH_LARGE_MIB
// says otherwise; the counter peak_rss_mib is the child's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cpu_time.h"
#include "sealed/sealed_vault.h"

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "sealed bench password";
constexpr int kSmallFiles = 10000;

// The fastest and slowest repetitions beside the median: on the shared machine the other people's
// load only ever adds time, to either side of a ratio.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t LargeBytes() {
  const char* mib = std::getenv("TESSAREL_BENCH_LARGE_MIB");
  return (mib ? std::atoll(mib) : 256) << 20;
}

void Fsync(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Runs `command` with /bin/sh; its peak memory in MiB (from wait4). `cpuSeconds` (may be null)
// gets the CPU time, user and system, of the shell and of the programs it ran.
double Shell(const std::string& command, double* cpuSeconds = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  if (cpuSeconds) *cpuSeconds = cpu_time::Seconds(usage.ru_utime) + cpu_time::Seconds(usage.ru_stime);
  return usage.ru_maxrss / 1024.0;
}

// The password function at its cheapest, the floor lowered to match: the unlock is not what the
// content benchmarks measure.
sealed::Options Cheap() {
  sealed::Options o;
  o.opsLimit = o.minOps = 2;
  o.memLimit = o.minMem = 16384;
  return o;
}

// tessarel-cli's command `args` run in a child process of its own (forked, so that it can use the
// cheap password function), the password on its standard input; its exit status. `cpuSeconds`
// (may be null) gets the child's CPU time, user and system, `systemSeconds` the system part.
int CliChild(const std::vector<std::string>& args, double* cpuSeconds = nullptr,
             double* systemSeconds = nullptr) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) {
      ::_exit(126);
    }
    sealed::SetDefaultOptionsForTests(Cheap());
    cli::Arguments parsed;
    std::string error;
    if (!cli::ParseArguments(args, parsed, error)) ::_exit(2);
    ::_exit(cli::RunCommand(parsed));
  }
  ::close(in[0]);
  const std::string line = std::string(kPassword) + "\n";
  const bool written = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(in[1]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (cpuSeconds) *cpuSeconds = cpu_time::Seconds(usage.ru_utime) + cpu_time::Seconds(usage.ru_stime);
  if (systemSeconds) *systemSeconds = cpu_time::Seconds(usage.ru_stime);
  if (!written) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The inputs, made once when a benchmark first needs them.
class Fixture {
 public:
  Fixture()
      : dir_(fs::temp_directory_path() / ("tessarel-sealed-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    Shell("cd '" + dir_.string() + "' && age-keygen -o key.txt 2>/dev/null && "
          "age-keygen -y key.txt > recipient.txt");
    std::ifstream in(Path("recipient.txt"));
    std::getline(in, recipient_);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  const std::string& Recipient() const { return recipient_; }

  // 256 MiB (or TESSAREL_BENCH_LARGE_MIB) of random bytes.
  std::string LargeFile() {
    const std::string path = Path("large.bin");
    if (!largeMade_) {
      std::mt19937_64 random(5);
      std::ofstream out(path, std::ios::binary);
      std::vector<std::uint64_t> block(1 << 17);
      for (std::int64_t done = 0; done < LargeBytes(); done += 1 << 20) {
        for (auto& w : block) w = random();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      }
      largeMade_ = true;
    }
    return path;
  }

  // A folder of 10,000 files of 1 KiB of random bytes.
  std::string SmallFolder() {
    const std::string path = Path("small");
    if (!smallMade_) {
      fs::create_directories(path);
      std::mt19937_64 random(7);
      std::vector<char> kib(1024);
      for (int i = 0; i < kSmallFiles; ++i) {
        for (char& c : kib) c = static_cast<char>(random());
        std::ofstream(path + "/f" + std::to_string(i), std::ios::binary).write(kib.data(), 1024);
      }
      smallMade_ = true;
    }
    return path;
  }

 private:
  fs::path dir_;
  std::string recipient_;
  bool largeMade_ = false, smallMade_ = false;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// A fresh sealed vault at `path`, unlocked.
std::unique_ptr<vault::Vault> FreshVault(const std::string& path) {
  fs::remove(path);
  vault::Status s;
  std::string puk;
  return sealed::CreateSealedVault(path, kPassword, true, puk, s, Cheap());
}

bool AddLarge(vault::Vault& v, const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY);
  const vault::Source source = [fd](std::int64_t offset, std::uint8_t* out, std::size_t n) {
    return ::pread(fd, out, n, offset) == static_cast<ssize_t>(n);
  };
  const bool ok = fd >= 0 && v.Add("/large.bin", LargeBytes(), source, 0, {}).ok();
  if (fd >= 0) ::close(fd);
  return ok;
}

// Both sides of one iteration, in the order the iteration's number gives, each timed on its own;
// the iteration's time is ours. `ours` returns false on failure.
class Paired {
 public:
  explicit Paired(benchmark::State& state) : state_(state) {}

  template <typename Ours, typename Theirs>
  void Run(Ours ours, Theirs theirs) {
    double oursSeconds = 0, theirsSeconds = 0;
    auto timeOurs = [&] {
      const double start = WallSeconds();
      if (!ours()) state_.SkipWithError("our side failed");
      oursSeconds = WallSeconds() - start;
    };
    auto timeTheirs = [&] {
      const double start = WallSeconds();
      theirs();
      theirsSeconds = WallSeconds() - start;
    };
    if (count_++ % 2 == 0) {
      timeOurs();
      timeTheirs();
    } else {
      timeTheirs();
      timeOurs();
    }
    ours_ += oursSeconds;
    theirs_ += theirsSeconds;
    state_.SetIterationTime(oursSeconds);
  }

  ~Paired() {
    if (count_ == 0) return;
    state_.counters["ours_s"] = ours_ / count_;
    state_.counters["age_s"] = theirs_ / count_;
    state_.counters["ratio"] = theirs_ > 0 ? ours_ / theirs_ : 0.0;
  }

 private:
  benchmark::State& state_;
  int count_ = 0;
  double ours_ = 0, theirs_ = 0;
};

void BM_SealedAddLarge(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string host = f.LargeFile();
  const std::string age = "age -r " + f.Recipient() + " -o '" + f.Path("large.age") + "' '" +
                          host + "'";
  Paired paired(state);
  for (auto _ : state) {
    auto v = FreshVault(f.Path("add.vlt"));
    paired.Run([&] { return v && AddLarge(*v, host); },
               [&] {
                 Shell(age);
                 Fsync(f.Path("large.age"));
               });
  }
  state.SetBytesProcessed(state.iterations() * LargeBytes());
}

void BM_SealedGetLarge(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string host = f.LargeFile();
  auto v = FreshVault(f.Path("get.vlt"));
  if (!v || !AddLarge(*v, host)) {
    state.SkipWithError("the large file cannot be added");
    return;
  }
  Shell("age -r " + f.Recipient() + " -o '" + f.Path("get.age") + "' '" + host + "'");
  const std::string age = "age -d -i '" + f.Path("key.txt") + "' -o '" + f.Path("large.dec") +
                          "' '" + f.Path("get.age") + "'";
  Paired paired(state);
  for (auto _ : state) {
    paired.Run([&] { return v->Extract("/large.bin", f.Path("large.out"), true, {}).ok(); },
               [&] {
                 Shell(age);
                 Fsync(f.Path("large.dec"));
               });
  }
  state.SetBytesProcessed(state.iterations() * LargeBytes());
}

// The folder of small files into a fresh vault at `path` by one tessarel-cli add -r, as a
// process of its own (one commit: a batch ends after 64 MiB, a file counting 4 KiB more).
bool CliAddSmallFiles(Fixture& f, const std::string& path) {
  FreshVault(path).reset();
  return CliChild({"add", "-r", "--quiet", "--password-stdin", path, f.SmallFolder()}) == 0;
}

void BM_SealedAddSmallFiles(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string path = f.Path("small.vlt");
  f.SmallFolder();
  const std::string age = "cd '" + f.Path("") + "' && tar cf - small | age -r " + f.Recipient() +
                          " -o small.tar.age";
  Paired paired(state);
  double cpu = 0, system = 0, ageCpu = 0;
  for (auto _ : state) {
    FreshVault(path).reset();
    paired.Run(
        [&] {
          double seconds = 0, systemSeconds = 0;
          const int status = CliChild({"add", "-r", "--quiet", "--password-stdin", path,
                                       f.SmallFolder()},
                                      &seconds, &systemSeconds);
          cpu += seconds;
          system += systemSeconds;
          return status == 0;
        },
        [&] {
          double seconds = 0;
          Shell(age, &seconds);
          ageCpu += seconds;
          Fsync(f.Path("small.tar.age"));
        });
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_cpu_s"] = cpu / n;
  state.counters["ours_sys_s"] = system / n;
  state.counters["age_cpu_s"] = ageCpu / n;
}

void BM_SealedListSmallFiles(benchmark::State& state) {
  Fixture& f = TheFixture();
  vault::Status s;
  if (!fs::exists(f.Path("list.vlt")) && !CliAddSmallFiles(f, f.Path("list.vlt"))) {
    state.SkipWithError("the small files cannot be added");
    return;
  }
  auto v = sealed::OpenSealedVault(f.Path("list.vlt"), s, Cheap());
  if (!v || !v->Unlock(kPassword).ok()) {
    state.SkipWithError("the small-file vault does not open");
    return;
  }
  std::vector<vault::Entry> entries;
  for (auto _ : state) v->List("/small", entries);
  state.counters["entries"] = static_cast<double>(entries.size());
}

// The unlock at the production parameters (open and unlock) against crypto_pwhash alone with the
// same ones, in wall time (the iteration's time, and `ratio`) and in CPU time (`cpu_ratio`).
void BM_SealedUnlock(benchmark::State& state) {
  Fixture& f = TheFixture();
  vault::Status s;
  std::string puk;
  fs::remove(f.Path("unlock.vlt"));
  sealed::CreateSealedVault(f.Path("unlock.vlt"), kPassword, true, puk, s).reset();
  const sealed::Options production;
  double oursCpu = 0, bareCpu = 0;
  Paired paired(state);
  for (auto _ : state) {
    paired.Run(
        [&] {
          const double start = cpu_time::ThreadSeconds();
          auto v = sealed::OpenSealedVault(f.Path("unlock.vlt"), s);
          const bool ok = v && v->Unlock(kPassword).ok();
          oursCpu += cpu_time::ThreadSeconds() - start;
          return ok;
        },
        [&] {
          unsigned char key[32], salt[16] = {1};
          const double start = cpu_time::ThreadSeconds();
          if (crypto_pwhash(key, sizeof key, kPassword, sizeof kPassword - 1, salt,
                            production.opsLimit, production.memLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
            state.SkipWithError("no memory for Argon2id");
          }
          bareCpu += cpu_time::ThreadSeconds() - start;
        });
  }
  state.counters["ours_cpu_s"] = oursCpu / static_cast<double>(state.iterations());
  state.counters["bare_cpu_s"] = bareCpu / static_cast<double>(state.iterations());
  state.counters["cpu_ratio"] = bareCpu > 0 ? oursCpu / bareCpu : 0.0;
}

// tessarel-cli add of the large file at the real cost, as a process: its peak memory, the
// password function's 256 MiB included.
void BM_CliSealedAddPeakMemory(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string host = f.LargeFile();
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(f.Path("cli.vlt"));
    Shell("printf '%s\\n' '" + std::string(kPassword) + "' | " TESSAREL_CLI_PATH
          " create --sealed --password-stdin '" + f.Path("cli.vlt") + "' >/dev/null");
    state.ResumeTiming();
    peak = Shell("printf '%s\\n' '" + std::string(kPassword) + "' | " TESSAREL_CLI_PATH
                 " add --quiet --password-stdin '" + f.Path("cli.vlt") + "' '" + host + "'");
  }
  state.counters["peak_rss_mib"] = peak;
}

void Paired3(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->ComputeStatistics("min", Min)
      ->ComputeStatistics("max", Max)
      ->Iterations(3);
}

BENCHMARK(BM_SealedAddLarge)->Apply(Paired3);
BENCHMARK(BM_SealedGetLarge)->Apply(Paired3);
BENCHMARK(BM_SealedAddSmallFiles)->Apply(Paired3);
BENCHMARK(BM_SealedUnlock)->Apply(Paired3);
BENCHMARK(BM_SealedListSmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);
BENCHMARK(BM_CliSealedAddPeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(1);

}  // namespace
