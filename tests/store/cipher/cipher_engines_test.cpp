// Vault cipher engines: the bitsliced kernels (64, 256 and 512 lanes) and everything that runs
// blocks side by side (CBC decryption, EncryptObjects) give the bytes of the table cipher, on
// random keys and data, for every count of lanes in use and every tail length.
#include "store/cipher/des_bitslice.h"
#include "store/cipher/vault_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> RandomBytes(std::mt19937_64& rng, std::size_t size) {
  std::vector<std::uint8_t> v(size);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

DesKey RandomKey(std::mt19937_64& rng) {
  DesKey key;
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  return key;
}

const char* EngineName(DesEngine e) {
  switch (e) {
    case DesEngine::kTable: return "Table";
    case DesEngine::kPortable: return "Portable";
    case DesEngine::kAvx2: return "Avx2";
    case DesEngine::kAvx512: return "Avx512";
  }
  return "?";
}

// Runs each test under one engine and puts the engine in use back afterwards. Engines this
// processor lacks are skipped.
class EngineTest : public ::testing::TestWithParam<DesEngine> {
 protected:
  void SetUp() override {
    if (!DesEngineAvailable(GetParam())) GTEST_SKIP() << "not on this processor";
    saved_ = CurrentDesEngine();
    ChooseDesEngine(GetParam());
    ASSERT_EQ(CurrentDesEngine(), GetParam());
  }
  void TearDown() override { ChooseDesEngine(saved_); }

  // The table cipher's result, for comparison.
  template <class F>
  static void WithTables(F f) {
    const DesEngine current = CurrentDesEngine();
    ChooseDesEngine(DesEngine::kTable);
    f();
    ChooseDesEngine(current);
  }

  DesEngine saved_ = DesEngine::kTable;
};

// The longest run of blocks any kernel of the engine takes at once.
std::size_t Widest(DesEngine e) {
  switch (e) {
    case DesEngine::kTable: return 1;
    case DesEngine::kPortable: return 64;
    case DesEngine::kAvx2: return 256;
    case DesEngine::kAvx512: return 512;
  }
  return 1;
}

TEST_P(EngineTest, CbcDecryptionMatchesTablesForEveryBlockCount) {
  std::mt19937_64 rng(11 + static_cast<int>(GetParam()));
  // Every count up to one widest kernel and a narrower kernel's worth beyond, so that each
  // kernel runs with every number of lanes in use; then some longer runs.
  std::vector<std::size_t> counts;
  for (std::size_t n = 0; n <= Widest(GetParam()) + 70; ++n) counts.push_back(n);
  for (std::size_t n : {3 * Widest(GetParam()) + 5, std::size_t{16383}}) counts.push_back(n);
  for (std::size_t n : counts) {
    const DesSubkeys subkeys = DesKeySchedule(RandomKey(rng));
    const auto cipher = RandomBytes(rng, 8 * n);
    std::vector<std::uint8_t> expected(8 * n), out(8 * n);
    WithTables([&] { CbcCrypt(cipher.data(), expected.data(), 8 * n, subkeys, true); });
    CbcCrypt(cipher.data(), out.data(), 8 * n, subkeys, true);
    ASSERT_EQ(out, expected) << n << " blocks";
    std::vector<std::uint8_t> inPlace = cipher;
    CbcCrypt(inPlace.data(), inPlace.data(), 8 * n, subkeys, true);
    ASSERT_EQ(inPlace, expected) << n << " blocks in place";
  }
}

TEST_P(EngineTest, ObjectsRoundTripAgainstTablesForEveryTailLength) {
  std::mt19937_64 rng(21 + static_cast<int>(GetParam()));
  for (std::int32_t length : {4, 5, 6, 7, 8, 9, 10, 11, 12, 516, 517, 518, 519, 520, 521, 522,
                              523, 4100, 4101, 4102, 4103, 4104, 4105, 4106, 4107, 131072}) {
    const DesKey key = RandomKey(rng);
    const auto plain = RandomBytes(rng, static_cast<std::size_t>(length));
    std::vector<std::uint8_t> stored(plain.size()), expected(plain.size());
    WithTables([&] { EncryptObject(key, plain.data(), expected.data(), length); });
    EncryptObject(key, plain.data(), stored.data(), length);
    ASSERT_EQ(stored, expected) << length;
    std::vector<std::uint8_t> back(plain.size());
    DecryptObject(key, stored.data(), back.data(), length);
    ASSERT_EQ(back, plain) << length;
  }
}

