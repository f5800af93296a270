// The progress of long work on the screen: ProgressDialog draws what a WorkProgress says, and
// ThreadedWork runs each item of the work on a worker thread while the program's windows stay
// drawn and movable, bringing the dialog up once the work has lasted half a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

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

// Long work of the vault program. Each item runs on a thread of its own; only that thread uses
// the vault meanwhile (the program's windows are disabled while the user interface waits for
// it), and it touches no window: it leaves its progress in atomics, which a timer of the user
// interface's thread reads, and posts an event when it has ended. An item that ends within a few
// milliseconds while the work is young is simply waited for, so short work (a classic vault's)
// shows nothing and behaves as if it ran on the spot.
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
  // done) or of a walk (with the entries found), and with -1 as uncounted work begins, so that a
  // test can pace work that this machine would finish before it can act.
  static void SetProgressHookForTests(std::function<void(std::int64_t)> hook);

 private:
  double Now() const;
  // Runs `body` on a worker thread and returns what it returned once it has ended, with the
  // user interface's loop running meanwhile if it takes longer than a moment.
  vault::Status RunOnWorker(const Body& body);
  // Brings the progress up to date from the worker's atomics and shows the dialog when due.
  void OnTimer(wxTimerEvent& event);
  void OnItemEnded(wxThreadEvent& event);
  void RequestCancel();
  // Disables every window but the dialog (when there is one), noting first which window had the
  // keyboard: a disabled window loses it, and End() gives it back.
  void DisableOtherWindows();

  wxWindow* parent_;
  std::chrono::steady_clock::time_point epoch_;
  std::unique_ptr<WorkProgress> progress_;
  ProgressDialog* dialog_ = nullptr;
  std::unique_ptr<wxWindowDisabler> disabler_;
  wxWeakRef<wxWindow> focusBefore_;  // the window that had the keyboard before the disabling
  wxTimer timer_;
  wxGUIEventLoop* loop_ = nullptr;  // the loop that waits for the item under way, if any
  std::atomic<bool> cancel_{false};
  // Written by the worker: the bytes done of the item under way, or the entries the walk found.
  std::atomic<std::int64_t> itemBytes_{0};
  bool walked_ = false;  // a Walk began the work under way, and its Begin has not come yet
  std::mutex mutex_;
  std::condition_variable ended_;
  bool itemEnded_ = false;  // under mutex_
};
