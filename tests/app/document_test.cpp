// The vault document under the virtual display: the document manager runs the open and create
// flows, the store outlives an open that ends without a vault, save requests touch no file, and
// the real wx dialogs answer a creation through wx's modal test hooks.
#include "app/windows/vault_doc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <regex>

#include <wx/testing.h>
#include <wx/textctrl.h>

#include "app/windows/doc_template.h"
#include "app/windows/file_dialog.h"
#include "app/windows/password_dialogs.h"
#include "app/windows/puk_code_dialog.h"
#include "app/windows/vault_app.h"
#include "platform/file.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_io.h"
#include "store/vault_store.h"
#include "vault/vault.h"
#include "support/wx/message_box.h"
#include "tests/app/access_fixture.h"
#include "tests/app/gui_test_env.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Whether the document's open vault holds a file `name`.
bool DocHolds(COvtVauldDoc* doc, const std::string& name) {
  vault::Entry entry;
  return doc && doc->openVault && doc->openVault->Find(name, entry).ok();
}

class DocumentTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    app().vaultOpen = false;
    app().experienceLevel = 0;
    app().SetUserInterface(&ui);
    app().SetEndProgram([this](int status) { exits.push_back(status); });
    manager = app().CreateDocumentManager();
  }
  void TearDown() override {
    manager->CloseDocuments(true);
    app().SetUserInterface(nullptr);
    app().SetEndProgram(nullptr);
    AccessTest::TearDown();
  }
  static COvtVauldApp& app() { return GetVaultApp(); }
  COvtVauldDoc* Doc() const { return FirstDocument<COvtVauldDoc>(*manager); }
  // Every file of the test directory with its bytes.
  std::map<std::string, std::vector<char>> Snapshot() const {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      files[entry.path().filename().string()] = Bytes(entry.path().string());
    return files;
  }
  void SendCommand(int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    manager->ProcessEvent(command);
  }

  wxDocManager* manager = nullptr;
};

TEST_F(DocumentTest, OpenNamesTheDocumentAfterTheFileAndOpensTheVault) {
  const std::string path = MakeVault("first.vlt", "secret");
  // While the password is asked, the file may be read but not written by others.
  ui.whilePasswordDialog = [&] {
    platform::File other;
    EXPECT_FALSE(other.Open(path, platform::Access::Write, platform::Share::DenyNone));
    EXPECT_TRUE(other.Open(path, platform::Access::Read, platform::Share::DenyNone));
  };
  ui.Enter("secret");
  // A name relative to the current directory opens the vault by its full path.
  ASSERT_NE(manager->CreateDocument("first.vlt", wxDOC_SILENT), nullptr);
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg("")));
  EXPECT_TRUE(app().vaultOpen);
  EXPECT_EQ(Doc()->GetUserReadableName(), "first.vlt");
  EXPECT_EQ(manager->MakeFrameTitle(Doc()), "first.vlt - Tesarel");
  // The vault is held by its full path, wherever the current directory has gone since.
  std::filesystem::current_path("/");
  EXPECT_TRUE(DocHolds(Doc(), "note.txt"));
  std::filesystem::current_path(dir);

  // The vault is held: opening it a second time is refused before any question.
  ui.seen.clear();
  ui.Press(MsgResult::Ok);
  EXPECT_EQ(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT), nullptr);
  EXPECT_THAT(ui.seen, ElementsAre(Box(kCannotOpen, "Error", MsgButtons::Ok, MsgIcon::None)));
  EXPECT_EQ(Doc()->GetUserReadableName(), "first.vlt");
  EXPECT_TRUE(DocHolds(Doc(), "note.txt"));
}

