// Small host files read ahead by a second thread while the vault takes the ones before them:
// opening, locking and reading a host file is mostly system calls, sealing and storing it mostly
// computation, and on two cores the two overlap (as a tar | encrypt pipeline's two processes do).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_paths.h"

namespace cli {

// What the reading thread found at one host path.
struct HostAhead {
  int error = 0;       // why the open failed (EISDIR: a folder); 0 when it opened
  bool whole = false;  // `bytes` hold the whole file, read while it was held without sharing
  std::int64_t size = 0;
  std::int64_t created = 0;
  std::vector<std::uint8_t> bytes;
};

// Reads the host files `names` of the open `folder` in order, each held without sharing while
// it is read (platform::HostFile::OpenIn; `listed[i]`, when given, says the folder's listing
// showed names[i] as a regular file), at most `aheadFiles` files beyond the one last taken.
// Files larger than `largest` bytes, and files whose read failed, are closed again unread
// (`whole` false): the caller opens those itself. Destroying it stops the thread after the file
// it is on. `folder` must stay open until then.
class HostReadAhead {
 public:
  HostReadAhead(const platform::HostFolder& folder, std::vector<std::string> names,
                std::vector<bool> listed, std::int64_t largest, std::size_t aheadFiles);
  ~HostReadAhead();
  HostReadAhead(const HostReadAhead&) = delete;
  HostReadAhead& operator=(const HostReadAhead&) = delete;

  // The result for names[i], waiting until it is there. Taken in order, each once: i is one
  // more than the index taken before (0 first).
  HostAhead Take(std::size_t i);

 private:
  void Run();

  const platform::HostFolder& folder_;
  const std::vector<std::string> names_;
  const std::vector<bool> listed_;
  const std::int64_t largest_;
  const std::size_t aheadFiles_;
  std::vector<HostAhead> items_;
  // Published with release and read with acquire: items_[i] belongs to the reading thread until
  // ready_ > i, then to the caller. Waits go through the mutex only when one side is ahead.
  std::atomic<std::size_t> ready_{0};
  std::atomic<std::size_t> taken_{0};
  // A side that waits waits for several files, not one: each wait and wake is a system call on
  // both sides, and two sides of about the same speed would otherwise meet at every file.
  std::atomic<std::size_t> takerWants_{0};     // the taker waits until ready_ reaches it
  std::atomic<std::size_t> readerResumes_{0};  // the reader waits until taken_ reaches it
  std::atomic<bool> stop_{false};
  std::atomic<bool> takerWaits_{false};
  std::atomic<bool> readerWaits_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace cli
