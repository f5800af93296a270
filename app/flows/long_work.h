// LongWork: how a command's work of many items (adds, gets, deleting a tree, conversion) is run
// so that the user sees its progress and can stop it. The flows say what is to be done and hand
// over each item's work, and the walk of the folder trees it goes through; a front end decides
// where they run. The vault program runs them on a worker thread while its windows stay drawn
// and a progress dialog shows once the work has lasted half a second (ThreadedWork); DirectWork
// runs them at once where it is called.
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

  // Walks the trees the work goes through, before it begins, as `body`, where the items run: a
  // tree of many thousands of entries takes a while. The work's dialog (titled `title`) says
  // meanwhile that it is looking at the folders, and how many entries it found, which `body`
  // reports as the progress of `work`; a Cancel sets `work`'s cancel flag, and Cancelled() is
  // then true. `body` may use the vault; it must not touch any window nor the flows' user
  // interface. The Begin that follows goes on with the same work and dialog; End ends the work
  // after a walk that failed or was cancelled (WorkSession does both). Returns what `body`
  // returned, once it has ended. This one runs `body` at once, without a cancel flag.
  virtual vault::Status Walk(const std::string& title, const Body& body) {
    (void)title;
    return body(vault::Work{});
  }
  // A command's work begins: `items` items with `bytes` data bytes in all (0: items without data
  // to count, such as deletions), the dialog's title `title` ("Adding files").
  virtual void Begin(const std::string& title, std::int64_t items, std::int64_t bytes) = 0;
  // Runs one item (its name as the user knows it, its data bytes) and returns what `body`
  // returned, once it has ended. Between Begin and End only.
  virtual vault::Status RunItem(const std::string& name, std::int64_t bytes, const Body& body) = 0;
  // Runs the work of the command between its items that is none of them (making a tree's
  // folders, deleting its emptied folders, sending a batch to the disk) as `body`, where the
  // items run, so that much of it does not hold up the user interface; the progress of the items
  // stays as it is. Work on folders reports the folders done of those it goes through as the
  // progress of `work` (done, total): a tree of folders only shows them. Between Begin and End
  // only. This one runs `body` at once, without a cancel flag.
  virtual vault::Status RunUncounted(const Body& body) { return body(vault::Work{}); }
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
  vault::Status Walk(const std::string& title, const Body& body) override;
  void Begin(const std::string&, std::int64_t, std::int64_t) override { cancel_ = false; }
  vault::Status RunItem(const std::string& name, std::int64_t bytes, const Body& body) override;
  vault::Status RunUncounted(const Body& body) override;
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
      : work_(work), open_(true) {
    work_.Begin(title, items, bytes);
  }
  // A work whose trees are walked first: Walk, then Begin with what the walk found.
  explicit WorkSession(LongWork& work) : work_(work) {}
  ~WorkSession() {
    if (open_) work_.End();
  }
  WorkSession(const WorkSession&) = delete;
  WorkSession& operator=(const WorkSession&) = delete;

  // The walk's status, kCancelled when the user stopped it.
  vault::Status Walk(const std::string& title, const LongWork::Body& body) {
    open_ = true;
    vault::Status s = work_.Walk(title, body);
    if (s.ok() && work_.Cancelled()) s = vault::Status(vault::ErrorKind::kCancelled);
    return s;
  }
  void Begin(const std::string& title, std::int64_t items, std::int64_t bytes) {
    open_ = true;
    work_.Begin(title, items, bytes);
  }

 private:
  LongWork& work_;
  bool open_ = false;
};

// For a walk of a tree: reports `found` entries as the walk's progress, and tells whether the
// user asked to stop.
bool WalkGoesOn(const vault::Work& work, std::int64_t found);

// Runs `each` on every one of `files` as an item of `work` (a work titled `title`, counting the
// files' data bytes); the first failure ends it, and a Cancel ends it after the file under way
// with kCancelled. Ok once every file is done.
vault::Status RunEachFile(
    LongWork& work, const std::string& title, const std::vector<vault::Entry>& files,
    const std::function<vault::Status(const vault::Entry& file, const vault::Work& w)>& each);
