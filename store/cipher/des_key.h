// A DES key and its round keys, in the vault's bit order: what the table-driven rounds and the
// bitsliced kernels both start from.
#pragma once

#include <array>
#include <cstdint>

// Bit order: inside every byte of key, input and output, the bit that FIPS 46-3 numbers first is
// the least significant one (FIPS bits 1..8 are the values 1, 2, ..., 128 of byte 0). The parity
// bits DES ignores are therefore the most significant bit of each key byte.
using DesKey = std::array<std::uint8_t, 8>;

// The 16 round keys of one DES key, arranged for the table-driven rounds: round i uses
// k[2i] (S-boxes 1, 3, 5, 7) and k[2i + 1] (S-boxes 2, 4, 6, 8), six bits per byte.
struct DesSubkeys {
  std::uint32_t k[32];
};

DesSubkeys DesKeySchedule(const DesKey& key);
