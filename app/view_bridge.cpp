// The frame's and the view's links to the application object, the document and the support
// library, kept in one place.
#include "app/view_bridge.h"

#include "app/vault_app.h"
#include "app/vault_doc.h"
#include "support/identity.h"
#include "support/settings.h"

namespace view_bridge {

bool VaultOpen() { return GetVaultApp().vaultOpen; }

int& ExperienceLevel() { return GetVaultApp().experienceLevel; }

vault::Vault* DocumentVault(wxDocument* doc) {
  auto* vaultDoc = wxDynamicCast(doc, COvtVauldDoc);
  return vaultDoc ? vaultDoc->openVault.get() : nullptr;
}

void ChangePassword(wxDocument* doc) {
  if (auto* vaultDoc = wxDynamicCast(doc, COvtVauldDoc)) vaultDoc->ChangePassword();
}

void WriteModeSetting(int level) { WriteSettingInt("Tessarel", "Mode", level); }

std::string ProductName() { return GetProductName(); }

MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                      MsgIcon icon) {
  return GetVaultApp().Ui().ShowMessage(text, caption, buttons, icon);
}

}  // namespace view_bridge
