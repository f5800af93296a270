// Sealed vaults in the vault program under the virtual display, every dialog answered with real
// key presses (RealDialogs): the format chosen under Tools > Options and a sealed vault created
// through the start dialog; a classic vault converted and the result opened with the same
// password; three wrong passwords blocking a sealed vault and its PUK code unblocking it; and the
// main window drawn while a password is tested at the real cost, at start-up as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/radiobut.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "app/windows/command_ids.h"
#include "app/flows/new_vault_format.h"
#include "app/windows/option_dialog.h"
#include "app/windows/progress_dialog.h"
#include "app/windows/start_dialog.h"
#include "app/windows/startup_app.h"
#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "sealed/sealed_vault.h"
#include "support/identity.h"
#include "support/settings.h"
#include "support/testing.h"
#include "tests/app/access_fixture.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/progress_dialog_steps.h"
#include "tests/app/real_dialogs.h"
#include "tests/sealed/cheap_keys.h"
#include "vault/vault.h"

namespace {

using namespace access_text;

const std::regex kSealedPuk("[0-9A-F]{4}(-[0-9A-F]{4}){7}");

void Settle(int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    wxYield();
    wxMilliSleep(20);
  }
}

// Takes a screenshot into `path` (of the screen; `area` " x y width height" narrows it) from a
// thread of its own once `entered` is set and the busy pointer is up, 300 ms after that, so that
// it shows what is drawn while the program is busy; `grabbed` says whether it was taken while
// the pointer was still busy. Joined by Join() or at the latest when it goes.
class BusyScreenshot {
 public:
  explicit BusyScreenshot(const std::string& path, const std::string& area = "")
      : thread_([this, command = std::string(APP_SCREENSHOT) + " " + path + area] {
          for (int i = 0; i < 4000 && !(entered && wxIsBusy()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          grabbed = wxIsBusy() && std::system(command.c_str()) == 0;
        }) {}
  ~BusyScreenshot() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> entered{false};
  std::atomic<bool> grabbed{false};

 private:
  std::thread thread_;
};

// A PNG file as an image (not OK when it cannot be read).
wxImage LoadPng(const std::string& path) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  return wxImage(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

// Keeps a copy of `shot` as $TESSAREL_SCREENSHOTS/<name>.png when that variable names a folder.
void KeepScreenshot(const wxImage& shot, const char* name) {
  wxString folder;
  if (wxGetEnv("TESSAREL_SCREENSHOTS", &folder) && !folder.empty()) {
    shot.SaveFile(folder + "/" + name + ".png", wxBITMAP_TYPE_PNG);
  }
}

// Of every fourth point across and down `area` of `shot`: how many are drawn in light colours
// (the bare screen of the virtual display is black), and how many there are.
std::pair<int, int> DrawnPoints(const wxImage& shot, const wxRect& area) {
  int drawn = 0, all = 0;
  for (int y = area.y; y < area.GetBottom(); y += 4) {
    for (int x = area.x; x < area.GetRight(); x += 4) {
      ++all;
      drawn += shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) > 3 * 64;
    }
  }
  return {drawn, all};
}

class SealedGuiTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    ResetSupportForTesting();  // the settings file in this test's folder
    sealed_test::UseCheapKeys();
    app().vaultOpen = false;
    app().experienceLevel = 2;
    app().SetUserInterface(nullptr);  // the real dialogs
    app().SetEndProgram([this](int status) { exits.push_back(status); });
    manager = app().CreateDocumentManager();
  }
  void TearDown() override {
    manager->CloseDocuments(true);
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Destroy();
    Settle(100);
    app().SetEndProgram(nullptr);
    ResetSupportForTesting();
    AccessTest::TearDown();
  }
  static COvtVauldApp& app() { return GetVaultApp(); }
  COvtVauldDoc* Doc() const { return FirstDocument<COvtVauldDoc>(*manager); }
  // Opens `path` as a name on the command line does, its password typed into the real dialog.
  void OpenTyping(const std::string& path, const std::string& password) {
    RealDialogs dialogs;
    dialogs.Type({password});
    ASSERT_TRUE(app().ProcessShellCommand({ShellCommand::FileOpen, path}));
    EXPECT_TRUE(dialogs.Done());
  }
  // Opens `path` as the document, as File > Open does after its file dialog.
  wxDocument* OpenDocument(const std::string& path) {
    return manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT);
  }
  // A command of the main window's menus, as a click on its item sends it.
  void Command(int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    wxTheApp->GetTopWindow()->GetEventHandler()->ProcessEvent(command);
  }
  // A sealed vault at `name` under `password` holding "note.txt", closed; its PUK code.
  std::string MakeSealed(const std::string& name, const std::string& password) {
    vault::Status status;
    std::string puk;
    auto made = vault::CreateVaultFile(vault::Format::kSealed, Path(name), password, false, puk,
                                       status);
    EXPECT_TRUE(made) << status.text();
    const std::string note = "the note's text";
    EXPECT_TRUE(made->Add("/note.txt", static_cast<std::int64_t>(note.size()),
                          [&note](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                            std::copy_n(note.data() + offset, size, out);
                            return true;
                          },
                          1700000000, {})
                    .ok());
    return puk;
  }
  bool DocHolds(const std::string& path) const {
    vault::Entry entry;
    return Doc() && Doc()->openVault && Doc()->openVault->Find(path, entry).ok();
  }

  wxDocManager* manager = nullptr;
};

