// CStartDialog under the virtual display: template 137 in dialog units, the data exchange of the
// radio group, and real modal showings driven from inside their modal loop, with the OK
// button's file dialogs and messages answered by a script.
#include "app/windows/start_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "app/flows/startup.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/startup_test_support.h"

namespace {

class StartDialogTest : public ::testing::Test {
 protected:
  CStartDialog* Make() {
    dialog_ = new CStartDialog(ui_, [this] { return level_; }, "OVT/Win32");
    return dialog_;
  }
  void TearDown() override {
    // Destroy only schedules deletion of a top-level window, so the idle processing that follows
    // lets the deletion finish before the next test builds its own dialog.
    if (dialog_) dialog_->Destroy();
    wxTheApp->ProcessIdle();
  }

  // Yields null when no child has the id or the child is not a radio button, which is why the
  // template test asserts before using it.
  wxRadioButton* Radio(int id) const { return dynamic_cast<wxRadioButton*>(dialog_->FindWindow(id)); }
  // Converts with the dialog's own font, so the expected rectangles follow the template's dialog
  // units whatever font size the display uses.
  wxRect DluRect(int x, int y, int w, int h) const {
    return wxRect(dialog_->ConvertDialogToPixels(wxPoint(x, y)),
                  dialog_->ConvertDialogToPixels(wxSize(w, h)));
  }

  // Selects a radio button and presses OK as the user would, from inside the modal loop.
  void ChooseAndPressOk(int radioId) {
    // Setting the value sends no event, so the OK click is built by hand; ProcessWindowEvent runs
    // the dialog's OK handling at once, including any file dialog or message answered by ui_.
    Radio(radioId)->SetValue(true);
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(dialog_->FindWindow(wxID_OK));
    dialog_->FindWindow(wxID_OK)->ProcessWindowEvent(click);
  }

  // Shows the dialog modally and runs `steps` one after another inside its loop; each step runs
  // only while the dialog is still modal. Returns ShowModal's result.
  int ShowRunning(std::vector<std::function<void()>> steps) {
    AllowRealModals allow;
    // The steps and the closure live in shared pointers because each queued CallAfter copy must
    // still reach them after earlier copies have run; the closure holds its own pointer, a cycle
    // cleared once the list is used up.
    auto remaining = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, remaining, next] {
      if (remaining->empty()) return;
      // A step that ended the modal loop too early is reported with the number of steps it
      // skipped, and the chain stops there.
      if (!dialog_->IsModal()) {
        ADD_FAILURE() << remaining->size() << " step(s) left but the dialog has closed";
        return;
      }
      auto step = remaining->front();
      remaining->erase(remaining->begin());
      step();
      // Queuing the next step, rather than calling it, lets the current step's effects, such as
      // closing the dialog, take place before the modal check runs again.
      if (!remaining->empty()) wxTheApp->CallAfter(*next);
      else *next = nullptr;  // breaks the cycle of shared pointers
    };
    // Queued before ShowModal, the first step runs only once the modal loop begins handling
    // events.
    wxTheApp->CallAfter(*next);
    const int result = dialog_->ShowModal();
    // Reached when the dialog closed with steps still queued; clearing next also breaks the
    // pointer cycle in this case.
    if (!remaining->empty()) {
      ADD_FAILURE() << "the dialog closed with steps left";
      *next = nullptr;
    }
    return result;
  }

  // Relative names such as "tessarel.vlt" resolve inside this temporary folder.
  TempCurrentDir dir_;
  // Answers file dialogs and message boxes in script order and records each one shown in seen.
  ScriptedUi ui_;
  int level_ = 0;
  CStartDialog* dialog_ = nullptr;
};

