// LongWork: how a command's work of many items (adds, gets, deleting a tree, conversion) is run
// so that the user sees its progress and can stop it. The flows say what is to be done and hand
// over each item's work; a front end decides where it runs. The vault program runs each item on
// a worker thread while its windows stay drawn and a progress dialog shows once the work has
// lasted half a second (ThreadedWork); DirectWork runs the items at once where it is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vault/vault.h"

class LongWork {
 public:
  // One item's work. It may use the vault (nothing else touches the vault while it runs) and
  // must pass `work` on to the vault's operation, for its progress and its cancel flag; it must
  // not touch any window, nor the flows' user interface.
  using Body = std::function<vault::Status(const vault::Work& work)>;

  virtual ~LongWork() = default;

  // A command's work begins: `items` items with `bytes` data bytes in all (0: items without data
  // to count, such as deletions), the dialog's title `title` ("Adding files").
  virtual void Begin(const std::string& title, std::int64_t items, std::int64_t bytes) = 0;
  // Runs one item (its name as the user knows it, its data bytes) and returns what `body`
  // returned, once it has ended. Between Begin and End only.
  virtual vault::Status RunItem(const std::string& name, std::int64_t bytes, const Body& body) = 0;
  // True once the user asked to stop: the item under way ends (whole or not at all, as the vault
  // promises for a cancelled operation) and the flow starts no further one.
  virtual bool Cancelled() const = 0;
  // The command's work has ended (also after a cancel): the dialog goes.
  virtual void End() = 0;
};

// Runs each item at once on the calling thread and shows nothing: for work that is always short
// and for tests. `RequestCancel` stands for the user's Cancel (a test may call it from a body).
class DirectWork : public LongWork {
 public:
  void Begin(const std::string&, std::int64_t, std::int64_t) override { cancel_ = false; }
  vault::Status RunItem(const std::string& name, std::int64_t bytes, const Body& body) override;
  bool Cancelled() const override { return cancel_.load(); }
  void End() override {}
  void RequestCancel() { cancel_ = true; }

 private:
  std::atomic<bool> cancel_{false};
};

// Begin and End of one command's work, ended on every way out of the command.
class WorkSession {
 public:
  WorkSession(LongWork& work, const std::string& title, std::int64_t items, std::int64_t bytes)
      : work_(work) {
    work_.Begin(title, items, bytes);
  }
  ~WorkSession() { work_.End(); }
  WorkSession(const WorkSession&) = delete;
  WorkSession& operator=(const WorkSession&) = delete;

 private:
  LongWork& work_;
};

// Runs `each` on every one of `files` as an item of `work` (a work titled `title`, counting the
// files' data bytes); the first failure ends it, and a Cancel ends it after the file under way
// with kCancelled. Ok once every file is done.
vault::Status RunEachFile(
    LongWork& work, const std::string& title, const std::vector<vault::Entry>& files,
    const std::function<vault::Status(const vault::Entry& file, const vault::Work& w)>& each);
