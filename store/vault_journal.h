// The rollback journal of a vault file: before a change overwrites any byte of the vault, the
// original bytes of every sector it will touch go to "<vault>-journal", which is flushed before
// the vault is written; deleting the journal commits the change. Whoever opens the vault first
// rolls back a journal that a crash left behind, when it can trust it to be the store's own.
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
inline constexpr std::int32_t kFileSectors =
    static_cast<std::int32_t>(kVaultFileSize / kSectorSize);
inline constexpr std::int32_t kTableSectors = kTableBytes / kSectorSize;

// "<resolved vault path>-journal": the journal is named after the file, whatever path (a
// symlink, a relative path) reached it, so every opener finds it.
std::string JournalPath(const std::string& vaultPath);
// The names a journal of the vault at `vaultPath` may have: JournalPath, then the name beside the
// path as spelled when that differs (earlier builds named the journal so).
std::vector<std::string> JournalPaths(const std::string& vaultPath);
// Whether anything is at one of those names (or whether that cannot be told).
bool JournalPresent(const std::string& vaultPath);

// The states of one change of the vault. VaultChange (vault_change.h) goes through all of them;
// its VaultJournal through those marked J, and stays in kPlanning while its change stages.
//
//   state                what holds                                          left by
//   kPlanning        J   the table in memory may differ from the vault's;    Begin (change)
//                        sectors and new contents are being noted; nothing   Begin (journal)
//                        of the change is on disk, no journal file exists
//   kStaging             the plan is complete; writes of noted sectors are   WriteJournal
//                        held in memory, the vault is as before
//   kJournaled       J   every noted sector's original bytes are in the      Commit, Undo,
//                        journal, flushed with its folder, before any byte   Rollback
//                        of the vault changes (a change that noted nothing
//                        has no journal); writes go to the vault at once
//   kCommitted       J   the vault holds the whole change, flushed; the      (final)
//                        journal's deletion is on the device
//   kUnconfirmed     J   the vault holds the whole change and the journal    (final)
//                        is deleted, but the folder did not flush: a power
//                        cut may bring the journal back and the next open
//                        roll the change back; the change closes the vault
//   kUndone          J   the table in memory is as before and the vault      (final)
//                        holds its original bytes again; no journal remains
//   kRollbackPending J   the rollback failed: the journal stays beside the   (final)
//                        vault, the change closes the vault, and the next
//                        open rolls it back
//
// Transitions: kPlanning -> kStaging (VaultChange::Begin) -> kJournaled (WriteJournal; for the
// journal, VaultJournal::Begin) -> kCommitted or kUnconfirmed (Commit); from any state before
// those, kUndone or kRollbackPending (a change given up, VaultJournal::Rollback).
enum class ChangeState {
  kPlanning,
  kStaging,
  kJournaled,
  kCommitted,
  kUnconfirmed,
  kUndone,
  kRollbackPending,
};

// One transaction's journal. Journal file layout (integers little-endian):
//   header, 512 bytes: magic "TSRLJRNL", version 2 (u32), sector count n (u32), vault size
//     (i64), identity (u64: a hash of every vault sector the journal does not hold), checksum
//     (u64: a hash of the header's first 32 bytes, the sector list, the new-content hashes and
//     the records); written first with identity and checksum 0, and whole last, so that a
//     journal cut short is still recognised as one of this store's;
//   sector list: n u32 words in ascending order, the top bit set for a sector that held only
//     zero bytes, padded with zero bytes to a multiple of 512;
//   new-content hashes: n u64 words in list order, the hash of the bytes the change writes into
//     that sector, 0 where the change did not know them before it began; padded to 512;
//   records: the original 512 bytes of every listed sector that was not all zero, in list order.
// A journal is rolled back only when it is a regular file reached without a symlink, owned by the
// vault's owner and by the user running the program, and writable by nobody else (a folder such
// as /tmp lets anyone create the name); only into the vault it was written for: every sector it
// does not hold must be as it was (the identity), and every sector it holds must hold either its
// original bytes or the ones the change meant to write (where their hash is known); and only
// when it lists no more than a change writes: table sectors the change changed (with their new
// bytes known), and blocks in use or whose table words it changed. Another vault of the same
// layout, whose sectors outside the journal may well be the same, is told apart by the sectors it
// holds; version 1 journals (no new-content hashes) cannot tell it apart and are refused.
// Only this store's own journal cut short (its magic and version, or an empty file it had just
// created) is deleted unapplied; anything else at the name is left there and keeps the vault
// closed. It holds ciphertext and table words only: the store never writes a key or plaintext
// there.
class VaultJournal {
 public:
  // `vault` is the vault, held for reading and writing without sharing for the journal's life;
  // the journal goes beside vault.Path().
  explicit VaultJournal(platform::File& vault);

  // The sectors a change will overwrite, noted in kPlanning.
  void NoteSector(std::int32_t sector);
  void NoteBlocks(const std::vector<std::int32_t>& blocks);
  // The bytes the change will write into noted sector `sector` (512 bytes; null: all zero),
  // told in kPlanning so that the journal fits only this vault.
  void NoteNewContent(std::int32_t sector, const std::uint8_t* bytes);
  bool Empty() const { return noted_.none(); }
  // True when every byte of [offset, offset + size) lies in a noted sector.
  bool Covers(std::int64_t offset, std::size_t size) const;

