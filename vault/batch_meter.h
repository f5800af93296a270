// BatchMeter: when an add of many files sends its open batch to the disk, one rule for every
// program that adds trees of files.
#pragma once

#include <cstdint>

namespace vault {

// An add of many files stores them in batches (Vault::BeginBatch ... EndBatch), one commit (a few
// flushes) per batch instead of one per file. A batch is full after 64 MiB, each file counted as
// its size plus 4 KiB, so that a batch is about half a second of work whatever the sizes: a tree
// of ten thousand small files is one commit, a large file one per 64 MiB, and a kill loses at
// most the open batch.
class BatchMeter {
 public:
  static constexpr std::int64_t kMostBytes = std::int64_t{64} << 20;
  static constexpr std::int64_t kPerFile = 4096;

  // Counts a file of `bytes` stored in the open batch. True when that filled the batch: it is to
  // go to the disk now, and the count begins again for the next one.
  bool CountFile(std::int64_t bytes) {
    bytes_ += bytes + kPerFile;
    if (bytes_ < kMostBytes) return false;
    bytes_ = 0;
    return true;
  }
  // The open batch went to the disk for another reason: the next one is counted from nothing.
  void Restart() { bytes_ = 0; }

 private:
  std::int64_t bytes_ = 0;
};

}  // namespace vault
