// The bitsliced DES kernel as a template over the lane word V (uint64_t or a vector of them).
// Included by each kernel's translation unit inside an anonymous namespace, after that unit has
// included store/cipher/des_tables.h and declared Broadcast(uint64_t) for its V and, where it has
// better ones, its own logic operations; the generic ones below serve otherwise.

// Generic logic operations: Mux(v, f0, d) is f0 where v is 0 and f0 ^ d where v is 1;
// MuxNot(v, f1, d) is f1 where v is 1 and f1 ^ d where v is 0.
template <class V> inline V Not(V a) { return ~a; }
template <class V> inline V And(V a, V b) { return a & b; }
template <class V> inline V Or(V a, V b) { return a | b; }
template <class V> inline V Xor(V a, V b) { return a ^ b; }
template <class V> inline V AndNot(V a, V b) { return ~a & b; }
template <class V> inline V Mux(V v, V f0, V d) { return f0 ^ (v & d); }
template <class V> inline V MuxNot(V v, V f1, V d) { return f1 ^ (~v & d); }

#include "store/cipher/des_sboxes.inc"

using namespace ::des_tables;

// Where S-box output bit q (0-based, FIPS order) lands in f: the inverse of P.
struct PInverse {
  int at[32];
};
constexpr PInverse MakePInverse() {
  PInverse p{};
  for (int i = 0; i < 32; ++i) p.at[kP[i] - 1] = i;
  return p;
}
constexpr PInverse kPInv = MakePInverse();

// Applies S-box B (0..7) of one round: its six inputs are bits of `in` through E and the round
// key, its four outputs go through P into `out`.
template <int B, class V>
inline void Box(V* out, const V* in, const std::uint64_t* key) {
  const V a1 = in[kE[6 * B] - 1] ^ Broadcast(key[6 * B]);
  const V a2 = in[kE[6 * B + 1] - 1] ^ Broadcast(key[6 * B + 1]);
  const V a3 = in[kE[6 * B + 2] - 1] ^ Broadcast(key[6 * B + 2]);
  const V a4 = in[kE[6 * B + 3] - 1] ^ Broadcast(key[6 * B + 3]);
  const V a5 = in[kE[6 * B + 4] - 1] ^ Broadcast(key[6 * B + 4]);
  const V a6 = in[kE[6 * B + 5] - 1] ^ Broadcast(key[6 * B + 5]);
  V& o1 = out[kPInv.at[4 * B]];
  V& o2 = out[kPInv.at[4 * B + 1]];
  V& o3 = out[kPInv.at[4 * B + 2]];
  V& o4 = out[kPInv.at[4 * B + 3]];
  if constexpr (B == 0) S1(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 1) S2(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 2) S3(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 3) S4(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 4) S5(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 5) S6(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 6) S7(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
  if constexpr (B == 7) S8(a1, a2, a3, a4, a5, a6, o1, o2, o3, o4);
}

// out ^= f(in, key) for one round.
template <class V>
__attribute__((noinline)) void Round(V* out, const V* in, const std::uint64_t* key) {
  Box<0>(out, in, key);
  Box<1>(out, in, key);
  Box<2>(out, in, key);
  Box<3>(out, in, key);
  Box<4>(out, in, key);
  Box<5>(out, in, key);
  Box<6>(out, in, key);
  Box<7>(out, in, key);
}

// Transposes the 64 x 64 bit matrices held side by side in the elements of `a`: afterwards bit
// r of row j is what bit j of row r was. Its own inverse.
template <class V>
inline void Transpose(V (&a)[64]) {
  constexpr std::uint64_t kMasks[6] = {0x00000000FFFFFFFFULL, 0x0000FFFF0000FFFFULL,
                                       0x00FF00FF00FF00FFULL, 0x0F0F0F0F0F0F0F0FULL,
                                       0x3333333333333333ULL, 0x5555555555555555ULL};
  int level = 0;
  for (int j = 32; j != 0; j >>= 1, ++level) {
    const V m = Broadcast(kMasks[level]);
    for (int k = 0; k < 64; ++k) {
      if (k & j) continue;
      const V t = ((a[k] >> j) ^ a[k + j]) & m;
      a[k + j] ^= t;
      a[k] ^= t << j;
    }
  }
}

// DES over the sizeof(V) * 8 blocks at `blocks`: row r of the matrices is the E = sizeof(V) / 8
// blocks r * E .. r * E + E - 1, so after the transposition row j holds bit j of every block.
template <class V>
inline void RunKernel(std::uint64_t* blocks, const RoundMasks& keys) {
  V rows[64];
  std::memcpy(rows, blocks, sizeof rows);
  Transpose(rows);
  // IP is only a renaming of bit rows: the halves gather their rows.
  V half[2][32];
  for (int i = 0; i < 32; ++i) {
    half[0][i] = rows[kIp[i] - 1];
    half[1][i] = rows[kIp[32 + i] - 1];
  }
  for (int r = 0; r < 16; r += 2) {
    Round(half[0], half[1], keys.mask[r]);
    Round(half[1], half[0], keys.mask[r + 1]);
  }
  // The output is FP of R16 followed by L16: FP undoes IP's renaming with the halves swapped.
  for (int i = 0; i < 32; ++i) {
    rows[kIp[i] - 1] = half[1][i];
    rows[kIp[32 + i] - 1] = half[0][i];
  }
  Transpose(rows);
  std::memcpy(blocks, rows, sizeof rows);
}