TEST_P(EngineTest, ObjectDecryptionInPiecesLeavesTheRestAlone) {
  std::mt19937_64 rng(31 + static_cast<int>(GetParam()));
  for (std::int32_t length : {0, 3, 4, 11, 12, 13, 515, 516, 4103, 131072}) {
    const DesKey key = RandomKey(rng);
    const auto plain = RandomBytes(rng, static_cast<std::size_t>(length));
    std::vector<std::uint8_t> stored(plain.size());
    EncryptObject(key, plain.data(), stored.data(), length);
    // Objects too short for a length word are not transformed at all.
    const std::vector<std::uint8_t>& expected = length < 4 ? stored : plain;
    std::vector<std::uint8_t> object = stored;
    ObjectDecryption d(key, object.data(), length);
    std::int32_t end = 0;
    while (d.DecryptedTo() < length) {
      end += 1 + static_cast<std::int32_t>(rng() % 5000);
      d.DecryptTo(end);
      const std::int32_t done = d.DecryptedTo();
      ASSERT_GE(done, std::min(end, length)) << length;
      // Plaintext below the mark, the stored bytes above it.
      ASSERT_TRUE(std::equal(object.begin(), object.begin() + done, expected.begin())) << length;
      ASSERT_TRUE(std::equal(object.begin() + done, object.end(), stored.begin() + done))
          << length << " at " << done;
    }
    EXPECT_EQ(object, expected) << length;
  }
}

struct ObjectsCase {
  const char* name;
  int count;           // objects
  int minLength;       // lengths drawn evenly from [minLength, maxLength]
  int maxLength;
  int longLength;      // when not 0, the first object has this length (a root among files)
};

class EncryptObjectsTest
    : public ::testing::TestWithParam<std::tuple<DesEngine, ObjectsCase>> {};

// Every number of chains around each kernel's lane count, lengths with every tail, objects too
// short for a block, and a long chain that outlasts all others; DecryptObjects brings them back.
TEST_P(EncryptObjectsTest, MatchesEncryptObjectOnEach) {
  const auto [engine, c] = GetParam();
  if (!DesEngineAvailable(engine)) GTEST_SKIP() << "not on this processor";
  const DesEngine saved = CurrentDesEngine();
  std::mt19937_64 rng(c.count * 7 + c.maxLength);
  const DesKey key = RandomKey(rng);
  std::vector<std::vector<std::uint8_t>> plain(c.count), expected(c.count), out(c.count);
  ChooseDesEngine(DesEngine::kTable);
  for (int i = 0; i < c.count; ++i) {
    const int length = i == 0 && c.longLength != 0
                           ? c.longLength
                           : c.minLength + static_cast<int>(rng() % (c.maxLength - c.minLength + 1));
    plain[i] = RandomBytes(rng, static_cast<std::size_t>(length));
    expected[i].assign(plain[i].size(), 0xEE);
    EncryptObject(key, plain[i].data(), expected[i].data(), length);
  }
  ChooseDesEngine(engine);
  // Odd objects in place, even ones into a separate buffer.
  std::vector<CipherObject> objects;
  for (int i = 0; i < c.count; ++i) {
    if (i % 2) {
      out[i] = plain[i];
      objects.push_back({out[i].data(), out[i].data(), static_cast<std::int32_t>(out[i].size())});
    } else {
      out[i].assign(plain[i].size(), 0xEE);
      objects.push_back({plain[i].data(), out[i].data(), static_cast<std::int32_t>(out[i].size())});
    }
  }
  EncryptObjects(key, objects.data(), objects.size());
  for (int i = 0; i < c.count; ++i) ASSERT_EQ(out[i], expected[i]) << "object " << i;
  // And back, all at once, in place.
  for (auto& o : objects) o.in = o.out;
  DecryptObjects(key, objects.data(), objects.size());
  ChooseDesEngine(saved);
  for (int i = 0; i < c.count; ++i) {
    if (plain[i].size() >= 4) {
      ASSERT_EQ(out[i], plain[i]) << "object " << i << " decrypted";
    }
  }
}

