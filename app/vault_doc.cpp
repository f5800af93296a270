// COvtVauldDoc: the document that owns the vault store and runs the open and create flows.
#include "app/vault_doc.h"

#include "access/vault_access.h"
#include "app/vault_app.h"
#include "access/vault_recovery.h"
#include "platform/file.h"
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
  // The vault the store holds is the one the document is named after.
  const std::string openVaultPath = app.vaultOpen ? GetFilename().utf8_string() : std::string();
  std::string vaultPath;
  if (!MakeVaultAccess().CreateVault(store, app.experienceLevel, app.vaultOpen, vaultPath,
                                     openVaultPath))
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
  platform::File file;
  if (!file.Open(path, platform::Access::Read, platform::Share::DenyWrite)) {
    app.Ui().ShowMessage(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
    return false;
  }
  opened_ = MakeVaultAccess().OpenVault(store, file, path, app.vaultOpen);
  return true;
}