// Clicks the radio button `id` and then OK of the options dialog.
RealDialogs::Step ChooseOptions(std::vector<int> ids) {
  return [ids](wxDialog* shown) {
    auto* dialog = dynamic_cast<COptionDialog*>(shown);
    ASSERT_NE(dialog, nullptr) << shown->GetTitle().utf8_string();
    dialog->Raise();
    Settle(200);
    wxUIActionSimulator mouse;
    for (int id : ids) {
      wxWindow* radio = dialog->FindWindow(id);
      mouse.MouseMove(radio->GetScreenPosition() + wxPoint(8, radio->GetSize().y / 2));
      mouse.MouseClick();
      for (int i = 0; i < 100 && !wxDynamicCast(radio, wxRadioButton)->GetValue(); ++i) Settle(10);
      EXPECT_TRUE(wxDynamicCast(radio, wxRadioButton)->GetValue()) << id;
    }
    SaveScreenshot(dialog, "OptionsSealedChosen");
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    mouse.MouseMove(ok->GetScreenPosition() + ok->GetSize() / 2);
    mouse.MouseClick();
    for (int i = 0; i < 100 && dialog->IsModal(); ++i) Settle(10);
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  };
}

TEST_F(SealedGuiTest, OptionsSetTheFormatAndTheStartDialogsCreateMakesASealedVault) {
  AllowRealModals real;
  {
    RealDialogs dialogs;
    dialogs.Then(ChooseOptions({COptionDialog::kExpertId, COptionDialog::kSealedId}));
    int level = 0;
    EXPECT_TRUE(RunOptionsCommand(&level));
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(level, 2);
  }
  char value[32] = {};
  ReadSettingString("Tessarel", "NewVaults", "", value, sizeof value);
  EXPECT_STREQ(value, "sealed");
  EXPECT_EQ(ReadNewVaultFormat(), vault::Format::kSealed);

  // The next start: the start dialog (Enter takes its first choice, create), the save dialog,
  // the new password twice, the PUK code.
  StartupSteps steps = MakeVaultStartupSteps(app());
  steps.startSplashProgram = [] {};
  std::string code;
  RealDialogs dialogs;
  dialogs.Then([](wxDialog* start) {
           start->Raise();
           Settle(200);
           wxUIActionSimulator().Char(WXK_RETURN);
           for (int i = 0; i < 100 && start->IsModal(); ++i) Settle(10);
           if (start->IsModal()) start->EndModal(wxID_CANCEL);
         })
      .Choose(Path("new.vlt"))
      .Type({"sealed-word", "sealed-word"})
      .PukCode(&code, "SealedPukCode");
  const StartupResult result = RunStartup(steps, {}, GetProductName());
  EXPECT_TRUE(result.run);
  EXPECT_TRUE(dialogs.Done());
  EXPECT_TRUE(std::regex_match(code, kSealedPuk)) << code;
  ASSERT_NE(Doc(), nullptr);
  ASSERT_TRUE(Doc()->openVault);
  EXPECT_EQ(Doc()->openVault->GetFormat(), vault::Format::kSealed);
  EXPECT_EQ(Doc()->GetTitle().utf8_string(), Path("new.vlt"));
  EXPECT_EQ(vault::IdentifyVaultFile(Path("new.vlt")), vault::FileKind::kSealed);
  EXPECT_TRUE(Doc()->openVault->VerifyPuk(code).ok());
}

