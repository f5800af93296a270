// The hashes of the journal file beside a vault (see vault_journal.h): a fast 64-bit hash over
// whole 32-byte pieces, and the journal's checksum made from it. Shared by the journal and its
// tests, which write journals of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace journal_hash {

inline std::uint64_t Rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// A 64-bit hash over inputs that are multiples of 32 bytes, four independent lanes wide so that
// it keeps up with memory. It guards against torn and stale journals, not against an attacker
// (who could write the vault itself).
// A fuzz build traces every comparison for its guidance; in this straight loop over a whole
// vault that tracing is nearly all of a journal fuzz input's time, and guides nothing.
#if defined(__has_attribute)
#if __has_attribute(no_sanitize_coverage)
#define TESSAREL_NO_COVERAGE __attribute__((no_sanitize_coverage))
#endif
#endif
#ifndef TESSAREL_NO_COVERAGE
#define TESSAREL_NO_COVERAGE
#endif

class Hash64 {
 public:
  TESSAREL_NO_COVERAGE void Add(const std::uint8_t* p, std::size_t size) {
    for (std::size_t i = 0; i + 32 <= size; i += 32) {
      for (int k = 0; k < 4; ++k) {
        std::uint64_t w;
        std::memcpy(&w, p + i + 8 * k, 8);
        lane_[k] = Rotl(lane_[k] + w * kP2, 31) * kP1;
      }
    }
    total_ += size;
  }
  std::uint64_t Final() const {
    std::uint64_t h = Rotl(lane_[0], 1) + Rotl(lane_[1], 7) + Rotl(lane_[2], 12) +
                      Rotl(lane_[3], 18);
    h ^= total_ * kP3;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
  }

 private:
  static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
  std::uint64_t lane_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                            0x082EFA98EC4E6C89ull};
  std::uint64_t total_ = 0;
};

// The checksum of a journal: its header's first 32 bytes (magic, version, count, size,
// identity), then the hashes of its sector list (with the new-content hashes) and of its
// records.
inline std::uint64_t Checksum(const std::uint8_t* header, std::uint64_t listHash,
                       std::uint64_t recordHash) {
  std::uint8_t block[64] = {};
  std::memcpy(block, header, 32);
  std::memcpy(block + 32, &listHash, 8);
  std::memcpy(block + 40, &recordHash, 8);
  Hash64 h;
  h.Add(block, sizeof block);
  return h.Final();
}

}  // namespace journal_hash
