// Known answers through the sealed engine's crypto wrappers: published XChaCha20-Poly1305,
// BLAKE2b and Argon2id vectors, and the failures a wrapper must report.
#include <gtest/gtest.h>

#include <string>

#include "sealed/sealed_crypto.h"

namespace sealed {
namespace {

Bytes Hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string ToHex(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Bytes Range(std::uint8_t first, std::size_t count) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

SecretKey KeyOf(ByteView bytes) {
  SecretKey key;
  SecretKey::Writer w(key);
  std::copy(bytes.begin(), bytes.end(), w.data());
  return key;
}

// The AEAD_XChaCha20_Poly1305 example of the XChaCha IETF draft (appendix A.3.1).
constexpr std::string_view kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
    "future, sunscreen would be it.";
constexpr std::string_view kSunscreenSealed =
    "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f"
    "4eda7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f"
    "76b2383565d3fff921f9664c97637da9768812f615c68b13b52e"
    "c0875924c1c7987947deafd8780acf49";

TEST(SealedCryptoTest, XChaChaPolyMatchesThePublishedVectorBothWays) {
  const Bytes key = Range(0x80, 32), nonce = Range(0x40, 24), ad = Hex("50515253c0c1c2c3c4c5c6c7");
  const Bytes sealed = SealWithNonce(key, nonce, ad, AsBytes(kSunscreen));
  ASSERT_EQ(sealed.size(), kNonceBytes + kSunscreen.size() + kTagBytes);
  EXPECT_EQ(ToHex({sealed.data(), kNonceBytes}), ToHex(nonce));
  EXPECT_EQ(ToHex(ByteView(sealed).subspan(kNonceBytes)), kSunscreenSealed);

  Bytes plain;
  ASSERT_TRUE(Open(KeyOf(key), ad, sealed, plain));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), kSunscreen);
}

TEST(SealedCryptoTest, OpenRefusesEveryChangedByteAndAnotherAd) {
  const Bytes keyBytes = Range(0x80, 32), ad = Hex("50515253c0c1c2c3c4c5c6c7");
  const SecretKey key = KeyOf(keyBytes);
  const Bytes sealed = Seal(key, ad, AsBytes(kSunscreen));
  Bytes plain;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes changed = sealed;
    changed[i] ^= 0x01;
    EXPECT_FALSE(Open(key, ad, changed, plain)) << "byte " << i;
    EXPECT_TRUE(plain.empty());
  }
  Bytes otherAd = ad;
  otherAd.back() ^= 0x80;
  EXPECT_FALSE(Open(key, otherAd, sealed, plain));
  EXPECT_FALSE(Open(key, ad, ByteView(sealed).first(kSealOverhead - 1), plain));
  EXPECT_FALSE(Open(key, ad, ByteView(sealed).first(sealed.size() - 1), plain));
  EXPECT_TRUE(Open(key, ad, sealed, plain));
}

TEST(SealedCryptoTest, SealDrawsAFreshNonceEveryTime) {
  const SecretKey key = RandomKey();
  const Bytes a = Seal(key, {}, AsBytes("same")), b = Seal(key, {}, AsBytes("same"));
  EXPECT_NE(ToHex({a.data(), kNonceBytes}), ToHex({b.data(), kNonceBytes}));
  EXPECT_NE(ToHex(a), ToHex(b));
}

// BLAKE2b: RFC 7693 appendix A ("abc", 64 bytes, unkeyed) and the reference keyed answers
// (key 00..3f, 64 bytes) for the empty message and the one-byte message 00.
TEST(SealedCryptoTest, Blake2bMatchesPublishedVectors) {
  struct Case {
    Bytes key;
    Bytes message;
    std::string_view expected;
  } cases[] = {
      {{}, Bytes{'a', 'b', 'c'},
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de"
       "4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {Range(0, 64), {},
       "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786b5e996e8f0f4eb981fc214b0"
       "05f42d2ff4233499391653df7aefcbc13fc51568"},
      {Range(0, 64), Bytes{0},
       "961f6dd1e4dd30f63901690c512e78e4b45e4742ed197c3c5e45c549fd25f2e4187b0bc9fe30492b16b0d0bc"
       "4ef9b0f34c7003fac09a5ef1532e69430234cebd"},
  };
  for (const Case& c : cases) {
    std::uint8_t out[64];
    Hash(c.key, c.message, out);
    EXPECT_EQ(ToHex(out), c.expected);
  }
}

