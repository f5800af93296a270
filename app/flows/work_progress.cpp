// WorkProgress: when the progress dialog shows, its texts, and the rate and time left.
#include "app/flows/work_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The rate needs at least this much time between its first and last sample.
constexpr double kShortestSpan = 0.25;

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string FormatBytes(std::int64_t bytes) {
  if (bytes < 1024) return Plural(bytes, "byte", "bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // A value that would show as 1024.0 or 1,000 of a unit goes to the next unit.
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (value < 99.95) {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  }
  return text;
}

std::string FormatDuration(double seconds) {
  if (seconds < 1.0) return "less than a second";
  if (seconds < 59.5) {
    // Beyond ten seconds in steps of five, so that the figure does not flicker with each update.
    std::int64_t whole = static_cast<std::int64_t>(std::ceil(seconds));
    if (whole > 10) whole = (whole + 4) / 5 * 5;
    if (whole < 60) return "about " + Plural(whole, "second", "seconds");
  }
  const std::int64_t minutes = static_cast<std::int64_t>(std::llround(seconds / 60.0));
  if (minutes < 60) return "about " + Plural(std::max<std::int64_t>(minutes, 1), "minute", "minutes");
  const std::int64_t hours = minutes / 60, rest = minutes % 60;
  std::string text = "about " + Plural(hours, "hour", "hours");
  if (rest != 0) text += " " + Plural(rest, "minute", "minutes");
  return text;
}

WorkProgress::WorkProgress(std::string title, std::int64_t files, std::int64_t bytes, double start)
    : title_(std::move(title)), totalFiles_(files), totalBytes_(bytes), start_(start),
      pauseStart_(start) {
  samples_.push_back({0, 0});
}

double WorkProgress::TimeAtWork(double now) const {
  const double pausing = pauseStart_ >= 0 ? std::max(0.0, now - pauseStart_) : 0.0;
  return std::max(0.0, now - start_ - paused_ - pausing);
}

void WorkProgress::GoOn(double now) {
  if (pauseStart_ < 0) return;
  const double pause = std::max(0.0, now - pauseStart_);
  if (pause >= kQuestionPause) paused_ += pause;
  pauseStart_ = -1;
}

void WorkProgress::StartItem(const std::string& name, std::int64_t bytes) {
  item_ = name;
  ++itemIndex_;
  itemSize_ = bytes;
  itemDone_ = 0;
  // Without its time, no pause before it can be told.
  pauseStart_ = -1;
}

void WorkProgress::StartItem(const std::string& name, std::int64_t bytes, double now) {
  GoOn(now);
  StartItem(name, bytes);
  itemStart_ = now;
}

void WorkProgress::StartUncounted(double now) {
  GoOn(now);
  itemStart_ = now;
  uncounted_ = true;
}

void WorkProgress::EndItem(double now) {
  if (itemStart_ < 0) return;
  atWork_ += std::max(0.0, now - itemStart_);
  itemStart_ = -1;
  uncounted_ = false;
  pauseStart_ = now;
}

bool WorkProgress::ShouldShow(double now) const {
  const double current = itemStart_ >= 0 ? std::max(0.0, now - itemStart_) : 0.0;
  return atWork_ + current >= kShowAfter;
}

void WorkProgress::StartWalk(double now) {
  GoOn(now);
  walking_ = true;
  found_ = 0;
  itemStart_ = now;
}

void WorkProgress::EndWalk(double now) {
  EndItem(now);
  walking_ = false;
}

void WorkProgress::SetTotals(std::int64_t files, std::int64_t bytes, double now) {
  totalFiles_ = files;
  totalBytes_ = bytes;
  // The rate is taken from the items only, not from the time the walk took.
  samples_.clear();
  samples_.push_back({TimeAtWork(now), Done()});
}

void WorkProgress::ItemBytes(std::int64_t done) { itemDone_ = std::clamp<std::int64_t>(done, 0, itemSize_); }

void WorkProgress::ItemDone() {
  bytesBefore_ += itemSize_;
  itemSize_ = 0;
  itemDone_ = 0;
  ++itemsDone_;
}

void WorkProgress::Sample(double now) {
  const double atWork = TimeAtWork(now);
  // While a pause goes on the time at work stands still: its samples are one.
  if (samples_.back().time >= atWork) {
    samples_.back().done = Done();
  } else {
    samples_.push_back({atWork, Done()});
  }
  // Keep the oldest sample inside the window, and one just before it, so that a window with a
  // long pause still has a span to measure.
  while (samples_.size() > 2 && samples_[1].time <= atWork - kRateWindow) samples_.pop_front();
}

double WorkProgress::Rate() const {
  if (samples_.size() < 2) return 0;
  const Point& first = samples_.front();
  const Point& last = samples_.back();
  const double span = last.time - first.time;
  if (span < kShortestSpan) return 0;
  return static_cast<double>(last.done - first.done) / span;
}

std::int64_t WorkProgress::Total() const {
  return CountsBytes() ? totalBytes_ : CountsFolders() ? folders_ : totalFiles_;
}

double WorkProgress::SecondsLeft() const {
  const double rate = Rate();
  if (rate <= 0) return -1;
  return static_cast<double>(std::max<std::int64_t>(Total() - Done(), 0)) / rate;
}

int WorkProgress::Percent() const {
  const std::int64_t total = Total();
  if (total <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(Done() * 100 / total, 100));
}

std::string WorkProgress::ItemText() const {
  if (walking_) return "Looking at the folders...";
  if (uncounted_) return "Working on the folders...";
  if (totalFiles_ <= 1) return item_;
  return "File " + std::to_string(std::max<std::int64_t>(itemIndex_, 1)) + " of " +
         std::to_string(totalFiles_) + ": " + item_;
}

std::string WorkProgress::AmountText() const {
  if (walking_) return "Files and folders found: " + std::to_string(found_);
  if (CountsFolders()) {
    return std::to_string(foldersDone_) + " of " + Plural(folders_, "folder", "folders");
  }
  // Work without files that has not said its folders: "0 of 0 files" would say nothing true.
  if (totalFiles_ <= 0 && !CountsBytes()) return std::string();
  if (!CountsBytes()) return std::to_string(itemsDone_) + " of " + Plural(totalFiles_, "file", "files");
  return FormatBytes(BytesDone()) + " of " + FormatBytes(totalBytes_);
}

std::string WorkProgress::RateText() const {
  const double rate = Rate();
  if (rate <= 0) return "Rate: not known yet";
  if (!CountsBytes()) {
    return "Rate: " + std::to_string(static_cast<std::int64_t>(std::llround(rate))) +
           (CountsFolders() ? " folders/s" : " files/s");
  }
  return "Rate: " + FormatBytes(static_cast<std::int64_t>(rate)) + "/s";
}

std::string WorkProgress::TimeLeftText() const {
  if (cancelling_) return walking_ ? "Stopping..." : "Stopping after the current file...";
  const double left = SecondsLeft();
  if (left < 0) return "Time left: not known yet";
  return "Time left: " + FormatDuration(left);
}
