// DES in the vault's bit order with table-driven rounds (combined S-box and P tables built at
// compile time), CBC (decryption and many objects at once through the bitsliced kernels, chosen
// by the processor), the object transform, StringToKey and the hexadecimal key codec.
#include "store/cipher/vault_cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "store/cipher/des_bitslice.h"
#include "store/cipher/des_tables.h"
#include "store/vault_format.h"

namespace {

using namespace des_tables;

// ---- Layout of the two 32-bit halves during the rounds ----
//
// A half's FIPS bit i (1..32) sits at bit position i mod 32 of its word. In that layout the
// E expansion needs no bit moves: S-box inputs 1, 3, 5, 7 are the low six bits of the bytes of
// the word itself, S-box inputs 2, 4, 6, 8 those of the word rotated right by 4. Each SP table
// maps one such byte (its top two bits ignored) to the S-box output already put through P, in
// the same layout, so a round is two XORs with the round key, one rotation and eight look-ups.

using SpTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SpTables MakeSpTables() {
  SpTables sp{};
  for (int box = 0; box < 8; ++box) {
    for (int v = 0; v < 256; ++v) {
      // The S-box's first input bit is the byte's bit 0, its sixth bit the byte's bit 5.
      const int b1 = v & 1, b2 = (v >> 1) & 1, b3 = (v >> 2) & 1, b4 = (v >> 3) & 1,
                b5 = (v >> 4) & 1, b6 = (v >> 5) & 1;
      const int s = kS[box][(b1 * 2 + b6) * 16 + b2 * 8 + b3 * 4 + b4 * 2 + b5];
      std::uint32_t out = 0;
      for (int i = 1; i <= 32; ++i) {
        const int q = kP[i - 1];  // P takes f's bit i from S output bit q
        if ((q - 1) / 4 != box) continue;
        if ((s >> (3 - (q - 1) % 4)) & 1) out |= std::uint32_t{1} << (i % 32);
      }
      sp[box][v] = out;
    }
  }
  return sp;
}

constexpr SpTables kSp = MakeSpTables();

// The eight look-ups are independent; they are combined as a tree (three XORs deep) rather than
// one after the other, since in CBC encryption every round waits for the one before.
inline std::uint32_t F(std::uint32_t x, std::uint32_t ka, std::uint32_t kb) {
  const std::uint32_t u = x ^ ka;
  const std::uint32_t t = std::rotr(x, 4) ^ kb;
  const std::uint32_t a = kSp[0][u & 0xff] ^ kSp[2][(u >> 8) & 0xff];
  const std::uint32_t b = kSp[4][(u >> 16) & 0xff] ^ kSp[6][u >> 24];
  const std::uint32_t c = kSp[1][t & 0xff] ^ kSp[3][(t >> 8) & 0xff];
  const std::uint32_t d = kSp[5][(t >> 16) & 0xff] ^ kSp[7][t >> 24];
  std::uint32_t ab = a ^ b, cd = c ^ d;
  // Left alone, the compiler folds the tree back into one chain of eight XORs.
  asm("" : "+r"(ab), "+r"(cd));
  return ab ^ cd;
}

// Moves the bits of `x` selected by `mask` up by `shift` places and the bits they land on down.
inline std::uint64_t SwapMove(std::uint64_t x, int shift, std::uint64_t mask) {
  const std::uint64_t t = ((x >> shift) ^ x) & mask;
  return x ^ t ^ (t << shift);
}

// The block, loaded little-endian, holds FIPS bit k at bit k - 1: an 8x8 bit matrix whose row b
// is byte b. IP is the reflection of that matrix at its anti-diagonal, then a byte order that
// puts the left half's rows (bytes 6, 4, 2, 0 of the reflection) and the right half's (7, 5, 3,
// 1) together. Every step is its own inverse, so FP runs the same steps backwards.
inline std::uint64_t Reflect(std::uint64_t x) {
  x = SwapMove(x, 36, 0x000000000F0F0F0FULL);
  x = SwapMove(x, 18, 0x0000333300003333ULL);
  return SwapMove(x, 9, 0x0055005500550055ULL);
}

inline void InitialPermutation(std::uint64_t block, std::uint32_t& left, std::uint32_t& right) {
  std::uint64_t y = __builtin_bswap64(Reflect(block));
  y = SwapMove(y, 8, 0x0000FF000000FF00ULL);
  y = SwapMove(y, 16, 0x00000000FFFF0000ULL);
  left = std::rotl(static_cast<std::uint32_t>(y >> 32), 1);
  right = std::rotl(static_cast<std::uint32_t>(y), 1);
}

inline std::uint64_t FinalPermutation(std::uint32_t left, std::uint32_t right) {
  std::uint64_t y = (std::uint64_t{std::rotr(left, 1)} << 32) | std::rotr(right, 1);
  y = SwapMove(y, 16, 0x00000000FFFF0000ULL);
  y = SwapMove(y, 8, 0x0000FF000000FF00ULL);
  return Reflect(__builtin_bswap64(y));
}

// Runs f(0) .. f(N - 1) written out one after the other. The blocks of several chains must live
// in registers: as a loop, the compiler keeps them in memory, and every round of every chain then
// waits for a store and a load on top of its look-ups.
template <int N, typename Fn>
inline void ForEach(Fn&& f) {
  [&]<int... n>(std::integer_sequence<int, n...>) { (f(n), ...); }(std::make_integer_sequence<int, N>{});
}

// Sixteen rounds on N independent blocks already through IP (N = 2 lets the processor overlap
// the look-ups of blocks that do not depend on each other). Afterwards l and r hold L16 and R16.
template <bool Decrypt, int N>
inline void Rounds(std::uint32_t (&l)[N], std::uint32_t (&r)[N], const std::uint32_t* k) {
#pragma GCC unroll 8
  for (int round = 0; round < 16; round += 2) {
    const int a = Decrypt ? 15 - round : round;
    const int b = Decrypt ? 14 - round : round + 1;
    ForEach<N>([&](int n) { l[n] ^= F(r[n], k[2 * a], k[2 * a + 1]); });
    ForEach<N>([&](int n) { r[n] ^= F(l[n], k[2 * b], k[2 * b + 1]); });
  }
}

// DES of N independent blocks.
template <bool Decrypt, int N>
inline void Crypt(std::uint64_t (&blocks)[N], const std::uint32_t* k) {
  std::uint32_t l[N], r[N];
  ForEach<N>([&](int n) { InitialPermutation(blocks[n], l[n], r[n]); });
  Rounds<Decrypt, N>(l, r, k);
  // The output block is FP of R16 followed by L16.
  ForEach<N>([&](int n) { blocks[n] = FinalPermutation(r[n], l[n]); });
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// ---- CBC through the tables ----

// CBC encryption of N chains side by side, `steps` blocks each; chain[n] is the last cipher block
// of chain n so far. Each block waits for the one before, so the path from block to block is
// kept short: IP is linear and IP of a cipher block is its rounds' output (R16, L16), so
// IP(P ^ C) = IP(P) ^ (R16, L16) of the block before. The permutations of the plaintext and of
// the cipher text stored then lie beside that path; only the rounds are on it.
template <int N>
inline void CbcEncryptChains(const std::uint8_t* const (&in)[N], std::uint8_t* const (&out)[N],
                             std::size_t steps, const std::uint32_t* k, std::uint64_t (&chain)[N]) {
  std::uint32_t cl[N], cr[N];
  ForEach<N>([&](int n) { InitialPermutation(chain[n], cl[n], cr[n]); });
  for (std::size_t i = 0; i < steps; ++i) {
    std::uint32_t l[N], r[N];
    ForEach<N>([&](int n) {
      InitialPermutation(Load64(in[n] + 8 * i), l[n], r[n]);
      l[n] ^= cl[n];
      r[n] ^= cr[n];
    });
    Rounds<false, N>(l, r, k);
    ForEach<N>([&](int n) {
      cl[n] = r[n];
      cr[n] = l[n];
      Store64(out[n] + 8 * i, FinalPermutation(r[n], l[n]));
    });
  }
  ForEach<N>([&](int n) { chain[n] = FinalPermutation(cl[n], cr[n]); });
}

// Encrypts `blocks` blocks of one chain whose last cipher block so far is `chain`.
void CbcEncryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                     const std::uint32_t* k, std::uint64_t& chain) {
  const std::uint8_t* const ins[1] = {in};
  std::uint8_t* const outs[1] = {out};
  std::uint64_t chains[1] = {chain};
  CbcEncryptChains<1>(ins, outs, blocks, k, chains);
  chain = chains[0];
}

// Decrypts `blocks` blocks whose preceding cipher block is `chain`, two blocks at a time (more
// spill registers and run slower). Both cipher blocks are loaded before anything is stored, so
// `in` may equal `out`.
void CbcDecryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                     const std::uint32_t* k, std::uint64_t& chain) {
  std::size_t i = 0;
  for (; i + 2 <= blocks; i += 2) {
    std::uint64_t c[2], b[2];
    for (int n = 0; n < 2; ++n) b[n] = c[n] = Load64(in + 8 * (i + n));
    Crypt<true, 2>(b, k);
    Store64(out + 8 * i, b[0] ^ chain);
    Store64(out + 8 * (i + 1), b[1] ^ c[0]);
    chain = c[1];
  }
  for (; i < blocks; ++i) {
    const std::uint64_t c = Load64(in + 8 * i);
    std::uint64_t b[1] = {c};
    Crypt<true, 1>(b, k);
    Store64(out + 8 * i, b[0] ^ chain);
    chain = c;
  }
}

