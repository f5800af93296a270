// The subcommands of tessarel-cli on classic vaults (commands.cpp; check in check_command.cpp),
// named by the command table (cli/arguments.cpp), and RunCommand, which picks a row's handler.
// Each returns the process exit status (cli/exit_status.h).
#pragma once

#include "cli/command_types.h"

namespace cli {

int RunIdentify(const Arguments& a);
int RunCreate(const Arguments& a);
int RunList(const Arguments& a);
int RunAdd(const Arguments& a);
int RunGet(const Arguments& a);
int RunDelete(const Arguments& a);
int RunUnblock(const Arguments& a);
int RunPasswd(const Arguments& a);
int RunCheck(const Arguments& a);

// Runs the command that `a` names: its sealed handler for a sealed vault, else (after rolling
// back an interrupted change of a classic vault) its classic handler or refusal.
int RunCommand(const Arguments& a);

}  // namespace cli
