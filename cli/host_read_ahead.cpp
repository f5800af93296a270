// The reading thread behind cli/host_read_ahead.h.
#include "cli/host_read_ahead.h"

#include <algorithm>
#include <utility>

#include "platform/host_file.h"

namespace cli {

namespace {
constexpr std::size_t kStride = 16;  // files a waiting side lets the other do before it goes on
}  // namespace

HostReadAhead::HostReadAhead(const platform::HostFolder& folder, std::vector<std::string> names,
                             std::vector<bool> listed, std::int64_t largest,
                             std::size_t aheadFiles)
    : folder_(folder),
      names_(std::move(names)),
      listed_(std::move(listed)),
      largest_(largest),
      aheadFiles_(aheadFiles > 0 ? aheadFiles : 1),
      items_(names_.size()) {
  thread_ = std::thread([this] { Run(); });
}

HostReadAhead::~HostReadAhead() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
  thread_.join();
}

void HostReadAhead::Run() {
  for (std::size_t i = 0; i < names_.size() && !stop_; ++i) {
    if (i - taken_ >= aheadFiles_) {
      std::unique_lock<std::mutex> lock(mutex_);
      readerResumes_ = i + 1 - aheadFiles_ + std::min(kStride, aheadFiles_ - 1);
      readerWaits_ = true;
      changed_.wait(lock, [&] { return stop_ || taken_ >= readerResumes_; });
      readerWaits_ = false;
      if (stop_) break;
    }
    HostAhead& item = items_[i];
    platform::HostFile file;
    if (!file.OpenIn(folder_, names_[i], i < listed_.size() && listed_[i])) {
      item.error = file.Error();
    } else if (file.Size() <= largest_) {
      item.size = file.Size();
      item.created = file.Created();
      item.bytes.resize(static_cast<std::size_t>(item.size));
      item.whole = item.size == 0 || file.ReadAt(0, item.bytes.data(), item.bytes.size());
      if (!item.whole) item.bytes = std::vector<std::uint8_t>();
    }
    file.Close();
    // The two flags are read after the other side's counter is written (both sequentially
    // consistent), so a side about to wait either sees the new count or is woken.
    ready_ = i + 1;
    if (takerWaits_ && i + 1 >= takerWants_) {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
  }
}

HostAhead HostReadAhead::Take(std::size_t i) {
  if (ready_ <= i) {
    std::unique_lock<std::mutex> lock(mutex_);
    // No more than the reader may read ahead of the file taken last, or both would wait.
    takerWants_ = std::min(names_.size(), i + std::min(kStride, aheadFiles_));
    takerWaits_ = true;
    changed_.wait(lock, [&] { return ready_ >= takerWants_; });
    takerWaits_ = false;
  }
  HostAhead out = std::move(items_[i]);
  taken_ = i + 1;
  if (readerWaits_ && i + 1 >= readerResumes_) {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
  return out;
}

}  // namespace cli
