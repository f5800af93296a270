// The vault cipher: DES (FIPS 46-3) in the vault's bit order, CBC with a zero vector, the
// transform of a whole object, the password-to-key derivation and the hexadecimal key codec.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/cipher/des_key.h"

// One block. `in` and `out` may be the same 8 bytes.
void DesBlock(const std::uint8_t in[8], std::uint8_t out[8], const DesSubkeys& subkeys,
              bool decrypt);

// CBC over `length` bytes (a multiple of 8; any remainder is left alone) with an initialisation
// vector of eight zero bytes. `in` and `out` may be the same buffer (in-place). Decryption of
// more than a few blocks runs them side by side in the bitsliced kernels (all blocks of CBC
// decryption are independent); encryption is one chain, one block after the other.
void CbcCrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length,
              const DesSubkeys& subkeys, bool decrypt);

// The ways the cipher can run independent blocks. kTable: the table-driven rounds only;
// kPortable, kAvx2, kAvx512: bitsliced kernels of 64, 256 and 512 lanes, with the narrower
// kernels and the tables for the work too short for the widest.
enum class DesEngine { kTable, kPortable, kAvx2, kAvx512 };
// True when this processor can run `engine` (kTable and kPortable always).
bool DesEngineAvailable(DesEngine engine);
// The engine in use: at first the widest available. Choosing one the processor lacks is
// ignored. For tests and benchmarks; not for use while another thread runs the cipher.
DesEngine CurrentDesEngine();
void ChooseDesEngine(DesEngine engine);

// The key of a password: every byte up to the first 0 byte (or the end of `text`) is folded into
// two blocks that are encrypted under BuiltinKeyA and BuiltinKeyB after each byte; the key is
// their XOR. Texts of any length; the empty text gives eight zero bytes.
DesKey StringToKey(std::string_view text);

// 16 lower-case hexadecimal digits, high nibble first, and a 0 byte: 17 bytes in `out`.
void KeyToHex(const DesKey& key, char out[17]);

// Decodes 16 hexadecimal digits (either case) into `key`. Returns 0 when all 8 bytes were
// decoded, -1 at the first character that is not a digit (the end of `text` counts as one);
// characters after the sixteenth are not read. `key` is set to eight zero bytes first, so bytes
// not decoded stay 0; such a key fails the vault's key check.
int HexToKey(std::string_view text, DesKey& key);

// The stored form of an object of `length` bytes: bytes 0..3 (the length word) and the last
// (length - 4) mod 8 bytes stay in clear, the rest is DES-CBC under `key`. `in` and `out` may be
// the same buffer; both hold at least `length` bytes. Lengths below 4 copy nothing.
void EncryptObject(const DesKey& key, const std::uint8_t* in, std::uint8_t* out,
                   std::int32_t length);
void DecryptObject(const DesKey& key, const std::uint8_t* in, std::uint8_t* out,
                   std::int32_t length);

// Decrypts an object in place from its start, as far as its reader asks: a directory is read
// up to its first free entry only. Under CBC the plaintext of a block needs only its own cipher
// block and the one before, so the rest of the object is never touched. The bytes below
// DecryptedTo() are plaintext: the length word from the start, the clear tail once the
// enciphered part is done. `object` holds `length` bytes and outlives this.
class ObjectDecryption {
 public:
  ObjectDecryption(const DesKey& key, std::uint8_t* object, std::int32_t length);
  // Makes at least the bytes below `end` (at most `length`) plaintext. Never goes back.
  void DecryptTo(std::int32_t end);
  std::int32_t DecryptedTo() const { return done_; }

 private:
  DesSubkeys subkeys_;
  std::uint8_t* object_;
  std::int32_t length_;
  std::int32_t bodyEnd_;  // end of the enciphered part
  std::int32_t done_;
  std::uint64_t chain_ = 0;  // the cipher block before `done_`
};

// Encrypts an object piece by piece from its start, byte for byte as EncryptObject does whole,
// for a writer that never holds the whole object. The CBC chain runs on from piece to piece. A
// piece may end anywhere but inside a cipher block: within the length word (bytes 0..3), on a
// block boundary of the enciphered part (4 + 8k), within the clear tail or at the object's end.
class ObjectEncryption {
 public:
  // The next `size` bytes of an object: from `in` to their stored form at `out` (`in` may equal
  // `out`; otherwise they must not overlap).
  struct Piece {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::int32_t size;
  };

  ObjectEncryption(const DesKey& key, std::int32_t length);
  // Encrypts the piece that starts at Done(). False, with nothing done, when it would end past
  // the object or inside a cipher block. Lengths below 4 copy nothing, as EncryptObject.
  bool Encrypt(const Piece& piece);
  // Whether a piece that starts at Done() may end at object byte `end`.
  bool CanEndAt(std::int64_t end) const;
  std::int32_t Done() const { return done_; }
  std::int32_t Length() const { return length_; }
  // Two pieces of two objects at once: their chains run side by side through the tables, the
  // rounds of one filling the time the other waits for its look-ups. False, with nothing done,
  // when either piece could not be encrypted alone. `a` and `b` are distinct objects.
  static bool EncryptPair(ObjectEncryption& a, const Piece& pieceA, ObjectEncryption& b,
                          const Piece& pieceB);

 private:
  // Copies the clear bytes of a piece from Done() to `end` and returns where its enciphered
  // part begins and ends, in bytes of the piece.
  void CopyClear(const Piece& piece, std::int32_t& bodyFrom, std::int32_t& bodyTo) const;

  DesKey key_;
  DesSubkeys subkeys_;
  std::int32_t length_;
  std::int32_t bodyEnd_;  // end of the enciphered part
  std::int32_t done_ = 0;
  std::uint64_t chain_ = 0;  // the last cipher block so far
};

// One object of EncryptObjects: `length` bytes at `in` to their stored form at `out`, as
// EncryptObject does (`in` may equal `out`; distinct objects must not overlap).
struct CipherObject {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::int32_t length;
};

// EncryptObject for every object, all under `key`. Each object is its own CBC chain, so the
// chains run side by side: many at once in the bitsliced kernels (each in its own lane; a lane
// that finishes its object takes the next), the last few, or a few objects alone, two at a time
// through the tables. The result is byte for byte that of EncryptObject on each.
void EncryptObjects(const DesKey& key, const CipherObject* objects, std::size_t count);

// DecryptObject for every object, all under `key`, with the key schedule made once.
void DecryptObjects(const DesKey& key, const CipherObject* objects, std::size_t count);
