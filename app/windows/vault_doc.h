// COvtVauldDoc, the vault program's one document: it owns the open vault and runs the open flow
// (loading a file), the create flow (a new document) and the password change. It has nothing to
// save.
#pragma once

#include <memory>
#include <string>

#include <wx/docview.h>

#include "vault/vault.h"

class VaultAccess;
enum class AccessResult;

class COvtVauldDoc : public wxDocument {
 public:
  COvtVauldDoc() = default;

  // The open vault, of either engine: set by a creation or by a successful password check. A
  // later open lets it go once its first password is entered; one that ends before leaves it.
  std::unique_ptr<vault::Vault> openVault;

  // The create flow: true leaves a new, open vault titled with its full path; false means no
  // vault was created.
  bool OnNewDocument() override;
  // Names the document after the chosen file (its full path), then loads it (the open flow). An
  // open that ends without a vault while a vault is open keeps the document's name.
  bool OnOpenDocument(const wxString& path) override;
  // File > Change password...: the password change of the access flows on the open vault (the
  // current password, a new one twice, the new PUK code shown as after unblocking).
  void ChangePassword();
  // File > Convert to sealed vault...: the open classic vault copied into a new sealed vault
  // with the same password (its file chosen, the password asked again, the new PUK code shown),
  // which then becomes the open vault and names the document; the classic vault is left as it
  // was, closed.
  void ConvertToSealed();

  // Every vault operation writes at once, so saving succeeds without touching any file and
  // closing never asks to save.
  bool Save() override { return true; }
  bool SaveAs() override { return true; }
  bool OnSaveDocument(const wxString&) override { return true; }
  bool OnSaveModified() override { return true; }
  bool DeleteContents() override { return true; }

 protected:
  // Load direction of the document: the open flow on the file the framework chose. The vault is
  // held without sharing from the first look at it. false only when the file cannot be opened
  // at all.
  bool DoOpenDocument(const wxString& path) override;
  bool DoSaveDocument(const wxString&) override { return true; }

 private:
  // Whether a vault is open for a command; else says so (the contents' "not opened" message).
  bool VaultReady();
  // Ends the program after a flow's third wrong password blocked the vault (kBlockedNow).
  static void EndAfterBlocking(AccessResult result);

  bool opened_ = false;  // the last open flow opened its vault

  wxDECLARE_DYNAMIC_CLASS(COvtVauldDoc);
  wxDECLARE_NO_COPY_CLASS(COvtVauldDoc);
};

// The access flows wired to the running application: its user interface, the product name of
// the support library and its way of ending the program.
VaultAccess MakeVaultAccess();

// Unblocks the vault at `path` (the start dialog's unblock choice); true when it now has a new
// password and is not blocked.
bool UnblockVault(const std::string& path);