// An open of another file that ends without a vault (the password dialog cancelled, not a vault,
// a blocked vault) leaves the document with the vault it had and vaultOpen true, and the
// document keeps that vault's name, so the caption names the vault the panes and commands use.
TEST_F(DocumentTest, FailedOpenKeepsTheEarlierVault) {
  const std::string first = MakeVault("first.vlt", "secret");
  const std::string other = MakeVault("other.vlt", "another");
  const std::string blocked = MakeVault("blocked.vlt", "another");
  {
    platform::File file;
    ASSERT_TRUE(file.Open(blocked, platform::Access::ReadWrite, platform::Share::Exclusive));
    ASSERT_TRUE(BlockVaultFile(file));
  }
  WriteBytes(Path("text.vlt"), std::vector<char>(100, 't'));
  ui.Enter("secret");
  ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(first), wxDOC_SILENT), nullptr);
  COvtVauldDoc* doc = Doc();
  struct Case {
    const char* name;
    std::string path;
    std::string seen;
  };
  const Case cases[] = {
      {"password cancelled", other, PwdDlg("")},
      {"not a vault", Path("text.vlt"), O2()},
      {"blocked", blocked, O1()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.seen.clear();
    if (c.seen == PwdDlg("")) ui.Cancel(); else ui.Press(MsgResult::Ok);
    ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(c.path), wxDOC_SILENT), nullptr);
    EXPECT_THAT(ui.seen, ElementsAre(c.seen));
    EXPECT_EQ(Doc(), doc);  // one document for the whole run
    EXPECT_EQ(doc->GetUserReadableName(), "first.vlt");
    EXPECT_EQ(manager->MakeFrameTitle(doc), "first.vlt - Tesarel");
    EXPECT_EQ(doc->GetFilename(), first);
    EXPECT_TRUE(app().vaultOpen);
    EXPECT_TRUE(DocHolds(doc, "note.txt"));
  }
  EXPECT_THAT(exits, IsEmpty());
}

// At start-up no vault is open: an open that ends without one names the document (and the
// window) after the chosen file all the same.
TEST_F(DocumentTest, FailedFirstOpenNamesTheDocumentAfterTheFile) {
  const std::string path = MakeVault("first.vlt", "secret");
  ui.Cancel();
  ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT), nullptr);
  EXPECT_FALSE(app().vaultOpen);
  EXPECT_EQ(Doc()->GetUserReadableName(), "first.vlt");
}

TEST_F(DocumentTest, CreateTitlesTheDocumentWithTheFullPath) {
  app().experienceLevel = 0;
  ui.Press(MsgResult::Ok).Enter("four", "four").Press(MsgResult::Ok);
  ASSERT_NE(manager->CreateDocument(wxEmptyString, wxDOC_NEW), nullptr);
  EXPECT_EQ(Doc()->GetTitle(), Path("tessarel.vlt"));
  EXPECT_EQ(manager->MakeFrameTitle(Doc()), Path("tessarel.vlt") + " - Tesarel");
  EXPECT_TRUE(app().vaultOpen);
  EXPECT_TRUE(Doc()->openVault && Doc()->openVault->IsOpen());
}

// File > New at level 0 while the Beginner's vault tessarel.vlt is open: the new vault would
// replace it, which the program cannot do while it holds it; it says so at once instead of
// asking for a password and then blaming the folder. The open vault stays open and named.
TEST_F(DocumentTest, FileNewOverTheOpenBeginnersVaultSaysItIsOpen) {
  const std::string path = MakeVault("tessarel.vlt", "secret");
  ui.Enter("secret");
  ASSERT_NE(manager->CreateDocument("tessarel.vlt", wxDOC_SILENT), nullptr);
  ASSERT_TRUE(DocHolds(Doc(), "note.txt"));
  ui.seen.clear();
  ui.Press(MsgResult::Ok).Press(MsgResult::Ok);
  SendCommand(wxID_NEW);
  ASSERT_THAT(ui.seen, ElementsAre(N1(), ::testing::HasSubstr("The vault tessarel.vlt is open in "
                                                              "this program")));
  EXPECT_THAT(ui.seen[1], ::testing::HasSubstr("close it first"));
  EXPECT_EQ(Doc()->GetUserReadableName(), "tessarel.vlt");
  EXPECT_TRUE(DocHolds(Doc(), "note.txt"));
  Doc()->openVault.reset();
  EXPECT_TRUE(Opens(path, "secret"));
}

// A creation that ends without a vault at start-up leaves no document; the command fails.
TEST_F(DocumentTest, CancelledCreationLeavesNoDocument) {
  ui.Press(MsgResult::Ok).Cancel();
  EXPECT_EQ(manager->CreateDocument(wxEmptyString, wxDOC_NEW), nullptr);
  EXPECT_EQ(Doc(), nullptr);
  EXPECT_FALSE(app().vaultOpen);
}

