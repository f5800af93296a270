// Store operations on a vault in a temporary folder: create; open and list a root of 255 files
// and of 3; add, extract and delete the largest file; change the password of a full vault. Each
// reports its time, the cipher work it needs and, as the counter peak_KiB, the most heap the
// operation held at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cpu_time.h"
#include "heap_counter.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_io.h"
#include "store/vault_store.h"

namespace {

namespace fs = std::filesystem;

// The operations are timed without flushes to the device: a flush costs what the device makes
// it cost, the same for every build, and would hide the store's own work.
const bool kFlushesOff = (VaultIo::SetSyncEnabled(false), true);

const std::string kPassword = "bench password";
const std::string kOtherPassword = "another bench password";

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("tessarel-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

const TempDir& Temp() {
  static TempDir dir;
  return dir;
}

std::vector<std::uint8_t> Data(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return v;
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Vault images built once: empty, with the largest file, with 255 small files, and full (255
// files using every block).
struct Images {
  std::vector<char> empty, largest, few, many, full;
};

const Images& VaultImages() {
  static const Images images = [] {
    Images im;
    const std::string path = Temp().File("image.vlt");
    auto build = [&](auto fill) {
      std::remove(path.c_str());
      {
        VaultStore store;
        store.SetPassword(kPassword);
        store.Open(path);
        fill(store);
      }
      return ReadFile(path);
    };
    im.empty = build([](VaultStore&) {});
    im.largest = build([](VaultStore& s) {
      const auto data = Data(kMaxFileData, 1);
      s.AddFile("largest.bin", data.data(), kMaxFileData);
    });
    im.few = build([](VaultStore& s) {
      const auto data = Data(100, 2);
      for (int i = 0; i < 3; ++i) s.AddFile("file" + std::to_string(i), data.data(), 100);
    });
    im.many = build([](VaultStore& s) {
      const auto data = Data(100, 2);
      for (int i = 0; i < 255; ++i) s.AddFile("file" + std::to_string(i), data.data(), 100);
    });
    im.full = build([](VaultStore& s) {
      // 254 files of 7 blocks and one of 14: all 1792 blocks and all 255 entries in use.
      const auto data = Data(6656, 3);
      for (int i = 0; i < 254; ++i) s.AddFile("file" + std::to_string(i), data.data(), 3072);
      s.AddFile("last", data.data(), 6656);
    });
    return im;
  }();
  return images;
}

// The changing operations run twice: with the journal's flushes to the device (argument 1, as
// the programs run) and without (0), which shows the flushes' cost apart from the rest.
class Flushes {
 public:
  explicit Flushes(const benchmark::State& state) { VaultIo::SetSyncEnabled(state.range(0) != 0); }
  ~Flushes() { VaultIo::SetSyncEnabled(false); }  // back to the default of these benchmarks
};

// Measures the heap held by one timed operation.
class PeakHeap {
 public:
  PeakHeap() : base_(heap_counter::Live()) { heap_counter::ResetPeak(); }
  std::size_t Bytes() const { return heap_counter::Peak() - base_; }

 private:
  std::size_t base_;
};

// The cipher work of one operation, for its floor (see bench_main.cpp): bytes decrypted, bytes
// encrypted in chains of their own (each object's chain counts whole, also when two run side by
// side), bytes encrypted as many objects at once.
struct CipherWork {
  double decrypt = 0, chain = 0, objects = 0;
};

void Report(benchmark::State& state, std::size_t peak, CipherWork work) {
  state.counters["peak_KiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["decrypt_bytes"] = work.decrypt;
  state.counters["chain_bytes"] = work.chain;
  state.counters["objects_bytes"] = work.objects;
}

// A lookup of the first member of the root decrypts the self entry and that member's entry.
constexpr double kFirstEntries = 2 * kEntrySize;
constexpr double kLargestObject = kMaxFileData + kEntrySize;
// The full vault's objects: 254 files of 3,584 bytes, one of 7,168, and the root.
constexpr double kFullVaultObjects = 254 * 3584 + 7168 + kRootLength;

void BM_CreateVault(benchmark::State& state) {
  const Flushes flushes(state);
  const std::string path = Temp().File("create.vlt");
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
    PeakHeap heap;
    {
      VaultStore store;
      store.SetPassword(kPassword);
      if (!store.Open(path)) state.SkipWithError("create failed");
    }
    peak = std::max(peak, heap.Bytes());
  }
  Report(state, peak, {0, kRootLength, 0});
}

// Opens a vault of `files` small files and lists its root; the root is decrypted as far as its
// entries reach, eight entries at a time.
void OpenAndList(benchmark::State& state, const std::vector<char>& image, int files) {
  const std::string path = Temp().File("list.vlt");
  WriteFile(path, image);
  std::size_t peak = 0;
  for (auto _ : state) {
    PeakHeap heap;
    {
      VaultStore store;
      store.SetPassword(kPassword);
      std::vector<VaultEntry> slots(kRootListSlots);
      if (!store.Open(path) || !store.ListDirectory(slots.data()) || slots[files].name[0] == 0 ||
          slots[files + 1].name[0] != 0)
        state.SkipWithError("listing failed");
      benchmark::DoNotOptimize(slots.data());
    }
    peak = std::max(peak, heap.Bytes());
  }
  const double decrypted = std::min<double>(kRootLength, (files + 1 + 7) / 8 * 8 * kEntrySize);
  Report(state, peak, {decrypted, 0, 0});
}

void BM_OpenAndListRootOf255(benchmark::State& state) {
  OpenAndList(state, VaultImages().many, 255);
}

void BM_OpenAndListRootOf3(benchmark::State& state) { OpenAndList(state, VaultImages().few, 3); }

void BM_AddLargestFile(benchmark::State& state) {
  const Flushes flushes(state);
  const std::string path = Temp().File("add.vlt");
  const auto data = Data(kMaxFileData, 1);
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(path, VaultImages().empty);
    VaultStore store;
    store.SetPassword(kPassword);
    store.Open(path);
    state.ResumeTiming();
    PeakHeap heap;
    if (store.AddFile("largest.bin", data.data(), kMaxFileData) != 256)
      state.SkipWithError("add failed");
    peak = std::max(peak, heap.Bytes());
    state.PauseTiming();
    store.Close();
    state.ResumeTiming();
  }
  // The root is decrypted, then encrypted beside the file as a second chain.
  Report(state, peak, {kRootLength, kLargestObject + kRootLength, 0});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMaxFileData);
}

// The add of the largest file against the chains it encrypts, both measured in every iteration,
// one right after the other: this machine's speed drifts by up to a fifth within seconds, and a
// ratio of two benchmarks run apart carries that drift. The time is the add's; the counters are
// its ratio to the two chains it encrypts (the object's and the root's, each encrypted alone)
// and, stricter, to the object's chain alone, as if the root came free.
void BM_AddAgainstItsChains(benchmark::State& state) {
  const std::string path = Temp().File("add-chains.vlt");
  const auto data = Data(kMaxFileData, 1);
  const auto object = Data(static_cast<std::size_t>(kLargestObject), 5);
  const auto root = Data(kRootLength, 6);
  std::vector<std::uint8_t> out(object.size());
  const DesKey key = StringToKey(kPassword);
  double add = 0, objectChain = 0, rootChain = 0;
  for (auto _ : state) {
    WriteFile(path, VaultImages().empty);
    VaultStore store;
    store.SetPassword(kPassword);
    store.Open(path);
    const double start = cpu_time::ThreadSeconds();
    if (store.AddFile("largest.bin", data.data(), kMaxFileData) != 256)
      state.SkipWithError("add failed");
    const double added = cpu_time::ThreadSeconds();
    EncryptObject(key, object.data(), out.data(), static_cast<std::int32_t>(object.size()));
    benchmark::DoNotOptimize(out.data());
    const double objectDone = cpu_time::ThreadSeconds();
    EncryptObject(key, root.data(), out.data(), kRootLength);
    benchmark::DoNotOptimize(out.data());
    const double rootDone = cpu_time::ThreadSeconds();
    store.Close();
    add += added - start;
    objectChain += objectDone - added;
    rootChain += rootDone - objectDone;
    state.SetIterationTime(added - start);
  }
  state.counters["to_its_chains"] = add / (objectChain + rootChain);
  state.counters["to_object_chain"] = add / objectChain;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMaxFileData);
}

void BM_ExtractLargestFile(benchmark::State& state) {
  const std::string path = Temp().File("extract.vlt");
  const std::string host = Temp().File("extracted.bin");
  WriteFile(path, VaultImages().largest);
  VaultStore store;
  store.SetPassword(kPassword);
  store.Open(path);
  std::size_t peak = 0;
  for (auto _ : state) {
    PeakHeap heap;
    if (!store.ExtractPath("largest.bin", host)) state.SkipWithError("extract failed");
    peak = std::max(peak, heap.Bytes());
  }
  Report(state, peak, {kFirstEntries + kLargestObject, 0, 0});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMaxFileData);
}

