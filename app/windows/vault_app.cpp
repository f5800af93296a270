// COvtVauldApp: start-up of the vault program and the services its flows share.
#include "app/windows/vault_app.h"

#include <cstdio>
#include <cstdlib>

#include "app/flows/new_vault_format.h"
#include "app/flows/startup.h"
#include "app/windows/app_bridge.h"
#include "app/windows/doc_template.h"
#include "app/windows/main_frame.h"
#include "app/windows/startup_app.h"
#include "app/windows/wx_user_interface.h"
#include "support/identity.h"
#include "support/settings.h"
#include "support/wx/message_box.h"

namespace {

// What the views reach the application and its document through.
AppBridge appBridge;

}  // namespace

COvtVauldApp::COvtVauldApp() { view_bridge::Install(&appBridge); }
COvtVauldApp::~COvtVauldApp() { view_bridge::Install(nullptr); }

COvtVauldApp& GetVaultApp() { return *static_cast<COvtVauldApp*>(wxApp::GetInstance()); }

wxDocManager* COvtVauldApp::CreateDocumentManager() {
  if (!docManager_) {
    docManager_ = new CVaultDocManager;
    docManager_->SetMaxDocsOpen(1);
    CreateVaultDocTemplate(docManager_);
  }
  return docManager_;
}

// The start-up sequence (app/startup_app.h) ends in ProcessShellCommand.
bool COvtVauldApp::OnInit() { return RunVaultStartup(*this); }

bool COvtVauldApp::ProcessShellCommand(const CommandLineInfo& info) {
  CreateDocumentManager();

  auto* frame = new CMainFrame(docManager_, wxString::FromUTF8(
                                                ParseDocTypeString(kDocTypeString).windowTitle));
  SetTopWindow(frame);
  // A sealed vault's key takes about a second to stretch: the window shows first, so that the
  // password dialog stands over it and the busy pointer has a window to show on meanwhile.
  const vault::FileKind kind = info.command == ShellCommand::FileOpen
                                   ? vault::IdentifyVaultFile(info.fileName)
                                   : vault::FileKind::kNotVault;
  if (CommandStretchesKey(info.command, kind, ReadNewVaultFormat())) frame->Show();

  // A named file is opened as the document; without one a new vault is created.
  wxDocument* doc = info.command == ShellCommand::FileOpen
                        ? docManager_->CreateDocument(wxString::FromUTF8(info.fileName), wxDOC_SILENT)
                        : docManager_->CreateDocument(wxEmptyString, wxDOC_NEW);
  if (!doc) {
    frame->Destroy();
    return false;
  }
  frame->Show();
  return true;
}

int COvtVauldApp::OnExit() {
  delete docManager_;
  docManager_ = nullptr;
  return wxApp::OnExit();
}

UserInterface& COvtVauldApp::Ui() {
  if (testUi_) return *testUi_;
  if (!wxUi_) wxUi_ = std::make_unique<WxUserInterface>();
  return *wxUi_;
}

void COvtVauldApp::EndProgram(int status) {
  if (endProgram_) {
    endProgram_(status);
    return;
  }
  // The program ends where it stands, windows open: everything of a vault is already on disk.
  std::fflush(nullptr);
  std::_Exit(status);
}
