// Our message box dialog under the virtual display: buttons in order, icon, caption, text and the
// button that ends it.
#include "support/wx/message_box.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "support/ui_hooks.h"
#include "tests/app/gui_test_env.h"

namespace {

struct BoxCase {
  const char* name;
  long style;
  std::vector<int> buttons;
  wxArtID icon;
  int escapeId;
};

class MessageBoxLayout : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxLayout, ButtonsInOrderAndIcon) {
  const BoxCase& c = GetParam();
  MessageBoxDialog box(nullptr, "Line one.\nLine & two", "The caption", c.style);
  EXPECT_EQ(box.GetTitle(), "The caption");
  EXPECT_EQ(box.GetText(), "Line one.\nLine & two");
  EXPECT_EQ(box.GetButtonIds(), c.buttons);
  EXPECT_EQ(box.GetIconId(), c.icon);
  EXPECT_EQ(box.GetEscapeId(), c.escapeId);
  // The buttons stand left to right in the order given, the first is the default.
  int lastX = -1;
  for (const int id : c.buttons) {
    auto* button = dynamic_cast<wxButton*>(box.FindWindow(id));
    ASSERT_NE(button, nullptr);
    EXPECT_GT(button->GetPosition().x, lastX);
    lastX = button->GetPosition().x;
  }
  EXPECT_EQ(box.GetAffirmativeId(), c.buttons.front());
  // The icon is drawn when there is one.
  int bitmaps = 0;
  for (const wxWindow* child : box.GetChildren()) {
    if (const auto* bitmap = dynamic_cast<const wxStaticBitmap*>(child)) {
      ++bitmaps;
      EXPECT_TRUE(bitmap->GetBitmap().IsOk());
    }
  }
  EXPECT_EQ(bitmaps, c.icon.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxLayout,
    ::testing::Values(BoxCase{"OkWarning", wxOK | wxICON_WARNING, {wxID_OK}, wxART_WARNING, wxID_OK},
                      BoxCase{"OkCancelWarning", wxOK | wxCANCEL | wxICON_WARNING, {wxID_OK, wxID_CANCEL},
                              wxART_WARNING, wxID_CANCEL},
                      BoxCase{"YesNoQuestion", wxYES_NO | wxICON_QUESTION, {wxID_YES, wxID_NO}, wxART_QUESTION,
                              wxID_NONE},
                      BoxCase{"YesNoCancelQuestion", wxYES_NO | wxCANCEL | wxICON_QUESTION,
                              {wxID_YES, wxID_NO, wxID_CANCEL}, wxART_QUESTION, wxID_CANCEL},
                      BoxCase{"OkError", wxOK | wxICON_ERROR, {wxID_OK}, wxART_ERROR, wxID_OK},
                      BoxCase{"OkInformation", wxOK | wxICON_INFORMATION, {wxID_OK}, wxART_INFORMATION, wxID_OK},
                      BoxCase{"OkNoIcon", wxOK, {wxID_OK}, wxArtID(), wxID_OK}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// Clicking a button ends the shown box with that button's id.
TEST(MessageBox, ClickedButtonEndsTheBox) {
  for (const int id : {wxID_YES, wxID_NO}) {
    MessageBoxDialog box(nullptr, "Question?", "Caption", wxYES_NO | wxICON_QUESTION);
    box.CallAfter([&box, id] {
      SaveScreenshot(&box, "MessageBox");
      wxCommandEvent click(wxEVT_BUTTON, id);
      click.SetEventObject(box.FindWindow(id));
      box.FindWindow(id)->ProcessWindowEvent(click);
    });
    AllowRealModals realBox;
    EXPECT_EQ(box.ShowModal(), id);
  }
}

// Enter, pressed on the keyboard as soon as the box shows, answers its default button: the first
// one, except No in a question whose Yes loses data (wxNO_DEFAULT).
TEST(MessageBox, EnterAnswersTheDefaultButton) {
  struct Case {
    const char* name;
    long style;
    int answer;
  };
  const Case cases[] = {
      {"Yes/No", wxYES_NO | wxICON_QUESTION, wxID_YES},
      {"Yes/No, No the default", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, wxID_NO},
      {"OK/Cancel", wxOK | wxCANCEL, wxID_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxDialog box(nullptr, "Replace it?", "Caption", c.style);
    box.CallAfter([&box, &c] {
      box.Raise();
      WaitFor([&] { return wxGetTopLevelParent(wxWindow::FindFocus()) == &box; }, 1000);
      if (c.answer == wxID_NO) SaveScreenshot(&box, "MessageBoxNoDefault");
      wxUIActionSimulator().Char(WXK_RETURN);
      WaitFor([&] { return !box.IsModal(); }, 2000);
      if (box.IsModal()) box.EndModal(wxID_ABORT);  // the key went astray: fail, do not hang
    });
    AllowRealModals realBox;
    EXPECT_EQ(box.ShowModal(), c.answer);
  }
}

// A text with lines longer than a box should be wide (a message naming two full paths) is
// wrapped: every line of it shows whole, in a box that fits the screen well inside.
TEST(MessageBox, LongLinesAreWrappedAndShowWhole) {
  const wxString longLine =
      "/home/someone/Documents/Vaults/a-folder-with-a-long-name/private.vlt: a change was "
      "written, but the device did not confirm the deletion of its journal "
      "/home/someone/Documents/Vaults/a-folder-with-a-long-name/private.vlt-journal, so the "
      "change is not confirmed on disk.";
  MessageBoxDialog box(nullptr, longLine + "\nThe last line, after the long one.", "Caption",
                       wxOK | wxICON_ERROR);
  box.Show();
  wxYield();
  const wxStaticText* label = nullptr;
  for (wxWindow* child : box.GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child)) label = text;
  ASSERT_NE(label, nullptr);
  // What the text needs fits what the label has, so no line is cut off.
  EXPECT_LE(label->GetBestSize().x, label->GetSize().x);
  EXPECT_LE(label->GetBestSize().y, label->GetSize().y);
  EXPECT_GE(label->GetSize().y, 4 * label->GetCharHeight());  // wrapped: more than two lines
  EXPECT_LE(box.GetSize().x, wxGetDisplaySize().x * 2 / 3);
  SaveScreenshot(&box, "MessageBoxLongLines");
  box.Hide();
}

// Expects our message box with `style`, answers `answer`.
class ExpectStyle : public wxExpectModalBase<MessageBoxDialog, ExpectStyle> {
 public:
  ExpectStyle(long style, int answer) : style_(style), answer_(answer) {}

 protected:
  int OnInvoked(MessageBoxDialog* box) const override {
    EXPECT_EQ(box->GetTitle(), "Caption");
    EXPECT_EQ(box->GetText(), "Text");
    EXPECT_EQ(box->GetMessageStyle(), style_);
    return answer_;
  }

 private:
  long style_;
  int answer_;
};

// The support library's messages, given in Windows style bits, reach our message box.
TEST(MessageBox, SupportLibraryMessagesInWindowsStyle) {
  InstallSupportMessageBox();
  struct Case {
    unsigned windowsStyle;
    long style;
    int answer;
    int windowsResult;
  };
  const Case cases[] = {
      {kMbOk | kMbIconHand | kMbTaskModal, wxOK | wxICON_ERROR, wxID_OK, 1},
      {0x01 | 0x30, wxOK | wxCANCEL | wxICON_WARNING, wxID_CANCEL, 2},
      {0x04 | 0x20, wxYES_NO | wxICON_QUESTION, wxID_YES, 6},
      {0x03 | 0x40, wxYES_NO | wxCANCEL | wxICON_INFORMATION, wxID_NO, 7},
  };
  for (const Case& c : cases) {
    int result = 0;
    wxTEST_DIALOG(result = ShowSupportMessage("Text", "Caption", c.windowsStyle),
                  ExpectStyle(c.style, c.answer));
    EXPECT_EQ(result, c.windowsResult) << c.windowsStyle;
  }
  SetMessageBoxHook(nullptr);
}

}  // namespace
