// The rollback journal of a vault file: before a change overwrites any byte of the vault, the
// original bytes of every sector it will touch go to "<vault>-journal", which is flushed before
// the vault is written; deleting the journal commits the change. Whoever opens the vault first
// rolls back a journal that a crash left behind.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/vault_format.h"

// The vault file in 512-byte sectors: 0..15 hold the allocation table, 16 + b holds block b.
inline constexpr std::int32_t kSectorSize = kBlockSize;
inline constexpr std::int32_t kFileSectors = static_cast<std::int32_t>(kVaultFileSize / kSectorSize);
inline constexpr std::int32_t kTableSectors = kTableBytes / kSectorSize;

// "<vaultPath>-journal".
std::string JournalPath(const std::string& vaultPath);

// One transaction's journal. Journal file layout (integers little-endian):
//   header, 512 bytes: magic "TSRLJRNL", version 2 (u32), sector count n (u32), vault size
//     (i64), identity (u64: a hash of every vault sector the journal does not hold), checksum
//     (u64: a hash of the header's first 32 bytes, the sector list, the new-content hashes and
//     the records);
//   sector list: n u32 words in ascending order, the top bit set for a sector that held only
//     zero bytes, padded with zero bytes to a multiple of 512;
//   new-content hashes: n u64 words in list order, the hash of the bytes the change writes into
//     that sector, 0 where the change did not know them before it began; padded to 512;
//   records: the original 512 bytes of every listed sector that was not all zero, in list order.
// Version 1 journals (no new-content hashes) are still rolled back.
// A journal is rolled back only into the vault it was written for: every sector it does not hold
// must be as it was (the identity), and every sector it holds must hold either its original bytes
// or the ones the change meant to write (where their hash is known). Another vault of the same
// layout, whose sectors outside the journal may well be the same, is told apart by the latter.
// It holds ciphertext and table words only: the store never writes a key or plaintext there.
class VaultJournal {
 public:
  // `vault` is the vault, held for reading and writing without sharing for the journal's life;
  // the journal goes beside vault.Path().
  explicit VaultJournal(platform::File& vault);

  // The sectors a change will overwrite, noted before Begin.
  void NoteSector(std::int32_t sector);
  void NoteBlocks(const std::vector<std::int32_t>& blocks);
  // The bytes the change will write into noted sector `sector` (512 bytes; null: all zero),
  // told before Begin so that the journal fits only this vault.
  void NoteNewContent(std::int32_t sector, const std::uint8_t* bytes);
  bool Empty() const { return noted_.none(); }
  // True when every byte of [offset, offset + size) lies in a noted sector.
  bool Covers(std::int64_t offset, std::size_t size) const;

  // Writes the journal (mode 0600) and flushes it and its folder. False, with no journal left
  // (as far as the system allows) and the vault untouched, when that fails or when a journal is
  // already there (it is never overwritten).
  bool Begin();
  // Flushes the vault, then deletes the journal and flushes the folder. False with Begun()
  // still true: nothing is committed, Rollback undoes the change. False with Begun() false: the
  // journal is deleted but the folder did not flush, so whether the change stands is not known.
  bool Commit();
  // Writes the original sectors back, flushes the vault and deletes the journal. False leaves
  // the journal in place for the next opener.
  bool Rollback();
  bool Begun() const { return begun_; }
  const std::string& Path() const { return path_; }

 private:
  platform::File& vault_;
  std::string path_;
  std::bitset<kFileSectors> noted_;
  std::vector<std::uint64_t> newHash_;  // per sector, 0 = not known
  bool begun_ = false;
};

// What opening a vault found beside it.
struct JournalRecovery {
  enum class Outcome {
    kNone,        // no journal, or the vault is held by someone else (whose journal it is)
    kRolledBack,  // a crash left the vault half changed; it is as before the change again
    kDiscarded,   // an incomplete journal (the crash came before the vault was touched), deleted
    kFailed,      // the journal cannot be rolled back or does not fit the vault: leave it closed
  };
  Outcome outcome = Outcome::kNone;
  std::string message;  // for kFailed: what is wrong, naming the vault and the journal
  bool Ok() const { return outcome != Outcome::kFailed; }
};

// Rolls back the journal beside `vault`, which the caller holds for reading and writing without
// sharing (so no writer can be running).
JournalRecovery RecoverVaultFile(platform::File& vault);
// The same for the vault at `path`: when a journal lies beside it, opens the vault for the
// recovery and closes it again. A vault that someone else holds is left alone (kNone).
JournalRecovery RecoverVault(const std::string& path);

// --- Reading a journal and planning its rollback, apart from any file (recovery runs these on
// the files; the fuzz target and tests on bytes in memory) ---

// Whether a journal is whole and fits a vault. kReadFailed: a read of the journal failed.
enum class JournalFit { kFits, kIncomplete, kForeign, kReadFailed };

// A whole journal as read: header fields, the sector list as stored (top bit: all zero), the
// new-content hashes (0 where not known; all 0 for version 1) and the records, in list order.
struct JournalContents {
  std::uint32_t version = 0;
  std::int64_t vaultSize = 0;
  std::uint64_t identity = 0;
  std::vector<std::uint32_t> list;
  std::vector<std::uint64_t> newHash;
  std::vector<std::uint8_t> records;
};

// Bytes [offset, offset + size) of the journal into `out`; false when the read fails.
using JournalReader =
    std::function<bool(std::int64_t offset, std::uint8_t* out, std::size_t size)>;

// Reads a journal of `size` bytes through `read` and checks it whole: header, a sector list
// of valid sectors in ascending order, the size that list asks for, the checksum. Reads
// nothing past `size`. kFits fills `out`; kIncomplete for anything else that is not whole.
JournalFit ReadJournal(std::int64_t size, const JournalReader& read, JournalContents& out);

// One sector to write back: its original bytes (pointing into the journal's records, or at
// zero bytes).
struct RollbackSector {
  std::int32_t sector;
  const std::uint8_t* original;
};

// Whether `journal` (as ReadJournal filled it) fits `vault`, the kVaultFileSize bytes of a
// vault of the journal's size: the identity of every sector it does not hold, and in each
// sector it holds the original bytes or the new ones it knows the hash of. kFits: `out` gets
// every listed sector in ascending order; kForeign: `out` is empty.
JournalFit PlanRollback(const JournalContents& journal, const std::uint8_t* vault,
                        std::vector<RollbackSector>& out);
