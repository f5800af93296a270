// DES-CBC over 1 MiB: our cipher and OpenSSL's (legacy provider), encryption and decryption.
// Each iteration includes the key schedule, as every store operation computes it afresh.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <vector>

#include "store/vault_cipher.h"

namespace {

constexpr std::size_t kSize = 1 << 20;
const DesKey kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

std::vector<std::uint8_t> Input() {
  std::vector<std::uint8_t> v(kSize);
  for (std::size_t i = 0; i < kSize; ++i) v[i] = static_cast<std::uint8_t>(i * 167 + (i >> 9));
  return v;
}

void OursCbc(benchmark::State& state, bool decrypt) {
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

void OpenSslCbc(benchmark::State& state, bool decrypt) {
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  if (legacy == nullptr || deflt == nullptr || cipher == nullptr) {
    state.SkipWithError("OpenSSL's legacy provider with DES-CBC is not available");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto in = Input();
  std::vector<std::uint8_t> out(kSize + 8);
  const unsigned char iv[8] = {};
  for (auto _ : state) {
    int written = 0;
    EVP_CipherInit_ex2(ctx, cipher, kKey.data(), iv, decrypt ? 0 : 1, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

}  // namespace

BENCHMARK_CAPTURE(OursCbc, Encrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSslCbc, Encrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursCbc, Decrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSslCbc, Decrypt, true)->Unit(benchmark::kMillisecond);
