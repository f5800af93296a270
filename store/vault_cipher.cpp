// DES in the vault's bit order with table-driven rounds (combined S-box and P tables built at
// compile time), CBC, the object transform, StringToKey and the hexadecimal key codec.
#include "store/vault_cipher.h"

#include <bit>
#include <cstring>

#include "store/vault_format.h"

namespace {

// ---- FIPS 46-3 tables (1-based bit numbers as published) ----

constexpr int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                          23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                          41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                          44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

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

inline std::uint32_t F(std::uint32_t x, std::uint32_t ka, std::uint32_t kb) {
  const std::uint32_t u = x ^ ka;
  const std::uint32_t t = std::rotr(x, 4) ^ kb;
  return kSp[0][u & 0xff] ^ kSp[2][(u >> 8) & 0xff] ^ kSp[4][(u >> 16) & 0xff] ^
         kSp[6][u >> 24] ^ kSp[1][t & 0xff] ^ kSp[3][(t >> 8) & 0xff] ^
         kSp[5][(t >> 16) & 0xff] ^ kSp[7][t >> 24];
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

// Sixteen rounds on N independent blocks at once (N = 2 lets the processor overlap the
// look-ups of blocks that do not depend on each other, as in CBC decryption).
template <bool Decrypt, int N>
inline void Crypt(std::uint64_t (&blocks)[N], const std::uint32_t* k) {
  std::uint32_t l[N], r[N];
  for (int n = 0; n < N; ++n) InitialPermutation(blocks[n], l[n], r[n]);
#pragma GCC unroll 8
  for (int round = 0; round < 16; round += 2) {
    const int a = Decrypt ? 15 - round : round;
    const int b = Decrypt ? 14 - round : round + 1;
    for (int n = 0; n < N; ++n) l[n] ^= F(r[n], k[2 * a], k[2 * a + 1]);
    for (int n = 0; n < N; ++n) r[n] ^= F(l[n], k[2 * b], k[2 * b + 1]);
  }
  // The output block is FP of R16 followed by L16.
  for (int n = 0; n < N; ++n) blocks[n] = FinalPermutation(r[n], l[n]);
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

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
  if (!decrypt) {
    // Each block depends on the one before: one at a time.
    for (std::size_t i = 0; i < blocks; ++i) {
      std::uint64_t b[1] = {Load64(in + 8 * i) ^ chain};
      Crypt<false, 1>(b, subkeys.k);
      chain = b[0];
      Store64(out + 8 * i, chain);
    }
    return;
  }
  // Decryption of each block needs only ciphertext: two blocks at a time (more spill registers
  // and run slower). Both ciphertext blocks are loaded before anything is stored, so `in` may
  // equal `out`.
  std::size_t i = 0;
  for (; i + 2 <= blocks; i += 2) {
    std::uint64_t c[2], b[2];
    for (int n = 0; n < 2; ++n) b[n] = c[n] = Load64(in + 8 * (i + n));
    Crypt<true, 2>(b, subkeys.k);
    Store64(out + 8 * i, b[0] ^ chain);
    for (int n = 1; n < 2; ++n) Store64(out + 8 * (i + n), b[n] ^ c[n - 1]);
    chain = c[1];
  }
  for (; i < blocks; ++i) {
    const std::uint64_t c = Load64(in + 8 * i);
    std::uint64_t b[1] = {c};
    Crypt<true, 1>(b, subkeys.k);
    Store64(out + 8 * i, b[0] ^ chain);
    chain = c;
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
