// COvtVauldDoc: the document that owns the open vault and runs the open, create and password
// change flows.
#include "app/windows/vault_doc.h"

#include "access/vault_access.h"
#include "access/vault_recovery.h"
#include "app/flows/contents_flow.h"
#include "app/flows/long_work.h"
#include "app/flows/new_vault_format.h"
#include "app/windows/progress_dialog.h"
#include "app/windows/vault_app.h"
#include "support/identity.h"

wxIMPLEMENT_DYNAMIC_CLASS(COvtVauldDoc, wxDocument);

VaultAccess MakeVaultAccess() {
  COvtVauldApp& app = GetVaultApp();
  return VaultAccess(app.Ui(), GetProductName(), [&app](int status) { app.EndProgram(status); });
}

bool UnblockVault(const std::string& path) { return MakeVaultAccess().UnblockVault(path); }

bool COvtVauldDoc::OnNewDocument() {
  // The framework's own preparation would name the document "unnamedN" and tell the views,
  // which put that name in the caption while the vault that is open stays open and usable. The
  // document keeps its name until a new vault is really created; a document that has none yet
  // is "Untitled".
  if (GetTitle().empty() && GetFilename().empty()) SetTitle("Untitled");
  COvtVauldApp& app = GetVaultApp();
  // The vault the document holds is the one the document is named after.
  const std::string openVaultPath = app.vaultOpen ? GetFilename().utf8_string() : std::string();
  std::string vaultPath;
  if (!MakeVaultAccess().CreateVault(openVault, app.experienceLevel, app.vaultOpen, vaultPath,
                                     openVaultPath, ReadNewVaultFormat()))
    return false;
  SetTitle(wxString::FromUTF8(vaultPath));
  SetFilename(wxString::FromUTF8(vaultPath), true);
  return true;
}

bool COvtVauldDoc::OnOpenDocument(const wxString& path) {
  // The document is named after the newly chosen file, by its full path, whatever title a
  // creation gave it; but an open that ends without a vault while a vault is open (not a vault,
  // blocked, the password dialog cancelled) leaves that vault open, and the document keeps its
  // name, so the caption names the vault that the panes and commands use.
  const bool hadVault = GetVaultApp().vaultOpen;
  const wxString title = GetTitle();
  const wxString filename = GetFilename();
  SetTitle(wxEmptyString);
  opened_ = false;
  if (!wxDocument::OnOpenDocument(wxString::FromUTF8(FullVaultPath(path.utf8_string())))) {
    SetTitle(title);
    return false;
  }
  if (hadVault && !opened_) {
    SetTitle(title);
    SetFilename(filename, true);
  }
  return true;
}

bool COvtVauldDoc::DoOpenDocument(const wxString& pathIn) {
  const std::string path = FullVaultPath(pathIn.utf8_string());
  COvtVauldApp& app = GetVaultApp();
  if (!RecoverBeforeOpen(app.Ui(), path)) return false;
  // A vault that cannot be opened is said by the flow; any other end keeps the document, and
  // whether a vault was opened decides its name (OnOpenDocument).
  const AccessResult result = MakeVaultAccess().OpenVault(path, openVault, app.vaultOpen);
  if (result == AccessResult::kCannotOpen) return false;
  opened_ = result == AccessResult::kDone;
  return true;
}

bool COvtVauldDoc::VaultReady() {
  COvtVauldApp& app = GetVaultApp();
  if (app.vaultOpen && openVault && openVault->IsOpen()) return true;
  app.Ui().ShowMessage(contents_text::kNotOpenText, contents_text::kNotOpenCaption, MsgButtons::Ok,
                       MsgIcon::None);
  return false;
}

void COvtVauldDoc::EndAfterBlocking(AccessResult result) {
  // Three wrong passwords blocked the vault, as at opening: the program ends.
  if (result == AccessResult::kBlockedNow) GetVaultApp().EndProgram(0);
}

void COvtVauldDoc::ChangePassword() {
  if (VaultReady()) EndAfterBlocking(MakeVaultAccess().ChangePassword(*openVault, true));
}

void COvtVauldDoc::ConvertToSealed() {
  if (!VaultReady()) return;
  std::unique_ptr<vault::Vault> made;
  std::string madePath;
  // The files are copied as long work: the progress dialog once it takes a while, and Cancel.
  ThreadedWork work;
  const AccessResult result = MakeVaultAccess().ConvertToSealed(
      *openVault, made, madePath,
      [&work](const std::vector<vault::Entry>& files, const VaultAccess::CopyOne& copy) {
        return RunEachFile(work, "Converting", files, copy);
      });
  if (result == AccessResult::kDone) {
    // The classic vault is let go; the document is named after the new vault, which makes the
    // panes list it.
    openVault = std::move(made);
    SetTitle(wxString::FromUTF8(madePath));
    SetFilename(wxString::FromUTF8(madePath), true);
  }
  EndAfterBlocking(result);
}