// Save and save-as succeed at once and open, create or change no file: with a vault open, after
// an open that ended without a vault, and after a creation.
TEST_F(DocumentTest, SaveRequestsTouchNoFile) {
  const std::string path = MakeVault("v.vlt", "secret");
  const std::string other = MakeVault("other.vlt", "another");
  auto checkSaves = [&](const char* when) {
    const auto before = Snapshot();
    EXPECT_TRUE(Doc()->Save()) << when;
    EXPECT_TRUE(Doc()->SaveAs()) << when;
    SendCommand(wxID_SAVE);
    SendCommand(wxID_SAVEAS);
    EXPECT_EQ(Snapshot(), before) << when;
    EXPECT_FALSE(Doc()->IsModified()) << when;
  };

  ui.Enter("secret");
  ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT), nullptr);
  checkSaves("with a vault open");
  ui.Cancel();
  ASSERT_NE(manager->CreateDocument(wxString::FromUTF8(other), wxDOC_SILENT), nullptr);
  checkSaves("after an open without a vault");
  ui.Press(MsgResult::Ok).Enter("four", "four").Press(MsgResult::Ok);
  ASSERT_NE(manager->CreateDocument(wxEmptyString, wxDOC_NEW), nullptr);
  checkSaves("after a creation");
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(DocumentTest, ThirdWrongPasswordEndsTheProgramWithTheVaultBlocked) {
  const std::string path = MakeVault("v.vlt", "secret");
  ui.Enter("1").Press(MsgResult::Ok).Enter("2").Press(MsgResult::Ok).Enter("3").Press(
      MsgResult::Ok);
  manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT);
  EXPECT_THAT(exits, ElementsAre(0));
  EXPECT_EQ(Identify(path), 2);
  EXPECT_FALSE(app().vaultOpen);
}

// File Open and File New from the menus reach the one document.
TEST_F(DocumentTest, FileOpenAndFileNewCommands) {
  const std::string path = MakeVault("v.vlt", "secret");
  const std::string openDialog =
      "open dialog ext=vlt filter=Tessarel Files (*.vlt)|*.VLt|All Files (*.*)|*.*|| name= "
      "must-exist";
  ui.Cancel();
  SendCommand(wxID_OPEN);
  EXPECT_THAT(ui.seen, ElementsAre(openDialog));
  EXPECT_EQ(Doc(), nullptr);

  ui.seen.clear();
  ui.Choose(path).Enter("secret");
  SendCommand(wxID_OPEN);
  EXPECT_THAT(ui.seen, ElementsAre(openDialog, PwdDlg("")));
  ASSERT_NE(Doc(), nullptr);
  EXPECT_TRUE(app().vaultOpen);

  ui.seen.clear();
  app().experienceLevel = 2;
  ui.Choose(Path("new.vlt")).Enter("four", "four").Press(MsgResult::Ok);
  SendCommand(wxID_NEW);
  EXPECT_EQ(ui.seen.front(), SaveDialog());
  EXPECT_EQ(Doc()->GetTitle(), Path("new.vlt"));
  EXPECT_EQ(Identify(Path("new.vlt")), -1);  // held by the store
  EXPECT_EQ(Identify(path), 1);              // the vault open before is let go
  Doc()->openVault.reset();
  EXPECT_EQ(Identify(Path("new.vlt")), 1);
}

// Without a test's stand-in, the program really ends, with status 0, after blocking the vault.
TEST_F(DocumentTest, ThirdWrongPasswordReallyEndsTheProgram) {
  const std::string path = MakeVault("v.vlt", "secret");
  ui.Enter("1").Press(MsgResult::Ok).Enter("2").Press(MsgResult::Ok).Enter("3").Press(
      MsgResult::Ok);
  // Forked, so the child blocks the vault of this very test directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        app().SetEndProgram(nullptr);
        manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT);
        std::_Exit(3);  // not reached when the flow ends the program
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Identify(path), 2);
}

