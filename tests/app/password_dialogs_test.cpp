// The password and PUK dialogs under the virtual display: their templates (caption, dialog-unit
// layout, masked edits, tab order, default button), and real showings that keep the members
// between showings and leave them alone on Cancel.
#include "app/windows/password_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "app/windows/wx_user_interface.h"
#include "tests/app/gui_test_env.h"

namespace {

struct Expected {
  int id;                    // wxID_ANY for a label
  const char* text;          // label or button text, nullptr for an edit
  int x, y, width, height;   // dialog units
};

void CheckTemplate(CMaskedEntryDialog& dialog, const char* caption, wxSize size,
                   std::vector<Expected> controls, int defaultId) {
  EXPECT_EQ(dialog.GetTitle(), caption);
  EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(size));
  EXPECT_FALSE(dialog.HasFlag(wxSYSTEM_MENU));
  EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
  const wxWindowList& children = dialog.GetChildren();
  ASSERT_EQ(children.size(), controls.size());
  // Children are kept in creation order, which is the tab order.
  size_t i = 0;
  for (const wxWindow* child : children) {
    const Expected& e = controls[i++];
    SCOPED_TRACE(testing::Message() << "control " << i);
    EXPECT_EQ(child->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(e.x, e.y)));
    EXPECT_EQ(child->GetSize(), dialog.ConvertDialogToPixels(wxSize(e.width, e.height)));
    if (!e.text) {
      const auto* edit = dynamic_cast<const wxTextCtrl*>(child);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->GetId(), e.id);
      EXPECT_TRUE(edit->HasFlag(wxTE_PASSWORD));
      EXPECT_TRUE(edit->IsSingleLine());
      EXPECT_TRUE(edit->IsEmpty());
    } else if (e.id == wxID_ANY) {
      const auto* label = dynamic_cast<const wxStaticText*>(child);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->GetLabel(), e.text);
    } else {
      const auto* button = dynamic_cast<const wxButton*>(child);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->GetId(), e.id);
      EXPECT_EQ(button->GetLabel(), e.text);
    }
  }
  auto* defaultButton = dynamic_cast<wxButton*>(dialog.GetDefaultItem());
  EXPECT_EQ(defaultButton ? defaultButton->GetId() : wxID_NONE, defaultId);
}

TEST(PasswordDialogTemplate, Template134) {
  CPwdDlg dialog;
  EXPECT_EQ(dialog.passwordText, "");
  CheckTemplate(dialog, "Enter the password", wxSize(128, 47),
                {{kIdFirstEdit, nullptr, 7, 17, 62, 14},
                 {wxID_OK, "OK", 73, 7, 48, 14},
                 {wxID_CANCEL, "Cancel", 73, 25, 48, 14},
                 {wxID_ANY, "Enter the password", 7, 7, 65, 8}},
                wxID_NONE);
}

TEST(PasswordDialogTemplate, Template135) {
  CFirstPwdDlg dialog;
  EXPECT_EQ(dialog.passwordText, "");
  EXPECT_EQ(dialog.confirmText, "");
  CheckTemplate(dialog, "Enter the password", wxSize(128, 74),
                {{kIdFirstEdit, nullptr, 7, 15, 62, 14},
                 {kIdSecondEdit, nullptr, 7, 52, 62, 14},
                 {wxID_OK, "OK", 73, 16, 48, 14},
                 {wxID_CANCEL, "Cancel", 73, 42, 48, 14},
                 {wxID_ANY, "Enter the password", 7, 7, 65, 8},
                 {wxID_ANY, "Re-Enter the password", 7, 34, 61, 16}},
                wxID_OK);
}

TEST(PasswordDialogTemplate, Template138) {
  CPUKDlg dialog;
  EXPECT_EQ(dialog.pukText, "");
  CheckTemplate(dialog, "Enter your PUK code", wxSize(134, 47),
                {{kIdFirstEdit, nullptr, 7, 17, 62, 14},
                 {wxID_OK, "OK", 78, 7, 48, 14},
                 {wxID_CANCEL, "Cancel", 78, 25, 48, 14},
                 {wxID_ANY, "Enter your PUK code", 7, 7, 71, 8}},
                wxID_OK);
}

