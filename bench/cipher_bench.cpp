// DES-CBC over 1 MiB: our cipher and OpenSSL's (legacy provider), encryption and decryption;
// the re-key of a full vault's objects at once; one run of each bitsliced kernel. Each
// iteration includes the key schedule, as every store operation computes it afresh.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "cpu_time.h"
#include "store/cipher/des_bitslice.h"
#include "store/cipher/vault_cipher.h"

namespace {

constexpr std::size_t kSize = 1 << 20;
const DesKey kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

std::vector<std::uint8_t> Input(std::size_t size = kSize) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 167 + (i >> 9));
  return v;
}

// The objects of a full vault, as the benchmark vault holds them: 254 files of 3,584 bytes, one
// of 7,168 and the root of 131,072.
std::vector<std::int32_t> FullVaultLengths() {
  std::vector<std::int32_t> lengths(254, 3584);
  lengths.push_back(7168);
  lengths.push_back(131072);
  return lengths;
}

// Runs the benchmark with `engine` in use and puts the former one back.
class EngineScope {
 public:
  explicit EngineScope(DesEngine engine) : saved_(CurrentDesEngine()) { ChooseDesEngine(engine); }
  ~EngineScope() { ChooseDesEngine(saved_); }

 private:
  DesEngine saved_;
};

