// Subcommand table, help texts and the command-line parser of tessarel-cli.
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/sealed_commands.h"

namespace cli {
namespace {

// Shared spec for the option-less-value flag that reads a single password line; the commands whose
// `--password-stdin` reads different lines (create, passwd, unblock, check) each spell out their
// own entry with their own help text instead.
const OptionSpec kPasswordStdin{
    "--password-stdin", nullptr,
    "read the password from one line of standard input\ninstead of the terminal; one attempt"};

// Each entry gives the name, the argument synopsis, a summary, the details, then the minimum and
// maximum count of plain arguments (the vault path included; -1 means no upper bound), the
// options, and three trailing handler fields: for a classic vault, a value used where that handler
// is null (mkdir, move), and for a sealed vault. Summaries start in lower case and have no final
// period, because CommandHelp capitalises the first letter and appends one.
std::vector<CommandSpec> BuildCommands() {
  return {
      {"identify", "VAULT", "tell whether a file is a vault, and whether it is blocked",
       "Prints \"normal vault\", \"blocked vault\", \"sealed vault\", \"blocked sealed vault\"\n"
       "or \"not a vault\" and exits with 0, 4, 0, 4 or 5 accordingly. Asks for no password\n"
       "and writes nothing.",
       1, 1, {}, RunIdentify, nullptr, RunSealedIdentify},
      {"create", "VAULT", "create a new vault and print its PUK code",
       "Asks for a new password twice (equal, at least 4 characters), creates the vault\n"
       "(1,056,768 bytes, readable and writable by its owner only) and prints its PUK code\n"
       "once. Keep the PUK code: it is the only way to unblock the vault. Should the\n"
       "device not confirm the new vault (status 9), the PUK code is printed all the\n"
       "same: it applies if the new vault is there. With --password-stdin the one line\n"
       "read is the new password.\n"
       "With --sealed the vault is a sealed vault: no size limit, folders, names up to\n"
       "1,024 bytes, a memory-hard password function (about a second and 256 MiB per\n"
       "unlock), authenticated encryption, and a PUK code of 32 hexadecimal digits.",
       1, 1,
       {{"--sealed", nullptr, "create a sealed vault (the default is a classic vault)"},
        {"--force", nullptr, "replace an existing file (refused while another program holds it)"},
        {"--password-stdin", nullptr,
         "read the new password from one line of standard input\ninstead of the terminal"}},
       RunCreate, nullptr, RunCreate},
      {"list", "VAULT [FOLDER]", "list the files in the vault",
       "Lists the files in directory order: size in bytes, stored date and time (local\n"
       "time), name. Control characters in names are shown escaped. In a sealed vault\n"
       "FOLDER (default the root) is listed, by name, folders with a trailing \"/\";\n"
       "with -r their trees too. JSON entries of a sealed vault also carry \"path\" and\n"
       "\"type\" (\"file\" or \"folder\"), and \"free\" is null (no limit).",
       1, 2,
       {{"--json", nullptr,
         "print a JSON object instead: {\"files\": [{\"name\", \"size\", \"time\" (seconds since\n"
         "1970 UTC), \"utc\" (ISO 8601), \"id\" (first block)}, ...], \"free\": bytes}; a name\n"
         "that is not valid UTF-8 also carries \"name_hex\", its bytes in hexadecimal"},
        {"-r", nullptr, "sealed vaults: list the folders' trees too"},
        kPasswordStdin},
       RunList, nullptr, RunSealedList},
      {"add", "VAULT FILE...", "store host files in the vault",
       "Stores each FILE under its own name (the last part of its path). A name that is\n"
       "already in the vault, or a file larger than the free space, is refused; the other\n"
       "files are still stored. The stored time is the host file's creation time (its\n"
       "modification time where the file system records no creation time).",
       2, -1,
       {{"--as", "NAME", "store the one FILE under NAME (at most 255 bytes, no \"/\";\n"
                         "1,024 in a sealed vault)"},
        {"--to", "FOLDER", "sealed vaults: store into FOLDER of the vault"},
        {"-r", nullptr, "sealed vaults: add host folders with their trees"},
        {"--move", nullptr, "delete each host file after it was stored"},
        {"--quiet", nullptr, "show no progress on the terminal"},
        kPasswordStdin},
       RunAdd, nullptr, RunSealedAdd},
      {"get", "VAULT PATH [DEST]", "copy a file out of the vault",
       "Writes the data of the file NAME to DEST: a file path, or a folder, where the file\n"
       "keeps its name from the vault. Without DEST it goes to the current folder. The\n"
       "host file gets the stored time as its modification time. An existing file is not\n"
       "replaced without --force. A name from the vault never leads outside the folder.",
       2, 3,
       {{"--stdout", nullptr, "write the data to standard output instead (no DEST)"},
        {"--force", nullptr, "replace an existing host file"},
        {"-r", nullptr, "sealed vaults: get a folder's tree below DEST (\"/\": the whole vault)"},
        {"--quiet", nullptr, "show no progress on the terminal"},
        kPasswordStdin},
       RunGet, nullptr, RunSealedGet},
      {"delete", "VAULT PATH...", "delete files from the vault",
       "Deletes each PATH; a name that is not in the vault is reported and the others are\n"
       "still deleted. The freed blocks are overwritten with zero bytes. In a sealed\n"
       "vault a folder is deleted when it is empty, or with -r together with its tree.",
       2, -1,
       {{"-r", nullptr, "sealed vaults: delete folders with their trees"}, kPasswordStdin},
       RunDelete, nullptr, RunSealedDelete},
      {"mkdir", "VAULT PATH", "make a folder in a sealed vault",
       "Makes the folder PATH; its parent folder must exist. Classic vaults hold no\n"
       "folders.",
       2, 2, {kPasswordStdin}, nullptr, kNoFolders, RunSealedMakeFolder},
      {"move", "VAULT FROM TO", "move or rename a file or folder in a sealed vault",
       "Moves FROM to TO, which names the new place and name; onto an existing folder\n"
       "FROM moves into it under its own name. A folder cannot move into its own tree.\n"
       "Classic vaults cannot rename or move their files.",
       3, 3, {kPasswordStdin}, nullptr, kNoRenaming, RunSealedMove},
      {"passwd", "VAULT", "change the password of a vault",
       "Asks for the password, then for a new password twice (equal, at least 4\n"
       "characters). A classic vault is re-encrypted under the new password, and its PUK\n"
       "code, which follows the password, changes: the new one is printed once, as by\n"
       "create; should the device not confirm the change (status 9), it is printed all\n"
       "the same, and applies if the vault opens with the new password. A sealed vault's\n"
       "key is sealed under the new password; nothing else is written, and the PUK code\n"
       "stays valid. With --new-puk (sealed vaults) a new PUK code is drawn and printed\n"
       "once; the old one stops working. With --password-stdin three lines are read,\n"
       "with or without --new-puk: the password, the new password, and the new password\n"
       "again; a third line that differs, or none, refuses the change (status 1).",
       1, 1,
       {{"--new-puk", nullptr, "sealed vaults: also draw a new PUK code"},
        {"--password-stdin", nullptr,
         "read the password, the new password and the new password again\n"
         "from three lines of standard input instead of the terminal; one attempt"}},
       RunPasswd, nullptr, RunPasswd},
      {"convert", "VAULT NEW", "copy a classic vault into a new sealed vault",
       "Creates the sealed vault NEW with the classic vault's password, names, times and\n"
       "bytes and prints its PUK code once, as create does. The classic vault is only\n"
       "read.",
       2, 2, {kPasswordStdin}, RunConvert},
      {"unblock", "VAULT", "unblock a vault with its PUK code and set a new password",
       "Asks for the PUK code, then for a new password twice. For a vault that is not\n"
       "blocked this changes its password, after a confirmation (or --yes). A classic\n"
       "vault is re-encrypted under the new password, and its PUK code changes with the\n"
       "password: the new one is printed once. Should the device not confirm the change\n"
       "(status 9), it is printed all the same: it applies if the vault opens with the\n"
       "new password. A sealed vault's key is sealed under the new password and its PUK\n"
       "code stays valid. Giving up at the new password leaves a blocked vault blocked.\n"
       "With both --puk-stdin and --password-stdin, the first line of standard input is\n"
       "the PUK code and the second the new password.",
       1, 1,
       {{"--yes", nullptr, "change the password of a vault that is not blocked without asking"},
        {"--puk-stdin", nullptr,
         "read the PUK code from one line of standard input\ninstead of the terminal; one attempt"},
        {"--password-stdin", nullptr,
         "read the new password from one line of standard input\ninstead of the terminal"}},
       RunUnblock, nullptr, RunUnblock},
      {"check", "VAULT", "check the integrity of a vault",
       "Without the password it sees what lies in clear: the file size, the allocation\n"
       "table (the root chain, every chain ends, no loop, no shared block, no link to a\n"
       "free block or into the root), the length word of every object against its chain,\n"
       "and the blocked state. It cannot see the directory, which is encrypted: a vault\n"
       "with no fault there may still have faults that need the password, and the report\n"
       "says what was not checked. With the password it also checks the root directory's\n"
       "self entry, every directory entry against its file object (own entry, name,\n"
       "length, time), duplicate names, and blocks that no entry owns (stray blocks).\n"
       "Prints each fault with its block numbers. Exit status 0 when no fault was found\n"
       "(\"sound vault\" only with the password); 11 when faults were found; 4 for a\n"
       "blocked vault without faults (a blocked vault takes no password).\n"
       "With --repair (which asks for the password) it then lists the repairs, asks for a\n"
       "confirmation (or --yes), makes them and checks the vault again. A repair never\n"
       "destroys what it cannot prove worthless: a file object that no entry lists but\n"
       "whose own entry is whole is listed in the root again under its own name (a fresh\n"
       "one, \"NAME (block N)\", when that is taken), also one behind a free entry that cut\n"
       "the list short; stray chains of zero bytes only are freed; any other stray chain\n"
       "(a file's tail that a damaged table word cut off, say) stays where it is, so that\n"
       "mending the table can still restore the file, unless --salvage DIR saves its\n"
       "decrypted bytes to DIR/blocks-N.bin and then frees it, or --discard frees it\n"
       "unsaved. A file's time in its directory entry is made equal to the time in its\n"
       "own entry. Shared, looping or broken chains are only reported, never changed. The\n"
       "report says what was re-linked, saved, freed and left; exit status 0 when no fault\n"
       "is left.",
       1, 1,
       {{"--password", nullptr, "ask for the password on the terminal and check the contents too"},
        {"--password-stdin", nullptr,
         "read the password from one line of standard input\nand check the contents too"},
        {"--repair", nullptr,
         "re-link unlisted files, free empty stray blocks and mend unequal\n"
         "times (needs the password)"},
        {"--salvage", "DIR",
         "with --repair: save each stray chain that is no file to a new file\n"
         "in DIR (its decrypted bytes), then free it"},
        {"--discard", nullptr, "with --repair: free each stray chain that is no file, unsaved"},
        {"--yes", nullptr, "repair without asking"}},
       RunCheck, nullptr, RunSealedCheck},
  };
}

}  // namespace

const std::vector<CommandSpec>& Commands() {
  // Built once, on the first call, as a function-local static; the vector is never changed
  // afterwards, so the pointers that FindCommand hands out stay valid for the rest of the program.
  static const std::vector<CommandSpec> commands = BuildCommands();
  return commands;
}

// Linear search with an exact, case-sensitive match against each entry's `const char*` name; an
// unknown name or an abbreviation such as "lis" gives nullptr.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

namespace {

// How the general options before the command ended.
enum class Leading {
  // ReadLeadingOptions returned with `i` still inside argv, so the caller may read argv[i].
  kCommand,  // a command's name follows at the index reached
  kDone,     // nothing more to read: help or the version is asked for
  // `error` holds the message to show.
  kError,
};

// Reads the general options before the command: --help, --version, and "help COMMAND" (the
// same as "COMMAND --help"). `i` ends at the command's name.
Leading ReadLeadingOptions(const std::vector<std::string>& argv, size_t& i, Arguments& out,
                           std::string& error) {
  // Runs from `i` as given (0 from ParseArguments) and stops at the first word that is not a
  // general option; `--help` and `--version` may both appear and only set flags.
  for (; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--version") {
      out.version = true;
    } else if (a == "help") {
      out.help = true;
      if (i + 1 < argv.size()) {
        out.command = FindCommand(argv[i + 1]);
        if (!out.command) {
          error = "unknown command '" + argv[i + 1] + "'";
          return Leading::kError;
        }
      }
      return Leading::kDone;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option '" + a.substr(0, a.find('=')) + "'";
      return Leading::kError;
    } else {
      // `i` is left on this word, the command's name.
      return Leading::kCommand;
    }
  }
  // The words ran out before a command: with `--help` or `--version` seen, that is a finished
  // request; an empty argv is an error.
  if (!out.help && !out.version) {
    error = "no command given";
    return Leading::kError;
  }
  return Leading::kDone;
}

// Exact match, so the caller must cut "--as=x" down to "--as" first; options of other commands are
// not found.
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name) {
  for (const OptionSpec& o : command.options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

// Keeps the value of an option that takes one (--as, --to, --salvage), each given at most once.
bool KeepValue(const std::string& name, const std::string& value, Arguments& out,
               std::string& error) {
  // Pointers to members select which Arguments field receives the value and which flag records
  // that it was given.
  struct Slot {
    const char* name;
    std::string Arguments::*value;
    bool Arguments::*given;
  };
  static constexpr Slot kSlots[] = {
      {"--as", &Arguments::asName, &Arguments::asGiven},
      {"--to", &Arguments::toFolder, &Arguments::toGiven},
      {"--salvage", &Arguments::salvageDir, &Arguments::salvageGiven},
  };
  // A second occurrence is refused: "--as a --as b" fails with "given twice" and the parse stops.
  for (const Slot& slot : kSlots) {
    if (name != slot.name) continue;
    // The separate flag lets an empty value count as given: "--salvage=" sets salvageGiven with an
    // empty salvageDir, which the check command reads as the current folder.
    if (out.*slot.given) {
      error = "option '" + name + "' given twice";
      return false;
    }
    out.*slot.value = value;
    out.*slot.given = true;
  }
  return true;
}

// Reads the option of the command at argv[i], "--name=value" or "--name value" (then `i` moves
// to the value). Only the name is ever echoed in a message, so a secret someone tried to pass
// this way is not printed again.
bool ReadOption(const std::vector<std::string>& argv, size_t& i, Arguments& out,
                std::string& error) {
  const std::string& a = argv[i];
  const size_t eq = a.find('=');
  // With no '=', `eq` is npos and the whole word is the name.
  const std::string name = a.substr(0, eq);
  // `out.command` was set by ParseArguments before any option is read.
  const OptionSpec* spec = FindOption(*out.command, name);
  if (!spec) {
    // For check, "--password" is a flag of its own and is found above, so this message appears
    // only for the other commands; "--password=x" on check fails below as "takes no value", again
    // echoing only the name.
    if (name == "--password" || name == "--puk") {
      error = "passwords and PUK codes are never taken from the command line; "
              "use the terminal or --password-stdin / --puk-stdin";
    } else {
      error = "unknown option '" + name + "' for " + out.command->name;
    }
    return false;
  }
  if (!spec->valueName) {
    if (eq != std::string::npos) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    // A repeated flag is recorded once: "-r -r" yields a single "-r".
    if (!out.Has(spec->name)) out.flags.push_back(spec->name);
    return true;
  }
  // "--as=" gives an empty value, kept as given.
  if (eq != std::string::npos) return KeepValue(name, a.substr(eq + 1), out, error);
  // The next word is taken as the value whatever it looks like: "--to -r" stores "-r" as the
  // folder, and `i` skips it.
  if (i + 1 < argv.size()) return KeepValue(name, argv[++i], out, error);
  // The option was the last word, so no value can follow.
  error = "option '" + name + "' needs a value";
  return false;
}

bool CheckArgumentCount(const Arguments& out, std::string& error) {
  const CommandSpec& command = *out.command;
  const int n = static_cast<int>(out.args.size());
  // Example: add has min 2 and max -1, so "add v.vlt" (n=1) fails and any n ≥ 2 passes; get has
  // min 2 and max 3, so four words after "get" fail.
  if (n >= command.minArgs && (command.maxArgs < 0 || n <= command.maxArgs)) return true;
  // The usage hint repeats the command's argument synopsis from the table.
  error = std::string("wrong number of arguments; usage: tessarel-cli ") + command.name + " " +
          command.arguments;
  return false;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& argv, Arguments& out, std::string& error) {
  // Resets every field, so nothing from an earlier call leaks into this result.
  out = Arguments{};
  size_t i = 0;
  switch (ReadLeadingOptions(argv, i, out, error)) {
    case Leading::kCommand:
      break;
    case Leading::kDone:
      return true;
    case Leading::kError:
      return false;
  }
  // Safe to index: kCommand is returned only from inside the loop, where `i < argv.size()`.
  out.command = FindCommand(argv[i]);
  if (!out.command) {
    error = "unknown command '" + argv[i] + "'";
    return false;
  }
  // The command's plain arguments and options in any order; after "--" only plain arguments.
  bool optionsEnded = false;
  // Plain arguments and options may interleave: "add v.vlt --quiet a b" gives args {v.vlt, a, b}
  // and the flag --quiet.
  for (++i; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Words shorter than two characters, the empty string and a lone "-" included, count as plain
    // arguments here.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      out.args.push_back(a);
    } else if (a == "--") {
      // After "--", dash words are names: "delete v.vlt -- -r" deletes an entry called "-r".
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      // Help after the command does not stop the parse, so a later unknown option still fails.
      out.help = true;
    } else if (!ReadOption(argv, i, out, error)) {
      return false;
    }
  }
  // With help asked for, the argument count is not checked: "add --help" succeeds with no paths.
  return out.help || CheckArgumentCount(out, error);
}

std::string ExitStatusHelp() {
  std::string text = "Exit status:\n";
  for (const ExitStatusText& e : kExitStatusTexts) {
    char line[160];
    // The status is right-aligned in three columns; a line longer than 159 characters would be cut
    // by snprintf.
    std::snprintf(line, sizeof line, "  %3d  %s\n", e.status, e.text);
    text += line;
  }
  return text;
}

std::string OverviewHelp() {
  std::string text =
      "Usage: tessarel-cli COMMAND [OPTIONS] ARGUMENTS\n"
      "       tessarel-cli COMMAND --help\n"
      "\n"
      "Works on Tessarel vault files (.vlt) from the terminal and from scripts.\n"
      "Passwords and PUK codes are read from the terminal without echo, or with\n"
      "--password-stdin / --puk-stdin from standard input; never from the command line.\n"
      "Three wrong passwords typed in one run block the vault, as in the vault program.\n"
      "The vault is held exclusively while a command runs.\n"
      "\n"
      "Commands:\n";
  // Names are padded to 9 columns and synopses to 18; the longest name in the table, "identify",
  // has 8 characters and the longest synopsis, "VAULT PATH [DEST]", has 17, so the summaries line
  // up in one column.
  for (const CommandSpec& c : Commands()) {
    char line[200];
    // A line longer than 199 characters would be truncated to fit `line`.
    std::snprintf(line, sizeof line, "  %-9s %-18s %s\n", c.name, c.arguments, c.summary);
    text += line;
  }
  text += "\n" + ExitStatusHelp();
  return text;
}

std::string CommandHelp(const CommandSpec& command) {
  std::string text = std::string("Usage: tessarel-cli ") + command.name;
  // "[OPTIONS]" appears only for commands with options; identify has none, yet its help still ends
  // with the Options section listing --help.
  if (!command.options.empty()) text += " [OPTIONS]";
  std::string summary = command.summary;
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  text += std::string(" ") + command.arguments + "\n\n" + summary + ".\n\n" +
          command.details + "\n\nOptions:\n";
  for (const OptionSpec& o : command.options) {
    // For example, "--salvage" with value name "DIR" gives the head "--salvage DIR".
    std::string head = std::string(o.name) + (o.valueName ? std::string(" ") + o.valueName : "");
    std::string help = o.help;
    // Indent continuation lines under the first.
    std::string indented;
    for (char ch : help) {
      indented += ch;
      if (ch == '\n') indented += std::string(24, ' ');
    }
    char line[64];
    // The head is padded to 20 columns; the longest head in the table, "--password-stdin", has 16
    // characters, so the 64-byte buffer holds every formatted head.
    std::snprintf(line, sizeof line, "  %-20s  ", head.c_str());
    text += line + indented + "\n";
  }
  // --help is in no command's option list, so its line is written out by hand in the same layout
  // as the padded heads above.
  text += "  --help                show this help\n\n" + ExitStatusHelp();
  return text;
}

}  // namespace cli
