// VaultChange, the store's transaction; internal to the store's sources.
#pragma once

#include <algorithm>
#include <bitset>
#include <cassert>
#include <cstring>
#include <map>

#include "store/vault_change_target.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_runs.h"

// One change of the vault, through the states of ChangeState (vault_journal.h, which states the
// invariant of each). Its operation changes the table in memory while it plans (kPlanning),
// notes the blocks it will write, begins (kStaging), writes the blocks, and commits. Writes
// after Begin are held in memory (staged) until the journal is written: the journal then knows,
// for every sector it holds, the bytes the change puts there, so that it is never rolled back
// into another vault. WriteJournal writes the journal of every noted sector, with what is
// staged, and then the staged sectors (kJournaled); later writes (an operation that streams a
// large object calls WriteJournal first) go to the vault at once. Commit writes the journal if
// that has not happened, the changed table sectors, flushes the vault and deletes the journal
// (kCommitted, or kUnconfirmed). A change left without Commit undoes itself (kUndone): the table
// in memory as it was, and what reached the vault rolled back through the journal; when even
// that fails, kRollbackPending. Changes do not nest.
class VaultChange {
 public:
  explicit VaultChange(ChangeTarget& target)
      : target_(target), before_(target.TableInMemory()), journal_(target.Vault()) {
    target_.Attach(this);
  }
  ~VaultChange() {
    if (state_ == ChangeState::kPlanning || state_ == ChangeState::kStaging ||
        state_ == ChangeState::kJournaled)
      Undo();
    target_.Attach(nullptr);
  }
  VaultChange(const VaultChange&) = delete;
  VaultChange& operator=(const VaultChange&) = delete;

  ChangeState State() const { return state_; }

  // The blocks the change will write, noted while it plans.
  void Note(const std::vector<std::int32_t>& blocks) {
    assert(state_ == ChangeState::kPlanning);
    journal_.NoteBlocks(blocks);
  }
  void NoteBlock(std::int32_t block) {
    assert(state_ == ChangeState::kPlanning);
    journal_.NoteSector(kTableSectors + block);
  }
  // Whether [offset, offset + size) lies in noted sectors of a begun change.
  bool Covers(std::int64_t offset, std::size_t size) const {
    return (state_ == ChangeState::kStaging || state_ == ChangeState::kJournaled) &&
           journal_.Covers(offset, size);
  }
  // The bytes the change will write into noted sector `sector` (512; null: all zero), told by an
  // operation that writes them only after WriteJournal, so that nothing waits in memory.
  void NoteNewContent(std::int32_t sector, const std::uint8_t* bytes) {
    assert(state_ == ChangeState::kPlanning || state_ == ChangeState::kStaging);
    journal_.NoteNewContent(sector, bytes);
  }
  // Whether writes are still held in memory (begun, no journal written yet).
  bool Staging() const { return state_ == ChangeState::kStaging; }

  // kPlanning -> kStaging: the plan is complete; writes may come (held in memory until the
  // journal is written).
  bool Begin() {
    assert(state_ == ChangeState::kPlanning);
    state_ = ChangeState::kStaging;
    return true;
  }

  // Holds `size` bytes for `offset` in memory (kStaging; sectors the change noted).
  bool Stage(std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    assert(Staging() && Covers(offset, size));
    while (size > 0) {
      const auto sector = static_cast<std::int32_t>(offset / kSectorSize);
      const auto at = static_cast<std::size_t>(offset % kSectorSize);
      const std::size_t n = std::min(size, static_cast<std::size_t>(kSectorSize) - at);
      auto it = staged_.find(sector);
      if (it == staged_.end()) {
        StagedSector fresh;
        if (n < static_cast<std::size_t>(kSectorSize)) {
          // A part of a sector: the rest as the vault holds it.
          fresh.bytes.resize(kSectorSize);
          if (!VaultIo::ReadAt(target_.Vault(), static_cast<std::int64_t>(sector) * kSectorSize,
                               fresh.bytes.data(), fresh.bytes.size()))
            return false;
        }
        it = staged_.emplace(sector, std::move(fresh)).first;
      }
      StagedSector& staged = it->second;
      if (n == static_cast<std::size_t>(kSectorSize) && AllZero(data)) {
        staged.bytes.clear();  // a whole sector of zero bytes (an erased block) takes no memory
      } else {
        if (staged.bytes.empty()) staged.bytes.assign(kSectorSize, 0);
        std::memcpy(staged.bytes.data() + at, data, n);
      }
      if (n == static_cast<std::size_t>(kSectorSize))
        staged.written.set();
      else
        for (std::size_t i = at; i < at + n; ++i) staged.written[i] = true;
      offset += static_cast<std::int64_t>(n);
      data += n;
      size -= n;
    }
    return true;
  }

