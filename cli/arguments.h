// Command line of tessarel-cli: the subcommands, their options and help texts, and the parser.
#pragma once

#include <string>
#include <vector>

#include "cli/command_types.h"

namespace cli {

// The subcommands in the order the overview lists them.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

// Parses argv (without the program name). On a usage error returns false and sets `error`.
bool ParseArguments(const std::vector<std::string>& argv, Arguments& out, std::string& error);

// Help texts: the overview (commands and exit statuses) and one command's help.
std::string OverviewHelp();
std::string CommandHelp(const CommandSpec& command);
// The exit-status table as help text.
std::string ExitStatusHelp();

}  // namespace cli