void OursCbc(benchmark::State& state, bool decrypt, DesEngine engine) {
  if (!DesEngineAvailable(engine)) return state.SkipWithError("not on this processor");
  EngineScope scope(engine);
  const auto in = Input();
  std::vector<std::uint8_t> out(kSize);
  for (auto _ : state) {
    const DesSubkeys subkeys = DesKeySchedule(kKey);
    CbcCrypt(in.data(), out.data(), kSize, subkeys, decrypt);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// OpenSSL's DES-CBC (legacy provider) under kKey with a zero vector and no padding, each call a
// chain of its own, as ours runs.
class OpenSslDes {
 public:
  OpenSslDes() {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy != nullptr && deflt != nullptr)
      cipher_ = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    if (cipher_ != nullptr) ctx_ = EVP_CIPHER_CTX_new();
  }
  ~OpenSslDes() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  OpenSslDes(const OpenSslDes&) = delete;
  OpenSslDes& operator=(const OpenSslDes&) = delete;

  // False, with the benchmark skipped, when the legacy provider is not there.
  bool Available(benchmark::State& state) const {
    if (ctx_ != nullptr) return true;
    state.SkipWithError("OpenSSL's legacy provider with DES-CBC is not available");
    return false;
  }
  void Crypt(bool encrypt, const std::uint8_t* in, std::uint8_t* out, int size) {
    static const unsigned char iv[8] = {};
    int written = 0;
    EVP_CipherInit_ex2(ctx_, cipher_, kKey.data(), iv, encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    EVP_CipherUpdate(ctx_, out, &written, in, size);
  }

 private:
  EVP_CIPHER* cipher_ = nullptr;
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

void OpenSslCbc(benchmark::State& state, bool decrypt) {
  OpenSslDes des;
  if (!des.Available(state)) return;
  const auto in = Input();
  std::vector<std::uint8_t> out(kSize + 8);
  for (auto _ : state) {
    des.Crypt(!decrypt, in.data(), out.data(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// A full vault's objects encrypted as a re-key does: all at once through EncryptObjects.
void OursReKeyObjects(benchmark::State& state, DesEngine engine) {
  if (!DesEngineAvailable(engine)) return state.SkipWithError("not on this processor");
  EngineScope scope(engine);
  const auto lengths = FullVaultLengths();
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<CipherObject> objects;
  std::int64_t bytes = 0;
  for (std::int32_t length : lengths) data.push_back(Input(static_cast<std::size_t>(length)));
  for (auto& d : data) {
    objects.push_back({d.data(), d.data(), static_cast<std::int32_t>(d.size())});
    bytes += static_cast<std::int64_t>(d.size());
  }
  for (auto _ : state) {
    EncryptObjects(kKey, objects.data(), objects.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The same objects through OpenSSL, one chain after the other.
void OpenSslReKeyObjects(benchmark::State& state) {
  OpenSslDes des;
  if (!des.Available(state)) return;
  const auto lengths = FullVaultLengths();
  std::vector<std::vector<std::uint8_t>> data;
  std::int64_t bytes = 0;
  for (std::int32_t length : lengths) {
    data.push_back(Input(static_cast<std::size_t>(length) + 8));
    bytes += length;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < data.size(); ++i)
      des.Crypt(true, data[i].data() + 4, data[i].data() + 4, (lengths[i] - 4) / 8 * 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Ours against OpenSSL with both measured in every iteration, one right after the other, for
// the three passes the goals name: encryption of one 1 MiB chain, decryption of 1 MiB, a full
// vault's objects encrypted at once (OpenSSL: one chain after the other). The machine's speed
// drifts within seconds, and a ratio of two benchmarks run apart carries that drift. The time
// is ours; the counters are OpenSSL's time over ours for each pass.
void CipherAgainstOpenSsl(benchmark::State& state) {
  OpenSslDes des;
  if (!des.Available(state)) return;
  const auto in = Input();
  std::vector<std::uint8_t> out(kSize + 8);
  const auto lengths = FullVaultLengths();
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<CipherObject> objects;
  for (std::int32_t length : lengths) data.push_back(Input(static_cast<std::size_t>(length) + 8));
  for (std::size_t i = 0; i < data.size(); ++i)
    objects.push_back({data[i].data(), data[i].data(), lengths[i]});
  double ours[3] = {}, theirs[3] = {};
  for (auto _ : state) {
    double t[7];
    t[0] = cpu_time::ThreadSeconds();
    CbcCrypt(in.data(), out.data(), kSize, DesKeySchedule(kKey), false);
    benchmark::ClobberMemory();
    t[1] = cpu_time::ThreadSeconds();
    des.Crypt(true, in.data(), out.data(), static_cast<int>(kSize));
    benchmark::ClobberMemory();
    t[2] = cpu_time::ThreadSeconds();
    CbcCrypt(in.data(), out.data(), kSize, DesKeySchedule(kKey), true);
    benchmark::ClobberMemory();
    t[3] = cpu_time::ThreadSeconds();
    des.Crypt(false, in.data(), out.data(), static_cast<int>(kSize));
    benchmark::ClobberMemory();
    t[4] = cpu_time::ThreadSeconds();
    EncryptObjects(kKey, objects.data(), objects.size());
    benchmark::ClobberMemory();
    t[5] = cpu_time::ThreadSeconds();
    for (std::size_t i = 0; i < data.size(); ++i)
      des.Crypt(true, data[i].data() + 4, data[i].data() + 4, (lengths[i] - 4) / 8 * 8);
    benchmark::ClobberMemory();
    t[6] = cpu_time::ThreadSeconds();
    for (int pass = 0; pass < 3; ++pass) {
      ours[pass] += t[2 * pass + 1] - t[2 * pass];
      theirs[pass] += t[2 * pass + 2] - t[2 * pass + 1];
    }
    state.SetIterationTime(t[1] - t[0] + t[3] - t[2] + t[5] - t[4]);
  }
  state.counters["chain"] = theirs[0] / ours[0];
  state.counters["decrypt"] = theirs[1] / ours[1];
  state.counters["objects"] = theirs[2] / ours[2];
}

// One run of a bitsliced kernel, all lanes full: what the cipher's choice between the kernels
// and the tables is based on.
void Kernel(benchmark::State& state, int lanes, des_bitslice::KernelFn run, DesEngine needs) {
  if (!DesEngineAvailable(needs)) return state.SkipWithError("not on this processor");
  const des_bitslice::RoundMasks masks = des_bitslice::MakeRoundMasks(DesKeySchedule(kKey), true);
  std::vector<std::uint64_t> blocks(static_cast<std::size_t>(lanes), 0x0123456789ABCDEFULL);
  for (auto _ : state) {
    run(blocks.data(), masks);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * lanes * 8);
}

}  // namespace

BENCHMARK_CAPTURE(OursCbc, Encrypt, false, CurrentDesEngine())->Unit(benchmark::kMillisecond);
BENCHMARK(CipherAgainstOpenSsl)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(OpenSslCbc, Encrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursCbc, Decrypt, true, CurrentDesEngine())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursCbc, DecryptTables, true, DesEngine::kTable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursCbc, DecryptPortable, true, DesEngine::kPortable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursCbc, DecryptAvx2, true, DesEngine::kAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSslCbc, Decrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursReKeyObjects, Encrypt, CurrentDesEngine())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursReKeyObjects, EncryptTables, DesEngine::kTable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSslReKeyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Kernel, Lanes64, 64, des_bitslice::Run64, DesEngine::kPortable)
    ->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(Kernel, Lanes256, 256, des_bitslice::Run256, DesEngine::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Kernel, Lanes512, 512, des_bitslice::Run512, DesEngine::kAvx512)
    ->Unit(benchmark::kMicrosecond);
#endif
