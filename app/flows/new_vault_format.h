// The format of the vaults that the start dialog's create choice and File > New make: a setting
// of its own in the settings file, chosen under Tools > Options.
#pragma once

#include "vault/vault.h"

// Section "Tessarel", key "NewVaults": "classic" or "sealed".
inline constexpr char kNewVaultsKey[] = "NewVaults";
inline constexpr char kNewVaultsClassic[] = "classic";
inline constexpr char kNewVaultsSealed[] = "sealed";

// The format from the settings file: sealed when the value is "sealed" (in any case), classic
// for anything else, a missing value included, so that earlier settings files keep making the
// vaults they made.
vault::Format ReadNewVaultFormat();
// Writes the format to the settings file at once.
void WriteNewVaultFormat(vault::Format format);