  // Copies staged bytes over `data`, which holds the vault's bytes at [offset, offset + size).
  void Overlay(std::int64_t offset, std::uint8_t* data, std::size_t size) const {
    if (staged_.empty() || size == 0) return;
    const auto first = static_cast<std::int32_t>(offset / kSectorSize);
    const auto end = offset + static_cast<std::int64_t>(size);
    for (auto it = staged_.lower_bound(first);
         it != staged_.end() && static_cast<std::int64_t>(it->first) * kSectorSize < end; ++it) {
      const std::int64_t sectorStart = static_cast<std::int64_t>(it->first) * kSectorSize;
      const std::int64_t from = std::max(offset, sectorStart);
      const std::int64_t to = std::min(end, sectorStart + kSectorSize);
      const std::vector<std::uint8_t>& bytes = it->second.bytes;
      if (bytes.empty())
        std::memset(data + (from - offset), 0, static_cast<std::size_t>(to - from));
      else
        std::memcpy(data + (from - offset), bytes.data() + (from - sectorStart),
                    static_cast<std::size_t>(to - from));
    }
  }

  // kStaging -> kJournaled: journals the noted sectors (with the new bytes of the staged ones
  // the change wrote whole, of those written into the store's image, and of every table
  // sector the plan changed), then writes what is staged. A sector written only in part so far
  // (a piece of an object that the next piece completes) is journalled without its new bytes. A
  // change that writes nothing needs no journal. In kJournaled already: true.
  bool WriteJournal() {
    assert(state_ == ChangeState::kStaging || state_ == ChangeState::kJournaled);
    if (state_ != ChangeState::kStaging) return state_ == ChangeState::kJournaled;
    NoteKnownContent();
    if (journal_.Empty()) {
      state_ = ChangeState::kJournaled;
      return true;
    }
    // A journal that cannot be written leaves the change staging: nothing reaches the vault.
    if (target_.IsReadOnly())
      return target_.FailIoProblem(target_.Vault().Path() + ": the vault is open for reading only");
    if (!journal_.Begin()) return target_.FailIoProblem(journal_.Problem());
    state_ = ChangeState::kJournaled;
    return WriteStaged();
  }

  // kStaging or kJournaled -> kCommitted: writes the journal if that has not happened, the
  // changed table sectors and the store's image, then commits the journal. False leaves the
  // change to be undone, or kUnconfirmed (the vault closed) when the journal was deleted but
  // that is not confirmed.
  bool Commit() {
    if (!WriteJournal() || !WriteTableSectors() || !target_.FlushImage()) return false;
    if (journal_.State() == ChangeState::kJournaled) {
      const ChangeState committed = journal_.Commit();
      if (committed != ChangeState::kCommitted) {
        target_.FailIo("the change cannot be committed");
        if (committed == ChangeState::kUnconfirmed) Unconfirmed();
        return false;
      }
    }
    state_ = ChangeState::kCommitted;
    return true;
  }