void BM_DeleteLargestFile(benchmark::State& state) {
  const Flushes flushes(state);
  const std::string path = Temp().File("delete.vlt");
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(path, VaultImages().largest);
    VaultStore store;
    store.SetPassword(kPassword);
    store.Open(path);
    state.ResumeTiming();
    PeakHeap heap;
    if (!store.DeletePath("largest.bin")) state.SkipWithError("delete failed");
    peak = std::max(peak, heap.Bytes());
    state.PauseTiming();
    store.Close();
    state.ResumeTiming();
  }
  // The lookup, the object's own entry (272 bytes), then the root once, decrypted and encrypted.
  Report(state, peak, {kFirstEntries + 272 + kRootLength, kRootLength, 0});
}

void BM_ChangePasswordFullVault(benchmark::State& state) {
  const Flushes flushes(state);
  const std::string path = Temp().File("rekey.vlt");
  WriteFile(path, VaultImages().full);
  char puk[2][17];
  KeyToHex(StringToKey(kPassword), puk[0]);
  KeyToHex(StringToKey(kOtherPassword), puk[1]);
  const std::string passwords[2] = {kPassword, kOtherPassword};
  VaultStore store(path);
  int current = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    PeakHeap heap;
    if (!store.ChangePassword(puk[current], passwords[1 - current]))
      state.SkipWithError("change of password failed");
    current = 1 - current;
    peak = std::max(peak, heap.Bytes());
  }
  // The PUK test reads the root's own entry; then every object is decrypted and encrypted.
  Report(state, peak, {272 + kFullVaultObjects, 0, kFullVaultObjects});
}

