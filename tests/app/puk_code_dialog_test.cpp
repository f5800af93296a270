// The message with a new PUK code under the virtual display, driven with real mouse and keys: the
// code stands in a read-only field where it can be selected, the Copy button puts it on the
// clipboard, and Enter ends the message.
#include "app/windows/puk_code_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "access/vault_access.h"
#include "app/windows/wx_user_interface.h"
#include "tests/app/gui_test_env.h"

namespace {

constexpr char kCode[] = "0123456789abcdef";

wxString ClipboardText() {
  wxClipboardLocker locker;
  if (!locker) return "(no clipboard)";
  wxTheClipboard->UsePrimarySelection(false);
  wxTextDataObject data;
  return wxTheClipboard->GetData(data) ? data.GetText() : wxString("(nothing)");
}

void ClickAt(wxWindow* window, wxPoint at, bool twice = false) {
  wxUIActionSimulator mouse;
  mouse.MouseMove(window->ClientToScreen(at));
  WaitFor([] { return false; }, 100);
  if (twice) {
    mouse.MouseDblClick();
  } else {
    mouse.MouseClick();
  }
}

// The flows' PUK message, as the vault program shows it: the message, then the code in a field
// that takes no typing but can be selected with the mouse, a Copy button that puts exactly the
// code on the clipboard, and OK, which Enter presses.
TEST(PukCodeDialog, TheCodeCanBeSelectedAndCopiedAndEnterEndsTheMessage) {
  {
    wxClipboardLocker locker;
    ASSERT_FALSE(!locker);
    wxTheClipboard->SetData(new wxTextDataObject("something else"));
  }
  WxUserInterface ui;
  bool shown = false;
  WhenShown<wxDialog>([&](wxDialog* shownDialog) {
    auto* dialog = dynamic_cast<CPukCodeDialog*>(shownDialog);
    ASSERT_NE(dialog, nullptr) << "a " << shownDialog->GetClassInfo()->GetClassName();
    shown = true;
    EXPECT_EQ(dialog->GetTitle(), "Please write your PUK code.");
    EXPECT_EQ(dialog->GetText().utf8_string(), PukCodeText(kCode));
    wxTextCtrl* field = dialog->CodeField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetValue(), kCode);
    EXPECT_FALSE(field->IsEditable());
    // The whole code shows: the field is wide enough for it.
    EXPECT_GE(field->GetClientSize().x, field->GetTextExtent(kCode).x);
    dialog->Raise();
    WaitFor([&] { return wxGetTopLevelParent(wxWindow::FindFocus()) == dialog; }, 1000);
    SaveScreenshot(dialog, "PukCodeDialog");

    // Typing into the field changes nothing; a double click selects the code.
    ClickAt(field, wxPoint(field->GetClientSize().x / 2, field->GetClientSize().y / 2));
    wxUIActionSimulator().Text("x9");
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(field->GetValue(), kCode);
    ClickAt(field, wxPoint(field->GetClientSize().x / 2, field->GetClientSize().y / 2), true);
    EXPECT_TRUE(WaitFor([&] { return field->GetStringSelection() == kCode; }, 1000))
        << field->GetStringSelection();

    // Copy puts the code on the clipboard.
    auto* copy = wxDynamicCast(dialog->FindWindow(CPukCodeDialog::kCopyId), wxButton);
    ASSERT_NE(copy, nullptr);
    ClickAt(copy, wxPoint(copy->GetClientSize().x / 2, copy->GetClientSize().y / 2));
    EXPECT_TRUE(WaitFor([] { return ClipboardText() == kCode; }, 1000)) << ClipboardText();
    SaveScreenshot(dialog, "PukCodeDialogCopied");

    // Enter ends the message.
    wxUIActionSimulator().Char(WXK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return !dialog->IsModal(); }, 2000));
  });
  {
    AllowRealModals real;
    ui.ShowPukCode(PukCodeText(kCode));
  }
  EXPECT_TRUE(shown);
}

// A message that is not a PUK code's is shown as a message box, as before.
TEST(PukCodeDialog, OnlyThePukMessageShowsTheCodeField) {
  EXPECT_EQ(PukCodeOf(PukCodeText(kCode)), kCode);
  EXPECT_EQ(PukCodeOf("Some other text"), "");
}

}  // namespace
