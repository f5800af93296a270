// The vault program's start-up with its real steps under the virtual display: a vault named on
// the command line goes straight to the password prompt; the start dialog's unblock choice is
// followed by the new password and then the password prompt of the unblocked vault; About and
// Help reach the application object from the main window. Dialogs of the flows are answered by a
// script; the start dialog by wx's modal test hook. The splash program is not started here.
#include "app/windows/startup_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/docview.h>
#include <wx/frame.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "app/windows/start_dialog.h"
#include "app/windows/vault_app.h"
#include "support/identity.h"
#include "support/testing.h"
#include "support/ui_hooks.h"
#include "support/wx/about_box.h"
#include "tests/app/access_fixture.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/startup_test_support.h"

namespace {

// Answers the start dialog by setting its members, as its OK button would have.
using ExpectStartDialog = AnswerModal<CStartDialog>;

class StartupGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSupportForTesting();
    app_.vaultOpen = false;  // each test starts as the program does, whatever ran before
    app_.SetUserInterface(&ui_);
    app_.SetEndProgram([this](int status) { exits_.push_back(status); });
    steps_ = MakeVaultStartupSteps(app_);
    steps_.startSplashProgram = [this] { ++splashStarts_; };
  }
  void TearDown() override {
    CloseAboutBox();
    // The document manager lives as long as the application object: a document left open here
    // would be the one the next test's start-up reuses, its views still on this test's window.
    if (wxDocManager* manager = wxDocManager::GetDocumentManager()) manager->CloseDocuments(true);
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Destroy();
    wxTheApp->ProcessIdle();
    app_.SetUserInterface(nullptr);
    app_.SetEndProgram(nullptr);
    ResetSupportForTesting();
  }

  wxFrame* MainFrame() const { return dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow()); }

  COvtVauldApp& app_ = GetVaultApp();
  TempCurrentDir dir_;
  ScriptedUi ui_;
  std::vector<int> exits_;
  int splashStarts_ = 0;
  StartupSteps steps_;
};

TEST_F(StartupGui, VaultOnTheCommandLineGoesStraightToThePassword) {
  MakeVault(dir_.Path("notes.vlt"), false);
  ui_.Enter("secret");
  const StartupResult result = RunStartup(steps_, {dir_.Path("notes.vlt")}, GetProductName());
  EXPECT_TRUE(result.run);
  EXPECT_EQ(ui_.seen, std::vector<std::string>{PwdDlg("")});
  EXPECT_TRUE(app_.vaultOpen);
  EXPECT_EQ(splashStarts_, 1);
  EXPECT_TRUE(exits_.empty());
  ASSERT_NE(MainFrame(), nullptr);
  EXPECT_TRUE(MainFrame()->IsShown());
  EXPECT_TRUE(MainFrame()->GetTitle().StartsWith("notes.vlt")) << MainFrame()->GetTitle();
  EXPECT_EQ(std::string(GetAppName()), "Tessarel");
}

TEST_F(StartupGui, ModeFromTheSettingsFileBecomesTheExperienceLevel) {
  MakeFile(dir_.Path("OVT.ini"), "[Tessarel]\nMode=5\n");
  MakeVault(dir_.Path("notes.vlt"), false);
  ui_.Enter("secret");
  EXPECT_TRUE(RunStartup(steps_, {dir_.Path("notes.vlt")}, GetProductName()).run);
  EXPECT_EQ(app_.experienceLevel, 5);
}

TEST_F(StartupGui, UnblockIsFollowedByTheNewPasswordAndThenThePasswordPrompt) {
  const std::string path = dir_.Path("blocked.vlt");
  MakeVault(path, true);
  char puk[17] = {}, newPuk[17] = {};
  {
    VaultStore keys;
    keys.SetPassword("secret");
    keys.GetPuk(puk);
    keys.SetPassword("fresh-one");
    keys.GetPuk(newPuk);
  }
  ui_.Enter(puk).Press(MsgResult::Ok).Enter("fresh-one", "fresh-one").Press(MsgResult::Ok);
  ui_.Enter("fresh-one");
  int showings = 0;
  StartupResult result;
  wxTEST_DIALOG(result = RunStartup(steps_, {}, GetProductName()),
                ExpectStartDialog([&](CStartDialog* dialog) {
                  ++showings;
                  EXPECT_EQ(dialog->GetTitle(), "Tessarel - Start");
                  dialog->choice = kStartUnblock;
                  dialog->vaultPath = path;
                  return wxID_OK;
                }));
  EXPECT_TRUE(result.run);
  EXPECT_EQ(showings, 1);
  // The new password's PUK code is shown before the password prompt of the unblocked vault.
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{PukDlg(""), U4(), FirstPwdDlg("", ""),
                                                 N3(newPuk), PwdDlg("")}));
  EXPECT_TRUE(app_.vaultOpen);
  EXPECT_TRUE(exits_.empty());
}