TEST_F(SealedGuiTest, AClassicVaultIsConvertedAndTheResultOpensWithTheSamePassword) {
  const std::string classicPath = MakeVault("notes.vlt", "word");
  const std::vector<char> classicBytes = Bytes(classicPath);
  AllowRealModals real;
  ASSERT_NO_FATAL_FAILURE(OpenTyping(classicPath, "word"));
  ASSERT_TRUE(DocHolds("/note.txt"));

  // File > Convert to sealed vault...: the new file, the password, the message, the PUK code.
  std::string code;
  {
    RealDialogs dialogs;
    dialogs.Choose(Path("sealed.vlt")).Type({"word"}).Enter().PukCode(&code, "ConvertedPukCode");
    Command(cmd::kConvertToSealed);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(dialogs.seen,
              std::vector<std::string>{std::string(kConvertCaption) + ": " + kConverted});
  }
  EXPECT_TRUE(std::regex_match(code, kSealedPuk)) << code;
  EXPECT_EQ(Doc()->GetTitle().utf8_string(), Path("sealed.vlt"));
  ASSERT_TRUE(Doc()->openVault);
  EXPECT_EQ(Doc()->openVault->GetFormat(), vault::Format::kSealed);
  EXPECT_TRUE(DocHolds("/note.txt")) << "the new vault is open in the window";
  EXPECT_EQ(Bytes(classicPath), classicBytes) << "the classic vault is left as it was";

  // Opened afresh (after the classic vault, so that the window lets it go) with the same
  // password.
  for (const std::string& path : {classicPath, Path("sealed.vlt")}) {
    RealDialogs dialogs;
    dialogs.Type({"word"});
    EXPECT_NE(OpenDocument(path), nullptr);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_TRUE(dialogs.seen.empty());
  }
  ASSERT_TRUE(Doc()->openVault);
  EXPECT_EQ(Doc()->openVault->GetFormat(), vault::Format::kSealed);
  EXPECT_TRUE(DocHolds("/note.txt"));
  EXPECT_TRUE(exits.empty());
}

// A conversion copies the files under the progress dialog; Cancel, clicked with the mouse,
// stops it: no new vault and no work folder are left, nothing is said, and the window keeps the
// classic vault, unchanged.
TEST_F(SealedGuiTest, AConversionCancelledInItsProgressDialogLeavesNothingBehind) {
  const std::string classicPath = MakeVault("notes.vlt", "word");
  {
    vault::Status status;
    auto classic = vault::OpenVaultFile(classicPath, status);
    ASSERT_TRUE(classic) << status.text();
    ASSERT_TRUE(classic->Unlock("word").ok());
    const std::string data(8192, 'n');
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(classic
                      ->Add("file" + std::to_string(i), static_cast<std::int64_t>(data.size()),
                            [&data](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                              std::copy_n(data.data() + offset, size, out);
                              return true;
                            },
                            1700000000, {})
                      .ok());
    }
  }
  const std::vector<char> classicBytes = Bytes(classicPath);
  AllowRealModals real;
  ASSERT_NO_FATAL_FAILURE(OpenTyping(classicPath, "word"));
  ASSERT_TRUE(DocHolds("/note.txt"));
  const wxString titleBefore = Doc()->GetTitle();
  const wxString fileBefore = Doc()->GetFilename();

  // Each file is paced on the worker, so that the copies outlast the half second before the
  // dialog shows; the dialog's Cancel is clicked once three files are in.
  ThreadedWork::SetProgressHookForTests(
      [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
  bool clicked = false;
  std::string title, itemText;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (clicked || work == nullptr) return;
    if (work->Progress()->ItemsDone() < 3) return;
    clicked = true;
    work->Dialog()->Update();
    title = work->Progress()->Title();
    itemText = work->Progress()->ItemText();
    SaveScreenshot(wxTheApp->GetTopWindow(), "ConversionProgress");
    ClickCancel(*work);
  });
  watcher.Start(10);
  {
    RealDialogs dialogs;
    dialogs.Choose(Path("sealed.vlt")).Type({"word"});
    Command(cmd::kConvertToSealed);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_TRUE(dialogs.seen.empty()) << dialogs.seen.front();
  }
  watcher.Stop();
  ThreadedWork::SetProgressHookForTests({});

  ASSERT_TRUE(clicked) << "the progress dialog did not show while the files were copied";
  EXPECT_EQ(title, "Converting");
  EXPECT_NE(itemText.find(" of 41: "), std::string::npos) << itemText;
  EXPECT_EQ(ThreadedWork::Current(), nullptr);
  for (const auto& item : std::filesystem::directory_iterator(Path(""))) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name.find("sealed.vlt") == std::string::npos) << name << " was left behind";
  }
  EXPECT_EQ(Doc()->GetTitle(), titleBefore);
  EXPECT_EQ(Doc()->GetFilename(), fileBefore);
  ASSERT_TRUE(Doc()->openVault);
  EXPECT_EQ(Doc()->openVault->GetFormat(), vault::Format::kClassic);
  EXPECT_TRUE(DocHolds("/file39"));
  EXPECT_EQ(Bytes(classicPath), classicBytes) << "the classic vault is left as it was";
  Settle(100);
  SaveScreenshot(wxTheApp->GetTopWindow(), "ConversionCancelled");
  EXPECT_TRUE(exits.empty());
}