TEST_F(DocumentTest, UnblockVaultCaptionsWithTheProductName) {
  WriteBytes(Path("text.vlt"), std::vector<char>(10, 'x'));
  ui.Press(MsgResult::Ok);
  EXPECT_FALSE(UnblockVault(Path("text.vlt")));
  EXPECT_THAT(ui.seen, ElementsAre(U1()));
}

// --- The real wx dialogs, answered through wx's modal test hooks ---

// Expects our message box with `text` (any text when empty), `caption` and `style`; answers
// `answer` and hands the text shown to `shown`.
class ExpectBox : public wxExpectModalBase<MessageBoxDialog, ExpectBox> {
 public:
  // With `screenshot`, the box is shown for a moment and its picture saved under that name.
  ExpectBox(std::string text, std::string caption, long style, int answer,
            std::string* shown = nullptr, const char* screenshot = nullptr)
      : text_(std::move(text)), caption_(std::move(caption)), style_(style), answer_(answer),
        shown_(shown), screenshot_(screenshot) {}

 protected:
  int OnInvoked(MessageBoxDialog* box) const override {
    if (!text_.empty()) {
      EXPECT_EQ(box->GetText().utf8_string(), text_);
    }
    EXPECT_EQ(box->GetTitle().utf8_string(), caption_);
    EXPECT_EQ(box->GetMessageStyle(), style_);
    if (shown_) *shown_ = box->GetText().utf8_string();
    if (screenshot_) {
      box->Show();
      SaveScreenshot(box, screenshot_);
      box->Hide();
    }
    return answer_;
  }

 private:
  std::string text_, caption_;
  long style_;
  int answer_;
  std::string* shown_;
  const char* screenshot_;
};

// Expects the PUK code's message with `text` (any text when empty), the code in its own field;
// answers OK and hands the text shown to `shown`.
class ExpectPukCode : public wxExpectModalBase<CPukCodeDialog, ExpectPukCode> {
 public:
  explicit ExpectPukCode(std::string text, std::string* shown = nullptr,
                         const char* screenshot = nullptr)
      : text_(std::move(text)), shown_(shown), screenshot_(screenshot) {}

 protected:
  int OnInvoked(CPukCodeDialog* dialog) const override {
    if (!text_.empty()) {
      EXPECT_EQ(dialog->GetText().utf8_string(), text_);
    }
    EXPECT_EQ(dialog->GetTitle(), "Please write your PUK code.");
    EXPECT_EQ(dialog->CodeField()->GetValue().utf8_string(),
              PukCodeOf(dialog->GetText().utf8_string()));
    if (shown_) *shown_ = dialog->GetText().utf8_string();
    if (screenshot_) {
      dialog->Show();
      SaveScreenshot(dialog, screenshot_);
      dialog->Hide();
    }
    return wxID_OK;
  }

 private:
  std::string text_;
  std::string* shown_;
  const char* screenshot_;
};

// Expects the entry dialog T: its edits start with `startsWith`; OK types `typed` into them and
// takes them over as the dialog's OK does.
template <class T>
class ExpectEntry : public wxExpectModalBase<T, ExpectEntry<T>> {
 public:
  ExpectEntry(std::vector<std::string> startsWith, std::vector<std::string> typed, int answer)
      : startsWith_(std::move(startsWith)), typed_(std::move(typed)), answer_(answer) {}

 protected:
  int OnInvoked(T* dialog) const override {
    dialog->TransferDataToWindow();
    const int ids[] = {kIdFirstEdit, kIdSecondEdit};
    for (std::size_t i = 0; i < startsWith_.size(); ++i) {
      EXPECT_EQ(dialog->Edit(ids[i])->GetValue().utf8_string(), startsWith_[i]);
      if (answer_ == wxID_OK) dialog->Edit(ids[i])->ChangeValue(wxString::FromUTF8(typed_[i]));
    }
    if (answer_ == wxID_OK) dialog->TransferDataFromWindow();
    return answer_;
  }

 private:
  std::vector<std::string> startsWith_, typed_;
  int answer_;
};

