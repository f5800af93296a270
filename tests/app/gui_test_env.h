// Helpers of the vault program's GUI tests (main() and the wx environment are in
// gui_test_main.cpp).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/docview.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/time.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/utils.h>

class wxWindow;

// A failed comparison of texts shows them as text, not as lists of character codes.
inline void PrintTo(const wxString& text, std::ostream* out) { *out << '"' << text.utf8_string() << '"'; }

// While an object of this class lives, modal dialogs that no wxTEST_DIALOG expectation answers
// really show instead of failing the test; the test ends them itself (for example from CallAfter).
class AllowRealModals {
 public:
  AllowRealModals();
  ~AllowRealModals();
  AllowRealModals(const AllowRealModals&) = delete;
  AllowRealModals& operator=(const AllowRealModals&) = delete;
};

// Lets the program run until `done` holds or `milliseconds` have passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  for (int i = 0; i < milliseconds / 20 && !done(); ++i) {
    wxYield();
    wxMilliSleep(20);
  }
  return done();
}

// Saves a PNG of `window` as it stands on screen to $TESSAREL_SCREENSHOTS/<name>.png when that
// variable names a folder (for looking at layouts by eye); does nothing otherwise.
void SaveScreenshot(wxWindow* window, const char* name);
// What the screen shows of `window`'s client area, in the screen's own pixels (GDK_SCALE times
// the window's size); fails the test and returns an empty image when the screen cannot be read.
wxImage GrabWindow(wxWindow* window);

// The first document `manager` holds, as a T; null when it holds none or another kind.
template <class T>
T* FirstDocument(wxDocManager& manager) {
  if (manager.GetDocuments().IsEmpty()) return nullptr;
  return dynamic_cast<T*>(static_cast<wxDocument*>(manager.GetDocuments().GetFirst()->GetData()));
}

// Answers the modal dialog of type T that wxTEST_DIALOG expects with a function of the dialog.
template <class T>
class AnswerModal : public wxExpectModalBase<T, AnswerModal<T>> {
 public:
  explicit AnswerModal(std::function<int(T*)> answer) : answer_(std::move(answer)) {}

 protected:
  int OnInvoked(T* dialog) const override { return answer_(dialog); }

 private:
  std::function<int(T*)> answer_;
};

// Notes each dialog that begins to show modally (and lets it show).
class ModalNoter : public wxModalDialogHook {
 public:
  wxDialog* last = nullptr;

 protected:
  int Enter(wxDialog* dialog) override {
    last = dialog;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

// Runs `act` on the modal dialog of type T once it shows (from inside its modal loop: a timer
// looks for it), then cancels the dialog if `act` left it open (a failed assertion included);
// fails the test when none shows within five seconds, and cancels a modal dialog of another
// type that showed instead. (A file dialog is not among wx's top-level windows on GTK, so the
// modal dialogs are noted as they begin.)
template <class T>
void WhenShown(std::function<void(T*)> act) {
  auto* noter = new ModalNoter;
  noter->Register();
  auto* timer = new wxTimer;
  const wxLongLong started = wxGetLocalTimeMillis();
  timer->Bind(wxEVT_TIMER, [noter, timer, act, started](wxTimerEvent&) {
    auto* dialog = dynamic_cast<T*>(noter->last);
    if (!(dialog && dialog->IsModal()) && wxGetLocalTimeMillis() - started < 5000) return;
    timer->Stop();
    noter->Unregister();
    const std::function<void(T*)> run = act;  // this handler goes with the timer
    wxTheApp->CallAfter([noter, timer] {
      delete timer;
      delete noter;
    });
    if (!(dialog && dialog->IsModal())) {
      ADD_FAILURE() << "the dialog did not show";
      if (noter->last && noter->last->IsModal()) noter->last->EndModal(wxID_CANCEL);
      return;
    }
    run(dialog);
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
  timer->Start(50);
}

