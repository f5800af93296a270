// WorkProgress: the decisions of the progress dialog of long work (adds, gets, deleting a tree,
// conversion) without any drawing: when the dialog shows, what its lines say, and the rate and
// the time left worked out from what was done when. Times are seconds on a steady clock, given
// by the caller, so tests choose them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class WorkProgress {
 public:
  // Work that ends sooner shows no dialog at all.
  static constexpr double kShowAfter = 0.5;
  // The rate is taken over this much of the most recent time at work, so that it follows a change
  // of speed (a slow disk, small files after large ones) instead of the average since the start.
  static constexpr double kRateWindow = 3.0;
  // A pause between the items (or before the first) at least this long is a question the user
  // answers and not work; a shorter one is the program's own step to the next item, and counts.
  static constexpr double kQuestionPause = 0.1;

  // Work of `files` items with `bytes` data bytes in all (0 when the items have no data to
  // count, such as deletions: the rate and time left then count items), begun at `start`.
  WorkProgress(std::string title, std::int64_t files, std::int64_t bytes, double start);

  // The next item is under way (its name as the user knows it, its data bytes); the time before it
  // counts as work.
  void StartItem(const std::string& name, std::int64_t bytes);
  // The same, begun at `now`; EndItem(now) ends its time at work, whether it was done or not.
  void StartItem(const std::string& name, std::int64_t bytes, double now);
  void EndItem(double now);
  // The trees of the work are walked from `now` on (the dialog says so, and Cancel stops it);
  // the time counts as work. `Found` gives the entries found so far; EndWalk(now) ends it.
  void StartWalk(double now);
  void Found(std::int64_t entries) { found_ = entries; }
  void EndWalk(double now);
  bool walking() const { return walking_; }
  // Whether work that is none of the items runs (StartUncounted).
  bool uncounted() const { return uncounted_; }
  // The work's items and bytes, once its walk has counted them at `now`.
  void SetTotals(std::int64_t files, std::int64_t bytes, double now);
  // Work that is none of the items (on the folders of a tree) runs from `now` on; its time counts
  // as work, and the dialog says so. EndItem(now) ends it.
  void StartUncounted(double now);
  // The work on the folders (between the items) has done `done` of its `total` folders. Work
  // without files counts them instead of the files: a tree of folders only.
  void Folders(std::int64_t done, std::int64_t total) {
    foldersDone_ = done;
    folders_ = total;
  }
  // Bytes done of the current item so far.
  void ItemBytes(std::int64_t done);
  // The current item is finished (stored, written or deleted whole).
  void ItemDone();
  // Notes the work done at `now` for the rate; called as the dialog is brought up to date. The
  // rate is measured against the time at work: from the start, less the pauses between the
  // timed items (a question of the user's, see kQuestionPause).
  void Sample(double now);
  // The user asked to stop: the current item ends, no further one starts.
  void Cancel() { cancelling_ = true; }
  bool cancelling() const { return cancelling_; }

  // Whether the dialog should be on the screen at `now`: once the items have been at work for
  // kShowAfter in all (the time between them, when the user answers a question, does not count).
  bool ShouldShow(double now) const;

  const std::string& Title() const { return title_; }
  // "File 3 of 10: report.pdf" (the item under way; with one item only "report.pdf");
  // "Looking at the folders..." while they are walked, "Working on the folders..." while work
  // other than the items runs.
  std::string ItemText() const;
  // "12.5 MiB of 200 MiB" (items: "3 of 10 files"); "Files and folders found: 1200" while the
  // folders are walked; without files, "12 of 300 folders" once the work on the folders has
  // reported them, else nothing.
  std::string AmountText() const;
  // "Rate: 45.2 MiB/s" ("Rate: 120 files/s", "Rate: 40 folders/s"); "Rate: not known yet" before
  // there is one.
  std::string RateText() const;
  // "Time left: about 40 seconds", "... about 3 minutes", "... about 1 hour 5 minutes";
  // "Time left: not known yet" before there is a rate; "Stopping after the current file..."
  // once cancelled ("Stopping..." while the folders are walked).
  std::string TimeLeftText() const;
  // Of 100, the share done by bytes (by items when the work counts none, by folders when it has
  // no items).
  int Percent() const;

  // Bytes (or items) done per second over the recent work, 0 while it cannot be told.
  double Rate() const;
  // Seconds left at that rate, -1 while it cannot be told.
  double SecondsLeft() const;
  std::int64_t BytesDone() const { return bytesBefore_ + itemDone_; }
  std::int64_t ItemsDone() const { return itemsDone_; }

 private:
  struct Point {
    double time;
    std::int64_t done;  // bytes, or items when the work counts no bytes
  };
  bool CountsBytes() const { return totalBytes_ > 0; }
  // Work without files that has reported its folders counts them.
  bool CountsFolders() const { return totalBytes_ <= 0 && totalFiles_ <= 0 && folders_ > 0; }
  // What the bar, the rate and the time left count: bytes, files or folders.
  std::int64_t Total() const;
  // Seconds at work from the start to `now`, as the rate counts them.
  double TimeAtWork(double now) const;
  // Work goes on at `now` (an item, a walk, uncounted work begins): a pause before it ends.
  void GoOn(double now);
  std::int64_t Done() const {
    return CountsBytes() ? BytesDone() : CountsFolders() ? foldersDone_ : itemsDone_;
  }

  std::string title_;
  std::int64_t totalFiles_;
  std::int64_t totalBytes_;
  std::string item_;
  std::int64_t itemIndex_ = 0;     // 1-based number of the item under way, 0 before the first
  std::int64_t itemSize_ = 0;
  std::int64_t itemDone_ = 0;      // bytes of the current item done
  std::int64_t bytesBefore_ = 0;   // bytes of the items before it
  std::int64_t itemsDone_ = 0;
  bool cancelling_ = false;
  bool walking_ = false;
  bool uncounted_ = false;
  std::int64_t found_ = 0;  // entries found by the walk
  std::int64_t foldersDone_ = 0;
  std::int64_t folders_ = 0;  // the folders the work on them goes through, 0 before it says
  double atWork_ = 0;       // seconds the items ended so far were at work
  double itemStart_ = -1;   // when the item under way began, -1 between items
  double start_;            // when the work began
  double paused_ = 0;       // seconds of the pauses ended so far that were not work
  double pauseStart_;       // when the pause under way began, -1 while work goes on
  std::deque<Point> samples_;  // the time of each is seconds at work (TimeAtWork)
};

// "0 bytes", "1 byte", "900 bytes", "1.5 KiB", "12.3 MiB", "200 MiB", "1.2 GiB": one decimal
// below 100 of a unit, none from there.
std::string FormatBytes(std::int64_t bytes);
// "about 40 seconds", "about 3 minutes", "about 1 hour 5 minutes", "less than a second".
std::string FormatDuration(double seconds);