// One CBC chain of EncryptObjects: its body (the bytes after the length word), the blocks done
// and the last cipher block written.
struct Chain {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::size_t blocks;
  std::size_t done;
  std::uint64_t prev;
};

// Runs two chains side by side until the shorter one ends: the rounds of one fill the time the
// other waits for its table look-ups.
void CbcEncryptTablePair(Chain& a, Chain& b, const std::uint32_t* k) {
  const std::size_t steps = std::min(a.blocks - a.done, b.blocks - b.done);
  const std::uint8_t* const in[2] = {a.in + 8 * a.done, b.in + 8 * b.done};
  std::uint8_t* const out[2] = {a.out + 8 * a.done, b.out + 8 * b.done};
  std::uint64_t chain[2] = {a.prev, b.prev};
  CbcEncryptChains<2>(in, out, steps, k, chain);
  a.prev = chain[0];
  b.prev = chain[1];
  a.done += steps;
  b.done += steps;
}

// ---- Bitsliced kernels ----

struct Kernel {
  int lanes;
  des_bitslice::KernelFn run;
  // Time of one run in units of one block through the table-driven decryption, as measured on
  // the benchmark machine; the choice between the kernels and the tables rests on it.
  double cost;
};

constexpr int kMaxLanes = 512;
// Time per block of encryption through the tables, two chains at a time, in the same units.
constexpr double kTableEncryptCost = 1.0;
constexpr double kTableDecryptCost = 1.0;

