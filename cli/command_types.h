// What a command line of tessarel-cli is made of: the subcommands' and options' descriptions
// (each command with the handlers that run it) and the parsed arguments the handlers take. Data
// only, so that the handlers and the parser (arguments.h) both use it without using each other.
#pragma once

#include <algorithm>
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

  bool Has(const char* flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
};

}  // namespace cli
