// RunBusyWork: a worker thread, and the event loop drawing while it runs.
#include "app/windows/busy_work.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

void RunBusyWork(const std::function<void()>& work) {
  wxBusyCursor busy;
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    wxWakeUpIdle();
  });
  // Only the user-interface category (paint, size, move, show): keys and clicks stay queued for
  // the loop that runs after this one returns. Without an active loop (the start-up, before the
  // main loop runs) the application yields through a loop of its own.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  std::unique_ptr<wxEventLoopBase> own;
  if (!loop && wxTheApp) {
    own.reset(wxTheApp->GetTraits()->CreateEventLoop());
    loop = own.get();
  }
  while (!done) {
    if (loop) loop->YieldFor(wxEVT_CATEGORY_UI);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}
