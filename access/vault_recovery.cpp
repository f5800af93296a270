// Recovery of an interrupted change before a vault is opened.
#include "access/vault_recovery.h"

#include "vault/vault.h"

bool RecoverBeforeOpen(UserInterface& ui, const std::string& path) {
  const vault::Status status = vault::RollBackInterrupted(path);
  if (status.ok()) return true;
  ui.ShowMessage(status.text(), "Error", MsgButtons::Ok, MsgIcon::Error);
  return false;
}