// Shows `dialog` for real; once it is up, `act` runs (it sees the dialog as the user does) and
// must end it.
int ShowAndAct(wxDialog& dialog, std::function<void()> act) {
  AllowRealModals real;
  dialog.CallAfter([act] { act(); });
  return dialog.ShowModal();
}

void Click(wxDialog& dialog, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(dialog.FindWindow(id));
  dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
}

// Enter in the edit ends the dialog with OK, also in template 134 that has no default button.
void PressEnter(wxTextCtrl* edit) {
  wxCommandEvent enter(wxEVT_TEXT_ENTER, edit->GetId());
  enter.SetEventObject(edit);
  edit->GetEventHandler()->ProcessEvent(enter);
}

TEST(PasswordDialogShown, MembersOutliveAShowingAndCancelKeepsThem) {
  CPwdDlg dialog;
  // First showing: the edit has the focus and starts empty; typing and Enter give OK.
  EXPECT_EQ(ShowAndAct(dialog, [&] {
              wxTextCtrl* edit = dialog.Edit(kIdFirstEdit);
              EXPECT_EQ(wxWindow::FindFocus(), edit);
              EXPECT_EQ(edit->GetValue(), "");
              edit->SetValue("first secret");
              SaveScreenshot(&dialog, "CPwdDlg");
              PressEnter(edit);
            }),
            wxID_OK);
  EXPECT_EQ(dialog.passwordText, "first secret");

  // Second showing starts with the previous entry; Cancel after editing keeps it.
  EXPECT_EQ(ShowAndAct(dialog, [&] {
              wxTextCtrl* edit = dialog.Edit(kIdFirstEdit);
              EXPECT_EQ(edit->GetValue(), "first secret");
              edit->SetValue("edited");
              Click(dialog, wxID_CANCEL);
            }),
            wxID_CANCEL);
  EXPECT_EQ(dialog.passwordText, "first secret");

  // An empty entry is returned with OK.
  EXPECT_EQ(ShowAndAct(dialog, [&] {
              EXPECT_EQ(dialog.Edit(kIdFirstEdit)->GetValue(), "first secret");
              dialog.Edit(kIdFirstEdit)->SetValue("");
              Click(dialog, wxID_OK);
            }),
            wxID_OK);
  EXPECT_EQ(dialog.passwordText, "");
}

TEST(PasswordDialogShown, FirstPasswordDialogTakesBothEntries) {
  CFirstPwdDlg dialog;
  EXPECT_EQ(ShowAndAct(dialog, [&] {
              EXPECT_EQ(wxWindow::FindFocus(), dialog.Edit(kIdFirstEdit));
              dialog.Edit(kIdFirstEdit)->SetValue("abcd");
              dialog.Edit(kIdSecondEdit)->SetValue("abce");
              SaveScreenshot(&dialog, "CFirstPwdDlg");
              Click(dialog, wxID_OK);
            }),
            wxID_OK);
  EXPECT_EQ(dialog.passwordText, "abcd");
  EXPECT_EQ(dialog.confirmText, "abce");
  EXPECT_EQ(ShowAndAct(dialog, [&] {
              EXPECT_EQ(dialog.Edit(kIdFirstEdit)->GetValue(), "abcd");
              EXPECT_EQ(dialog.Edit(kIdSecondEdit)->GetValue(), "abce");
              dialog.Edit(kIdSecondEdit)->SetValue("changed");
              Click(dialog, wxID_CANCEL);
            }),
            wxID_CANCEL);
  EXPECT_EQ(dialog.confirmText, "abce");
}

// Real keystrokes: the typed text lands in the focused, masked edit and Enter ends with OK.
TEST(PasswordDialogShown, TypedPukCodeAndEnter) {
  CPUKDlg dialog;
  EXPECT_EQ(ShowAndAct(dialog, [&] {
              dialog.Raise();
              dialog.Edit(kIdFirstEdit)->SetFocus();
              wxUIActionSimulator sim;
              sim.Text("0123abcd");
              EXPECT_TRUE(WaitFor([&] { return dialog.Edit(kIdFirstEdit)->GetValue().length() == 8; }, 2000));
              SaveScreenshot(&dialog, "CPUKDlg");
              sim.Char(WXK_RETURN);
              // If the keystrokes went astray, end the dialog so that the test fails, not hangs.
              if (!WaitFor([&] { return !dialog.IsModal(); }, 2000)) Click(dialog, wxID_CANCEL);
            }),
            wxID_OK);
  EXPECT_EQ(dialog.pukText, "0123abcd");
}

