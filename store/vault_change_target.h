// ChangeTarget: what a change of the vault (VaultChange) needs of the store whose vault it
// changes, and nothing more. VaultStore implements it; the change sees no other part of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "store/vault_format.h"

class VaultChange;

class ChangeTarget {
 public:
  // The vault file: open, held without sharing (for reading only when IsReadOnly()).
  virtual platform::File& Vault() = 0;
  // The allocation table in memory. The change's plan alters it; the change writes the sectors
  // that differ from the table as the change found it, or puts that table back when undone.
  virtual VaultTable& TableInMemory() = 0;
  // Whether the vault was opened for reading only, so that no change may be written.
  virtual bool IsReadOnly() const = 0;
  // The change under way (null: none, when it ends); a new change also forgets the last
  // IoProblem(). A store runs one change at a time; the change's reads and writes go through
  // the store, which asks the change what they mean.
  virtual void Attach(VaultChange* change) = 0;
  // The new bytes of sector `sector` when the store holds the vault in memory (its image) and
  // wrote that sector there; null otherwise.
  virtual const std::uint8_t* ImageSector(std::int32_t sector) const = 0;
  // Writes to the vault as the store's own writes go (into the image when there is one), within
  // the change's noted sectors; false with the store's error set.
  virtual bool WriteAt(std::int64_t offset, const void* data, std::size_t size) = 0;
  // Writes the sectors changed in the image to the file; false with the store's error set.
  virtual bool FlushImage() = 0;
  // The change failed in the vault's I/O: ERR_VAULT_IO, with IoProblem() the vault's path, `what`
  // and the reason of the last failed call. Returns false.
  virtual bool FailIo(const char* what) = 0;
  // The same with IoProblem() exactly `problem`.
  virtual bool FailIoProblem(const std::string& problem) = 0;
  // The change leaves the vault in a state that nothing more may be written in: the store closes
  // it, with JournalProblem() `problem` and ChangeUnconfirmed() `unconfirmed`.
  virtual void CloseAfterChange(const std::string& problem, bool unconfirmed) = 0;

 protected:
  ~ChangeTarget() = default;
};