TEST_F(StartDialogTest, FollowsTemplate137) {
  Make();
  EXPECT_EQ(dialog_->GetTitle(), "Tessarel - Start");
  EXPECT_EQ(dialog_->GetClientSize(), dialog_->ConvertDialogToPixels(wxSize(136, 143)));
  EXPECT_TRUE(dialog_->HasFlag(wxSYSTEM_MENU));

  struct RadioCase {
    int id;
    const char* label;
    wxRect rect;
  };
  const RadioCase radios[] = {
      {1002, "Create a new vault", DluRect(18, 62, 91, 10)},
      {1006, "Open an existing vault", DluRect(18, 82, 88, 10)},
      {1003, "Unblock an existing vault", DluRect(18, 102, 95, 10)},
  };
  for (const RadioCase& r : radios) {
    wxRadioButton* radio = Radio(r.id);
    ASSERT_NE(radio, nullptr) << r.id;
    EXPECT_EQ(radio->GetLabel(), r.label);
    // At the template's place, at least the template's size (GTK may need more).
    EXPECT_EQ(radio->GetPosition(), r.rect.GetPosition()) << r.label;
    EXPECT_GE(radio->GetSize().x, r.rect.width) << r.label;
    EXPECT_GE(radio->GetSize().y, r.rect.height) << r.label;
    // The upper bound of twice the template height catches a control that grew far past its place.
    EXPECT_LE(radio->GetSize().y, 2 * r.rect.height) << r.label;
  }
  // The group flag on the first button makes all three one radio group.
  EXPECT_TRUE(Radio(1002)->HasFlag(wxRB_GROUP));

  auto* ok = dynamic_cast<wxButton*>(dialog_->FindWindow(wxID_OK));
  auto* cancel = dynamic_cast<wxButton*>(dialog_->FindWindow(wxID_CANCEL));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(ok->GetLabel(), "OK");
  EXPECT_EQ(cancel->GetLabel(), "Cancel");
  EXPECT_EQ(ok->GetRect(), DluRect(7, 122, 50, 14));
  EXPECT_EQ(cancel->GetRect(), DluRect(79, 122, 50, 14));
  // OK being the default item is what lets Enter end the dialog in the keyboard test.
  EXPECT_EQ(dialog_->GetDefaultItem(), ok);

  // The maker line, and the question broken into lines that fit its width.
  std::vector<wxStaticText*> texts;
  // Children come in creation order, so the first static text is the maker line and the second is
  // the question.
  for (wxWindow* child : dialog_->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child)) texts.push_back(text);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->GetRect(), DluRect(12, 16, 111, 8));
  EXPECT_FALSE(texts[0]->GetLabel().empty());
  EXPECT_EQ(texts[1]->GetRect(), DluRect(10, 32, 110, 26));
  EXPECT_TRUE(texts[1]->HasFlag(wxALIGN_CENTRE_HORIZONTAL));
  wxString question = texts[1]->GetLabel();
  question.Replace("\n", " ");
  while (question.Replace("  ", " ")) {
  }
  EXPECT_EQ(question,
            "You have just started Tessarel. Do you want to create a new vault or open an existing "
            "one?");
  EXPECT_TRUE(texts[1]->GetLabel().StartsWith("You have just started Tessarel. \n"));
}

TEST_F(StartDialogTest, DataExchangeBindsTheGroupToChoice) {
  Make();
  // Ids and choices do not run in the same order: 1002 is 0, 1006 is 1, 1003 is 2; the order 2, 0,
  // 1 changes the selected button at each transfer.
  for (int choice : {2, 0, 1}) {
    dialog_->choice = choice;
    dialog_->TransferDataToWindow();
    EXPECT_EQ(Radio(1002)->GetValue(), choice == 0);
    EXPECT_EQ(Radio(1006)->GetValue(), choice == 1);
    EXPECT_EQ(Radio(1003)->GetValue(), choice == 2);
  }
  Radio(1003)->SetValue(true);
  dialog_->TransferDataFromWindow();
  EXPECT_EQ(dialog_->choice, 2);
  // Transferring from the window sets the choice but leaves the path empty.
  EXPECT_EQ(dialog_->vaultPath, "");
}

