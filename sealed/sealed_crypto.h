// The sealed engine's cryptography: thin wrappers over libsodium's high-level calls (Argon2id,
// XChaCha20-Poly1305, BLAKE2b, random bytes) and a key held in libsodium's guarded memory.
// Nothing here is a cipher, MAC or key derivation of our own; docs/sealed-format.md says how
// the engine uses each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sealed {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kKeyBytes = 32;    // every key: master, content, name, wrapping
inline constexpr std::size_t kNonceBytes = 24;  // XChaCha20-Poly1305's nonce
inline constexpr std::size_t kTagBytes = 16;    // Poly1305's tag
inline constexpr std::size_t kSealOverhead = kNonceBytes + kTagBytes;
inline constexpr std::size_t kSaltBytes = 16;   // Argon2id's salt

// Starts libsodium once per process; false when it cannot (no random source).
bool InitCrypto();

ByteView AsBytes(std::string_view text);

// A 32-byte key in guarded memory (sodium_malloc: guard pages, locked, wiped on free). The
// memory is unreadable except while a Reader or Writer of it lives, so a stray read of freed
// or neighbouring memory never finds the key. Move-only.
class SecretKey {
 public:
  SecretKey();  // allocates; ok() false when the guarded allocation failed
  ~SecretKey();
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;

  bool ok() const { return data_ != nullptr; }

  // Read access for the lifetime of the object (readers may nest).
  class Reader {
   public:
    explicit Reader(const SecretKey& key);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    const std::uint8_t* data() const { return key_.data_; }
    ByteView bytes() const { return {key_.data_, kKeyBytes}; }

   private:
    const SecretKey& key_;
  };
  // Write access for the lifetime of the object.
  class Writer {
   public:
    explicit Writer(SecretKey& key);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    std::uint8_t* data() { return key_.data_; }

   private:
    SecretKey& key_;
  };

 private:
  void Release();
  std::uint8_t* data_ = nullptr;
  mutable int readers_ = 0;
};

// Fills `out` with random bytes (randombytes_buf).
void RandomBytes(std::uint8_t* out, std::size_t size);
SecretKey RandomKey();

// Argon2id (crypto_pwhash, ALG_ARGON2ID13) of `password` and a 16-byte `salt` into `out`; false
// when libsodium refuses (parameters out of its range, or no memory for `memLimit`).
bool DerivePasswordKey(std::string_view password, ByteView salt, std::uint64_t opsLimit,
                       std::size_t memLimit, SecretKey& out);
// The same function with an output of any length libsodium allows (16 bytes or more), for known
// answers: DerivePasswordKey is this with a 32-byte output into guarded memory.
bool PasswordHash(std::string_view password, ByteView salt, std::uint64_t opsLimit,
                  std::size_t memLimit, std::span<std::uint8_t> out);

// BLAKE2b (crypto_generichash) of `message` under `key` (may be empty: unkeyed) into `out`, whose
// size (16..64) is the output length.
void Hash(ByteView key, ByteView message, std::span<std::uint8_t> out);
// BLAKE2b-256 under a key into a new key: the engine's subkeys and the PUK key.
SecretKey DeriveKey(ByteView key, ByteView message);

// XChaCha20-Poly1305 (crypto_aead_xchacha20poly1305_ietf, combined mode). Seal draws a fresh
// random nonce and returns nonce || ciphertext || tag; SealWithNonce takes the nonce (for known
// answers only: the engine never chooses a nonce). Open takes such a value and returns false,
// with `plain` emptied, when it is too short or does not authenticate under `key` and `ad`.
Bytes Seal(const SecretKey& key, ByteView ad, ByteView plain);
void SealInto(const SecretKey& key, ByteView ad, ByteView plain, Bytes& sealed);
// The same with a nonce the caller drew from RandomBytes for this seal alone (with other random
// values of the same change, in one draw): `nonce` holds kNonceBytes.
Bytes Seal(const SecretKey& key, ByteView ad, ByteView plain, const std::uint8_t* nonce);
void SealInto(const SecretKey& key, ByteView ad, ByteView plain, Bytes& sealed,
              const std::uint8_t* nonce);
Bytes SealWithNonce(ByteView key, ByteView nonce, ByteView ad, ByteView plain);
bool Open(const SecretKey& key, ByteView ad, ByteView sealed, Bytes& plain);
bool OpenWithKey(ByteView key, ByteView ad, ByteView sealed, Bytes& plain);

// Overwrites `data` with zeros in a way the compiler keeps (sodium_memzero).
void Wipe(void* data, std::size_t size);

// A byte buffer that wipes itself when it is destroyed: plaintext of entries and chunks.
struct WipedBytes : Bytes {
  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { Wipe(data(), capacity()); }  // the whole allocation: shrinking keeps old bytes
};

}  // namespace sealed