  // kPlanning with a sector noted -> kJournaled: writes the journal as a new file (mode 0600;
  // never through a symlink) and flushes it and its folder. False, still kPlanning, with no
  // journal left (as far as the system allows), the vault untouched and Problem() saying why,
  // when that fails or when anything is at the journal's name (which is never overwritten).
  bool Begin();
  // kJournaled -> kCommitted: flushes the vault, then deletes the journal and flushes the folder.
  // kJournaled (nothing committed; Rollback undoes the change) when the flush or the deletion
  // fails; kUnconfirmed when the journal is deleted but the folder did not flush, so that whether
  // the change stands is not known.
  ChangeState Commit();
  // kJournaled -> kUndone: writes the original sectors back, flushes the vault and deletes the
  // journal. kRollbackPending leaves the journal in place for the next opener.
  ChangeState Rollback();
  ChangeState State() const { return state_; }
  const std::string& Path() const { return path_; }
  // Why Begin failed, naming the vault and the journal, with the cause.
  const std::string& Problem() const { return problem_; }

 private:
  // Whether the user running this program owns the vault (else Problem() says so).
  bool ByVaultOwner();
  bool Create(platform::File& journal);
  void Refuse(const std::string& why);

  platform::File& vault_;
  std::string path_;
  std::bitset<kFileSectors> noted_;
  std::vector<std::uint64_t> newHash_;  // per sector, 0 = not known
  std::string problem_;
  ChangeState state_ = ChangeState::kPlanning;
};

// What opening a vault found beside it.
struct JournalRecovery {
  enum class Outcome {
    kNone,        // no journal, or the vault is held by someone else (whose journal it is)
    kRolledBack,  // a crash left the vault half changed; it is as before the change again
    kDiscarded,   // our incomplete journal (the crash came before the vault was touched), deleted
    kFailed,      // the journal cannot be rolled back, is not trusted, does not fit the vault, or
                  // something else is at its name: leave it closed
  };
  Outcome outcome = Outcome::kNone;
  std::string message;  // for kFailed: what is wrong, naming the vault and the journal
  bool Ok() const { return outcome != Outcome::kFailed; }
};

// Whether what is at `journalPath`, a journal name of the vault at `vaultPath`, may be deleted
// when a new vault replaces that file: nothing, or a journal of this store (its magic and a
// version it writes or wrote, as trusted as for a rollback), which is stale then. False with
// `problem` saying what is there otherwise.
bool JournalReplaceable(const std::string& vaultPath, const std::string& journalPath,
                        std::string& problem);

// Rolls back the journal beside `vault`, which the caller holds for reading and writing without
// sharing (so no writer can be running).
JournalRecovery RecoverVaultFile(platform::File& vault);
// The same for the vault at `path`: when a journal lies beside it, opens the vault for reading
// and writing for the recovery and closes it again (a vault that cannot be written fails, saying
// that the rollback needs write access). A vault that someone else holds is left alone (kNone).
JournalRecovery RecoverVault(const std::string& path);

// --- Reading a journal and planning its rollback, apart from any file (recovery runs these on
// the files; the fuzz target and tests on bytes in memory) ---

// Whether a journal is whole and fits a vault. kReadFailed: a read of the journal failed.
enum class JournalFit {
  kFits,
  kIncomplete,    // this store's journal (its magic and version, or blank), not whole
  kNotJournal,    // not a journal of this store
  kFirstFormat,   // version 1 (no new-content hashes): cannot tell another vault apart
  kOtherVersion,  // this store's magic with a version it never wrote
  kTooBroad,      // lists sectors that no change of this store writes
  kForeign,       // whole, but does not fit the vault
  kReadFailed,
};

// A whole journal as read: header fields, the sector list as stored (top bit: all zero), the
// new-content hashes (0 where not known) and the records, in list order. `version` is also set
// for kOtherVersion.
struct JournalContents {
  std::uint32_t version = 0;
  std::int64_t vaultSize = 0;
  std::uint64_t identity = 0;
  std::vector<std::uint32_t> list;
  std::vector<std::uint64_t> newHash;
  std::vector<std::uint8_t> records;
};

// Bytes [offset, offset + size) of the journal into `out`; false when the read fails.
using JournalReader = std::function<bool(std::int64_t offset, std::uint8_t* out, std::size_t size)>;

// Reads a journal of `size` bytes through `read` and checks it whole: a header of this store's
// magic and version, a sector list of valid sectors in ascending order, the size that list asks
// for, the checksum. Reads nothing past `size`. kFits fills `out`; kNotJournal, kFirstFormat and
// kOtherVersion by the first sector; kIncomplete for this store's journal that is not whole.
JournalFit ReadJournal(std::int64_t size, const JournalReader& read, JournalContents& out);

// One sector to write back: its original bytes (pointing into the journal's records, or at
// zero bytes).
struct RollbackSector {
  std::int32_t sector;
  const std::uint8_t* original;
};

// Whether `journal` (as ReadJournal filled it) fits `vault`, the kVaultFileSize bytes of a
// vault of the journal's size: it lists no more than a change writes (else kTooBroad), the
// identity of every sector it does not hold, and in each sector it holds the original bytes or
// the new ones it knows the hash of (else kForeign). kFits: `out` gets every listed sector in
// ascending order; otherwise `out` is empty.
JournalFit PlanRollback(const JournalContents& journal, const std::uint8_t* vault,
                        std::vector<RollbackSector>& out);
