// Vault cipher: DES against published vectors and a bit-by-bit reference, CBC, the object
// transform, StringToKey and the hexadecimal codec.
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
  return r;
}

// Hex text to 8 bytes, each byte's bits reversed: a published value in the vault's bit order.
DesKey Reversed(const char* hex) {
  DesKey k{};
  EXPECT_EQ(HexToKey(hex, k), 0);
  for (auto& b : k) b = ReverseBits(b);
  return k;
}

// A plain bit-array DES with every table of FIPS 46-3, in the standard bit order (the first bit
// of a byte is its most significant one). Slow and independent of the product's tables.
struct ReferenceDes {
  static constexpr int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
  static constexpr int kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
  static constexpr int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
                                 8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
                                 16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
                                 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
  static constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
  static constexpr int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
  static constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                   23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                   41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                   44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
  static constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
  static constexpr int kS[8][4][16] = {
      {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
       {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
       {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
       {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
      {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
       {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
       {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
       {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
      {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
       {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
       {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
       {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
      {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
       {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
       {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
       {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
      {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
       {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
       {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
       {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
      {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
       {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
       {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
       {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
      {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
       {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
       {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
       {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
      {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
       {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
       {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
       {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

  // Standard bit order: bit k (1-based) is the (k-1)%8-th most significant bit of byte (k-1)/8.
  static std::uint64_t Crypt(const std::uint8_t key[8], const std::uint8_t in[8], bool decrypt) {
    auto bit = [](const std::uint8_t* b, int k) { return (b[(k - 1) / 8] >> (7 - (k - 1) % 8)) & 1; };
    int cd[56], sub[16][48];
    for (int i = 0; i < 56; ++i) cd[i] = bit(key, kPc1[i]);
    for (int r = 0; r < 16; ++r) {
      for (int s = 0; s < kShifts[r]; ++s) {
        const int c0 = cd[0], d0 = cd[28];
        for (int i = 0; i < 27; ++i) cd[i] = cd[i + 1], cd[28 + i] = cd[29 + i];
        cd[27] = c0, cd[55] = d0;
      }
      for (int i = 0; i < 48; ++i) sub[r][i] = cd[kPc2[i] - 1];
    }
    int lr[64];
    for (int i = 0; i < 64; ++i) lr[i] = bit(in, kIp[i]);
    for (int r = 0; r < 16; ++r) {
      const int* k = sub[decrypt ? 15 - r : r];
      int e[48], f[32], pre[32];
      for (int i = 0; i < 48; ++i) e[i] = lr[32 + kE[i] - 1] ^ k[i];
      for (int s = 0; s < 8; ++s) {
        const int* x = e + 6 * s;
        const int v = kS[s][x[0] * 2 + x[5]][x[1] * 8 + x[2] * 4 + x[3] * 2 + x[4]];
        for (int j = 0; j < 4; ++j) pre[4 * s + j] = (v >> (3 - j)) & 1;
      }
      for (int i = 0; i < 32; ++i) f[i] = pre[kP[i] - 1];
      for (int i = 0; i < 32; ++i) {
        const int oldLeft = lr[i];
        lr[i] = lr[32 + i];
        lr[32 + i] = oldLeft ^ f[i];
      }
    }
    int pre[64];  // R16 L16
    for (int i = 0; i < 32; ++i) pre[i] = lr[32 + i], pre[32 + i] = lr[i];
    std::uint64_t out = 0;
    for (int i = 0; i < 64; ++i) out = (out << 1) | pre[kFp[i] - 1];
    return out;  // big-endian bit string of the output block
  }
};

struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

class PublishedVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(PublishedVectors, MapThroughReversedBitOrder) {
  const Vector& v = GetParam();
  const DesKey key = Reversed(v.key), plain = Reversed(v.plain), cipher = Reversed(v.cipher);
  const DesSubkeys subkeys = DesKeySchedule(key);
  std::uint8_t out[8];
  DesBlock(plain.data(), out, subkeys, false);
  EXPECT_EQ(0, std::memcmp(out, cipher.data(), 8)) << v.key << " " << v.plain;
  DesBlock(cipher.data(), out, subkeys, true);
  EXPECT_EQ(0, std::memcmp(out, plain.data(), 8));
}

INSTANTIATE_TEST_SUITE_P(
    Fips, PublishedVectors,
    ::testing::Values(Vector{"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
                      Vector{"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
                      Vector{"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
                      Vector{"3000000000000000", "1000000000000001", "958E6E627A05557B"},
                      Vector{"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
                      Vector{"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
                      Vector{"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"}));

TEST(DesBlockTest, MatchesReferenceOnRandomBlocksBothWays) {
  std::mt19937_64 rng(7);
  for (int n = 0; n < 300; ++n) {
    DesKey key;
    std::uint8_t in[8], stdKey[8], stdIn[8], out[8];
    for (int i = 0; i < 8; ++i) {
      key[i] = static_cast<std::uint8_t>(rng());
      in[i] = static_cast<std::uint8_t>(rng());
      stdKey[i] = ReverseBits(key[i]);
      stdIn[i] = ReverseBits(in[i]);
    }
    const bool decrypt = n % 2;
    DesBlock(in, out, DesKeySchedule(key), decrypt);
    const std::uint64_t expected = ReferenceDes::Crypt(stdKey, stdIn, decrypt);
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(ReverseBits(out[i]), static_cast<std::uint8_t>(expected >> (56 - 8 * i)))
          << "case " << n << " byte " << i;
    }
  }
}

TEST(DesBlockTest, ParityBitsAreTheHighBitOfEachKeyByte) {
  DesKey key = {0x01, 0x23, 0x45, 0x67, 0x09, 0x2B, 0x4D, 0x6F};
  DesKey flipped = key;
  for (auto& b : flipped) b ^= 0x80;
  const std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t a[8], b[8];
  DesBlock(in, a, DesKeySchedule(key), false);
  DesBlock(in, b, DesKeySchedule(flipped), false);
  EXPECT_EQ(0, std::memcmp(a, b, 8));
  flipped[0] ^= 0x81;  // a key bit proper changes the result
  DesBlock(in, b, DesKeySchedule(flipped), false);
  EXPECT_NE(0, std::memcmp(a, b, 8));
}

TEST(CbcCryptTest, ChainsWithZeroVectorAndWorksInPlace) {
  const DesSubkeys subkeys = DesKeySchedule(Reversed("0123456789ABCDEF"));
  std::mt19937 rng(3);
  for (std::size_t length : {8u, 16u, 24u, 32u, 40u, 64u, 8200u}) {
    std::vector<std::uint8_t> plain(length), cipher(length), back(length);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    CbcCrypt(plain.data(), cipher.data(), length, subkeys, false);
    // Block by block: C_i = DES(P_i ^ C_{i-1}), C_0 the zero vector.
    std::uint8_t prev[8] = {}, x[8], c[8];
    for (std::size_t i = 0; i < length; i += 8) {
      for (int j = 0; j < 8; ++j) x[j] = plain[i + j] ^ prev[j];
      DesBlock(x, c, subkeys, false);
      ASSERT_EQ(0, std::memcmp(c, cipher.data() + i, 8)) << length << " at " << i;
      std::memcpy(prev, c, 8);
    }
    CbcCrypt(cipher.data(), back.data(), length, subkeys, true);
    EXPECT_EQ(plain, back) << length;
    std::vector<std::uint8_t> inPlace = cipher;
    CbcCrypt(inPlace.data(), inPlace.data(), length, subkeys, true);
    EXPECT_EQ(plain, inPlace) << length;
    CbcCrypt(inPlace.data(), inPlace.data(), length, subkeys, false);
    EXPECT_EQ(cipher, inPlace) << length;
  }
}

// ---- Object transform ----

class ObjectTransform : public ::testing::TestWithParam<int> {};

TEST_P(ObjectTransform, RoundTripsAndKeepsLengthWordAndTailClear) {
  const int length = GetParam();
  const DesKey key = StringToKey("object key");
  std::mt19937 rng(length);
  std::vector<std::uint8_t> plain(length), stored(length), back(length);
  for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
  EncryptObject(key, plain.data(), stored.data(), length);
  const int tail = (length - 4) % 8;
  EXPECT_EQ(0, std::memcmp(plain.data(), stored.data(), 4));
  EXPECT_EQ(0, std::memcmp(plain.data() + length - tail, stored.data() + length - tail, tail));
  // Every cipher block differs from its plaintext (for random data, with overwhelming odds).
  int clearBlocks = 0;
  for (int i = 4; i + 8 <= length - tail; i += 8)
    clearBlocks += std::memcmp(plain.data() + i, stored.data() + i, 8) == 0;
  EXPECT_EQ(clearBlocks, 0);
  DecryptObject(key, stored.data(), back.data(), length);
  EXPECT_EQ(plain, back);
  std::vector<std::uint8_t> inPlace = stored;
  DecryptObject(key, inPlace.data(), inPlace.data(), length);
  EXPECT_EQ(plain, inPlace);
}

INSTANTIATE_TEST_SUITE_P(LengthsAroundMultiplesOf8, ObjectTransform,
                         ::testing::Values(4, 5, 11, 12, 13, 19, 20, 511, 512, 516, 517, 519,
                                           520, 521, 523, 1024, 131072));

TEST(ObjectTransformTest, RootLengthKeepsFourBytesClearAnd516KeepsNone) {
  const DesKey key = StringToKey("k");
  std::vector<std::uint8_t> plain(131072, 0x5A), stored(131072);
  EncryptObject(key, plain.data(), stored.data(), 131072);
  EXPECT_EQ(0, std::memcmp(plain.data() + 131068, stored.data() + 131068, 4));
  EXPECT_NE(0, std::memcmp(plain.data() + 131060, stored.data() + 131060, 8));
  std::vector<std::uint8_t> small(516, 0x5A), smallStored(516);
  EncryptObject(key, small.data(), smallStored.data(), 516);
  EXPECT_NE(0, std::memcmp(small.data() + 508, smallStored.data() + 508, 8));
}

// ---- Object encryption in pieces ----

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(size);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Encrypts `plain` in pieces of at most `pieceSize` bytes. A piece that would end inside a cipher
// block must be refused with nothing done; it then grows to the next end that is allowed.
std::vector<std::uint8_t> EncryptInPieces(const DesKey& key, const std::vector<std::uint8_t>& plain,
                                          std::int32_t pieceSize, bool inPlace) {
  const auto length = static_cast<std::int32_t>(plain.size());
  std::vector<std::uint8_t> out = inPlace ? plain : std::vector<std::uint8_t>(plain.size(), 0xEE);
  const std::vector<std::uint8_t> untouched = out;
  ObjectEncryption enc(key, length);
  while (enc.Done() < length) {
    const std::int32_t at = enc.Done();
    std::int32_t end = std::min(length, at + pieceSize);
    const std::uint8_t* in = (inPlace ? out.data() : plain.data()) + at;
    if (!enc.CanEndAt(end)) {
      EXPECT_FALSE(enc.Encrypt({in, out.data() + at, end - at})) << length << " to " << end;
      EXPECT_EQ(enc.Done(), at);
      if (!inPlace) {
        EXPECT_TRUE(std::equal(out.begin() + at, out.end(), untouched.begin() + at));
      }
      while (!enc.CanEndAt(end)) ++end;
    }
    EXPECT_TRUE(enc.Encrypt({in, out.data() + at, end - at})) << length << " to " << end;
    if (enc.Done() != end) break;  // a refused piece would loop here forever
  }
  return out;
}

TEST(ObjectEncryptionTest, AnySplitGivesTheWholeObjectsStoredForm) {
  const DesKey key = StringToKey("pieces");
  // Tails 0..7 at three sizes, lengths within and just past the length word, and a root.
  std::vector<std::int32_t> lengths = {0, 1, 3, 4, 5, 11, 12, 13, 20, 131072};
  for (std::int32_t tail = 0; tail < 8; ++tail)
    for (std::int32_t base : {516, 65540, 70004}) lengths.push_back(base + tail);
  const std::int32_t pieceSizes[] = {1, 3, 4, 7, 8, 9, 12, 500, 512, 4096,
                                     65535, 65536, 65537, 70000};
  for (std::int32_t length : lengths) {
    const auto plain = RandomBytes(static_cast<std::size_t>(length), length);
    std::vector<std::uint8_t> whole(plain.size(), 0xEE);
    EncryptObject(key, plain.data(), whole.data(), length);
    for (std::int32_t pieceSize : pieceSizes) {
      // Pieces of one byte through a large object add nothing but time.
      if (pieceSize < 500 && length > 1024) continue;
      for (bool inPlace : {false, true}) {
        const auto out = EncryptInPieces(key, plain, pieceSize, inPlace);
        if (length < 4 && inPlace) {
          EXPECT_EQ(out, plain) << length;  // nothing to encrypt, nothing changed
          continue;
        }
        ASSERT_EQ(out, whole) << "length " << length << ", pieces of " << pieceSize
                              << (inPlace ? ", in place" : "");
      }
    }
  }
}

TEST(ObjectEncryptionTest, RefusesPiecesPastTheEndOrOfNegativeSize) {
  const DesKey key = StringToKey("k");
  std::vector<std::uint8_t> buffer(64, 1);
  ObjectEncryption enc(key, 27);  // a tail of (27 - 4) % 8 = 7 bytes: the body is 4..20
  EXPECT_FALSE(enc.Encrypt({buffer.data(), buffer.data(), 28}));
  EXPECT_FALSE(enc.Encrypt({buffer.data(), buffer.data(), -1}));
  EXPECT_FALSE(enc.CanEndAt(-1));
  EXPECT_FALSE(enc.CanEndAt(28));
  EXPECT_EQ(enc.Done(), 0);
  // Ends allowed: within the length word, on the block grid, within the tail.
  for (std::int64_t end : {0, 1, 4, 12, 20, 21, 26, 27}) EXPECT_TRUE(enc.CanEndAt(end)) << end;
  for (std::int64_t end : {5, 11, 13, 19}) EXPECT_FALSE(enc.CanEndAt(end)) << end;
  EXPECT_TRUE(enc.Encrypt({buffer.data(), buffer.data(), 12}));
  EXPECT_FALSE(enc.CanEndAt(4));  // behind Done()
  EXPECT_TRUE(std::all_of(buffer.begin() + 12, buffer.end(), [](std::uint8_t b) { return b == 1; }));
}

// Two objects in pieces side by side, under one key or two: each comes out as EncryptObject makes
// it, whichever of them runs longer and whatever the pieces.
TEST(ObjectEncryptionTest, PairGivesWhatTwoWholeEncryptionsGive) {
  struct Case {
    std::int32_t lengthA, lengthB, pieceA, pieceB;
    bool sameKey;
  };
  const Case cases[] = {
      {917504, 131072, 65536, 65536, true},  // a largest file and the root, as an add runs them
      {1024, 131072, 516, 65536, true},      // a small file: the root runs on alone
      {70007, 519, 8196, 100, true},         // tails on both, the second ends first
      {3, 131072, 3, 4100, true},            // an object without a body
      {5000, 6000, 1004, 1004, false},       // different keys run one after the other
  };
  const DesKey keyA = StringToKey("pair a");
  for (const Case& c : cases) {
    const DesKey keyB = c.sameKey ? keyA : StringToKey("pair b");
    const auto plainA = RandomBytes(static_cast<std::size_t>(c.lengthA), 1);
    const auto plainB = RandomBytes(static_cast<std::size_t>(c.lengthB), 2);
    // A from one buffer into another, B in place.
    std::vector<std::uint8_t> wholeA(plainA.size(), 0xEE), wholeB = plainB;
    EncryptObject(keyA, plainA.data(), wholeA.data(), c.lengthA);
    EncryptObject(keyB, wholeB.data(), wholeB.data(), c.lengthB);
    std::vector<std::uint8_t> outA(plainA.size(), 0xEE), outB = plainB;
    ObjectEncryption a(keyA, c.lengthA), b(keyB, c.lengthB);
    while (a.Done() < c.lengthA || b.Done() < c.lengthB) {
      auto next = [](const ObjectEncryption& e, std::int32_t piece) {
        std::int32_t end = std::min(e.Length(), e.Done() + piece);
        while (!e.CanEndAt(end)) ++end;
        return end - e.Done();
      };
      const std::int32_t sizeA = next(a, c.pieceA), sizeB = next(b, c.pieceB);
      ASSERT_TRUE(ObjectEncryption::EncryptPair(
          a, {plainA.data() + a.Done(), outA.data() + a.Done(), sizeA},
          b, {outB.data() + b.Done(), outB.data() + b.Done(), sizeB}));
    }
    EXPECT_EQ(outA, wholeA) << c.lengthA << " beside " << c.lengthB;
    EXPECT_EQ(outB, wholeB) << c.lengthB << " beside " << c.lengthA;
  }
}

TEST(ObjectEncryptionTest, PairWithARefusedPieceDoesNothing) {
  const DesKey key = StringToKey("k");
  std::vector<std::uint8_t> a(100, 7), b(100, 9);
  ObjectEncryption ea(key, 100), eb(key, 100);
  EXPECT_FALSE(ObjectEncryption::EncryptPair(ea, {a.data(), a.data(), 12}, eb, {b.data(), b.data(), 13}));
  EXPECT_FALSE(ObjectEncryption::EncryptPair(ea, {a.data(), a.data(), 101}, eb, {b.data(), b.data(), 12}));
  EXPECT_EQ(ea.Done(), 0);
  EXPECT_EQ(eb.Done(), 0);
  EXPECT_EQ(a, std::vector<std::uint8_t>(100, 7));
  EXPECT_EQ(b, std::vector<std::uint8_t>(100, 9));
}

// ---- StringToKey ----

// The derivation written out step by step with single DES blocks.
DesKey SlowStringToKey(const std::string& text) {
  std::uint8_t a[8] = {}, b[8] = {};
  for (std::size_t i = 0; i < text.size(); ++i) {
    a[i % 8] |= static_cast<std::uint8_t>(text[i]);
    b[i % 8] |= static_cast<std::uint8_t>(text[i]);
    DesBlock(a, a, DesKeySchedule(BuiltinKeyA), false);
    DesBlock(b, b, DesKeySchedule(BuiltinKeyB), false);
  }
  DesKey k;
  for (int i = 0; i < 8; ++i) k[i] = a[i] ^ b[i];
  return k;
}

TEST(StringToKeyTest, Properties) {
  EXPECT_EQ(StringToKey(""), DesKey{});
  EXPECT_NE(StringToKey("abc"), StringToKey("cba"));
  EXPECT_NE(StringToKey("a"), StringToKey("b"));
  // The text ends at its first 0 byte, as a 0-terminated text does.
  EXPECT_EQ(StringToKey(std::string("pass\0word", 9)), StringToKey("pass"));
  for (const std::string& text : std::vector<std::string>{"a", "password", "password1", "0123456789abcdef0123",
                                 std::string(300, 'x') + "y"}) {
    EXPECT_EQ(StringToKey(text), SlowStringToKey(text)) << text;
  }
}

TEST(StringToKeyTest, EveryByteOfALongTextCounts) {
  // Bytes are ORed in, so a changed byte shows only when it adds bits: 0xFF over 0x01 does
  // (unless the block byte already held all others, which these texts avoid).
  const std::string base(100, '\x01');
  const DesKey k = StringToKey(base);
  for (std::size_t pos : {0u, 8u, 31u, 32u, 63u, 99u}) {
    std::string changed = base;
    changed[pos] = '\xff';
    EXPECT_NE(StringToKey(changed), k) << pos;
  }
  EXPECT_NE(StringToKey(base + "p"), k);
}

TEST(StringToKeyTest, BytesEightApartAreOredIntoTheSameByteAfterReencryption) {
  // 'a' (0x61) and '!' (0x21): ORing 0x21 into a byte already holding 0x61 changes nothing
  // only if no encryption happened between; the key must still differ from the 8-byte text.
  const std::string eight = "abcdefgh";
  EXPECT_NE(StringToKey(eight + "!"), StringToKey(eight));
  EXPECT_EQ(StringToKey(eight + "!"), SlowStringToKey(eight + "!"));
}

// ---- Hexadecimal codec ----

TEST(HexCodecTest, LowerCaseOutAndRoundTrip) {
  const DesKey key = {0x00, 0x0F, 0xA0, 0xFF, 0x12, 0xAB, 0xCD, 0xEF};
  char hex[17];
  KeyToHex(key, hex);
  EXPECT_STREQ(hex, "000fa0ff12abcdef");
  DesKey back;
  EXPECT_EQ(HexToKey(hex, back), 0);
  EXPECT_EQ(back, key);
}

struct HexCase {
  const char* text;
  int result;
  DesKey key;
};

class HexToKeyCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToKeyCases, DecodesOrStops) {
  const HexCase& c = GetParam();
  DesKey key;
  key.fill(0xEE);
  EXPECT_EQ(HexToKey(c.text, key), c.result) << c.text;
  EXPECT_EQ(key, c.key) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HexToKeyCases,
    ::testing::Values(
        HexCase{"0123456789abcdef", 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        HexCase{"0123456789ABCDEF", 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        HexCase{"0123456789abcdef7", 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        HexCase{"0123456789abcde", -1, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00}},
        HexCase{"01g3", -1, {0x01, 0, 0, 0, 0, 0, 0, 0}},
        HexCase{"", -1, {0, 0, 0, 0, 0, 0, 0, 0}},
        HexCase{"0123 456789abcdef", -1, {0x01, 0x23, 0, 0, 0, 0, 0, 0}}));

}  // namespace
