// The About box under the virtual display: its texts from the identity record, the title hook,
// one box at a time, closing, and nothing at all when the resource library or its template is
// missing. This program lies away from the resource library, so nothing is loaded until a test
// loads a library from a folder of its choice.
#include "support/wx/about_box.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "support/environment.h"
#include "support/identity.h"
#include "support/testing.h"

namespace {

// The vault program's hook: only a trailing blank.
void VaultHook(wxWindow* dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Forwards with no source window and no extra text, which appends only a blank to the title, so
  // the box reads "About OVT/Win32 " as the first test expects.
  AboutTitleHook(dialog, message, wParam, lParam, nullptr, nullptr);
}

class AboutBox : public ::testing::Test {
 protected:
  // Every test starts from reset support state with the app name "Tessarel", which becomes the
  // first word of the stamp line ("Tessarel 20020902").
  void SetUp() override {
    ResetSupportForTesting();
    SetAppName("Tessarel");
  }
  void TearDown() override {
    // Closing and then running pending events and idle time deletes the boxes destroyed by this
    // test before the state is reset, so none of them is still in wxTopLevelWindows when the next
    // test starts.
    CloseAboutBox();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();  // deletes the windows destroyed above
    ResetSupportForTesting();
  }

  static void LoadLibraryFrom(const char* folder) {
    // The folder is printed with a failed load, so the instantiation that failed can be told
    // apart.
    ASSERT_NE(LoadResourceLibrary(0, folder), nullptr) << folder;
  }

  // About boxes on screen (built from template 500) that are not on their way out.
  static int LiveBoxes() {
    int count = 0;
    // A closed or replaced box stays in wxTopLevelWindows until idle time deletes it, so boxes are
    // matched by their template id and those hidden or scheduled for destruction are left out.
    for (wxWindow* w : wxTopLevelWindows) {
      if (w->GetId() == kAboutTemplate && w->IsShown() && !wxTheApp->IsScheduledForDestruction(w))
        ++count;
    }
    return count;
  }

  static wxString Text(int id) {
    // Callers first check that a box exists; a control that is not there yields "<missing>", so
    // the mismatch shows in the EXPECT_EQ message.
    auto* control = dynamic_cast<wxStaticText*>(GetAboutWindow()->FindWindow(id));
    return control ? control->GetLabel() : wxString("<missing>");
  }

  static void Press(wxDialog* box, int id) {
    // Sends the same wxEVT_BUTTON a click would, with the button as its event object, through the
    // button's own event handling, so no mouse is needed; a box without that id fails here.
    wxWindow* button = box->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
  }
};

// The box is modeless, so ShowAboutBox returns while it is still shown; the trailing blank of the
// title comes from VaultHook.
TEST_F(AboutBox, ShowsTheProductVersionNoticeAndStamp) {
  LoadLibraryFrom(OVTDLLID_DIR);
  ShowAboutBox(nullptr, &VaultHook);
  wxDialog* box = GetAboutWindow();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsShown());
  EXPECT_FALSE(box->IsModal());
  EXPECT_EQ(box->GetTitle(), "About OVT/Win32 ");
  EXPECT_EQ(Text(kAboutVersionId), " OVT/Win32 7.1 02/09/02");
  EXPECT_EQ(Text(kAboutNoticeId), "(c) 2002 OVT");
  EXPECT_EQ(Text(kAboutStampId), "Tessarel 20020902");
  EXPECT_EQ(LiveBoxes(), 1);
}

// With no hook nothing touches the title, so it keeps the template's text with no trailing blank.
TEST_F(AboutBox, WithoutAHookTheTitleEndsInTheProductName) {
  LoadLibraryFrom(OVTDLLID_DIR);
  ShowAboutBox(nullptr, nullptr);
  ASSERT_NE(GetAboutWindow(), nullptr);
  EXPECT_EQ(GetAboutWindow()->GetTitle(), "About OVT/Win32");
}

