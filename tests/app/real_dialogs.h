// Answers the modal dialogs of a flow with real key presses under the virtual display, in the
// order they show: text typed into the entry dialogs, Enter in message boxes and in the PUK
// code's message. The file dialog (GTK's own, which takes no scripted keys here) is given its
// path through VaultFileDialog::InjectPaths.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

class RealDialogs : public wxModalDialogHook {
 public:
  // One answer: acts on the dialog as the user would and ends it.
  using Step = std::function<void(wxDialog*)>;

  RealDialogs();
  ~RealDialogs() override;
  RealDialogs(const RealDialogs&) = delete;
  RealDialogs& operator=(const RealDialogs&) = delete;

  // Types `texts` into a CPwdDlg, CFirstPwdDlg or CPUKDlg (Tab between them) and presses Enter.
  RealDialogs& Type(std::vector<std::string> texts) { return Then(Typing(std::move(texts))); }
  // The same as a step. Without `waitForEnd` the step returns as soon as Enter is sent, so that
  // nothing of this test runs the event loop between the dialog's end and what the program
  // does next (a dialog whose Enter goes astray is cancelled after five seconds all the same).
  static Step Typing(std::vector<std::string> texts, bool waitForEnd = true);
  // Presses Enter in a message box; its caption and text go to `seen` ("caption: text").
  RealDialogs& Enter();
  // Reads the code of the PUK code's message into `code`, saves a screenshot under
  // `screenshot` (when given) and presses Enter.
  RealDialogs& PukCode(std::string* code, const char* screenshot = nullptr);
  // Chooses `path` in the file dialog.
  RealDialogs& Choose(std::string path);
  // Any other answer.
  RealDialogs& Then(Step step);

  // What the message boxes said, in order, as "caption: text".
  std::vector<std::string> seen;
  // Whether every step was used.
  bool Done() const { return steps_.empty(); }

 protected:
  int Enter(wxDialog* dialog) override;
  // A dialog that ended is forgotten: it may be gone before the timer fires again.
  void Exit(wxDialog* dialog) override {
    if (latest_ == dialog) latest_ = nullptr;
  }

 private:
  void OnTimer(wxTimerEvent&);

  std::deque<Step> steps_;
  wxDialog* latest_ = nullptr;
  wxDialog* answered_ = nullptr;
  wxLongLong answeredAt_ = 0;
  wxTimer timer_;
};
