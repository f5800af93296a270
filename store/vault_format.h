// Byte layout of a vault file: sizes, offsets, the 512-byte VaultEntry record, and the fixed
// constants of the format (block mask, built-in cipher keys) that every build must share.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Integers in the vault are 32-bit little-endian; the store copies them with memcpy.
static_assert(std::endian::native == std::endian::little,
              "the vault store reads its 32-bit words in host order");

// Whole file: the allocation table, then 2048 blocks of 512 bytes. Its size never changes.
inline constexpr std::int64_t kVaultFileSize = 1056768;
inline constexpr std::int64_t kTableOffset = 0;
inline constexpr std::int32_t kTableEntries = 2048;
inline constexpr std::int32_t kTableBytes = kTableEntries * 4;  // 8192
inline constexpr std::int32_t kBlockSize = 512;
inline constexpr std::int32_t kBlockCount = 2048;
inline constexpr std::int64_t kBlocksOffset = kTableBytes;  // block 0 starts here
// The allocation table as the file holds it, one word per block.
using VaultTable = std::array<std::int32_t, kTableEntries>;

// File offset of block `block`: (block + 16) * 512.
constexpr std::int64_t BlockOffset(std::int32_t block) {
  return (static_cast<std::int64_t>(block) + 16) * kBlockSize;
}

// Allocation table values: 0 free, -1 end of chain, 1..2047 the next block.
inline constexpr std::int32_t kFreeBlock = 0;
inline constexpr std::int32_t kEndOfChain = -1;

// Objects. The root directory is always blocks 0..255 in order, 256 entries long.
inline constexpr std::int32_t kRootId = 0;
inline constexpr std::int32_t kNoObject = -1;
inline constexpr std::int32_t kRootLength = 131072;
inline constexpr std::int32_t kRootBlocks = kRootLength / kBlockSize;  // 256
inline constexpr std::int32_t kEntrySize = 512;
inline constexpr std::int32_t kRootEntries = kRootLength / kEntrySize;  // 256, entry 0 the self entry
inline constexpr std::int32_t kMaxNameLength = 255;
// Listing slots a caller provides for the root: slot 0 unused, 255 members, one terminator.
inline constexpr std::int32_t kRootListSlots = kRootEntries + 1;  // 257
// Blocks and bytes left for file objects, and the largest file a vault holds.
inline constexpr std::int32_t kDataBlocks = kBlockCount - kRootBlocks;  // 1792
inline constexpr std::int32_t kMaxFileData = kDataBlocks * kBlockSize - kEntrySize;  // 916,992
// Longest object the block store handles: every block of the vault.
inline constexpr std::int32_t kMaxObjectLength = kBlockCount * kBlockSize;

// Store error codes (VaultStore::LastError()).
inline constexpr std::int32_t ERR_NONE = 0;
inline constexpr std::int32_t ERR_VAULT_OPEN = 1001;     // the vault file cannot be opened or created
inline constexpr std::int32_t ERR_VAULT_FULL = 1002;     // not enough free blocks, or a full directory
inline constexpr std::int32_t ERR_VAULT_IO = 1003;       // a read or write of the vault file failed
inline constexpr std::int32_t ERR_VAULT_DAMAGED = 1004;  // table, chain, length or entry is invalid
inline constexpr std::int32_t ERR_HOST_FILE = 1005;      // the host file of an extraction or add failed
inline constexpr std::int32_t ERR_BAD_ARGUMENT = 1006;   // a name empty, over 255 bytes or holding a
                                                         // 0 byte, or a negative length
inline constexpr std::int32_t ERR_VAULT_JOURNAL = 1007;  // a journal beside the vault cannot be
                                                         // rolled back into it

// File-format constant: the blocked state holds the root's 256 table words XOR this mask (and a
// root length word of 0). Chosen once; changing it makes blocked vaults of earlier builds
// unreadable. Its high bits make every masked word an impossible table link.
inline constexpr std::int32_t BLOCK_MASK = 0x6D2B79F5;

// File-format constants: the two DES keys that StringToKey runs the password through. Any
// change alters every key derived from a password, so every vault ever written depends on them.
inline constexpr std::array<std::uint8_t, 8> BuiltinKeyA = {0x5A, 0x13, 0xC7, 0x9E,
                                                             0x2B, 0x64, 0xF1, 0x08};
inline constexpr std::array<std::uint8_t, 8> BuiltinKeyB = {0xA4, 0x3D, 0x71, 0xE9,
                                                             0x56, 0xB2, 0x0F, 0xC8};

// One 512-byte record in an object's plaintext: the object's own entry at its start, and each
// member of a directory. The struct has exactly the file layout (little-endian host), so it is
// copied to and from object bytes with LoadEntry/StoreEntry.
struct VaultEntry {
  std::int32_t length;     // object length: 512 + data length for a file, 131072 for the root
  char name[256];          // bytes ended by a 0 byte, at most 255; first byte 0 = free entry
  std::int32_t flags;      // written 0, carried along, not interpreted
  std::int32_t firstBlock; // id of the object
  std::int32_t parent;     // id of the directory holding the object; -1 for the root
  std::int32_t time;       // seconds since 1970-01-01 00:00 UTC, signed
  std::uint8_t reserved[236];  // written as zero bytes, never interpreted
};
static_assert(sizeof(VaultEntry) == kEntrySize);
static_assert(offsetof(VaultEntry, name) == 4 && offsetof(VaultEntry, flags) == 260 &&
              offsetof(VaultEntry, firstBlock) == 264 && offsetof(VaultEntry, parent) == 268 &&
              offsetof(VaultEntry, time) == 272 && offsetof(VaultEntry, reserved) == 276);

inline std::int32_t LoadInt32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreInt32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }

// The key test. Under the right key the root's first cipher block (object bytes 4..11) decrypts
// to the name "/" and the six zero bytes after it, as every vault of this system is written: 64
// known bits, so a wrong key passes practically never, and damage anywhere after that block (CBC
// keeps it from reaching back) never makes the right key look wrong. A root whose name is
// followed by other bytes (written elsewhere) is held to the name's two bytes, first block 0 and
// parent -1 instead, which lie in object bytes 4..271. The flags are carried, not interpreted,
// and never tested.
inline constexpr std::int32_t kKeyTestBytes = 272;  // object bytes 4..275 (up to `time`)
inline bool IsRootSelfEntry(const VaultEntry& e) {
  if (e.name[0] != '/' || e.name[1] != '\0') return false;
  bool stuffed = false;
  for (int i = 2; i < 8; ++i) stuffed = stuffed || e.name[i] != '\0';
  return !stuffed || (e.firstBlock == kRootId && e.parent == kNoObject);
}

inline VaultEntry LoadEntry(const std::uint8_t* p) {
  VaultEntry e;
  std::memcpy(&e, p, sizeof e);
  return e;
}
inline void StoreEntry(std::uint8_t* p, const VaultEntry& e) { std::memcpy(p, &e, sizeof e); }
