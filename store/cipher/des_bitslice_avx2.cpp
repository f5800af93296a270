// The AVX2 bitsliced DES kernel: 256 lanes in a vector of four uint64_t. This unit alone is
// compiled for AVX2; it is called only once the processor reports AVX2.
#include <cstring>

#include "store/cipher/des_bitslice.h"
#include "store/cipher/des_tables.h"

namespace des_bitslice {
namespace {

using V = std::uint64_t __attribute__((vector_size(32)));

inline V Broadcast(std::uint64_t v) { return V{v, v, v, v}; }

#include "store/cipher/des_bitslice_kernel.h"

}  // namespace

void Run256(std::uint64_t* blocks, const RoundMasks& keys) { RunKernel<V>(blocks, keys); }

}  // namespace des_bitslice
