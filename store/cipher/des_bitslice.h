// Bitsliced DES: many independent blocks at once, one bit of every block per machine word, in
// the vault's bit order. Kernels of 64 lanes (portable), 256 lanes (AVX2) and 512 lanes
// (AVX-512), chosen by what the processor offers; the table cipher remains for short work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/cipher/des_key.h"

namespace des_bitslice {

// The round keys as lane masks: mask[r][m] is all ones when bit m (0..47, FIPS order after PC-2)
// of the r-th round key applied is set, else 0. Rounds are stored in the order they are
// applied, so the same kernel encrypts or decrypts.
struct RoundMasks {
  alignas(64) std::uint64_t mask[16][48];
};

RoundMasks MakeRoundMasks(const DesSubkeys& subkeys, bool decrypt);

// A kernel runs DES over `Lanes` blocks in place: each a little-endian 64-bit word holding FIPS
// bit k at bit k - 1 (the block loaded from its 8 bytes).
using KernelFn = void (*)(std::uint64_t* blocks, const RoundMasks& keys);

// Defined in their own translation units, each compiled for its instruction set.
void Run64(std::uint64_t* blocks, const RoundMasks& keys);
void Run256(std::uint64_t* blocks, const RoundMasks& keys);  // needs AVX2
void Run512(std::uint64_t* blocks, const RoundMasks& keys);  // needs AVX-512F

}  // namespace des_bitslice
