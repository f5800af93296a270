// tessarel-cli on sealed vaults: the commands over vault::Vault for vaults the sealed engine
// keeps (folders, moves, password changes that rewrap, conversion of a classic vault), and the
// refusals of what a classic vault's format cannot hold.
#pragma once

#include "cli/arguments.h"

namespace cli {

// True when `a` is for the sealed engine: "create --sealed", "convert", or a command on a file
// that is a sealed vault.
bool ForSealedVault(const Arguments& a);
int RunSealedCommand(const Arguments& a);

// For a command on a classic vault: kExitOk, or the refusal (printed) of what the classic format
// cannot hold (folders, moves, a password change of its own; long names are refused where the
// classic commands check them).
int RefuseForClassic(const Arguments& a);

}  // namespace cli