// Expects the file dialog with `wildcard` and `style`; OK with `chosen` injected.
class ExpectFileDialog : public wxExpectModalBase<VaultFileDialog, ExpectFileDialog> {
 public:
  ExpectFileDialog(std::string wildcard, long style, std::string chosen)
      : wildcard_(std::move(wildcard)), style_(style), chosen_(std::move(chosen)) {}

 protected:
  int OnInvoked(VaultFileDialog* dialog) const override {
    EXPECT_EQ(dialog->GetWildcard().utf8_string(), wildcard_);
    EXPECT_EQ(dialog->GetWindowStyle() & (wxFD_SAVE | wxFD_OPEN | wxFD_OVERWRITE_PROMPT |
                                          wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE),
              style_);
    EXPECT_EQ(dialog->GetFilename(), "");
    dialog->InjectPaths(wxArrayString(1, wxString::FromUTF8(chosen_)));
    return wxID_OK;
  }

 private:
  std::string wildcard_;
  long style_;
  std::string chosen_;
};

// The save dialog of a creation: the vault filter in wx's form, overwrite prompt, and the
// default extension added to a name typed without one.
TEST_F(DocumentTest, SaveDialogThroughWx) {
  app().SetUserInterface(nullptr);
  app().experienceLevel = 2;
  wxTEST_DIALOG(
      EXPECT_NE(manager->CreateDocument(wxEmptyString, wxDOC_NEW), nullptr),
      ExpectFileDialog("Veltrim vault(*.vlt)|*.vlt|All files|*.*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                       Path("typed")),
      ExpectEntry<CFirstPwdDlg>({"", ""}, {"four", "four"}, wxID_OK),
      ExpectPukCode(""));
  EXPECT_EQ(Doc()->GetTitle(), Path("typed.vlt"));
  Doc()->openVault.reset();
  EXPECT_EQ(Identify(Path("typed.vlt")), 1);

  // File Open: existing files of the document type, whatever the case of the extension (GTK
  // matches the patterns case-sensitively), or all files.
  wxTEST_DIALOG(SendCommand(wxID_OPEN),
                ExpectFileDialog("Tessarel Files (*.vlt)|*.[vV][lL][tT]|All Files (*.*)|*.*",
                                 wxFD_OPEN | wxFD_FILE_MUST_EXIST, Path("typed.vlt")),
                ExpectEntry<CPwdDlg>({""}, {"four"}, wxID_OK));
  EXPECT_THAT(exits, IsEmpty());
  std::vector<vault::Entry> listing;
  EXPECT_TRUE(Doc()->openVault && Doc()->openVault->List("/", listing).ok());
}

TEST_F(DocumentTest, CreateAndOpenThroughTheWxDialogs) {
  app().SetUserInterface(nullptr);
  app().experienceLevel = 0;
  std::string pukText;
  wxTEST_DIALOG(
      EXPECT_NE(manager->CreateDocument(wxEmptyString, wxDOC_NEW), nullptr),
      ExpectBox(kN1, "OVT/Win32 - create a new vault", wxOK, wxID_OK),
      ExpectEntry<CFirstPwdDlg>({"", ""}, {"abc", "abc"}, wxID_OK),
      ExpectBox(kP2, "Incorrect password", wxOK | wxICON_ERROR, wxID_OK),
      ExpectEntry<CFirstPwdDlg>({"abc", "abc"}, {"wxpass", "wxpass"}, wxID_OK),
      ExpectPukCode("", &pukText));
  ASSERT_EQ(pukText.rfind(kN3Prefix, 0), 0u);
  EXPECT_TRUE(std::regex_match(pukText.substr(std::strlen(kN3Prefix)),
                               std::regex("[0-9a-f]{16}")));
  EXPECT_TRUE(app().vaultOpen);
  Doc()->openVault.reset();

  // Open it again: one wrong entry, then the right one.
  const std::string path = Path("tessarel.vlt");
  wxTEST_DIALOG(
      EXPECT_NE(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT), nullptr),
      ExpectEntry<CPwdDlg>({""}, {"wrong"}, wxID_OK),
      ExpectBox(kO3, "Wrong password", wxOK | wxCANCEL | wxICON_WARNING, wxID_OK),
      ExpectEntry<CPwdDlg>({"wrong"}, {"wxpass"}, wxID_OK));
  EXPECT_THAT(exits, IsEmpty());
  std::vector<vault::Entry> listing;
  EXPECT_TRUE(Doc()->openVault && Doc()->openVault->List("/", listing).ok());

  // Blocked vault: the unblock flow through the wx dialogs, cancelled at the PUK code.
  Doc()->openVault.reset();
  {
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive));
    ASSERT_TRUE(BlockVaultFile(file));
  }
  wxTEST_DIALOG(EXPECT_FALSE(UnblockVault(path)),
                ExpectEntry<CPUKDlg>({""}, {"0123456789abcdef"}, wxID_OK),
                ExpectBox(kU3, "OVT/Win32", wxOK | wxICON_ERROR, wxID_OK),
                ExpectEntry<CPUKDlg>({"0123456789abcdef"}, {}, wxID_CANCEL));
  EXPECT_EQ(Identify(path), 2);
}

