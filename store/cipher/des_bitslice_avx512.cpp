// The AVX-512 bitsliced DES kernel: 512 lanes in a vector of eight uint64_t, with the
// three-input logic instruction for the S-boxes' multiplexers. This unit alone is compiled for
// AVX-512F; it is called only once the processor reports AVX-512F.
#include <immintrin.h>

#include <cstring>

#include "store/cipher/des_bitslice.h"
#include "store/cipher/des_tables.h"

namespace des_bitslice {
namespace {

using V = std::uint64_t __attribute__((vector_size(64)));

inline V Broadcast(std::uint64_t v) { return V{v, v, v, v, v, v, v, v}; }

// Truth tables of the three-input logic instruction (operands f, v, d as bits 2, 1, 0 of the
// index): f ^ (v & d) and f ^ (~v & d).
inline V Mux(V v, V f0, V d) {
  return reinterpret_cast<V>(_mm512_ternarylogic_epi64(
      reinterpret_cast<__m512i>(f0), reinterpret_cast<__m512i>(v), reinterpret_cast<__m512i>(d),
      0x78));
}
inline V MuxNot(V v, V f1, V d) {
  return reinterpret_cast<V>(_mm512_ternarylogic_epi64(
      reinterpret_cast<__m512i>(f1), reinterpret_cast<__m512i>(v), reinterpret_cast<__m512i>(d),
      0xD2));
}

#include "store/cipher/des_bitslice_kernel.h"

}  // namespace

void Run512(std::uint64_t* blocks, const RoundMasks& keys) { RunKernel<V>(blocks, keys); }

}  // namespace des_bitslice