TEST_F(SealedGuiTest, ThreeWrongPasswordsBlockASealedVaultAndItsPukCodeUnblocksIt) {
  const std::string puk = MakeSealed("s.vlt", "word");
  AllowRealModals real;
  {
    RealDialogs dialogs;
    dialogs.Type({"one"}).Enter().Type({"two"}).Enter().Type({"three"}).Enter();
    OpenDocument(Path("s.vlt"));
    EXPECT_TRUE(dialogs.Done());
    const std::string wrong = std::string(kWrongPasswordCaption) + ": " + kO3;
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{
                                wrong, wrong, std::string(kWrongPasswordCaption) + ": " + kO4}));
  }
  EXPECT_EQ(exits, std::vector<int>{0}) << "the program ends after the third wrong password";
  EXPECT_EQ(vault::IdentifyVaultFile(Path("s.vlt")), vault::FileKind::kSealedBlocked);

  // The start dialog's unblock: a wrong code, then the right one typed without its dashes and in
  // lower case, then a new password.
  std::string typed;
  for (char c : puk) {
    if (c != '-') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  {
    RealDialogs dialogs;
    dialogs.Type({"0000-1111"}).Enter().Type({typed}).Enter().Type({"fresh-word", "fresh-word"})
        .Enter();
    EXPECT_TRUE(UnblockVault(Path("s.vlt")));
    EXPECT_TRUE(dialogs.Done());
    const std::string product = GetProductName();
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{product + ": " + kU3, product + ": " + kU4,
                                                      product + ": " + kUnblockedPukStays}));
  }
  EXPECT_EQ(vault::IdentifyVaultFile(Path("s.vlt")), vault::FileKind::kSealed);
  {
    RealDialogs dialogs;
    dialogs.Type({"fresh-word"});
    EXPECT_NE(OpenDocument(Path("s.vlt")), nullptr);
    EXPECT_TRUE(dialogs.Done());
  }
  EXPECT_TRUE(DocHolds("/note.txt"));
  EXPECT_TRUE(Doc()->openVault->VerifyPuk(puk).ok()) << "the PUK code stays";
  EXPECT_EQ(exits, std::vector<int>{0});
}

