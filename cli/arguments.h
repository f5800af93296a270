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

struct Arguments;
// Runs one command; returns the process exit status (cli/exit_status.h).
using CommandHandler = int (*)(const Arguments&);

// What a classic vault's format cannot hold, as the refusals say it.
inline constexpr const char* kNoFolders = "a classic vault holds no folders";
inline constexpr const char* kNoRenaming = "a classic vault cannot rename or move its files";

// One subcommand: its arguments, options and handlers. A new command is one row of the table.
struct CommandSpec {
  const char* name;
  const char* arguments;  // synopsis of the plain arguments, e.g. "VAULT NAME [DEST]"
  const char* summary;    // one line for the overview
  const char* details;    // paragraphs for the command's own --help
  int minArgs;
  int maxArgs;            // -1: no upper limit
  std::vector<OptionSpec> options;
  CommandHandler classic;                  // on a classic vault; null: refused with
  const char* classicRefusal = nullptr;    // this text
  CommandHandler sealed = nullptr;         // on a sealed vault ("create --sealed" included);
                                           // null: the classic handler takes every file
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