const ObjectsCase kObjectsCases[] = {
    {"None", 0, 0, 0, 0},
    {"OneObject", 1, 600, 600, 0},
    {"TwoObjectsOfOtherLengths", 2, 100, 2000, 0},
    {"ThreeObjects", 3, 4, 300, 0},
    {"TooShortForABlock", 5, 0, 11, 0},
    {"Lanes63", 63, 4, 200, 0},
    {"Lanes64", 64, 4, 200, 0},
    {"Lanes65", 65, 4, 200, 0},
    {"Lanes255", 255, 4, 120, 0},
    {"Lanes256", 256, 4, 120, 0},
    {"Lanes257", 257, 4, 120, 0},
    {"Lanes511", 511, 4, 60, 0},
    {"Lanes512", 512, 4, 60, 0},
    {"Lanes513", 513, 4, 60, 0},
    {"RootAmongFiles", 256, 3584, 3584, 131072},
    {"RefilledLanes", 700, 4, 400, 9000},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptObjectsTest,
    ::testing::Combine(::testing::Values(DesEngine::kTable, DesEngine::kPortable, DesEngine::kAvx2,
                                         DesEngine::kAvx512),
                       ::testing::ValuesIn(kObjectsCases)),
    [](const auto& info) {
      return std::string(EngineName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(Engines, EngineTest,
                         ::testing::Values(DesEngine::kTable, DesEngine::kPortable,
                                           DesEngine::kAvx2, DesEngine::kAvx512),
                         [](const auto& info) { return EngineName(info.param); });

// The kernels themselves, all lanes full, against single blocks, both ways.
struct KernelCase {
  const char* name;
  int lanes;
  des_bitslice::KernelFn run;
  DesEngine needs;
};

class KernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTest, EveryLaneMatchesDesBlock) {
  const KernelCase& k = GetParam();
  if (!DesEngineAvailable(k.needs)) GTEST_SKIP() << "not on this processor";
  std::mt19937_64 rng(k.lanes);
  for (int round = 0; round < 4; ++round) {
    const bool decrypt = round % 2;
    const DesSubkeys subkeys = DesKeySchedule(RandomKey(rng));
    const des_bitslice::RoundMasks masks = des_bitslice::MakeRoundMasks(subkeys, decrypt);
    std::vector<std::uint64_t> blocks(k.lanes);
    for (auto& b : blocks) b = rng();
    // One lane with every bit set and one with none, so a lane mixed up with another shows.
    blocks[0] = ~std::uint64_t{0};
    blocks[k.lanes - 1] = 0;
    std::vector<std::uint64_t> expected(k.lanes);
    for (int i = 0; i < k.lanes; ++i) {
      std::uint8_t in[8], out[8];
      std::memcpy(in, &blocks[i], 8);
      DesBlock(in, out, subkeys, decrypt);
      std::memcpy(&expected[i], out, 8);
    }
    k.run(blocks.data(), masks);
    for (int i = 0; i < k.lanes; ++i) ASSERT_EQ(blocks[i], expected[i]) << "lane " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelTest,
    ::testing::Values(KernelCase{"Lanes64", 64, des_bitslice::Run64, DesEngine::kPortable}
#if defined(__x86_64__)
                      ,
                      KernelCase{"Lanes256", 256, des_bitslice::Run256, DesEngine::kAvx2},
                      KernelCase{"Lanes512", 512, des_bitslice::Run512, DesEngine::kAvx512}
#endif
                      ),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
