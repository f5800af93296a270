// Command line of tessarel-cli: the subcommands, their options and help texts, and the parser.
#pragma once

#include <string>
#include <vector>

namespace cli {

// One option of a subcommand.
struct OptionSpec {
  const char* name;       // with the leading "--"
  const char* valueName;  // nullptr for a flag; else the option takes one value
  const char* help;
};

// One subcommand: its arguments and options.
struct CommandSpec {
  const char* name;
  const char* arguments;  // synopsis of the plain arguments, e.g. "VAULT NAME [DEST]"
  const char* summary;    // one line for the overview
  const char* details;    // paragraphs for the command's own --help
  int minArgs;
  int maxArgs;            // -1: no upper limit
  std::vector<OptionSpec> options;
};

// The subcommands in the order the overview lists them.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

// A parsed command line.
struct Arguments {
  const CommandSpec* command = nullptr;  // nullptr: no command (overview help)
  bool help = false;                     // --help given: show help and do nothing else
  bool version = false;
  std::vector<std::string> args;         // plain arguments in order
  std::vector<std::string> flags;        // flags given, by name ("--json")
  std::string asName;                    // value of --as
  bool asGiven = false;
  std::string toFolder;                  // value of --to (a folder in the vault)
  bool toGiven = false;
  std::string salvageDir;                // value of check's --salvage
  bool salvageGiven = false;

  bool Has(const char* flag) const;
};

// Parses argv (without the program name). On a usage error returns false and sets `error`.
bool ParseArguments(const std::vector<std::string>& argv, Arguments& out, std::string& error);

// Help texts: the overview (commands and exit statuses) and one command's help.
std::string OverviewHelp();
std::string CommandHelp(const CommandSpec& command);
// The exit-status table as help text.
std::string ExitStatusHelp();

}  // namespace cli