// The lambda checks the stamp text while the hook runs, so the texts are set before the hook; the
// hook gets the box itself, message 0x0110 and two zero parameters, once.
TEST_F(AboutBox, HookIsCalledOnceWithTheInitialisationMessage) {
  LoadLibraryFrom(OVTDLLID_DIR);
  std::vector<std::tuple<wxWindow*, unsigned, std::uintptr_t, std::intptr_t>> calls;
  ShowAboutBox(nullptr, [&](wxWindow* d, unsigned m, std::uintptr_t w, std::intptr_t l) {
    // The texts are in place when the hook runs.
    EXPECT_EQ(Text(kAboutStampId), "Tessarel 20020902");
    calls.emplace_back(d, m, w, l);
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<0>(calls[0]), GetAboutWindow());
  EXPECT_EQ(std::get<1>(calls[0]), 0x0110u);
  EXPECT_EQ(std::get<2>(calls[0]), 0u);
  EXPECT_EQ(std::get<3>(calls[0]), 0);
}

// A build stamp of 0 leaves the stamp control with the text the template gives it.
TEST_F(AboutBox, ZeroBuildStampLeavesTheTemplateText) {
  LoadLibraryFrom(OVTDLLID_DIR);
  Identity().buildStamp = 0;
  ShowAboutBox(nullptr, &VaultHook);
  ASSERT_NE(GetAboutWindow(), nullptr);
  EXPECT_EQ(Text(kAboutStampId), "Personal file vault");
}

// The second box is built while the first is only scheduled for destruction; each hook runs once,
// for its own box only.
TEST_F(AboutBox, ShowingAgainReplacesTheBox) {
  LoadLibraryFrom(OVTDLLID_DIR);
  int firstHookCalls = 0, secondHookCalls = 0;
  ShowAboutBox(nullptr, [&](wxWindow*, unsigned, std::uintptr_t, std::intptr_t) { ++firstHookCalls; });
  wxDialog* first = GetAboutWindow();
  ShowAboutBox(nullptr, [&](wxWindow*, unsigned, std::uintptr_t, std::intptr_t) { ++secondHookCalls; });
  wxDialog* second = GetAboutWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(first));
  EXPECT_EQ(LiveBoxes(), 1);
  EXPECT_EQ(firstHookCalls, 1);
  EXPECT_EQ(secondHookCalls, 1);
}

TEST_F(AboutBox, OkButtonAndCloseBoxCloseIt) {
  LoadLibraryFrom(OVTDLLID_DIR);
  // Both ways end with no current box and the old one scheduled for destruction rather than
  // deleted at once, which is why its pointer can still be passed to IsScheduledForDestruction.
  for (const bool useOk : {true, false}) {
    ShowAboutBox(nullptr, &VaultHook);
    wxDialog* box = GetAboutWindow();
    ASSERT_NE(box, nullptr);
    if (useOk) {
      Press(box, kAboutOkId);
    } else {
      box->Close();
    }
    EXPECT_EQ(GetAboutWindow(), nullptr) << (useOk ? "OK" : "close box");
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(box));
    EXPECT_EQ(LiveBoxes(), 0);
  }
}

TEST_F(AboutBox, GoesWithItsOwner) {
  LoadLibraryFrom(OVTDLLID_DIR);
  auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
  ShowAboutBox(owner, &VaultHook);
  ASSERT_NE(GetAboutWindow(), nullptr);
  EXPECT_EQ(GetAboutWindow()->GetParent(), owner);
  // Deleting the owner takes the box with it and clears GetAboutWindow; the next call checks that
  // what is left still allows a new box.
  delete owner;
  EXPECT_EQ(GetAboutWindow(), nullptr);
  ShowAboutBox(nullptr, &VaultHook);  // a new box after that works as ever
  EXPECT_NE(GetAboutWindow(), nullptr);
}

// Folders holding a library ovtdllid without template 500, or with a broken one.
class AboutBoxMissing : public AboutBox, public ::testing::WithParamInterface<const char*> {};

