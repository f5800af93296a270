// The progress of long work on the screen: ProgressDialog draws what a WorkProgress says, and
// ThreadedWork runs the items of the work on a worker thread while the program's windows stay
// drawn and movable, bringing the dialog up once the work has lasted half a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "app/flows/long_work.h"
#include "app/flows/work_progress.h"

class wxButton;
class wxGauge;
class wxGUIEventLoop;
class wxStaticText;
class wxWindowDisabler;

// The dialog: the item under way, the amount done with a bar, the rate, the time left, Cancel.
// Cancel (or closing the dialog) calls `onCancel` once and greys the button.
class ProgressDialog : public wxDialog {
 public:
  ProgressDialog(wxWindow* parent, const WorkProgress& progress, std::function<void()> onCancel);
  // Shows the texts of the progress as they are now.
  void Update();
  wxButton* CancelButton() const { return cancel_; }

 private:
  void Cancel();

  const WorkProgress& progress_;
  std::function<void()> onCancel_;
  wxStaticText* item_ = nullptr;
  wxStaticText* amount_ = nullptr;
  wxGauge* bar_ = nullptr;
  bool pulsing_ = false;  // the bar pulses while the folders are walked
  wxStaticText* rate_ = nullptr;
  wxStaticText* left_ = nullptr;
  wxButton* cancel_ = nullptr;
};

// Long work of the vault program. One worker thread, begun with the work's first item and ended
// with the work, runs its items one after another; only that thread uses the vault meanwhile (the
// program's windows are disabled while the user interface waits for it), and it touches no
// window: it leaves its progress in atomics, which a timer of the user interface's thread reads.
// The user interface's thread hands it each item and waits: an item that ends within a few
// milliseconds while the work is young is simply waited for, so short work (a classic vault's)
// shows nothing and behaves as if it ran on the spot. Once the work is older, the user
// interface's events are let through every few hundredths of a second (the windows drawn, the
// dialog updated, Cancel heard) rather than after each item, so that many small files do not
// pay for a turn of the event loop each; an item still running then is waited for in the event
// loop, which the worker's event ends.
class ThreadedWork : public LongWork, public wxEvtHandler {
 public:
  // `parent` owns the dialog (the main frame); null: the application's top window.
  explicit ThreadedWork(wxWindow* parent = nullptr);
  ~ThreadedWork() override;

  // The walk runs as an item does; its dialog says that the folders are looked at.
  vault::Status Walk(const std::string& title, const Body& body) override;
  // After a Walk, goes on with its work and dialog.
  void Begin(const std::string& title, std::int64_t items, std::int64_t bytes) override;
  vault::Status RunItem(const std::string& name, std::int64_t bytes, const Body& body) override;
  vault::Status RunUncounted(const Body& body) override;
  bool Cancelled() const override { return cancel_.load(); }
  void End() override;

  // The dialog while it is shown, else null (tests press its button).
  ProgressDialog* Dialog() const { return dialog_; }
  // The progress of the work under way, null between works (tests read it).
  const WorkProgress* Progress() const { return progress_.get(); }
  // The work under way, null between works: the program's one runner, for tests to find.
  static ThreadedWork* Current();
  // Tests only: `hook` runs on the worker at each progress report of an item (with its bytes
  // done), of a walk (with the entries found) or of work on folders (with the folders done), and
  // with -1 as uncounted work begins, so that a test can pace work that this machine would
  // finish before it can act.
  static void SetProgressHookForTests(std::function<void(std::int64_t)> hook);

 private:
  using Clock = std::chrono::steady_clock;

  double Now() const;
  // Runs `body` on the worker and returns what it returned once it has ended, letting the user
  // interface's events through meanwhile when they are due (see the class).
  vault::Status RunOnWorker(const Body& body);
  // The worker's loop: runs each job handed over in job_ until told to stop.
  void WorkerMain();
  // Ends the worker thread, if there is one. Never while a job runs.
  void StopWorker();
  // Runs the user interface's event loop until the job under way has ended.
  void WaitInEventLoop();
  // Lets the events waiting now through once (the job has ended).
  void LetEventsThrough();
  // Brings the progress up to date from the worker's atomics and shows the dialog when due.
  void OnTimer(wxTimerEvent& event);
  void OnItemEnded(wxThreadEvent& event);
  void RequestCancel();
  // Disables every window but the dialog (when there is one), noting first which window had the
  // keyboard: a disabled window loses it, and End() gives it back.
  void DisableOtherWindows();

  wxWindow* parent_;
  Clock::time_point epoch_;
  std::unique_ptr<WorkProgress> progress_;
  ProgressDialog* dialog_ = nullptr;
  std::unique_ptr<wxWindowDisabler> disabler_;
  wxWeakRef<wxWindow> focusBefore_;  // the window that had the keyboard before the disabling
  wxTimer timer_;
  wxGUIEventLoop* loop_ = nullptr;  // the loop that waits for the item under way, if any
  Clock::time_point lastTurn_;      // when the user interface's events last came through
  std::atomic<bool> cancel_{false};
  // Written by the worker: the bytes done of the item under way, the entries the walk found, or
  // the folders done of the uncounted work's `itemTotal_` (0 while it has said none).
  std::atomic<std::int64_t> itemBytes_{0};
  std::atomic<std::int64_t> itemTotal_{0};
  bool walked_ = false;  // a Walk began the work under way, and its Begin has not come yet
  std::thread worker_;   // joinable while the worker runs
  std::mutex mutex_;
  std::condition_variable jobGiven_;  // the worker waits for a job (or the stop)
  std::condition_variable ended_;     // the user interface waits for the job's end
  // Under mutex_: the job handed to the worker (null once taken), whether the last job handed
  // over has ended, whether the user interface waits for its end in an event loop (the worker
  // then posts an event), and whether the worker is to stop.
  const std::function<void()>* job_ = nullptr;
  bool itemEnded_ = true;
  bool inLoop_ = false;
  bool stop_ = false;
};