// The kernels an engine may use, widest first.
struct KernelSet {
  Kernel kernel[3];
  int count;
};

DesEngine& EngineSetting() {
  static DesEngine engine = DesEngineAvailable(DesEngine::kAvx512) ? DesEngine::kAvx512
                            : DesEngineAvailable(DesEngine::kAvx2) ? DesEngine::kAvx2
                                                                   : DesEngine::kPortable;
  return engine;
}

KernelSet Kernels() {
  constexpr Kernel k64 = {64, des_bitslice::Run64, 37.0};
#if TESSAREL_DES_X86
  constexpr Kernel k256 = {256, des_bitslice::Run256, 37.5};
  constexpr Kernel k512 = {512, des_bitslice::Run512, 38.5};
#endif
  switch (EngineSetting()) {
    case DesEngine::kTable:
      return {{}, 0};
    case DesEngine::kPortable:
      return {{k64}, 1};
#if TESSAREL_DES_X86
    case DesEngine::kAvx2:
      return {{k256, k64}, 2};
    case DesEngine::kAvx512:
      return {{k512, k256, k64}, 3};
#else
    default:
      break;
#endif
  }
  return {{k64}, 1};
}

// The kernel that does `waiting` blocks (or chains) fastest per block, or none when the tables,
// at `tableCost` a block, are faster than every kernel.
const Kernel* BestKernel(const KernelSet& set, std::size_t waiting, double tableCost) {
  const Kernel* best = nullptr;
  double bestCost = tableCost;
  for (int i = 0; i < set.count; ++i) {
    const Kernel& k = set.kernel[i];
    const double perBlock =
        k.cost / static_cast<double>(std::min<std::size_t>(waiting, static_cast<std::size_t>(k.lanes)));
    if (waiting > 0 && perBlock < bestCost) {
      best = &k;
      bestCost = perBlock;
    }
  }
  return best;
}

