// Exit statuses of tessarel-cli and their one-line descriptions, shared by --help and the tests.
#pragma once

namespace cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitRefused = 1,        // refused or cancelled: existing file, declined question, bad new password
  kExitUsage = 2,          // wrong command line, or no terminal for an interactive question
  kExitWrongSecret = 3,    // wrong password or PUK code
  kExitBlocked = 4,        // the vault is blocked
  kExitNotVault = 5,       // the file is not a vault
  kExitNotFound = 6,       // no file of that name in the vault
  kExitDuplicate = 7,      // a file of that name is already in the vault
  kExitNoSpace = 8,        // not enough space in the vault
  kExitIo = 9,             // a host file or the vault cannot be read or written
  kExitInUse = 10,         // another program holds the vault
  kExitDamaged = 11,       // the vault is damaged (check found faults)
  kExitInterrupted = 130,  // interrupted by a signal (SIGINT, SIGTERM, SIGHUP)
};

struct ExitStatusText {
  int status;
  const char* text;
};

inline constexpr ExitStatusText kExitStatusTexts[] = {
    {kExitOk, "success"},
    {kExitRefused, "refused or cancelled (existing file, declined question, unusable new password)"},
    {kExitUsage, "usage error, or no terminal to ask on"},
    {kExitWrongSecret, "wrong password or PUK code"},
    {kExitBlocked, "the vault is blocked"},
    {kExitNotVault, "not a vault"},
    {kExitNotFound, "name not found in the vault"},
    {kExitDuplicate, "duplicate name"},
    {kExitNoSpace, "not enough space in the vault"},
    {kExitIo, "I/O failure (host file or vault cannot be read or written)"},
    {kExitInUse, "the vault is in use by another program"},
    {kExitDamaged, "the vault is damaged (faults found)"},
    {kExitInterrupted, "interrupted"},
};

}  // namespace cli
