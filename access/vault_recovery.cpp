// Recovery of an interrupted change before a vault is opened.
#include "access/vault_recovery.h"

#include "store/vault_journal.h"

bool RecoverBeforeOpen(UserInterface& ui, const std::string& path) {
  const JournalRecovery recovery = RecoverVault(path);
  if (recovery.Ok()) return true;
  ui.ShowMessage(recovery.message, "Error", MsgButtons::Ok, MsgIcon::Error);
  return false;
}