 private:
  static bool AllZero(const std::uint8_t* p, std::size_t n = kSectorSize) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
  }

  // Writes the staged sectors, runs of consecutive ones (up to 64 KiB) with one call each.
  bool WriteStaged() {
    constexpr std::size_t kRunSectors = 128;
    std::vector<std::uint8_t> run;
    const bool written = ForEachRun(
        staged_.begin(), staged_.end(), [](const auto& staged) { return staged.first; },
        [&](auto begin, auto end, std::size_t) {
          run.clear();
          for (auto it = begin; it != end; ++it) {
            const std::vector<std::uint8_t>& bytes = it->second.bytes;
            if (bytes.empty())
              run.insert(run.end(), kSectorSize, 0);
            else
              run.insert(run.end(), bytes.begin(), bytes.end());
          }
          return VaultIo::WriteAt(target_.Vault(),
                                  static_cast<std::int64_t>(begin->first) * kSectorSize, run.data(),
                                  run.size()) ||
                 target_.FailIo("the vault cannot be written");
        },
        kRunSectors);
    if (!written) return false;
    staged_.clear();
    return true;
  }

  // Tells the journal the new bytes the change knows before it writes them: every table sector
  // the plan changed, each staged sector written whole, and the sectors written into the
  // store's image.
  void NoteKnownContent() {
    const VaultTable& table = target_.TableInMemory();
    for (std::int32_t s = 0; s < kTableSectors; ++s) {
      if (!TableSectorChanged(s)) continue;
      journal_.NoteSector(s);
      journal_.NoteNewContent(s, reinterpret_cast<const std::uint8_t*>(table.data()) +
                                     static_cast<std::size_t>(s) * kSectorSize);
    }
    for (const auto& [sector, staged] : staged_)
      if (staged.written.all())
        journal_.NoteNewContent(sector, staged.bytes.empty() ? nullptr : staged.bytes.data());
    for (std::int32_t s = 0; s < kFileSectors; ++s)
      if (const std::uint8_t* held = target_.ImageSector(s)) journal_.NoteNewContent(s, held);
  }

  // Writes the table sectors the plan changed, each run of them with one call.
  bool WriteTableSectors() {
    constexpr std::int32_t kWordsPerSector = kSectorSize / 4;
    std::vector<std::int32_t> changed;
    for (std::int32_t s = 0; s < kTableSectors; ++s)
      if (TableSectorChanged(s)) changed.push_back(s);
    const VaultTable& table = target_.TableInMemory();
    return ForEachRun(changed, [&](auto begin, auto, std::size_t count) {
      return target_.WriteAt(static_cast<std::int64_t>(*begin) * kSectorSize,
                             table.data() + *begin * kWordsPerSector, count * kSectorSize);
    });
  }

  bool TableSectorChanged(std::int32_t s) const {
    constexpr std::int32_t kWords = kSectorSize / 4;
    const VaultTable& table = target_.TableInMemory();
    return !std::equal(table.begin() + s * kWords, table.begin() + (s + 1) * kWords,
                       before_.begin() + s * kWords);
  }

  // Gives the change up: -> kUndone, or kRollbackPending when its journal cannot be rolled back.
  void Undo() {
    target_.TableInMemory() = before_;
    staged_.clear();
    state_ = ChangeState::kUndone;
    if (journal_.State() != ChangeState::kJournaled) return;
    if (journal_.Rollback() != ChangeState::kUndone) {
      // The journal stays beside the vault and the vault is closed, so that nothing more is
      // written to it; the next open rolls the change back.
      state_ = ChangeState::kRollbackPending;
      target_.CloseAfterChange(target_.Vault().Path() +
                                   ": a failed change cannot be rolled back now; its journal " +
                                   journal_.Path() + " stays, and the next open rolls it back.",
                               false);
    }
  }

  // The vault holds the whole change and the journal is deleted, but the folder did not flush:
  // a power cut may yet bring the journal back and the next open roll the change back. Neither
  // outcome is known, so the change is not reported done (a caller must not, say, delete the
  // original of a file it added), and nothing is undone or written any more: the vault is closed,
  // and the next open finds it whole, either as before or as after the change.
  void Unconfirmed() {
    state_ = ChangeState::kUnconfirmed;
    target_.CloseAfterChange(target_.Vault().Path() +
                                 ": a change was written, but the device did not confirm the "
                                 "deletion of its journal " +
                                 journal_.Path() +
                                 ", so the change is not confirmed on disk; the vault is closed, "
                                 "and the next open finds it whole, either as before the change "
                                 "or as after it.",
                             true);
  }

  ChangeTarget& target_;
  const VaultTable before_;
  VaultJournal journal_;
  struct StagedSector {
    std::vector<std::uint8_t> bytes;   // 512 bytes, or none for a sector of zero bytes
    std::bitset<kSectorSize> written;  // the bytes the change wrote
  };
  std::map<std::int32_t, StagedSector> staged_;
  ChangeState state_ = ChangeState::kPlanning;
};