// After a wrong entry the dialog comes back with that entry, as the flows require. Typing at once,
// with real keys and without clicking or selecting first, replaces it: each showing puts the focus
// in the first edit with its whole text selected (and Tab into the next edit selects that one).
struct RetypeCase {
  const char* name;
  std::function<std::unique_ptr<CMaskedEntryDialog>()> make;
  std::vector<std::string*> (*members)(CMaskedEntryDialog&);
  std::vector<std::string> typed;  // one text per edit, Tab between them
};

TEST(PasswordDialogShown, TypingAfterAWrongEntryReplacesIt) {
  const RetypeCase cases[] = {
      {"CPwdDlg", [] { return std::make_unique<CPwdDlg>(); },
       [](CMaskedEntryDialog& d) -> std::vector<std::string*> {
         return {&static_cast<CPwdDlg&>(d).passwordText};
       },
       {"right"}},
      {"CFirstPwdDlg", [] { return std::make_unique<CFirstPwdDlg>(); },
       [](CMaskedEntryDialog& d) -> std::vector<std::string*> {
         auto& dialog = static_cast<CFirstPwdDlg&>(d);
         return {&dialog.passwordText, &dialog.confirmText};
       },
       {"right1", "right1"}},
      {"CPUKDlg", [] { return std::make_unique<CPUKDlg>(); },
       [](CMaskedEntryDialog& d) -> std::vector<std::string*> {
         return {&static_cast<CPUKDlg&>(d).pukText};
       },
       {"0123abcd"}},
  };
  for (const RetypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CMaskedEntryDialog> dialog = c.make();
    const std::vector<std::string*> members = c.members(*dialog);
    for (std::string* member : members) *member = "wrong";
    const int edits[] = {kIdFirstEdit, kIdSecondEdit};
    EXPECT_EQ(ShowAndAct(*dialog, [&] {
                // A window manager gives a new dialog the keyboard; nothing else is touched.
                dialog->Raise();
                EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == dialog->Edit(kIdFirstEdit); }, 2000));
                SaveScreenshot(dialog.get(), (std::string(c.name) + "ShownAgain").c_str());
                wxUIActionSimulator sim;
                for (std::size_t i = 0; i < c.typed.size(); ++i) {
                  if (i > 0) sim.Char(WXK_TAB);
                  sim.Text(c.typed[i].c_str());
                  wxTextCtrl* edit = dialog->Edit(edits[i]);
                  EXPECT_TRUE(WaitFor([&] { return edit->GetValue().Contains(c.typed[i]); }, 2000));
                }
                SaveScreenshot(dialog.get(), (std::string(c.name) + "Retyped").c_str());
                sim.Char(WXK_RETURN);
                if (!WaitFor([&] { return !dialog->IsModal(); }, 2000)) Click(*dialog, wxID_CANCEL);
              }),
              wxID_OK);
    for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(*members[i], c.typed[i]);
  }
}

// The wx user interface shows a fresh dialog that starts with the caller's texts and gives the
// entries back only on OK.
TEST(WxUserInterfaceDialogs, PasswordEntryThroughTheInterface) {
  WxUserInterface ui;
  std::string password = "before";
  {
    AllowRealModals real;
    wxTheApp->CallAfter([] {
      auto* dialog = dynamic_cast<CPwdDlg*>(wxGetTopLevelParent(wxWindow::FindFocus()));
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Edit(kIdFirstEdit)->GetValue(), "before");
      dialog->Edit(kIdFirstEdit)->SetValue("after");
      Click(*dialog, wxID_CANCEL);
    });
    EXPECT_FALSE(ui.AskPassword(password));
  }
  EXPECT_EQ(password, "before");
}

}  // namespace
