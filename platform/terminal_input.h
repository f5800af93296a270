// The terminal of a command-line program: reading passwords, PUK codes and answers from the
// terminal without echo, or one line from standard input; writing what only the user may see to
// the terminal; and the process-wide interrupt flag that SIGINT, SIGTERM and SIGHUP set.
#pragma once

#include <string>

namespace platform {

enum class InputResult {
  kOk,
  kCancelled,   // end of input, or interrupted while waiting
  kNoTerminal,  // there is no terminal to ask on
  kTooLong,     // a line longer than kMaxLineBytes
  kError,
};

inline constexpr size_t kMaxLineBytes = 4096;

// Installs handlers that only note the signal, so a running vault operation always finishes
// (a vault is never left half written) and a waiting read returns kCancelled.
void InstallInterruptHandlers();
// True once one of the signals arrived.
bool Interrupted();

// Asks on the controlling terminal (/dev/tty) with echo turned off; the prompt and the final
// newline go to the terminal. The line end is not part of `out`.
InputResult ReadSecretFromTerminal(const std::string& prompt, std::string& out);

// Asks a question on the terminal with echo; true for an answer starting with 'y' or 'Y'.
InputResult AskYesNo(const std::string& question, bool& yes);

// Reads one line from standard input (up to '\n', which is not kept, nor one '\r' before it; a
// last line without it counts). Reads byte by byte, so later lines stay for the next call.
InputResult ReadLineFromStdin(std::string& out);

// Writes `text` to the controlling terminal, else to standard error; false when neither took all
// of it.
bool WriteToTerminalOrStderr(const std::string& text);

// True when standard error is a terminal (someone watches it: progress may be shown there).
bool StderrIsTerminal();

// Overwrites a secret before its storage is released.
void Wipe(std::string& secret);

}  // namespace platform