// CBC decryption of `blocks` blocks after the cipher block `chain`: every block needs only its
// own cipher block and the one before, so they run in the kernels' lanes side by side, as many
// as a kernel holds at a time; what is left for less than a kernel's worth goes through the
// tables.
// `masks`, when given, are MakeRoundMasks(subkeys, true), made once for many calls.
void CbcDecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                      const DesSubkeys& subkeys, std::uint64_t& chain,
                      const des_bitslice::RoundMasks* given = nullptr) {
  const KernelSet set = Kernels();
  std::size_t i = 0;
  if (BestKernel(set, blocks, kTableDecryptCost) != nullptr) {
    des_bitslice::RoundMasks made;
    if (given == nullptr) made = des_bitslice::MakeRoundMasks(subkeys, true);
    const des_bitslice::RoundMasks& masks = given != nullptr ? *given : made;
    alignas(64) std::uint64_t lanes[kMaxLanes];
    while (const Kernel* kernel = BestKernel(set, blocks - i, kTableDecryptCost)) {
      const std::size_t n = std::min<std::size_t>(blocks - i, kernel->lanes);
      std::memcpy(lanes, in + 8 * i, 8 * n);
      std::fill(lanes + n, lanes + kernel->lanes, 0);
      kernel->run(lanes, masks);
      // Each cipher block is read before its plaintext is stored, so `in` may equal `out`.
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t c = Load64(in + 8 * (i + j));
        Store64(out + 8 * (i + j), lanes[j] ^ chain);
        chain = c;
      }
      i += n;
    }
  }
  CbcDecryptTable(in + 8 * i, out + 8 * i, blocks - i, subkeys.k, chain);
}

const DesSubkeys& BuiltinSubkeysA() {
  static const DesSubkeys subkeys = DesKeySchedule(BuiltinKeyA);
  return subkeys;
}
const DesSubkeys& BuiltinSubkeysB() {
  static const DesSubkeys subkeys = DesKeySchedule(BuiltinKeyB);
  return subkeys;
}

void TransformObject(const DesKey& key, const std::uint8_t* in, std::uint8_t* out,
                     std::int32_t length, bool decrypt) {
  if (length < 4) return;
  const std::int32_t tail = (length - 4) % 8;
  if (in != out) {
    std::memcpy(out, in, 4);
    std::memcpy(out + length - tail, in + length - tail, tail);
  }
  const DesSubkeys subkeys = DesKeySchedule(key);
  CbcCrypt(in + 4, out + 4, static_cast<std::size_t>(length - 4 - tail), subkeys, decrypt);
}

}  // namespace

DesSubkeys DesKeySchedule(const DesKey& key) {
  // Key bit k (FIPS numbering) is bit (k - 1) % 8 of byte (k - 1) / 8 in the vault's bit order.
  auto keyBit = [&](int k) { return (key[(k - 1) / 8] >> ((k - 1) % 8)) & 1; };
  int c[28], d[28];
  for (int i = 0; i < 28; ++i) {
    c[i] = keyBit(kPc1[i]);
    d[i] = keyBit(kPc1[i + 28]);
  }
  DesSubkeys out{};
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      const int c0 = c[0], d0 = d[0];
      for (int i = 0; i < 27; ++i) {
        c[i] = c[i + 1];
        d[i] = d[i + 1];
      }
      c[27] = c0;
      d[27] = d0;
    }
    std::uint32_t ka = 0, kb = 0;
    for (int m = 0; m < 48; ++m) {
      const int q = kPc2[m];  // 1-based position in C followed by D
      const int bit = q <= 28 ? c[q - 1] : d[q - 29];
      if (!bit) continue;
      // Round-key bit m goes with S-box m / 6, input bit m % 6: the byte of that S-box's
      // input in the round's layout (see F).
      const int box = m / 6;
      const std::uint32_t v = std::uint32_t{1} << ((box / 2) * 8 + m % 6);
      if (box % 2 == 0) ka |= v; else kb |= v;
    }
    out.k[2 * round] = ka;
    out.k[2 * round + 1] = kb;
  }
  return out;
}

