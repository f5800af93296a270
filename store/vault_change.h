// VaultStore::Change, the store's transaction; internal to the store's sources.
#pragma once

#include <algorithm>

#include "store/vault_journal.h"
#include "store/vault_store.h"

// One change of the vault. Its operation changes the table in memory while it plans, notes the
// blocks it will write, begins (the journal of every sector to be overwritten is on disk), writes
// the blocks, and commits (the changed table sectors are written, the vault flushed, the journal
// deleted). A change left without Commit undoes itself: the table in memory as it was, and what
// reached the vault rolled back through the journal. Changes do not nest.
class VaultStore::Change {
 public:
  explicit Change(VaultStore& store)
      : store_(store), before_(store.table), journal_(store.file) {
    store_.change = this;
  }
  ~Change() {
    if (!finished_) Undo();
    store_.change = nullptr;
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  void Note(const std::vector<std::int32_t>& blocks) { journal_.NoteBlocks(blocks); }
  void NoteBlock(std::int32_t block) { journal_.NoteSector(kTableSectors + block); }
  bool Covers(std::int64_t offset, std::size_t size) const { return journal_.Covers(offset, size); }

  // Journals the noted blocks and every table sector the plan changed. A change that writes
  // nothing needs no journal.
  bool Begin() {
    for (std::int32_t s = 0; s < kTableSectors; ++s)
      if (TableSectorChanged(s)) journal_.NoteSector(s);
    if (journal_.Empty()) return true;
    // Nothing is written before Begin, so an image of the file still holds what the file does.
    return journal_.Begin(store_.ImageBytes()) || store_.Fail(ERR_VAULT_IO);
  }

  bool Commit() {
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
    if (journal_.Begun() && !journal_.Commit()) return store_.Fail(ERR_VAULT_IO);
    finished_ = true;
    return true;
  }

 private:
  bool TableSectorChanged(std::int32_t s) const {
    constexpr std::int32_t kWords = kSectorSize / 4;
    return !std::equal(store_.table.begin() + s * kWords, store_.table.begin() + (s + 1) * kWords,
                       before_.begin() + s * kWords);
  }

  void Undo() {
    finished_ = true;
    store_.table = before_;
    if (!journal_.Begun()) return;
    if (!journal_.Rollback()) {
      // The journal stays beside the vault and the vault is closed, so that nothing more is
      // written to it; the next open rolls the change back.
      store_.journalProblem = store_.file.Path() + ": a failed change cannot be rolled back now; "
                              "its journal " + journal_.Path() + " stays, and the next open "
                              "rolls it back.";
      store_.CloseFile();
    }
  }

  VaultStore& store_;
  const std::array<std::int32_t, kTableEntries> before_;
  VaultJournal journal_;
  bool finished_ = false;
};
