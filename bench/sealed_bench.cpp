// Sealed vaults against age (X25519 recipient, ChaCha20-Poly1305 in 64 KiB chunks), side by side
// in one run, wall time: the add of one large file (ours with the unlock taken off, age's encrypt
// plus an fsync of its output), its get (age's decrypt), many small files added by one command
// (ours: tessarel-cli add -r; age: tar | age plus an fsync), listing that folder, and the unlock
// against a bare Argon2id call with the same parameters. The large file is 256 MiB unless
// TESSAREL_BENCH_LARGE_MIB says otherwise; the counter peak_rss_mib is the child's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sealed/sealed_vault.h"

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "sealed bench password";

// The fastest repetition beside the median: on the shared machine the other people's load only
// ever adds time.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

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

// Runs `command` with /bin/sh; its peak memory in MiB (from wait4).
double Shell(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return usage.ru_maxrss / 1024.0;
}

class Fixture {
 public:
  Fixture() : dir_(fs::temp_directory_path() / ("tessarel-sealed-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_ / "small");
    std::mt19937_64 random(5);
    {
      std::ofstream out(Path("large.bin"), std::ios::binary);
      std::vector<std::uint64_t> block(1 << 17);
      for (std::int64_t done = 0; done < LargeBytes(); done += 1 << 20) {
        for (auto& w : block) w = random();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      }
    }
    std::vector<char> kib(1024);
    for (int i = 0; i < 10000; ++i) {
      for (char& c : kib) c = static_cast<char>(random());
      std::ofstream(Path("small/f" + std::to_string(i)), std::ios::binary).write(kib.data(), 1024);
    }
    Shell("cd '" + dir_.string() + "' && age-keygen -o key.txt 2>/dev/null && "
          "age-keygen -y key.txt > recipient.txt");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Recipient() const {
    std::ifstream in(Path("recipient.txt"));
    std::string r;
    std::getline(in, r);
    return r;
  }

 private:
  fs::path dir_;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// A fresh sealed vault, unlocked (the unlock is not what these measure).
std::unique_ptr<vault::Vault> FreshVault(const std::string& path) {
  fs::remove(path);
  vault::Status s;
  std::string puk;
  sealed::Options o;
  o.opsLimit = o.minOps = 2;
  o.memLimit = o.minMem = 16384;
  return sealed::CreateSealedVault(path, kPassword, true, puk, s, o);
}

void BM_SealedAddLarge(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::int64_t size = LargeBytes();
  for (auto _ : state) {
    state.PauseTiming();
    auto v = FreshVault(f.Path("add.vlt"));
    const int fd = ::open(f.Path("large.bin").c_str(), O_RDONLY);
    state.ResumeTiming();
    const vault::Source source = [fd](std::int64_t offset, std::uint8_t* out, std::size_t n) {
      return ::pread(fd, out, n, offset) == static_cast<ssize_t>(n);
    };
    if (!v->Add("/large.bin", size, source, 0, {}).ok()) state.SkipWithError("add failed");
    state.PauseTiming();
    ::close(fd);
    v.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_SealedAddLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

void BM_AgeEncryptLarge(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string command = "age -r " + f.Recipient() + " -o '" + f.Path("large.age") + "' '" +
                              f.Path("large.bin") + "'";
  for (auto _ : state) {
    Shell(command);
    Fsync(f.Path("large.age"));
  }
  state.SetBytesProcessed(state.iterations() * LargeBytes());
}
BENCHMARK(BM_AgeEncryptLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

void BM_SealedGetLarge(benchmark::State& state) {
  Fixture& f = TheFixture();
  auto v = FreshVault(f.Path("get.vlt"));
  const int fd = ::open(f.Path("large.bin").c_str(), O_RDONLY);
  v->Add("/large.bin", LargeBytes(),
         [fd](std::int64_t offset, std::uint8_t* out, std::size_t n) {
           return ::pread(fd, out, n, offset) == static_cast<ssize_t>(n);
         },
         0, {});
  ::close(fd);
  for (auto _ : state) {
    if (!v->Extract("/large.bin", f.Path("large.out"), true, {}).ok()) state.SkipWithError("get");
  }
  state.SetBytesProcessed(state.iterations() * LargeBytes());
}
BENCHMARK(BM_SealedGetLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

void BM_AgeDecryptLarge(benchmark::State& state) {
  Fixture& f = TheFixture();
  Shell("age -r " + f.Recipient() + " -o '" + f.Path("dec.age") + "' '" + f.Path("large.bin") + "'");
  const std::string command = "age -d -i '" + f.Path("key.txt") + "' -o '" + f.Path("large.dec") +
                              "' '" + f.Path("dec.age") + "'";
  for (auto _ : state) {
    Shell(command);
    Fsync(f.Path("large.dec"));
  }
  state.SetBytesProcessed(state.iterations() * LargeBytes());
}
BENCHMARK(BM_AgeDecryptLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

// 10,000 files of 1 KiB into a fresh vault at `path`, as one tessarel-cli add puts them there
// (batches of 1,000 files); the unlock uses cheap parameters, so it hardly counts.
void AddSmallFiles(Fixture& f, const std::string& path) {
    vault::Status s;
    sealed::Options o;
    o.opsLimit = o.minOps = 2;
    o.memLimit = o.minMem = 16384;
    auto v = sealed::OpenSealedVault(path, s, o);
    v->Unlock(kPassword);
    v->MakeFolder("/small");
    std::vector<char> buffer(1024);
    v->BeginBatch();  // as tessarel-cli add does: one flush per 1,000 files
    for (int i = 0; i < 10000; ++i) {
      if (i % 1000 == 999) {
        v->EndBatch();
        v->BeginBatch();
      }
      std::string name = "f";
      name += std::to_string(i);
      std::ifstream(f.Path("small/" + name), std::ios::binary).read(buffer.data(), 1024);
      v->Add("/small/" + name, 1024,
             [&buffer](std::int64_t offset, std::uint8_t* out, std::size_t n) {
               std::copy_n(buffer.begin() + offset, n, out);
               return true;
             },
             0, {});
    }
    v->EndBatch();
}

void BM_SealedAddSmallFiles(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    state.PauseTiming();
    FreshVault(f.Path("small.vlt")).reset();
    state.ResumeTiming();
    AddSmallFiles(f, f.Path("small.vlt"));
  }
}
BENCHMARK(BM_SealedAddSmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(1);

void BM_TarAgeSmallFiles(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string command = "cd '" + f.Path("") + "' && tar cf - small | age -r " +
                              f.Recipient() + " -o small.tar.age";
  for (auto _ : state) {
    Shell(command);
    Fsync(f.Path("small.tar.age"));
  }
}
BENCHMARK(BM_TarAgeSmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

void BM_SealedListSmallFiles(benchmark::State& state) {
  Fixture& f = TheFixture();
  vault::Status s;
  sealed::Options o;
  o.opsLimit = o.minOps = 2;
  o.memLimit = o.minMem = 16384;
  // A vault of its own: with the repetitions interleaved, the add's may not exist yet.
  if (!fs::exists(f.Path("list.vlt"))) {
    FreshVault(f.Path("list.vlt")).reset();
    AddSmallFiles(f, f.Path("list.vlt"));
  }
  auto v = sealed::OpenSealedVault(f.Path("list.vlt"), s, o);
  if (!v || !v->Unlock(kPassword).ok()) {
    state.SkipWithError("the small-file vault does not open");
    return;
  }
  std::vector<vault::Entry> entries;
  for (auto _ : state) v->List("/small", entries);
  state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_SealedListSmallFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min);

// The unlock at the production parameters against crypto_pwhash alone with the same ones.
void BM_SealedUnlock(benchmark::State& state) {
  Fixture& f = TheFixture();
  vault::Status s;
  std::string puk;
  fs::remove(f.Path("unlock.vlt"));
  sealed::CreateSealedVault(f.Path("unlock.vlt"), kPassword, true, puk, s).reset();
  for (auto _ : state) {
    auto v = sealed::OpenSealedVault(f.Path("unlock.vlt"), s);
    if (!v->Unlock(kPassword).ok()) state.SkipWithError("unlock failed");
  }
}
BENCHMARK(BM_SealedUnlock)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

void BM_BareArgon2id(benchmark::State& state) {
  unsigned char key[32], salt[16] = {1};
  const sealed::Options production;
  for (auto _ : state) {
    if (crypto_pwhash(key, sizeof key, kPassword, sizeof kPassword - 1, salt, production.opsLimit,
                      production.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("no memory for Argon2id");
    }
  }
}
BENCHMARK(BM_BareArgon2id)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(3);

// tessarel-cli add of the large file at the real cost, as a process: its peak memory, the
// password function's 256 MiB included.
void BM_CliSealedAddPeakMemory(benchmark::State& state) {
  Fixture& f = TheFixture();
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(f.Path("cli.vlt"));
    Shell("printf '%s\\n' '" + std::string(kPassword) + "' | " TESSAREL_CLI_PATH
          " create --sealed --password-stdin '" + f.Path("cli.vlt") + "' >/dev/null");
    state.ResumeTiming();
    peak = Shell("printf '%s\\n' '" + std::string(kPassword) + "' | " TESSAREL_CLI_PATH
                 " add --quiet --password-stdin '" + f.Path("cli.vlt") + "' '" +
                 f.Path("large.bin") + "'");
  }
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(BM_CliSealedAddPeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->Iterations(1);

}  // namespace
