// The new-vault format setting in the settings file.
#include "app/flows/new_vault_format.h"

#include "platform/profile.h"
#include "support/settings.h"

// Round-trips the new-vault format through one settings key: writing stores kNewVaultsSealed or
// kNewVaultsClassic, and reading maps the stored text back, comparing without regard to letter
// case.
vault::Format ReadNewVaultFormat() {
  char value[16] = {};
  ReadSettingString("Tessarel", kNewVaultsKey, kNewVaultsClassic, value, sizeof value);
  return platform::EqualsIgnoringCase(value, kNewVaultsSealed) ? vault::Format::kSealed
                                                                : vault::Format::kClassic;
}

void WriteNewVaultFormat(vault::Format format) {
  WriteSettingString("Tessarel", kNewVaultsKey,
                     format == vault::Format::kSealed ? kNewVaultsSealed : kNewVaultsClassic);
}