// At the real cost of the key stretching (about a second, more on a busy machine) the main
// window is drawn again where the password dialog was while the password is tested: a screenshot
// taken meanwhile shows there what it showed before the dialog.
TEST_F(SealedGuiTest, TheMainWindowIsDrawnWhileAPasswordIsTestedAtTheRealCost) {
  const std::string classicPath = MakeVault("notes.vlt", "word");
  sealed::SetDefaultOptionsForTests(sealed::Options{});
  MakeSealed("real.vlt", "word");
  AllowRealModals real;
  {
    RealDialogs dialogs;
    dialogs.Type({"word"});
    ASSERT_TRUE(app().ProcessShellCommand({ShellCommand::FileOpen, classicPath}));
  }
  wxWindow* frame = wxTheApp->GetTopWindow();
  frame->SetSize(wxRect(0, 0, 1100, 900));
  Settle(500);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  const wxImage before = GrabWindow(frame);
  const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());

  // A watcher takes the screenshot once the busy cursor is up, from its own thread.
  const std::string during =
      (std::filesystem::path(dir) / "during.png").string();
  BusyScreenshot watcher(during, " " + std::to_string(client.x) + " " + std::to_string(client.y) +
                                     " " + std::to_string(client.width) + " " +
                                     std::to_string(client.height));
  wxRect dialogRect;
  {
    RealDialogs dialogs;
    dialogs.Then([&dialogRect, &watcher](wxDialog* dialog) {
      dialogRect = dialog->GetScreenRect();
      // Nothing here runs the event loop once Enter is sent: the program alone draws the window
      // where the dialog was.
      RealDialogs::Typing({"word"}, /*waitForEnd=*/false)(dialog);
      watcher.entered = true;
    });
    EXPECT_NE(OpenDocument(Path("real.vlt")), nullptr);
    EXPECT_TRUE(dialogs.Done());
  }
  watcher.Join();
  sealed_test::UseCheapKeys();
  ASSERT_TRUE(watcher.grabbed) << "no screenshot while the password was tested";
  EXPECT_TRUE(DocHolds("/note.txt"));
  const wxImage shot = LoadPng(during);
  ASSERT_TRUE(shot.IsOk());
  KeepScreenshot(shot, "UnlockInProgress");
  // Where the dialog covered the window, the screenshot shows the window as before.
  const wxRect covered = dialogRect.Intersect(client);
  ASSERT_FALSE(covered.IsEmpty()) << "the password dialog did not cover the window";
  int same = 0, all = 0;
  for (int y = covered.y; y < covered.GetBottom(); y += 4) {
    for (int x = covered.x; x < covered.GetRight(); x += 4) {
      const int bx = x - client.x, by = y - client.y;
      ++all;
      same += before.GetRed(bx, by) == shot.GetRed(bx, by) &&
              before.GetGreen(bx, by) == shot.GetGreen(bx, by) &&
              before.GetBlue(bx, by) == shot.GetBlue(bx, by);
    }
  }
  EXPECT_GT(same, all * 9 / 10) << same << " of " << all << " pixels as before";
}

// A sealed vault named on the command line (as "tessarel real.vlt" starts): the main window
// shows before the password dialog (centred on the screen, as always) and stays drawn, under the busy pointer, while
// the key is stretched at its real cost; before, nothing of the program showed for that second.
TEST_F(SealedGuiTest, ASealedVaultOnTheCommandLineShowsTheMainWindowWhileItsKeyIsStretched) {
  sealed::SetDefaultOptionsForTests(sealed::Options{});
  MakeSealed("real.vlt", "word");
  AllowRealModals real;
  const std::string during = (std::filesystem::path(dir) / "during.png").string();
  BusyScreenshot watcher(during);
  bool frameShown = false;
  {
    RealDialogs dialogs;
    dialogs.Then([&](wxDialog* dialog) {
      wxWindow* top = wxTheApp->GetTopWindow();
      frameShown = top != nullptr && top->IsShown();
      Settle(300);  // both drawn, for the screenshot
      const std::string shot = (std::filesystem::path(dir) / "dialog.png").string();
      std::system((std::string(APP_SCREENSHOT) + " " + shot).c_str());
      RealDialogs::Typing({"word"}, /*waitForEnd=*/false)(dialog);
      watcher.entered = true;
    });
    EXPECT_TRUE(app().ProcessShellCommand({ShellCommand::FileOpen, Path("real.vlt")}));
    EXPECT_TRUE(dialogs.Done());
  }
  watcher.Join();
  sealed_test::UseCheapKeys();
  EXPECT_TRUE(DocHolds("/note.txt"));
  wxWindow* frame = wxTheApp->GetTopWindow();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frameShown) << "no main window behind the password dialog";
  ASSERT_TRUE(watcher.grabbed) << "no screenshot while the key was stretched";
  const wxImage shot = LoadPng(during);
  ASSERT_TRUE(shot.IsOk());
  KeepScreenshot(shot, "StartUnlockInProgress");
  KeepScreenshot(LoadPng((std::filesystem::path(dir) / "dialog.png").string()),
                 "StartPasswordOverMainWindow");
  // Where the main window stands, the screen showed it (the bare screen of the virtual display
  // is black): its menu bar and tool bar at least are drawn in the light colours of the theme.
  const wxRect area = frame->GetScreenRect().Intersect(wxRect(shot.GetSize()));
  ASSERT_FALSE(area.IsEmpty());
  const auto [drawn, all] = DrawnPoints(shot, area);
  EXPECT_GT(drawn, all / 2) << drawn << " of " << all << " points drawn";
}