des_bitslice::RoundMasks des_bitslice::MakeRoundMasks(const DesSubkeys& subkeys, bool decrypt) {
  RoundMasks masks;
  for (int r = 0; r < 16; ++r) {
    const int round = decrypt ? 15 - r : r;
    for (int m = 0; m < 48; ++m) {
      // Bit m belongs to S-box m / 6, input m % 6: see DesKeySchedule for its place.
      const int box = m / 6;
      const std::uint32_t word = subkeys.k[2 * round + box % 2];
      const bool set = (word >> ((box / 2) * 8 + m % 6)) & 1;
      masks.mask[r][m] = set ? ~std::uint64_t{0} : 0;
    }
  }
  return masks;
}

void DesBlock(const std::uint8_t in[8], std::uint8_t out[8], const DesSubkeys& subkeys,
              bool decrypt) {
  std::uint64_t b[1] = {Load64(in)};
  if (decrypt) Crypt<true, 1>(b, subkeys.k); else Crypt<false, 1>(b, subkeys.k);
  Store64(out, b[0]);
}

void CbcCrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length,
              const DesSubkeys& subkeys, bool decrypt) {
  const std::size_t blocks = length / 8;
  std::uint64_t chain = 0;
  if (decrypt)
    CbcDecryptBlocks(in, out, blocks, subkeys, chain);
  else
    CbcEncryptTable(in, out, blocks, subkeys.k, chain);
}

bool DesEngineAvailable(DesEngine engine) {
  switch (engine) {
    case DesEngine::kTable:
    case DesEngine::kPortable:
      return true;
#if TESSAREL_DES_X86
    case DesEngine::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case DesEngine::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#else
    case DesEngine::kAvx2:
    case DesEngine::kAvx512:
      return false;
#endif
  }
  return false;
}

DesEngine CurrentDesEngine() { return EngineSetting(); }

void ChooseDesEngine(DesEngine engine) {
  if (DesEngineAvailable(engine)) EngineSetting() = engine;
}

namespace {

// Copies the clear parts of an object of at least 4 bytes (the length word and the tail) when it
// is transformed into another buffer, and returns how many cipher blocks lie between them.
std::size_t CopyClearParts(const CipherObject& o) {
  const std::int32_t tail = (o.length - 4) % 8;
  if (o.in != o.out) {
    std::memcpy(o.out, o.in, 4);
    std::memcpy(o.out + o.length - tail, o.in + o.length - tail, tail);
  }
  return static_cast<std::size_t>(o.length - 4) / 8;
}

}  // namespace

void DecryptObjects(const DesKey& key, const CipherObject* objects, std::size_t count) {
  const DesSubkeys subkeys = DesKeySchedule(key);
  const des_bitslice::RoundMasks masks = des_bitslice::MakeRoundMasks(subkeys, true);
  for (std::size_t i = 0; i < count; ++i) {
    const CipherObject& o = objects[i];
    if (o.length < 4) continue;  // too short for a length word: left alone
    std::uint64_t chain = 0;
    CbcDecryptBlocks(o.in + 4, o.out + 4, CopyClearParts(o), subkeys, chain, &masks);
  }
}