TEST_F(StartDialogTest, OpenAtLevelZeroStaysUntilTheDefaultVaultIsThere) {
  Make();
  // The only scripted answer is Ok for the cannot-open message, so the first press must show
  // exactly that box and keep the dialog modal.
  ui_.Press(MsgResult::Ok);
  const int result = ShowRunning({
      [this] { ChooseAndPressOk(1006); },  // no tessarel.vlt here: the message, still open
      [this] {
        EXPECT_EQ(ui_.seen, std::vector<std::string>{CannotOpenBox()});
        MakeVault(dir_.Path("tessarel.vlt"), false);
        ChooseAndPressOk(1006);
      },
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dialog_->choice, 1);
  EXPECT_EQ(dialog_->vaultPath, "tessarel.vlt");
  EXPECT_EQ(ui_.seen, std::vector<std::string>{CannotOpenBox()});
}

// Enter, pressed on the keyboard as soon as the dialog shows, takes the first choice: "Open an
// existing vault" for a Beginner whose folder holds tessarel.vlt (a creation would replace it),
// else "Create a new vault".
TEST_F(StartDialogTest, EnterAtOnceOpensTheBeginnersVaultWhenItIsThere) {
  struct Case {
    const char* name;
    int level;
    bool vaultThere;
    int choice;
  };
  const Case cases[] = {
      {"level 0, vault there", 0, true, 1},
      {"level -1, vault there", -1, true, 1},
      {"level 0, no vault", 0, false, 0},
      {"level 2, vault there", 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the vault file, the level and the script, since the fixture is shared by
    // all four cases.
    std::filesystem::remove(dir_.Path("tessarel.vlt"));
    if (c.vaultThere) MakeVault(dir_.Path("tessarel.vlt"), false);
    level_ = c.level;
    ui_ = ScriptedUi();
    Make();
    EXPECT_EQ(dialog_->choice, c.choice);
    const int result = ShowRunning({[&] {
      dialog_->Raise();
      // Waiting for focus inside the dialog is needed for the simulated key to reach it rather
      // than another window.
      WaitFor([&] { return wxGetTopLevelParent(wxWindow::FindFocus()) == dialog_; }, 1000);
      if (c.choice == 1 && c.level == 0) SaveScreenshot(dialog_, "StartDialogOpenPreselected");
      wxUIActionSimulator().Char(WXK_RETURN);
      WaitFor([&] { return !dialog_->IsModal(); }, 2000);
      // Ending with wxID_ABORT turns a lost key into a failed result check instead of a hang.
      if (dialog_->IsModal()) dialog_->EndModal(wxID_ABORT);  // the key went astray
    }});
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog_->choice, c.choice);
    EXPECT_EQ(dialog_->vaultPath, c.choice == 1 ? "tessarel.vlt" : "");
    EXPECT_TRUE(ui_.seen.empty()) << ::testing::PrintToString(ui_.seen);
    // The dialog is destroyed and cleared here, so TearDown does not destroy it a second time.
    dialog_->Destroy();
    dialog_ = nullptr;
  }
}

TEST_F(StartDialogTest, OpenAtLevelFiveAsksForTheFile) {
  level_ = 5;
  Make();
  MakeVault(dir_.Path("blocked.vlt"), true);
  MakeVault(dir_.Path("good.vlt"), false);
  // Script order: cancel the first file dialog, pick the blocked vault, accept its message, then
  // pick the good vault; each file dialog also appears in seen.
  ui_.Cancel().Choose(dir_.Path("blocked.vlt")).Press(MsgResult::Ok).Choose(dir_.Path("good.vlt"));
  const int result = ShowRunning({
      [this] { ChooseAndPressOk(1006); },  // file dialog cancelled
      [this] { ChooseAndPressOk(1006); },  // a blocked vault
      [this] { ChooseAndPressOk(1006); },
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dialog_->vaultPath, dir_.Path("good.vlt"));
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{OpenVaultDialog(), OpenVaultDialog(), BlockedBox(),
                                                OpenVaultDialog()}));
}

TEST_F(StartDialogTest, CancelEndsWithCancel) {
  Make();
  const int result = ShowRunning({[this] {
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(dialog_->FindWindow(wxID_CANCEL));
    dialog_->FindWindow(wxID_CANCEL)->ProcessWindowEvent(click);
  }});
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_TRUE(ui_.seen.empty());
}

TEST_F(StartDialogTest, ShownAgainKeepsTheChoiceAndPath) {
  Make();
  ui_.Choose(dir_.Path("old.vlt"));
  // The unblock choice asks for a file even at level 0, answered with old.vlt.
  EXPECT_EQ(ShowRunning({[this] { ChooseAndPressOk(1003); }}), wxID_OK);
  EXPECT_EQ(dialog_->choice, 2);
  EXPECT_EQ(dialog_->vaultPath, dir_.Path("old.vlt"));
  EXPECT_EQ(ShowRunning({[this] {
              EXPECT_TRUE(Radio(1003)->GetValue());
              EXPECT_EQ(dialog_->vaultPath, dir_.Path("old.vlt"));
              ChooseAndPressOk(1002);
            }}),
            wxID_OK);
  EXPECT_EQ(dialog_->choice, 0);
  EXPECT_EQ(dialog_->vaultPath, dir_.Path("old.vlt"));
}

}  // namespace
