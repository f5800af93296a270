// ProgressDialog and ThreadedWork: the progress dialog of long work and the worker thread that
// runs the items while the user interface's thread keeps the windows drawn.
#include "app/windows/progress_dialog.h"

#include <cassert>
#include <exception>
#include <utility>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

// How often the dialog is brought up to date.
constexpr int kTimerMs = 100;
// How long an item of young work is waited for before the user interface runs its loop again.
constexpr auto kShortItem = std::chrono::milliseconds(20);
// How often the user interface's events come through once the work is older: often enough for
// the windows to be drawn and a click on Cancel to be heard at once, seldom enough that the
// turns of the event loop cost little beside many small items.
constexpr auto kTurnEvery = std::chrono::milliseconds(40);
// The width of the dialog's lines, in dialog units.
constexpr int kLineWidthDlu = 220;

std::function<void(std::int64_t)>& ProgressHook() {
  static std::function<void(std::int64_t)> hook;
  return hook;
}

ThreadedWork*& CurrentWork() {
  static ThreadedWork* current = nullptr;
  return current;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ProgressDialog

ProgressDialog::ProgressDialog(wxWindow* parent, const WorkProgress& progress,
                               std::function<void()> onCancel)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(progress.Title()), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      progress_(progress),
      onCancel_(std::move(onCancel)) {
  const int width = ConvertDialogToPixels(wxSize(kLineWidthDlu, 0)).x;
  auto* lines = new wxBoxSizer(wxVERTICAL);
  const auto line = [&](wxStaticText*& text) {
    text = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(width, -1),
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    lines->Add(text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
  };
  line(item_);
  bar_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(width, -1));
  lines->Add(bar_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
  line(amount_);
  line(rate_);
  line(left_);
  cancel_ = new wxButton(this, wxID_CANCEL, "Cancel");
  lines->Add(cancel_, 0, wxALIGN_RIGHT | wxALL, FromDIP(10));
  SetSizerAndFit(lines);
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The dialog stays until the work has stopped; closing it asks for that.
    if (event.CanVeto()) event.Veto();
    Cancel();
  });
  Update();
  CentreOnParent();
}

void ProgressDialog::Update() {
  const auto set = [](wxStaticText* text, const std::string& value) {
    const wxString label = wxString::FromUTF8(value);
    if (text->GetLabel() != label) text->SetLabel(label);
  };
  set(item_, progress_.ItemText());
  set(amount_, progress_.AmountText());
  set(rate_, progress_.RateText());
  set(left_, progress_.TimeLeftText());
  if (progress_.walking()) {
    bar_->Pulse();  // nothing to measure against yet
    pulsing_ = true;
  } else if (pulsing_ || bar_->GetValue() != progress_.Percent()) {
    bar_->SetValue(progress_.Percent());  // also ends the pulsing
    pulsing_ = false;
  }
  if (progress_.cancelling()) cancel_->Disable();
}

void ProgressDialog::Cancel() {
  if (!cancel_->IsEnabled()) return;
  cancel_->Disable();
  if (onCancel_) onCancel_();
  Update();
}

// ---------------------------------------------------------------------------------------------
// ThreadedWork

ThreadedWork::ThreadedWork(wxWindow* parent)
    : parent_(parent), epoch_(Clock::now()), timer_(this) {
  Bind(wxEVT_TIMER, &ThreadedWork::OnTimer, this);
  Bind(wxEVT_THREAD, &ThreadedWork::OnItemEnded, this);
}

ThreadedWork::~ThreadedWork() {
  if (progress_) End();
  StopWorker();
  if (CurrentWork() == this) CurrentWork() = nullptr;
}

ThreadedWork* ThreadedWork::Current() { return CurrentWork(); }

void ThreadedWork::SetProgressHookForTests(std::function<void(std::int64_t)> hook) {
  ProgressHook() = std::move(hook);
}

double ThreadedWork::Now() const {
  return std::chrono::duration<double>(Clock::now() - epoch_).count();
}

vault::Status ThreadedWork::Walk(const std::string& title, const Body& body) {
  Begin(title, 0, 0);
  progress_->StartWalk(Now());
  itemBytes_ = 0;
  const vault::Status result = RunOnWorker(body);
  progress_->Found(itemBytes_.load());
  progress_->EndWalk(Now());
  walked_ = true;
  if (dialog_ != nullptr) dialog_->Update();
  return result;
}

void ThreadedWork::Begin(const std::string& title, std::int64_t items, std::int64_t bytes) {
  if (progress_ && walked_) {
    walked_ = false;
    progress_->SetTotals(items, bytes, Now());
    return;
  }
  if (progress_) End();
  cancel_ = false;
  progress_ = std::make_unique<WorkProgress>(title, items, bytes, Now());
  CurrentWork() = this;
  timer_.Start(kTimerMs);
}

void ThreadedWork::End() {
  StopWorker();
  timer_.Stop();
  if (dialog_ != nullptr) {
    dialog_->Destroy();
    dialog_ = nullptr;
  }
  disabler_.reset();
  // The window that had the keyboard before the work has it again (GTK takes the focus from a
  // disabled window and gives it back to none), so that the next key reaches it.
  if (wxWindow* focus = focusBefore_.get()) {
    focusBefore_ = nullptr;
    if (focus->IsShownOnScreen() && focus->IsEnabled()) focus->SetFocus();
  }
  progress_.reset();
  walked_ = false;
  if (CurrentWork() == this) CurrentWork() = nullptr;
}