void EncryptObjects(const DesKey& key, const CipherObject* objects, std::size_t count) {
  std::vector<Chain> chains;
  chains.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const CipherObject& o = objects[i];
    if (o.length < 4) continue;  // too short for a length word: left alone
    chains.push_back({o.in + 4, o.out + 4, CopyClearParts(o), 0, 0});
  }
  // Longest first, so that the chains still running at the end are short ones.
  std::stable_sort(chains.begin(), chains.end(),
                   [](const Chain& a, const Chain& b) { return a.blocks > b.blocks; });
  const DesSubkeys subkeys = DesKeySchedule(key);
  std::size_t next = 0;
  std::vector<Chain*> running;
  const KernelSet kernels = Kernels();
  if (kernels.count > 0) {
    const des_bitslice::RoundMasks masks = des_bitslice::MakeRoundMasks(subkeys, false);
    alignas(64) std::uint64_t lanes[kMaxLanes];
    const int widest = kernels.kernel[0].lanes;
    while (true) {
      while (static_cast<int>(running.size()) < widest && next < chains.size()) {
        if (chains[next].blocks > 0) running.push_back(&chains[next]);
        ++next;
      }
      const Kernel* kernel = BestKernel(kernels, running.size(), kTableEncryptCost);
      if (kernel == nullptr) break;  // the tables do the rest sooner
      const std::size_t used = std::min<std::size_t>(running.size(), kernel->lanes);
      for (std::size_t l = 0; l < used; ++l) {
        const Chain& c = *running[l];
        lanes[l] = Load64(c.in + 8 * c.done) ^ c.prev;
      }
      std::fill(lanes + used, lanes + kernel->lanes, 0);
      kernel->run(lanes, masks);
      for (std::size_t l = 0; l < used; ++l) {
        Chain& c = *running[l];
        Store64(c.out + 8 * c.done, lanes[l]);
        c.prev = lanes[l];
        ++c.done;
      }
      // Finished chains leave; the order of the others is kept.
      std::erase_if(running, [](const Chain* c) { return c->done == c->blocks; });
    }
  }
  for (; next < chains.size(); ++next) running.push_back(&chains[next]);
  // Two chains at a time through the tables: while one waits for its look-ups the other's run.
  std::size_t taken = 0;
  Chain* pair[2] = {nullptr, nullptr};
  while (true) {
    for (Chain*& slot : pair)
      while ((slot == nullptr || slot->done == slot->blocks) && taken < running.size())
        slot = running[taken++];
    for (Chain*& slot : pair)
      if (slot != nullptr && slot->done == slot->blocks) slot = nullptr;
    if (pair[0] == nullptr && pair[1] == nullptr) break;
    if (pair[0] == nullptr || pair[1] == nullptr) {
      Chain& c = *(pair[0] != nullptr ? pair[0] : pair[1]);
      CbcEncryptTable(c.in + 8 * c.done, c.out + 8 * c.done, c.blocks - c.done, subkeys.k, c.prev);
      c.done = c.blocks;
      continue;
    }
    CbcEncryptTablePair(*pair[0], *pair[1], subkeys.k);
  }
}

DesKey StringToKey(std::string_view text) {
  std::uint8_t a[8] = {}, b[8] = {};
  const DesSubkeys& ka = BuiltinSubkeysA();
  const DesSubkeys& kb = BuiltinSubkeysB();
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    a[i % 8] |= c;
    b[i % 8] |= c;
    DesBlock(a, a, ka, false);
    DesBlock(b, b, kb, false);
  }
  DesKey key;
  for (int i = 0; i < 8; ++i) key[i] = a[i] ^ b[i];
  return key;
}

void KeyToHex(const DesKey& key, char out[17]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = kDigits[key[i] >> 4];
    out[2 * i + 1] = kDigits[key[i] & 15];
  }
  out[16] = '\0';
}

