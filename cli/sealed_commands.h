// tessarel-cli on sealed vaults: the commands over vault::Vault for vaults the sealed engine
// keeps (folders, moves, conversion of a classic vault), and the refusals of what a classic
// vault's format cannot hold. create, unblock and passwd take both formats through the access
// flows (RunCreate, RunUnblock, RunPasswd in cli/commands.h).
#pragma once

#include "cli/command_types.h"

namespace cli {

// The handlers of the commands on a sealed vault (cli/arguments.cpp names them in the command
// table); each returns the exit status.
int RunSealedIdentify(const Arguments& a);
int RunSealedList(const Arguments& a);
int RunSealedAdd(const Arguments& a);
int RunSealedGet(const Arguments& a);
int RunSealedMakeFolder(const Arguments& a);
int RunSealedMove(const Arguments& a);
int RunSealedDelete(const Arguments& a);
int RunSealedCheck(const Arguments& a);
// A classic vault into a new sealed vault: the handler of "convert" (whose VAULT is classic).
int RunConvert(const Arguments& a);

// True when a command that has a sealed handler is for the sealed engine: "create --sealed", or
// a command on a file that is a sealed vault.
bool ForSealedVault(const Arguments& a);

// For a command on a classic vault: kExitOk, or the refusal (printed) of what the classic format
// cannot hold (a command without a classic handler; folders named by --to, -r or list's FOLDER;
// long names are refused where the classic commands check them).
int RefuseForClassic(const Arguments& a);

}  // namespace cli