TEST_P(AboutBoxMissing, ShowsNothingAndSaysNothing) {
  const std::string folder = GetParam();
  // The empty parameter stands for the case where no library is loaded at all.
  if (!folder.empty()) LoadLibraryFrom(folder.c_str());
  int hookCalls = 0;
  // Comparing the count of all top-level windows also catches an error dialog or any other window
  // made, not only About boxes.
  const size_t windowsBefore = wxTopLevelWindows.size();
  ShowAboutBox(nullptr, [&](wxWindow*, unsigned, std::uintptr_t, std::intptr_t) { ++hookCalls; });
  wxLog::FlushActive();  // a logged error would pop up here (and fail the test as a modal)
  EXPECT_EQ(GetAboutWindow(), nullptr);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(LiveBoxes(), 0);
  EXPECT_EQ(wxTopLevelWindows.size(), windowsBefore);
}

INSTANTIATE_TEST_SUITE_P(Libraries, AboutBoxMissing,
                         ::testing::Values("", ABOUT_EMPTY_LIBRARY_DIR, ABOUT_BROKEN_LIBRARY_DIR),
                         [](const auto& info) {
                           // Names follow the order of the Values list, so index 0 is the empty
                           // folder.
                           return std::string(info.index == 0   ? "NoLibrary"
                                              : info.index == 1 ? "NoTemplate"
                                                                : "BrokenTemplate");
                         });

// AboutTitleHook on a box of its own.
class TitleHook : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bare dialog with the template's title and only the icon control lets AboutTitleHook be
    // tested with no resource library; source_ is the window whose title and icon the hook reads.
    box_ = new wxDialog(nullptr, wxID_ANY, "About OVT/Win32");
    icon_ = new wxStaticBitmap(box_, kAboutIconId, wxArtProvider::GetBitmap(wxART_INFORMATION));
    source_ = new wxFrame(nullptr, wxID_ANY, "notes.vlt - Tesarel");
  }
  void TearDown() override {
    delete box_;
    delete source_;
  }
  wxDialog* box_;
  wxStaticBitmap* icon_;
  wxFrame* source_;
};

TEST_F(TitleHook, AppendsABlankAndTheWordOrTextAsked) {
  struct Case {
    const char* sourceTitle;  // null: no source window
    const char* extra;
    const char* title;
  };
  // Traced: "notes.vlt - Tesarel" gives "notes.vlt", the first word; "  padded  title" gives
  // "padded", so leading blanks are skipped; extra text takes the place of that word; with
  // neither, only the blank is added.
  const Case cases[] = {
      {nullptr, nullptr, "About OVT/Win32 "},
      {"notes.vlt - Tesarel", nullptr, "About OVT/Win32 notes.vlt"},
      {"  padded  title", nullptr, "About OVT/Win32 padded"},
      {"notes.vlt - Tesarel", "extra words", "About OVT/Win32 extra words"},
      {nullptr, "extra", "About OVT/Win32 extra"},
  };
  for (const Case& c : cases) {
    // The title is set again before each case because the hook appends to whatever the title
    // already is.
    box_->SetTitle("About OVT/Win32");
    if (c.sourceTitle) source_->SetTitle(c.sourceTitle);
    AboutTitleHook(box_, kAboutInitDialog, 0, 0, c.sourceTitle ? source_ : nullptr, c.extra);
    EXPECT_EQ(box_->GetTitle(), c.title);
  }
}

TEST_F(TitleHook, TakesTheSourceWindowsIcon) {
  wxImage image(20, 20);
  image.SetRGB(wxRect(0, 0, 20, 20), 200, 30, 30);
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  // The art provider's bitmap must not already be 20 by 20, so that size afterwards shows the icon
  // was taken from source_.
  ASSERT_NE(icon_->GetBitmap().GetSize(), wxSize(20, 20));
  source_->SetIcon(icon);
  AboutTitleHook(box_, kAboutInitDialog, 0, 0, source_, nullptr);
  EXPECT_EQ(icon_->GetBitmap().GetSize(), wxSize(20, 20));
}

TEST_F(TitleHook, IgnoresOtherMessages) {
  // Any message other than kAboutInitDialog leaves the title as it was, even with a source window
  // and extra text.
  AboutTitleHook(box_, 0x0111, 0, 0, source_, "extra");
  EXPECT_EQ(box_->GetTitle(), "About OVT/Win32");
}

}  // namespace
