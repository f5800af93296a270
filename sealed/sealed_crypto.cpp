// libsodium behind the sealed engine's few calls; see sealed_crypto.h.
#include "sealed/sealed_crypto.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace sealed {

static_assert(kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);

bool InitCrypto() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SecretKey::SecretKey() {
  InitCrypto();
  data_ = static_cast<std::uint8_t*>(sodium_malloc(kKeyBytes));
  if (data_) {
    sodium_memzero(data_, kKeyBytes);
    sodium_mprotect_noaccess(data_);
  }
}

SecretKey::~SecretKey() { Release(); }

SecretKey::SecretKey(SecretKey&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), readers_(std::exchange(other.readers_, 0)) {}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    readers_ = std::exchange(other.readers_, 0);
  }
  return *this;
}

void SecretKey::Release() {
  if (data_) sodium_free(data_);  // makes the pages writable, wipes them and unmaps them
  data_ = nullptr;
}

SecretKey::Reader::Reader(const SecretKey& key) : key_(key) {
  if (key_.data_ && key_.readers_++ == 0) sodium_mprotect_readonly(key_.data_);
}

SecretKey::Reader::~Reader() {
  if (key_.data_ && --key_.readers_ == 0) sodium_mprotect_noaccess(key_.data_);
}

SecretKey::Writer::Writer(SecretKey& key) : key_(key) {
  if (key_.data_) sodium_mprotect_readwrite(key_.data_);
}

SecretKey::Writer::~Writer() {
  if (!key_.data_) return;
  if (key_.readers_ > 0) {
    sodium_mprotect_readonly(key_.data_);
  } else {
    sodium_mprotect_noaccess(key_.data_);
  }
}

void RandomBytes(std::uint8_t* out, std::size_t size) {
  InitCrypto();
  randombytes_buf(out, size);
}

SecretKey RandomKey() {
  SecretKey key;
  if (key.ok()) {
    SecretKey::Writer w(key);
    RandomBytes(w.data(), kKeyBytes);
  }
  return key;
}

bool DerivePasswordKey(std::string_view password, ByteView salt, std::uint64_t opsLimit,
                       std::size_t memLimit, SecretKey& out) {
  if (!out.ok()) return false;
  SecretKey::Writer w(out);
  return PasswordHash(password, salt, opsLimit, memLimit, {w.data(), kKeyBytes});
}

bool PasswordHash(std::string_view password, ByteView salt, std::uint64_t opsLimit,
                  std::size_t memLimit, std::span<std::uint8_t> out) {
  if (!InitCrypto() || salt.size() != kSaltBytes) return false;
  return crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(),
                       opsLimit, memLimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

void Hash(ByteView key, ByteView message, std::span<std::uint8_t> out) {
  InitCrypto();
  crypto_generichash(out.data(), out.size(), message.data(), message.size(),
                     key.empty() ? nullptr : key.data(), key.size());
}

SecretKey DeriveKey(ByteView key, ByteView message) {
  SecretKey derived;
  if (derived.ok()) {
    SecretKey::Writer w(derived);
    Hash(key, message, {w.data(), kKeyBytes});
  }
  return derived;
}

static void SealRaw(const std::uint8_t* key, const std::uint8_t* nonce, ByteView ad,
                    ByteView plain, std::uint8_t* out) {
  std::memcpy(out, nonce, kNonceBytes);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &written, plain.data(),
                                             plain.size(), ad.data(), ad.size(), nullptr, nonce,
                                             key);
}

void SealInto(const SecretKey& key, ByteView ad, ByteView plain, Bytes& sealed,
              const std::uint8_t* nonce) {
  sealed.resize(plain.size() + kSealOverhead);
  SecretKey::Reader r(key);
  SealRaw(r.data(), nonce, ad, plain, sealed.data());
}

void SealInto(const SecretKey& key, ByteView ad, ByteView plain, Bytes& sealed) {
  std::uint8_t nonce[kNonceBytes];
  RandomBytes(nonce, sizeof nonce);
  SealInto(key, ad, plain, sealed, nonce);
}

Bytes Seal(const SecretKey& key, ByteView ad, ByteView plain, const std::uint8_t* nonce) {
  Bytes sealed;
  SealInto(key, ad, plain, sealed, nonce);
  return sealed;
}

Bytes Seal(const SecretKey& key, ByteView ad, ByteView plain) {
  Bytes sealed;
  SealInto(key, ad, plain, sealed);
  return sealed;
}

Bytes SealWithNonce(ByteView key, ByteView nonce, ByteView ad, ByteView plain) {
  InitCrypto();
  Bytes sealed(plain.size() + kSealOverhead);
  if (key.size() != kKeyBytes || nonce.size() != kNonceBytes) return {};
  SealRaw(key.data(), nonce.data(), ad, plain, sealed.data());
  return sealed;
}

static bool OpenRaw(const std::uint8_t* key, ByteView ad, ByteView sealed, Bytes& plain) {
  if (sealed.size() < kSealOverhead) {
    plain.clear();
    return false;
  }
  plain.resize(sealed.size() - kSealOverhead);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &written, nullptr, sealed.data() + kNonceBytes,
          sealed.size() - kNonceBytes, ad.data(), ad.size(), sealed.data(), key) != 0) {
    plain.clear();  // libsodium writes nothing it did not authenticate
    return false;
  }
  return true;
}

bool Open(const SecretKey& key, ByteView ad, ByteView sealed, Bytes& plain) {
  if (!key.ok()) return false;
  SecretKey::Reader r(key);
  return OpenRaw(r.data(), ad, sealed, plain);
}

bool OpenWithKey(ByteView key, ByteView ad, ByteView sealed, Bytes& plain) {
  InitCrypto();
  if (key.size() != kKeyBytes) return false;
  return OpenRaw(key.data(), ad, sealed, plain);
}

void Wipe(void* data, std::size_t size) {
  if (data && size) sodium_memzero(data, size);
}

}  // namespace sealed