// A new password that the device did not confirm, through the wx dialogs: the store's text with
// the note on the new PUK code in one error box, then the PUK code box as on success.
TEST_F(DocumentTest, UnconfirmedNewPasswordShowsItsPukCodeThroughTheWxDialogs) {
  app().SetUserInterface(nullptr);
  const std::string path = MakeVault("v.vlt", "secret");
  char oldPuk[17], newPuk[17];
  KeyToHex(StringToKey("secret"), oldPuk);
  KeyToHex(StringToKey("newpass"), newPuk);
  FailFlushesFromChange(path, 1);
  std::string told;
  wxTEST_DIALOG(
      EXPECT_FALSE(UnblockVault(path)),
      ExpectBox(kU2, "OVT/Win32", wxYES_NO | wxICON_QUESTION, wxID_YES),
      ExpectEntry<CPUKDlg>({""}, {oldPuk}, wxID_OK),
      ExpectBox(kU4, "OVT/Win32", wxOK | wxICON_INFORMATION, wxID_OK),
      ExpectEntry<CFirstPwdDlg>({"", ""}, {"newpass", "newpass"}, wxID_OK),
      ExpectBox("", "Error", wxOK | wxICON_ERROR, wxID_OK, &told, "UnconfirmedNewPassword"),
      ExpectPukCode(std::string(kN3Prefix) + newPuk, nullptr, "UnconfirmedNewPasswordPuk"));
  VaultIo::SetFaultHook(nullptr);
  EXPECT_THAT(told, ::testing::HasSubstr("not confirmed on disk"));
  EXPECT_THAT(told, ::testing::HasSubstr("The new password's PUK code follows"));
  EXPECT_TRUE(Opens(path, "newpass"));
}

// A new vault whose rename into place the device did not confirm, through the wx dialogs: the
// store's text with the note on the PUK code in one error box, then the PUK code box as on
// success; no document is made.
TEST_F(DocumentTest, UnconfirmedCreationShowsItsPukCodeThroughTheWxDialogs) {
  app().SetUserInterface(nullptr);
  app().experienceLevel = 2;
  const std::string path = Path("new.vlt");
  char puk[17];
  KeyToHex(StringToKey("newpass"), puk);
  FailFlushesFromChange(path, 1);
  std::string told;
  wxTEST_DIALOG(
      EXPECT_EQ(manager->CreateDocument(wxEmptyString, wxDOC_NEW), nullptr),
      ExpectFileDialog("Veltrim vault(*.vlt)|*.vlt|All files|*.*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                       path),
      ExpectEntry<CFirstPwdDlg>({"", ""}, {"newpass", "newpass"}, wxID_OK),
      ExpectBox("", "Error", wxOK | wxICON_ERROR, wxID_OK, &told, "UnconfirmedCreation"),
      ExpectPukCode(std::string(kN3Prefix) + puk, nullptr, "UnconfirmedCreationPuk"));
  VaultIo::SetFaultHook(nullptr);
  EXPECT_THAT(told, ::testing::HasSubstr("its creation is not confirmed on disk"));
  EXPECT_THAT(told, ::testing::HasSubstr("The new vault's PUK code follows"));
  EXPECT_FALSE(app().vaultOpen);
  EXPECT_EQ(Identify(path), 1);
}

}  // namespace