void BM_SetTimeSmallFile(benchmark::State& state) {
  const Flushes flushes(state);
  const std::string path = Temp().File("settime.vlt");
  WriteFile(path, VaultImages().few);
  VaultStore store;
  store.SetPassword(kPassword);
  store.Open(path);
  const std::int32_t id = store.FindPath("file0");
  std::size_t peak = 0;
  std::int32_t time = 1000;
  for (auto _ : state) {
    PeakHeap heap;
    if (!store.SetTime(id, ++time)) state.SkipWithError("set time failed");
    peak = std::max(peak, heap.Bytes());
  }
  // The file and the root, each decrypted and encrypted once.
  Report(state, peak, {kRootLength + 612, kRootLength + 612, 0});
}

}  // namespace

BENCHMARK(BM_SetTimeSmallFile)->Unit(benchmark::kMillisecond)->ArgName("flushes")->Arg(1)->Arg(0);
BENCHMARK(BM_CreateVault)->Unit(benchmark::kMillisecond)->ArgName("flushes")->Arg(1)->Arg(0);
BENCHMARK(BM_OpenAndListRootOf255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndListRootOf3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddLargestFile)->Unit(benchmark::kMillisecond)->ArgName("flushes")->Arg(1)->Arg(0);
BENCHMARK(BM_AddAgainstItsChains)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ExtractLargestFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteLargestFile)->Unit(benchmark::kMillisecond)->ArgName("flushes")->Arg(1)->Arg(0);
BENCHMARK(BM_ChangePasswordFullVault)->Unit(benchmark::kMillisecond)->ArgName("flushes")->Arg(1)->Arg(0);
