// The terminal's side of access/: the access flows that the vault program uses too (three typed
// password attempts, then the vault is blocked; new passwords; PUK codes) on a terminal, opening
// a vault held exclusively, and the reports of failures in this tool's words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "access/shared_texts.h"
#include "access/vault_access.h"
#include "platform/file.h"
#include "vault/vault.h"

namespace cli {

// Texts of this tool (the access flows' texts are in access/vault_access.h).
inline constexpr const char* kTextNoSpace = access_text::kNoSpace;
// The blocked-vault message, pointing at this tool's unblock command.
inline constexpr const char* kTextBlocked =
    "Sorry, but the vault is locked.\nUse 'tessarel-cli unblock' with its PUK code to unlock it.";

// Prompts on the terminal (the labels of the vault program's dialogs).
inline constexpr const char* kPromptPassword = "Enter the password: ";
inline constexpr const char* kPromptPasswordAgain = "Re-Enter the password: ";
inline constexpr const char* kPromptPuk = "Enter your PUK code: ";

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
// kExitInterrupted. Where standard input ends first, it says "standard input ended before
// <unread>".
int ReadSecret(bool fromStdin, const char* prompt, Secret& out,
               const char* unread = "the line was read");

// The access flows' user interface on a terminal: messages go to standard error (the PUK code to
// standard output, or where standard output cannot take it, to the terminal or else standard
// error), passwords and PUK codes are typed without echo or read as one line of
// standard input (then there is one attempt), and the question about a vault that is not
// blocked is answered on the terminal or by --yes. A new password from standard input is one
// line taken as typed twice, unless ConfirmOnItsOwnLine() asks for a second line to confirm it.
class TerminalUi : public UserInterface {
 public:
  TerminalUi(bool passwordStdin, bool pukStdin, bool assumeYes = false)
      : passwordStdin_(passwordStdin), pukStdin_(pukStdin), assumeYes_(assumeYes) {}

  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override;
  bool ChooseFile(const FileDialogRequest& request, std::string& path) override;
  bool AskPassword(std::string& passwordText) override;
  bool AskNewPassword(std::string& passwordText, std::string& confirmText) override;
  bool AskPuk(std::string& pukText) override;
  void ShowPukCode(const std::string& text) override;
  bool CanAskAgain(Entry entry) override;

  // A new password from standard input is followed by a line that repeats it (passwd's third
  // line), checked as the second typed entry is: a line that differs refuses the change.
  void ConfirmOnItsOwnLine() { confirmLine_ = true; }

  // The exit status of the entry or question that failed last; kExitRefused when none did (a
  // declined question).
  int FailureStatus() const { return failure_; }
  // Whether a PUK code shown could not be written to standard output (so it was written to the
  // terminal or standard error, with a line saying why).
  bool PukElsewhere() const { return pukElsewhere_; }

 private:
  bool Read(bool fromStdin, const char* prompt, std::string& out,
            const char* unread = "the line was read");

  bool passwordStdin_, pukStdin_, assumeYes_;
  bool confirmLine_ = false;
  int failure_ = 1;
  bool pukElsewhere_ = false;
};

// Writes a PUK code (its message, or the code alone) and a newline to standard output; where
// that fails, or standard output was closed at start, to the terminal or else standard error,
// after a line saying why. True when it went to standard output; otherwise the command ends with
// kExitPukElsewhere.
bool WritePukCode(const std::string& text);

// Tells TerminalUi that standard output was closed when the program started (it is /dev/null
// now), so that a PUK code is never written there.
void SetStdoutClosedAtStart(bool closed);

// The access flows on `ui`, with this tool's blocked-vault message.
VaultAccess MakeAccess(TerminalUi& ui);
// Exit status for how an access flow ended.
int AccessExitStatus(AccessResult result, const TerminalUi& ui, const VaultAccess& access);

// Opens the file `path` (a vault, or what may be one) held exclusively as a host file, printing
// why when that fails. (vault::OpenVaultFile opens it as a vault.)
int HoldVaultFile(const std::string& path, platform::Access access, platform::File& file);

// Prints this tool's line for a failed vault operation on `what` (ReportFor, cli/exit_status.h)
// and returns the exit status.
int ReportStatus(const vault::Status& status, const std::string& what);

// Writes `size` bytes to standard output and flushes them; false when that fails (errno says
// why).
bool WriteStdout(const std::uint8_t* data, std::size_t size);

// Writes the data of the file at `path` in `vault` (unlocked) to standard output, piece by piece
// as the vault hands it out (a sealed vault only pieces it has authenticated). Prints why when it
// fails and returns the exit status.
int WriteToStdout(vault::Vault& vault, const std::string& path, const vault::Work& work = {});

// Rolls back a change of the vault at `path` that a crash interrupted (its journal lies beside
// it). Prints what happened when there was one; kExitIo when it cannot be rolled back.
int RecoverVaultAt(const std::string& path);

// How an access flow over the vault at `path` ended, as this tool says it: the reason a file
// cannot be opened, a wrong password, a block that was not written; returns the exit status.
int ReportAccess(AccessResult result, const std::string& path, const TerminalUi& ui,
                 const VaultAccess& access);

// Asks for the password of `vault` (opened, not yet unlocked) until it is right: typed on the
// terminal, the third wrong password blocks the vault; from standard input there is one attempt.
// `password` gets it. Prints why when it fails and returns the exit status.
int UnlockVault(vault::Vault& vault, const std::string& path, bool fromStdin, Secret& password);

// Opens the vault at `path` for the commands that read or change it: identifies it, asks for
// its password and leaves it unlocked in `vault`. Prints why when it fails and returns the exit
// status. `forReading`: for the commands that only read (list, get), so that they work on
// read-only media; every change of the vault then fails.
int OpenVault(const std::string& path, bool fromStdin, std::unique_ptr<vault::Vault>& vault,
              bool forReading = false);

}  // namespace cli