TEST(SealedCryptoTest, DeriveKeyIsBlake2b256UnderTheKey) {
  const Bytes key = Range(0, 32);
  std::uint8_t expected[32];
  Hash(key, AsBytes("label"), expected);
  const SecretKey derived = DeriveKey(key, AsBytes("label"));
  SecretKey::Reader r(derived);
  EXPECT_EQ(ToHex(r.bytes()), ToHex(expected));
  std::uint8_t other[32];
  Hash(key, AsBytes("label2"), other);
  EXPECT_NE(ToHex(other), ToHex(expected));
}

// Argon2id known answers from libsodium's own test suite (test/default/pwhash_argon2id.c and
// its .exp): Argon2id v1.3, one lane, the salt's first 16 bytes.
TEST(SealedCryptoTest, Argon2idMatchesPublishedVectors) {
  struct Case {
    std::string_view passwordHex;
    std::string_view saltHex;
    std::size_t outLength;
    std::uint64_t ops;
    std::size_t mem;
    std::string_view expected;
  } cases[] = {
      {"a347ae92bce9f80f6f595a4480fc9c2fe7e7d7148d371e9487d75f5c23008ffae065577a928febd9b1973a5a"
       "95073acdbeb6a030cfc0d79caa2dc5cd011cef02c08da232d76d52dfbca38ca8dcbd665b17d1665f7cf5fe59"
       "772ec909733b24de97d6f58d220b20c60d7c07ec1fd93c52c31020300c6c1facd77937a597c7a6",
       "5541fbc995d5c197ba290346d2c559de", 155, 5, 7256678,
       "18acec5d6507739f203d1f5d9f1d862f7c2cdac4f19d2bdff64487e60d969e3ced615337b9eec6ac4461c6ca"
       "07f0939741e57c24d0005c7ea171a0ee1e7348249d135b38f222e4dad7b9a033ed83f5ca27277393e3165820"
       "33c74affe2566a2bea47f91f0fd9fe49ece7e1f79f3ad6e9b23e0277c8ecc4b313225748dd2a80f5679534a0"
       "700e246a79a49b3f74eb89ec6205fe1eeb941c73b1fcf1"},
      {"4a857e2ee8aa9b6056f2424e84d24a72473378906ee04a46cb05311502d5250b82ad86b83c8f20a23dbb74f6"
       "da60b0b6ecffd67134d45946ac8ebfb3064294bc097d43ced68642bfb8bbbdd0f50b30118f5e",
       "39d82eef32010b8b79cc5ba88ed539fb", 190, 3, 1432947,
       "08d8cd330c57e1b4643241d05bb468ba4ee4e932cd0858816be9ef15360b27bbd06a87130ee92222be267a29"
       "b81f5ae8fe8613324cfc4832dc49387fd0602f1c57b4d0f3855db94fb7e12eb05f9a484aed4a4307abf586cd"
       "3d55c809bc081541e00b682772fb2066504ff935b8ebc551a2083882f874bc0fae68e56848ae34c91097c3bf"
       "0cca8e75c0797eef3efde3f75e005815018db3cf7c109a812264c4de69dcb22322dbbcfa447f5b00ecd1b04a"
       "7be1569c8e556adb7bba48adf81d"},
  };
  for (const Case& c : cases) {
    const Bytes password = Hex(c.passwordHex);
    Bytes out(c.outLength);
    ASSERT_TRUE(PasswordHash(std::string_view(reinterpret_cast<const char*>(password.data()),
                                              password.size()),
                             Hex(c.saltHex), c.ops, c.mem, out));
    EXPECT_EQ(ToHex(out), c.expected);
  }
}

TEST(SealedCryptoTest, DerivePasswordKeyIsArgon2idWith32BytesAndRefusesBadParameters) {
  const Bytes salt = Range(1, 16);
  std::uint8_t expected[32];
  ASSERT_TRUE(PasswordHash("password", salt, 2, 65536, expected));
  SecretKey key;
  ASSERT_TRUE(DerivePasswordKey("password", salt, 2, 65536, key));
  {
    SecretKey::Reader r(key);
    EXPECT_EQ(ToHex(r.bytes()), ToHex(expected));
  }
  EXPECT_FALSE(DerivePasswordKey("password", Range(1, 15), 2, 65536, key));  // short salt
  EXPECT_FALSE(DerivePasswordKey("password", salt, 0, 65536, key));          // no pass
  EXPECT_FALSE(DerivePasswordKey("password", salt, 2, 1024, key));           // too little memory
}

}  // namespace
}  // namespace sealed
