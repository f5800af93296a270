// Access to a vault from the command line: opening it held exclusively, asking for its password
// with the vault program's rules (three typed attempts, then the vault is blocked), asking for a
// new password, and the texts the vault program shows for these steps.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "store/vault_store.h"

namespace cli {

// The vault program's own texts.
inline constexpr const char* kTextNotVault = "Sorry, it's not a vault.";
inline constexpr const char* kTextWrongPassword = "Wrong password, please re-enter it.";
inline constexpr const char* kTextThirdWrongPassword =
    "You have entered a wrong password 3 time.\nThe vault gets locked";
inline constexpr const char* kTextPasswordsDiffer = "The password you typed is not correct";
inline constexpr const char* kTextPasswordTooShort =
    "The password should be at least 4 character length";
inline constexpr const char* kTextPukCode =
    "The following is your PUK code. Please remember it. \nYou must use this code to unlock "
    "your vault when you forgot its password.\n Your PUK code is:";
inline constexpr const char* kTextNotCorrectVault = "This file is not correct vault. Sorry.";
inline constexpr const char* kTextNotBlockedQuestion =
    "The selected vault is not blocked.\nDo you really want to change its password?";
inline constexpr const char* kTextWrongPuk = "Sory, but your PUK code is wrong.";
inline constexpr const char* kTextPukAccepted =
    "Your PUK code has been accepted. \nPlease enter a new password. \nNote that if you press "
    "Cancel now, the vault will not be unlocked.";
inline constexpr const char* kTextNoSpace = "There is not enough space in the vault.";
// The blocked-vault message, pointing at this tool's unblock command.
inline constexpr const char* kTextBlocked =
    "Sorry, but the vault is locked.\nUse 'tessarel-cli unblock' with its PUK code to unlock it.";

// Prompts on the terminal (the labels of the vault program's dialogs).
inline constexpr const char* kPromptPassword = "Enter the password: ";
inline constexpr const char* kPromptPasswordAgain = "Re-Enter the password: ";
inline constexpr const char* kPromptPuk = "Enter your PUK code: ";

inline constexpr std::size_t kMinPasswordLength = 4;
inline constexpr int kPasswordAttempts = 3;

// Writes "tessarel-cli: <text>" to standard error.
void PrintError(const std::string& text);
// Writes a text of the vault program (as it stands) to standard error.
void PrintMessage(const std::string& text);

// A secret that is overwritten when it goes away.
struct Secret {
  std::string text;
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();
};

// Reads a password or PUK code: one line of standard input, or the terminal without echo.
// Returns an exit status: kExitOk, kExitRefused (end of input), kExitUsage (no terminal) or
// kExitInterrupted.
int ReadSecret(bool fromStdin, const char* prompt, Secret& out);

// New-password entry: on the terminal twice, repeated until both are equal and at least 4 bytes
// long (or the user gives up); from standard input one line, refused when shorter than 4.
int EnterNewPassword(bool fromStdin, Secret& out);

// Opens the host file `path` held exclusively, printing why when that fails.
int OpenVaultFile(const std::string& path, platform::Access access, platform::File& file);

// Exit status and message for the store's last error.
int ReportStoreError(const VaultStore& store, const std::string& what);

// Rolls back a change of the vault at `path` that a crash interrupted (its journal lies beside
// it). Prints what happened when there was one; kExitIo when it cannot be rolled back.
int RecoverVaultAt(const std::string& path);

// Asks for the password of the vault open in `file` (a normal vault, opened for reading and
// writing) until it is right: typed on the terminal, the third wrong password blocks the vault
// through `file`; from standard input there is one attempt. Leaves `store` with a pending open of
// `path` and the right password as its key text.
int AskPassword(platform::File& file, const std::string& path, bool fromStdin, VaultStore& store,
                Secret& password);

// Opens the vault at `path` for the commands that read or change it: identifies it, asks for
// its password and opens `store` on it. Prints why when it fails and returns the exit status.
int OpenVault(const std::string& path, bool fromStdin, VaultStore& store);

}  // namespace cli