int HexToKey(std::string_view text, DesKey& key) {
  key.fill(0);
  auto digit = [&](std::size_t i) -> int {
    if (i >= text.size()) return -1;
    const char c = text[i];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 8; ++i) {
    const int high = digit(2 * i);
    if (high < 0) return -1;
    const int low = digit(2 * i + 1);
    if (low < 0) return -1;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return 0;
}

void EncryptObject(const DesKey& key, const std::uint8_t* in, std::uint8_t* out,
                   std::int32_t length) {
  TransformObject(key, in, out, length, false);
}

void DecryptObject(const DesKey& key, const std::uint8_t* in, std::uint8_t* out,
                   std::int32_t length) {
  TransformObject(key, in, out, length, true);
}

ObjectDecryption::ObjectDecryption(const DesKey& key, std::uint8_t* object, std::int32_t length)
    : subkeys_(DesKeySchedule(key)),
      object_(object),
      length_(std::max<std::int32_t>(length, 0)),
      bodyEnd_(length < 4 ? length_ : length - (length - 4) % 8),
      done_(std::min<std::int32_t>(length_, 4)) {
  if (bodyEnd_ == done_) done_ = length_;  // nothing enciphered
}

void ObjectDecryption::DecryptTo(std::int32_t end) {
  if (end <= done_) return;
  // Whole blocks: the first block boundary (4 + 8k) at or after `end`, at most the body's end.
  const std::int32_t target =
      end >= bodyEnd_ ? bodyEnd_ : std::min(bodyEnd_, 4 + (end - 4 + 7) / 8 * 8);
  CbcDecryptBlocks(object_ + done_, object_ + done_, static_cast<std::size_t>(target - done_) / 8,
                   subkeys_, chain_);
  done_ = target == bodyEnd_ ? length_ : target;
}


ObjectEncryption::ObjectEncryption(const DesKey& key, std::int32_t length)
    : key_(key),
      subkeys_(DesKeySchedule(key)),
      length_(std::max<std::int32_t>(length, 0)),
      bodyEnd_(length < 4 ? length_ : length - (length - 4) % 8) {}

bool ObjectEncryption::CanEndAt(std::int64_t end) const {
  if (end < done_ || end > length_) return false;
  return end <= 4 || end >= bodyEnd_ || (end - 4) % 8 == 0;
}

void ObjectEncryption::CopyClear(const Piece& piece, std::int32_t& bodyFrom,
                                 std::int32_t& bodyTo) const {
  const std::int32_t end = done_ + piece.size;
  if (length_ < 4) {
    bodyFrom = bodyTo = 0;  // too short for a length word: left alone
    return;
  }
  bodyFrom = std::clamp(4, done_, end) - done_;
  bodyTo = std::clamp(bodyEnd_, done_ + bodyFrom, end) - done_;
  if (piece.in == piece.out) return;
  std::memcpy(piece.out, piece.in, static_cast<std::size_t>(bodyFrom));
  std::memcpy(piece.out + bodyTo, piece.in + bodyTo, static_cast<std::size_t>(piece.size - bodyTo));
}

bool ObjectEncryption::Encrypt(const Piece& piece) {
  if (piece.size < 0 || !CanEndAt(static_cast<std::int64_t>(done_) + piece.size)) return false;
  std::int32_t from, to;
  CopyClear(piece, from, to);
  CbcEncryptTable(piece.in + from, piece.out + from, static_cast<std::size_t>(to - from) / 8,
                  subkeys_.k, chain_);
  done_ += piece.size;
  return true;
}

bool ObjectEncryption::EncryptPair(ObjectEncryption& a, const Piece& pieceA, ObjectEncryption& b,
                                   const Piece& pieceB) {
  if (pieceA.size < 0 || pieceB.size < 0 ||
      !a.CanEndAt(static_cast<std::int64_t>(a.done_) + pieceA.size) ||
      !b.CanEndAt(static_cast<std::int64_t>(b.done_) + pieceB.size))
    return false;
  if (a.key_ != b.key_) return a.Encrypt(pieceA) && b.Encrypt(pieceB);
  std::int32_t fromA, toA, fromB, toB;
  a.CopyClear(pieceA, fromA, toA);
  b.CopyClear(pieceB, fromB, toB);
  Chain ca{pieceA.in + fromA, pieceA.out + fromA, static_cast<std::size_t>(toA - fromA) / 8, 0,
           a.chain_};
  Chain cb{pieceB.in + fromB, pieceB.out + fromB, static_cast<std::size_t>(toB - fromB) / 8, 0,
           b.chain_};
  CbcEncryptTablePair(ca, cb, a.subkeys_.k);
  // The longer one goes on alone.
  for (Chain* c : {&ca, &cb})
    CbcEncryptTable(c->in + 8 * c->done, c->out + 8 * c->done, c->blocks - c->done, a.subkeys_.k,
                    c->prev);
  a.chain_ = ca.prev;
  b.chain_ = cb.prev;
  a.done_ += pieceA.size;
  b.done_ += pieceB.size;
  return true;
}
