// MainWindowTest: the main window, its document and its panes for the GUI tests of the panes.
#include "tests/app/main_window_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <wx/app.h>
#include <wx/docview.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include "app/windows/main_frame.h"
#include "app/windows/pane_list.h"
#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "sealed/sealed_vault.h"
#include "support/testing.h"
#include "tests/sealed/cheap_keys.h"

namespace fs = std::filesystem;

MsgResult ScriptedMessages::ShowMessage(const std::string& text, const std::string& caption,
                                        MsgButtons buttons, MsgIcon icon) {
  shown.push_back({text, caption, buttons, icon});
  // whileShown runs after the box is recorded, so it already finds this box last in shown, and
  // before an answer is taken from the script.
  if (whileShown) whileShown();
  if (answers.empty()) return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Cancel;
  const MsgResult answer = answers.front();
  answers.pop_front();
  return answer;
}

// The request is ignored; only chosenFile decides the answer.
bool ScriptedMessages::ChooseFile(const FileDialogRequest&, std::string& path) {
  if (chosenFile.empty()) return false;
  path = chosenFile;
  return true;
}

bool ScriptedMessages::AskNewPassword(std::string& password, std::string& confirm) {
  if (newPassword.empty()) return false;
  // Both entries get the same text, so the confirmation always matches.
  password = confirm = newPassword;
  return true;
}

void MainWindowTest::ShowMainWindow(UserInterface& ui, const wxSize& size) {
  sealed_test::UseCheapKeys();
  // mkdtemp fills in the XXXXXX of this writable array in place, and dir_ takes the result.
  char pattern[] = "/tmp/tessarel-window-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  // With the folder as the current directory, relative paths used by the program land inside it.
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  ResetSupportForTesting();

  app_ = &GetVaultApp();
  // These flags are set before the window is made; TearDown clears vaultOpen and the interface
  // again.
  app_->vaultOpen = false;
  app_->experienceLevel = 0;
  app_->SetUserInterface(&ui);
  manager_ = app_->CreateDocumentManager();
  frame_ = new CMainFrame(manager_, "Tesarel", size);
  ASSERT_TRUE(frame_->CreatedOk());
  wxTheApp->SetTopWindow(frame_);
  frame_->Show();

  // The document and its two views, as the framework makes them for a new document.
  auto* docTemplate = static_cast<wxDocTemplate*>(manager_->GetTemplates().GetFirst()->GetData());
  // wxDynamicCast yields null when the created document is not a COvtVauldDoc, which the next
  // check catches.
  doc_ = wxDynamicCast(docTemplate->CreateDocument(wxString(), wxDOC_SILENT), COvtVauldDoc);
  ASSERT_NE(doc_, nullptr);
  ASSERT_NE(frame_->PaneView(CMainFrame::kRightPane), nullptr);
  ASSERT_NE(frame_->PaneView(CMainFrame::kLeftPane), nullptr);
  // Lets the new views handle their pending events before the test begins.
  Idle();
}

void MainWindowTest::OpenNewVault(vault::Format format, const std::string& name,
                                  const std::string& password) {
  vaultPath_ = dir_ + "/" + name;
  vault::Status status;
  std::string puk;
  // On failure, status carries the text that the assertion prints.
  doc_->openVault = vault::CreateVaultFile(format, vaultPath_, password, false, puk, status);
  ASSERT_TRUE(doc_->openVault) << status.text();
  app_->vaultOpen = true;
}

void MainWindowTest::TearDown() {
  // force=true closes the document without offering to save it.
  if (manager_ != nullptr) manager_->CloseDocuments(true);
  if (frame_ != nullptr) frame_->Destroy();
  // Destroy only queues the frame's deletion; idling here carries it out before the interface is
  // detached.
  Idle();
  if (app_ != nullptr) {
    app_->SetUserInterface(nullptr);
    app_->vaultOpen = false;
  }
  // Leaves the folder first, so that it is not the current directory while it is removed.
  ASSERT_EQ(::chdir("/"), 0);
  if (!dir_.empty()) fs::remove_all(dir_);
}

void MainWindowTest::Idle() {
  // Several passes, since handling one event can queue more.
  for (int i = 0; i < 3; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

bool MainWindowTest::Command(int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(frame_);
  return frame_->ProcessWindowEvent(event);
}

COvtVauldView* MainWindowTest::View(int pane) { return frame_->PaneView(pane); }

std::vector<wxString> MainWindowTest::Column(int pane, int column) {
  wxListCtrl* list = frame_->PaneList(pane);
  std::vector<wxString> texts;
  for (int row = 0; row < list->GetItemCount(); ++row) texts.push_back(list->GetItemText(row, column));
  return texts;
}

std::string MainWindowTest::HostFile(const std::string& relative, const std::string& bytes) {
  const fs::path path = fs::path(dir_) / relative;
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}
