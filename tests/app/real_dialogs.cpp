// RealDialogs: a timer finds each modal dialog once it is up and answers it with real input.
#include "tests/app/real_dialogs.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "app/windows/file_dialog.h"
#include "app/windows/password_dialogs.h"
#include "app/windows/puk_code_dialog.h"
#include "support/wx/message_box.h"
#include "tests/app/gui_test_env.h"

namespace {

// Lets events flow until `done` holds, for at most three seconds.
bool WaitFor(const std::function<bool()>& done) {
  // Three hundred rounds of 10 ms give the three-second limit. `wxYield` lets pending keys and
  // focus changes be handled between checks.
  for (int i = 0; i < 300 && !done(); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  // Checks once more so the result reflects the state after the last yield.
  return done();
}

// Enter on the keyboard; the dialog is cancelled when the key went astray, so that a failed
// test never hangs.
void PressEnter(wxDialog* dialog, bool waitForEnd = true) {
  dialog->Raise();
  // The simulated key goes to whichever window has focus, so this waits for the dialog to get it.
  // A timeout is not reported here; a lost Enter shows up below.
  WaitFor([dialog] { return wxGetTopLevelParent(wxWindow::FindFocus()) == dialog; });
  wxUIActionSimulator().Char(WXK_RETURN);
  // With `waitForEnd` false, an Enter that does not end the dialog is caught only by the timer's
  // five-second check.
  if (!waitForEnd) return;
  if (!WaitFor([dialog] { return !dialog->IsModal(); })) {
    ADD_FAILURE() << "Enter did not end \"" << dialog->GetTitle().utf8_string() << "\"";
    dialog->EndModal(wxID_CANCEL);
  }
}

}  // namespace

RealDialogs::RealDialogs() {
  Register();
  timer_.Bind(wxEVT_TIMER, &RealDialogs::OnTimer, this);
  // Polls every 50 ms for a shown dialog to answer.
  timer_.Start(50);
}

RealDialogs::~RealDialogs() {
  timer_.Stop();
  Unregister();
}

int RealDialogs::Enter(wxDialog* dialog) {
  // Only records the dialog; `OnTimer` answers it later, once it is modal.
  latest_ = dialog;
  return wxID_NONE;  // it really shows
}

void RealDialogs::OnTimer(wxTimerEvent&) {
  wxDialog* dialog = latest_;
  // Nothing is answered until the latest dialog is modal.
  if (!dialog || !dialog->IsModal()) return;
  if (dialog == answered_) {
    // An answer whose keys went astray.
    if (wxGetLocalTimeMillis() - answeredAt_ > 5000) {
      ADD_FAILURE() << "the answer did not end \"" << dialog->GetTitle().utf8_string() << "\"";
      dialog->EndModal(wxID_CANCEL);
    }
    return;
  }
  answered_ = dialog;
  answeredAt_ = wxGetLocalTimeMillis();
  timer_.Stop();  // no second answer while this one waits for its keys
  // Steps are taken in the order `Then` added them, one per dialog. A dialog with no step left
  // fails and is cancelled.
  if (steps_.empty()) {
    ADD_FAILURE() << "no answer left for \"" << dialog->GetTitle().utf8_string() << "\"";
    dialog->EndModal(wxID_CANCEL);
  } else {
    // The step is copied before the pop, which destroys the front element.
    const Step step = steps_.front();
    steps_.pop_front();
    step(dialog);
  }
  timer_.Start(50);
}

RealDialogs& RealDialogs::Then(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

// Returns a step that types one text per edit, with Tab moving between them; `edits` names two
// edits.
RealDialogs::Step RealDialogs::Typing(std::vector<std::string> texts, bool waitForEnd) {
  return [texts, waitForEnd](wxDialog* shown) {
    auto* dialog = dynamic_cast<CMaskedEntryDialog*>(shown);
    if (!dialog) {
      ADD_FAILURE() << "an entry dialog was expected, not \"" << shown->GetTitle().utf8_string()
                    << "\"";
      shown->EndModal(wxID_CANCEL);
      return;
    }
    dialog->Raise();
    const int edits[] = {kIdFirstEdit, kIdSecondEdit};
    EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == dialog->Edit(kIdFirstEdit); }));
    wxUIActionSimulator input;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      wxTextCtrl* edit = dialog->Edit(edits[i]);
      if (i > 0) input.Char(WXK_TAB);
      EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == edit; }));
      edit->SelectAll();  // a showing again starts with the previous entry
      input.Text(texts[i].c_str());
      EXPECT_TRUE(WaitFor([&] { return edit->GetValue().utf8_string() == texts[i]; }))
          << edit->GetValue().utf8_string() << " typed for " << texts[i];
    }
    // Enter goes to the dialog only after every text has been checked in its edit.
    PressEnter(dialog, waitForEnd);
  };
}

RealDialogs& RealDialogs::Enter() {
  return Then([this](wxDialog* shown) {
    auto* box = dynamic_cast<MessageBoxDialog*>(shown);
    if (!box) {
      ADD_FAILURE() << "a message box was expected, not \"" << shown->GetTitle().utf8_string()
                    << "\"";
      shown->EndModal(wxID_CANCEL);
      return;
    }
    // Records "title: text" for each box in order, so a test can check which messages came.
    seen.push_back(box->GetTitle().utf8_string() + ": " + box->GetText().utf8_string());
    PressEnter(box);
  });
}

RealDialogs& RealDialogs::PukCode(std::string* code, const char* screenshot) {
  return Then([code, screenshot](wxDialog* shown) {
    auto* dialog = dynamic_cast<CPukCodeDialog*>(shown);
    if (!dialog) {
      ADD_FAILURE() << "the PUK code was expected, not \"" << shown->GetTitle().utf8_string()
                    << "\"";
      shown->EndModal(wxID_CANCEL);
      return;
    }
    *code = dialog->CodeField()->GetValue().utf8_string();
    if (screenshot) SaveScreenshot(dialog, screenshot);
    PressEnter(dialog);
  });
}

RealDialogs& RealDialogs::Choose(std::string path) {
  return Then([path](wxDialog* shown) {
    auto* dialog = dynamic_cast<VaultFileDialog*>(shown);
    if (!dialog) {
      ADD_FAILURE() << "a file dialog was expected, not \"" << shown->GetTitle().utf8_string()
                    << "\"";
      shown->EndModal(wxID_CANCEL);
      return;
    }
    // No real input here: the path is put straight into the dialog, which then ends with OK.
    dialog->InjectPaths(wxArrayString(1, wxString::FromUTF8(path)));
    dialog->EndModal(wxID_OK);
  });
}
