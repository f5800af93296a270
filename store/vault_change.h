// VaultStore::Change, the store's transaction; internal to the store's sources.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstring>
#include <map>

#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"

// One change of the vault. Its operation changes the table in memory while it plans, notes the
// blocks it will write, begins, writes the blocks, and commits. Writes after Begin are held in
// memory (staged) until the journal is written: the journal then knows, for every sector it
// holds, the bytes the change puts there, so that it is never rolled back into another vault.
// WriteJournal writes the journal of every noted sector, with what is staged, and then the
// staged sectors; later writes (an operation that streams a large object calls WriteJournal
// first) go to the vault at once. Commit writes the journal if that has not happened, the changed
// table sectors, flushes the vault and deletes the journal. A change left without Commit undoes
// itself: the table in memory as it was, and what reached the vault rolled back through the
// journal. Changes do not nest.
class VaultStore::Change {
 public:
  explicit Change(VaultStore& store)
      : store_(store), before_(store.table), journal_(store.file) {
    store_.change = this;
    store_.ioProblem.clear();
  }
  ~Change() {
    if (!finished_) Undo();
    store_.change = nullptr;
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  void Note(const std::vector<std::int32_t>& blocks) { journal_.NoteBlocks(blocks); }
  void NoteBlock(std::int32_t block) { journal_.NoteSector(kTableSectors + block); }
  // Whether [offset, offset + size) lies in noted sectors of a begun change.
  bool Covers(std::int64_t offset, std::size_t size) const {
    return begun_ && journal_.Covers(offset, size);
  }
  // The bytes the change will write into noted sector `sector` (512; null: all zero), told by an
  // operation that writes them only after WriteJournal, so that nothing waits in memory.
  void NoteNewContent(std::int32_t sector, const std::uint8_t* bytes) {
    journal_.NoteNewContent(sector, bytes);
  }
  // Whether writes are still held in memory (begun, no journal written yet).
  bool Staging() const { return begun_ && !journaled_; }

  // The plan is complete: writes may come (held in memory until the journal is written).
  bool Begin() {
    begun_ = true;
    return true;
  }

  // Holds `size` bytes for `offset` in memory (sectors the change noted; Covers has been asked).
  bool Stage(std::int64_t offset, const std::uint8_t* data, std::size_t size) {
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
          if (!VaultIo::ReadAt(store_.file, static_cast<std::int64_t>(sector) * kSectorSize,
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

  // Journals the noted sectors (with the new bytes of the staged ones the change wrote whole, of
  // those written into the store's image, and of every table sector the plan changed), then
  // writes what is staged. A sector written only in part so far (a piece of an object that the
  // next piece completes) is journalled without its new bytes. A change that writes nothing
  // needs no journal.
  bool WriteJournal() {
    if (!begun_ || journaled_) return begun_;
    for (std::int32_t s = 0; s < kTableSectors; ++s) {
      if (!TableSectorChanged(s)) continue;
      journal_.NoteSector(s);
      journal_.NoteNewContent(s, reinterpret_cast<const std::uint8_t*>(store_.table.data()) +
                                     static_cast<std::size_t>(s) * kSectorSize);
    }
    for (const auto& [sector, staged] : staged_)
      if (staged.written.all())
        journal_.NoteNewContent(sector, staged.bytes.empty() ? nullptr : staged.bytes.data());
    if (store_.image)
      for (std::int32_t s = 0; s < kFileSectors; ++s)
        if (store_.image->dirty[s])
          journal_.NoteNewContent(s, store_.image->bytes.data() +
                                         static_cast<std::size_t>(s) * kSectorSize);
    journaled_ = true;
    if (journal_.Empty()) return true;
    if (store_.readOnly) {
      store_.ioProblem = store_.file.Path() + ": the vault is open for reading only";
      return store_.Fail(ERR_VAULT_IO);
    }
    if (!journal_.Begin()) {
      store_.ioProblem = journal_.Problem();
      return store_.Fail(ERR_VAULT_IO);
    }
    return WriteStaged();
  }

  bool Commit() {
    if (!WriteJournal()) return false;
    constexpr std::int32_t kWordsPerSector = kSectorSize / 4;
    for (std::int32_t s = 0; s < kTableSectors;) {
      if (!TableSectorChanged(s)) {
        ++s;
        continue;
      }
      std::int32_t end = s + 1;
      while (end < kTableSectors && TableSectorChanged(end)) ++end;
      if (!store_.WriteAt(static_cast<std::int64_t>(s) * kSectorSize,
                          store_.table.data() + s * kWordsPerSector,
                          static_cast<std::size_t>(end - s) * kSectorSize))
        return false;
      s = end;
    }
    if (!store_.FlushImage()) return false;
    if (journal_.Begun() && !journal_.Commit()) {
      store_.FailIo("the change cannot be committed");
      if (!journal_.Begun()) Unconfirmed();
      return false;
    }
    finished_ = true;
    return true;
  }

 private:
  static bool AllZero(const std::uint8_t* p, std::size_t n = kSectorSize) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
  }

  // Writes the staged sectors, runs of consecutive ones (up to 64 KiB) with one call each.
  bool WriteStaged() {
    constexpr std::size_t kRunBytes = 65536;
    std::vector<std::uint8_t> run;
    std::int64_t runStart = 0;
    auto flush = [&] {
      if (run.empty()) return true;
      const bool ok = VaultIo::WriteAt(store_.file, runStart, run.data(), run.size());
      run.clear();
      return ok || store_.FailIo("the vault cannot be written");
    };
    for (const auto& [sector, staged] : staged_) {
      const std::vector<std::uint8_t>& bytes = staged.bytes;
      const std::int64_t at = static_cast<std::int64_t>(sector) * kSectorSize;
      if (!run.empty() &&
          (at != runStart + static_cast<std::int64_t>(run.size()) || run.size() >= kRunBytes) &&
          !flush())
        return false;
      if (run.empty()) runStart = at;
      if (bytes.empty())
        run.insert(run.end(), kSectorSize, 0);
      else
        run.insert(run.end(), bytes.begin(), bytes.end());
    }
    if (!flush()) return false;
    staged_.clear();
    return true;
  }

  bool TableSectorChanged(std::int32_t s) const {
    constexpr std::int32_t kWords = kSectorSize / 4;
    return !std::equal(store_.table.begin() + s * kWords, store_.table.begin() + (s + 1) * kWords,
                       before_.begin() + s * kWords);
  }

  void Undo() {
    finished_ = true;
    store_.table = before_;
    staged_.clear();
    if (!journal_.Begun()) return;
    if (!journal_.Rollback()) {
      // The journal stays beside the vault and the vault is closed, so that nothing more is
      // written to it; the next open rolls the change back.
      store_.journalProblem = store_.file.Path() + ": a failed change cannot be rolled back now; "
                              "its journal " + journal_.Path() + " stays, and the next open "
                              "rolls it back.";
      store_.changeUnconfirmed = false;
      store_.CloseFile();
    }
  }

  // The vault holds the whole change and the journal is deleted, but the folder did not flush:
  // a power cut may yet bring the journal back and the next open roll the change back. Neither
  // outcome is known, so the change is not reported done (a caller must not, say, delete the
  // original of a file it added), and nothing is undone or written any more: the vault is closed,
  // and the next open finds it whole, either as before or as after the change.
  void Unconfirmed() {
    finished_ = true;
    store_.journalProblem = store_.file.Path() + ": a change was written, but the device did not "
                            "confirm the deletion of its journal " + journal_.Path() +
                            ", so the change is not confirmed on disk; the vault is closed, and "
                            "the next open finds it whole, either as before the change or as "
                            "after it.";
    store_.changeUnconfirmed = true;
    store_.CloseFile();
  }

  VaultStore& store_;
  const std::array<std::int32_t, kTableEntries> before_;
  VaultJournal journal_;
  struct StagedSector {
    std::vector<std::uint8_t> bytes;  // 512 bytes, or none for a sector of zero bytes
    std::bitset<kSectorSize> written;  // the bytes the change wrote
  };
  std::map<std::int32_t, StagedSector> staged_;
  bool begun_ = false;
  bool journaled_ = false;
  bool finished_ = false;
};