// A Beginner starts the program in a folder that holds tessarel.vlt and presses Enter in the
// start dialog (real key): the vault is opened and asks for its password; it is not replaced by
// a new, empty one.
TEST_F(StartupGui, EnterInTheStartDialogOpensTheBeginnersVaultThatIsThere) {
  const std::string path = dir_.Path("tessarel.vlt");
  MakeVault(path, false);
  std::ifstream in(path, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ui_.Enter("secret");
  wxTheApp->CallAfter([] {
    CStartDialog* dialog = nullptr;
    for (int i = 0; i < 50 && (!dialog || !dialog->IsModal()); ++i) {
      for (wxWindow* window : wxTopLevelWindows) {
        if (auto* start = dynamic_cast<CStartDialog*>(window)) dialog = start;
      }
      wxYield();
      wxMilliSleep(20);
    }
    ASSERT_NE(dialog, nullptr);
    dialog->Raise();
    WaitFor([&] { return wxGetTopLevelParent(wxWindow::FindFocus()) == dialog; }, 1000);
    wxUIActionSimulator().Char(WXK_RETURN);
    WaitFor([&] { return !dialog->IsModal(); }, 2000);
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);  // the key went astray
  });
  StartupResult result;
  {
    AllowRealModals realStartDialog;
    result = RunStartup(steps_, {}, GetProductName());
  }
  EXPECT_TRUE(result.run);
  EXPECT_EQ(ui_.seen, std::vector<std::string>{PwdDlg("")});
  EXPECT_TRUE(app_.vaultOpen);
  ASSERT_NE(MainFrame(), nullptr);
  EXPECT_TRUE(MainFrame()->GetTitle().StartsWith("tessarel.vlt")) << MainFrame()->GetTitle();
  std::ifstream after(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
            before);
}

TEST_F(StartupGui, CancelledStartDialogEndsWithoutAMainWindow) {
  StartupResult result{true, 7};
  wxTEST_DIALOG(result = RunStartup(steps_, {}, GetProductName()),
                ExpectStartDialog([](CStartDialog*) { return wxID_CANCEL; }));
  EXPECT_FALSE(result.run);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(MainFrame(), nullptr);
  EXPECT_TRUE(ui_.seen.empty());
}

TEST_F(StartupGui, AboutFromTheMainWindowIsOwnedByIt) {
  MakeVault(dir_.Path("notes.vlt"), false);
  ui_.Enter("secret");
  ASSERT_TRUE(RunStartup(steps_, {dir_.Path("notes.vlt")}, GetProductName()).run);
  BindApplicationCommands(app_);
  wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
  MainFrame()->ProcessWindowEvent(about);
  ASSERT_NE(GetAboutWindow(), nullptr);
  EXPECT_EQ(GetAboutWindow()->GetParent(), MainFrame());
  EXPECT_EQ(GetAboutWindow()->GetTitle(), "About OVT/Win32 ");
  EXPECT_FALSE(GetAboutWindow()->IsModal());
}

TEST_F(StartupGui, HelpOpensTheProgramsBookOnlyWithAMainWindow) {
  InstallSupportHooks();
  moduleHandle.clear();  // the help books lie beside this test program
  EXPECT_EQ(ShowVaultHelp(), 2);  // found, but nothing opens without a main window
  auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
  wxTheApp->SetTopWindow(frame);
  const size_t windowsBefore = wxTopLevelWindows.size();
  EXPECT_EQ(ShowVaultHelp(), 1);
  EXPECT_GT(wxTopLevelWindows.size(), windowsBefore);  // the help window
}

}  // namespace
