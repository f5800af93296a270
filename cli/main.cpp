// tessarel-cli: the command-line tool for Tessarel vaults (entry point).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/terminal_access.h"
#include "platform/process.h"
#include "platform/terminal_input.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be given to the vault.
  const int reopened = platform::OpenStandardDescriptors();
  if (reopened < 0) return cli::kExitIo;
  cli::SetStdoutClosedAtStart((reopened & platform::kStdoutWasClosed) != 0);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli::Arguments parsed;
  std::string error;
  if (!cli::ParseArguments(args, parsed, error)) {
    std::fprintf(stderr, "tessarel-cli: %s\nTry 'tessarel-cli --help'.\n", error.c_str());
    return cli::kExitUsage;
  }
  if (parsed.help) {
    const std::string text = parsed.command ? cli::CommandHelp(*parsed.command) : cli::OverviewHelp();
    std::fputs(text.c_str(), stdout);
    return cli::kExitOk;
  }
  if (parsed.version) {
    std::printf("tessarel-cli %s\n", TESSAREL_VERSION);
    return cli::kExitOk;
  }
  // A command is one short run, and the first touch of each fresh page of memory is a good part
  // of its time (the root read to look a name up and read again to add the file, say).
  platform::KeepFreedMemoryForReuse();
  platform::InstallInterruptHandlers();
  const int status = cli::RunCommand(parsed);
  if (std::fflush(stdout) != 0 && status == cli::kExitOk) return cli::kExitIo;
  return status;
}
