// The views' bridge answered by the application object, its vault document and the support
// library.
#include "app/windows/app_bridge.h"

#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "support/identity.h"
#include "support/settings.h"

bool AppBridge::VaultOpen() { return GetVaultApp().vaultOpen; }

// Returns a reference to the application's field, so a value written through it is the level the
// create flow later passes to CreateVault.
int& AppBridge::ExperienceLevel() { return GetVaultApp().experienceLevel; }

// wxDynamicCast gives null for a null document or one of another class, so the result is nullptr
// then, as well as when openVault holds nothing.
vault::Vault* AppBridge::DocumentVault(wxDocument* doc) {
  auto* vaultDoc = wxDynamicCast(doc, COvtVauldDoc);
  return vaultDoc ? vaultDoc->openVault.get() : nullptr;
}

// A null document or one that is not a COvtVauldDoc is ignored.
void AppBridge::ChangePassword(wxDocument* doc) {
  if (auto* vaultDoc = wxDynamicCast(doc, COvtVauldDoc)) vaultDoc->ChangePassword();
}

// Ignored, like ChangePassword, for a null document or any other document class.
void AppBridge::ConvertToSealed(wxDocument* doc) {
  if (auto* vaultDoc = wxDynamicCast(doc, COvtVauldDoc)) vaultDoc->ConvertToSealed();
}

void AppBridge::WriteModeSetting(int level) { WriteSettingInt("Tessarel", "Mode", level); }

std::string AppBridge::ProductName() { return GetProductName(); }

MsgResult AppBridge::ShowMessage(const std::string& text, const std::string& caption,
                                 MsgButtons buttons, MsgIcon icon) {
  // Message boxes go through the application's user interface object, not straight to wx.
  return GetVaultApp().Ui().ShowMessage(text, caption, buttons, icon);
}
