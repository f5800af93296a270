// The portable bitsliced DES kernel: 64 lanes in a uint64_t, for every processor.
#include <cstring>

#include "store/cipher/des_bitslice.h"
#include "store/cipher/des_tables.h"

namespace des_bitslice {
namespace {

inline std::uint64_t Broadcast(std::uint64_t v) { return v; }

#include "store/cipher/des_bitslice_kernel.h"

}  // namespace

void Run64(std::uint64_t* blocks, const RoundMasks& keys) {
  RunKernel<std::uint64_t>(blocks, keys);
}

}  // namespace des_bitslice