void ThreadedWork::DisableOtherWindows() {
  if (!disabler_) focusBefore_ = wxWindow::FindFocus();
  disabler_.reset();
  disabler_ = std::make_unique<wxWindowDisabler>(dialog_);
}

void ThreadedWork::RequestCancel() {
  cancel_ = true;
  if (progress_) progress_->Cancel();
}

vault::Status ThreadedWork::RunItem(const std::string& name, std::int64_t bytes, const Body& body) {
  if (!progress_) Begin(name, 1, bytes);
  progress_->StartItem(name, bytes, Now());
  itemBytes_ = 0;
  const vault::Status result = RunOnWorker(body);
  progress_->EndItem(Now());
  progress_->ItemBytes(bytes);
  if (result.ok()) progress_->ItemDone();
  progress_->Sample(Now());
  // The dialog shows it at the next turn of the events (the timer's, or RunOnWorker's): drawn
  // after each of many small items, its texts would cost more than the items.
  return result;
}

vault::Status ThreadedWork::RunUncounted(const Body& body) {
  if (!progress_) Begin(std::string(), 0, 0);
  progress_->StartUncounted(Now());
  itemBytes_ = 0;
  itemTotal_ = 0;
  const vault::Status result = RunOnWorker([&body](const vault::Work& work) {
    if (const auto& hook = ProgressHook()) hook(-1);
    return body(work);
  });
  // The folders it went through, if it said so, stay counted until other work says more.
  if (itemTotal_.load() > 0) progress_->Folders(itemBytes_.load(), itemTotal_.load());
  progress_->EndItem(Now());
  return result;
}

vault::Status ThreadedWork::RunOnWorker(const Body& body) {
  vault::Status result;
  vault::Work work;
  work.cancel = &cancel_;
  const std::function<void(std::int64_t)> hook = ProgressHook();
  work.progress = [this, &hook](std::int64_t done, std::int64_t total) {
    itemTotal_.store(total);
    itemBytes_.store(done);
    if (hook) hook(done);
  };
  std::exception_ptr failure;
  // What the worker runs: `body` touches the vault and the atomics, and nothing that draws.
  const std::function<void()> job = [&] {
    try {
      result = body(work);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  if (!worker_.joinable()) {
    stop_ = false;
    worker_ = std::thread([this] { WorkerMain(); });
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One item at a time: while one runs, every other window is disabled, so nothing can hand
    // the worker a second one from the events let through.
    assert(itemEnded_ && job_ == nullptr);
    job_ = &job;
    itemEnded_ = false;
  }
  jobGiven_.notify_one();
  // Young work waits a moment for each item; older work lets the events through on time.
  const Clock::time_point now = Clock::now();
  const bool young = !progress_->ShouldShow(Now());
  const Clock::time_point due = young ? now + kShortItem : lastTurn_ + kTurnEvery;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ended = ended_.wait_until(lock, due, [this] { return itemEnded_; });
  }
  if (!ended || (!young && Clock::now() >= due)) {
    // Every window but the progress dialog is disabled before any event comes through, so that
    // nothing else reaches the vault.
    if (!disabler_) DisableOtherWindows();
    if (dialog_ != nullptr) dialog_->Update();
    if (ended) {
      LetEventsThrough();
    } else {
      WaitInEventLoop();
    }
    lastTurn_ = Clock::now();
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

void ThreadedWork::WorkerMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobGiven_.wait(lock, [this] { return job_ != nullptr || stop_; });
    if (job_ == nullptr) return;
    const std::function<void()>* job = job_;
    job_ = nullptr;
    lock.unlock();
    (*job)();
    lock.lock();
    itemEnded_ = true;
    const bool post = inLoop_;
    ended_.notify_all();
    if (post) {
      // The user interface waits in its loop: an event ends it. Posted outside the lock, which
      // the handler takes.
      lock.unlock();
      wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD));
      lock.lock();
    }
  }
}

void ThreadedWork::StopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  jobGiven_.notify_one();
  worker_.join();
}

void ThreadedWork::WaitInEventLoop() {
  wxGUIEventLoop loop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (itemEnded_) return;
    inLoop_ = true;
  }
  loop_ = &loop;
  loop.Run();
  loop_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  inLoop_ = false;
}

void ThreadedWork::LetEventsThrough() {
  if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) {
    active->YieldFor(wxEVT_CATEGORY_ALL);
  } else if (wxTheApp) {
    wxTheApp->Yield(true);
  }
}

void ThreadedWork::OnItemEnded(wxThreadEvent&) {
  if (loop_ == nullptr) return;
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended = itemEnded_;
  }
  if (ended && loop_->IsRunning()) loop_->Exit();
}

void ThreadedWork::OnTimer(wxTimerEvent&) {
  if (!progress_) return;
  if (progress_->walking()) {
    progress_->Found(itemBytes_.load());
  } else if (progress_->uncounted()) {
    const std::int64_t total = itemTotal_.load();
    if (total > 0) progress_->Folders(itemBytes_.load(), total);
  } else {
    progress_->ItemBytes(itemBytes_.load());
  }
  const double now = Now();
  progress_->Sample(now);
  if (dialog_ == nullptr && progress_->ShouldShow(now)) {
    wxWindow* parent = parent_ != nullptr ? parent_ : wxTheApp->GetTopWindow();
    dialog_ = new ProgressDialog(parent, *progress_, [this] { RequestCancel(); });
    // The windows behind it were disabled when the work first had to wait; the dialog is the one
    // window that takes input.
    DisableOtherWindows();
    dialog_->Show();
  }
  if (dialog_ != nullptr) dialog_->Update();
}