// A blocked sealed vault unblocked through the start dialog at start-up, before any main window
// exists (the unblock choice and OK clicked, the file chosen, the PUK code and a new password
// typed): while the new password wraps the key at the real cost of the key stretching, the start
// dialog stays drawn where it was, under the busy pointer; before, the screen showed nothing of
// the program for that second.
TEST_F(SealedGuiTest, TheStartDialogStaysDrawnWhileItsUnblockStretchesTheKey) {
  sealed::SetDefaultOptionsForTests(sealed::Options{});
  const std::string puk = MakeSealed("real.vlt", "word");
  {
    vault::Status status;
    auto opened = vault::OpenVaultFile(Path("real.vlt"), status);
    ASSERT_TRUE(opened) << status.text();
    ASSERT_TRUE(opened->Block().ok());
  }
  ASSERT_EQ(vault::IdentifyVaultFile(Path("real.vlt")), vault::FileKind::kSealedBlocked);
  AllowRealModals real;
  const std::string during = (std::filesystem::path(dir) / "during.png").string();
  BusyScreenshot watcher(during);
  wxRect startRect;
  CommandLineInfo info;
  bool unblocked = false;
  {
    RealDialogs dialogs;
    dialogs
        .Then([&startRect](wxDialog* start) {
          ASSERT_NE(dynamic_cast<CStartDialog*>(start), nullptr) << start->GetTitle();
          start->Raise();
          Settle(200);
          wxUIActionSimulator mouse;
          auto* radio = wxDynamicCast(start->FindWindow(kStartUnblockId), wxRadioButton);
          ASSERT_NE(radio, nullptr);
          mouse.MouseMove(radio->GetScreenPosition() + wxPoint(8, radio->GetSize().y / 2));
          mouse.MouseClick();
          for (int i = 0; i < 100 && !radio->GetValue(); ++i) Settle(10);
          startRect = start->GetScreenRect();
          wxWindow* ok = start->FindWindow(wxID_OK);
          mouse.MouseMove(ok->GetScreenPosition() + ok->GetSize() / 2);
          mouse.MouseClick();
        })
        .Choose(Path("real.vlt"))
        .Type({puk})
        .Enter()
        .Then([&watcher](wxDialog* dialog) {
          RealDialogs::Typing({"fresh-word", "fresh-word"}, /*waitForEnd=*/false)(dialog);
          watcher.entered = true;
        })
        .Enter();
    StartupSteps steps = MakeVaultStartupSteps(app());
    unblocked = steps.runStartDialog(info);
    EXPECT_TRUE(dialogs.Done());
  }
  watcher.Join();
  sealed_test::UseCheapKeys();
  EXPECT_TRUE(unblocked);
  EXPECT_EQ(info.command, ShellCommand::FileOpen);
  EXPECT_EQ(info.fileName, Path("real.vlt"));
  EXPECT_EQ(vault::IdentifyVaultFile(Path("real.vlt")), vault::FileKind::kSealed);
  ASSERT_TRUE(watcher.grabbed) << "no screenshot while the key was stretched";
  const wxImage shot = LoadPng(during);
  ASSERT_TRUE(shot.IsOk());
  KeepScreenshot(shot, "StartUnblockInProgress");
  // Where the start dialog stood, the screen still shows it (the bare screen of the virtual
  // display is black).
  const wxRect area = startRect.Intersect(wxRect(shot.GetSize()));
  ASSERT_FALSE(area.IsEmpty());
  const auto [drawn, all] = DrawnPoints(shot, area);
  EXPECT_GT(drawn, all / 2) << drawn << " of " << all << " points drawn";
}

}  // namespace
