// The terminal's side of access/: opening a vault held exclusively, password attempts and
// blocking, new-password entry, and failures in this tool's words and exit statuses.
#include "cli/terminal_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.h"
#include "platform/terminal_input.h"

namespace cli {

void PrintError(const std::string& text) { std::fprintf(stderr, "tessarel-cli: %s\n", text.c_str()); }

void PrintMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

Secret::~Secret() { platform::Wipe(text); }

int ReadSecret(bool fromStdin, const char* prompt, Secret& out, const char* unread) {
  const platform::InputResult r = fromStdin ? platform::ReadLineFromStdin(out.text)
                                            : platform::ReadSecretFromTerminal(prompt, out.text);
  switch (r) {
    case platform::InputResult::kOk:
      return kExitOk;
    case platform::InputResult::kNoTerminal:
      PrintError("no terminal to ask on; use --password-stdin or --puk-stdin in scripts");
      return kExitUsage;
    case platform::InputResult::kTooLong:
      PrintError("the line read is longer than " + std::to_string(platform::kMaxLineBytes) +
                 " bytes");
      return kExitRefused;
    case platform::InputResult::kError:
      PrintError(std::string("cannot read the input: ") + std::strerror(errno));
      return kExitIo;
    case platform::InputResult::kCancelled:
      break;
  }
  if (platform::Interrupted()) return kExitInterrupted;
  PrintError(fromStdin ? std::string("standard input ended before ") + unread : "cancelled");
  return kExitRefused;
}

MsgResult TerminalUi::ShowMessage(const std::string& text, const std::string&, MsgButtons buttons,
                                  MsgIcon) {
  if (!AsksYesOrNo(buttons)) {
    // A message with OK (and Cancel, which a terminal does not offer) is only told.
    PrintMessage(text);
    return MsgResult::Ok;
  }
  if (assumeYes_) return MsgResult::Yes;
  bool yes = false;
  switch (platform::AskYesNo(text, yes)) {
    case platform::InputResult::kOk:
      failure_ = kExitRefused;
      return yes ? MsgResult::Yes : MsgResult::No;
    case platform::InputResult::kNoTerminal:
      PrintError("no terminal to answer \"" + text.substr(text.rfind('\n') + 1) +
                 "\" on; give --yes to answer yes");
      failure_ = kExitUsage;
      break;
    default:
      failure_ = platform::Interrupted() ? kExitInterrupted : kExitRefused;
      break;
  }
  return MsgResult::No;
}

bool TerminalUi::ChooseFile(const FileDialogRequest&, std::string&) { return false; }

bool TerminalUi::Read(bool fromStdin, const char* prompt, std::string& out,
                      const char* unread) {
  Secret secret;
  failure_ = ReadSecret(fromStdin, prompt, secret, unread);
  if (failure_ != kExitOk) return false;
  out.swap(secret.text);
  return true;
}

bool TerminalUi::AskPassword(std::string& passwordText) {
  return Read(passwordStdin_, kPromptPassword, passwordText);
}

bool TerminalUi::AskNewPassword(std::string& passwordText, std::string& confirmText) {
  if (!Read(passwordStdin_, kPromptPassword, passwordText)) return false;
  // One line of standard input is taken as typed twice, unless the next line repeats it.
  if (passwordStdin_ && !confirmLine_) {
    confirmText = passwordText;
    return true;
  }
  return Read(passwordStdin_, kPromptPasswordAgain, confirmText,
              "the new password was read again");
}

bool TerminalUi::AskPuk(std::string& pukText) { return Read(pukStdin_, kPromptPuk, pukText); }

namespace {

bool gStdoutClosedAtStart = false;

}  // namespace

void SetStdoutClosedAtStart(bool closed) { gStdoutClosedAtStart = closed; }

bool WritePukCode(const std::string& text) {
  // The PUK code is the only way into the vault once its password is forgotten, and it is shown
  // this once: where standard output cannot take it, it goes to the terminal or standard error,
  // with a line saying why, and the command's status says so.
  std::string why = "standard output was closed when the program started";
  if (!gStdoutClosedAtStart) {
    errno = 0;
    const std::string line = text + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                         std::fflush(stdout) == 0;
    if (written) return true;
    why = std::string("standard output cannot be written: ") +
          (errno ? std::strerror(errno) : "write error");
    std::clearerr(stdout);
  }
  platform::WriteToTerminalOrStderr(
      "tessarel-cli: the PUK code could not be written to standard output (" + why +
      "); here it is:\n" + text + "\n");
  return false;
}

void TerminalUi::ShowPukCode(const std::string& text) {
  if (!WritePukCode(text)) pukElsewhere_ = true;
}

bool TerminalUi::CanAskAgain(Entry entry) {
  return entry == Entry::kPuk ? !pukStdin_ : !passwordStdin_;
}

VaultAccess MakeAccess(TerminalUi& ui) { return VaultAccess(ui, "tessarel-cli", {}, kTextBlocked); }

int AccessExitStatus(AccessResult result, const TerminalUi& ui, const VaultAccess& access) {
  switch (result) {
    case AccessResult::kDone:
      return kExitOk;
    case AccessResult::kCancelled:
    case AccessResult::kGaveUp:
      return ui.FailureStatus();
    case AccessResult::kRefused:
      return kExitRefused;
    case AccessResult::kWrongSecret:
      return kExitWrongSecret;
    case AccessResult::kBlocked:
    case AccessResult::kBlockedNow:
      return kExitBlocked;
    case AccessResult::kNotVault:
      return kExitNotVault;
    case AccessResult::kCannotOpen:
    case AccessResult::kFailed:
      break;
  }
  return access.LastStatus().ok() ? kExitIo : WordsFor(access.LastStatus().kind()).status;
}

int HoldVaultFile(const std::string& path, platform::Access access, platform::File& file) {
  if (file.Open(path, access, platform::Share::Exclusive)) return kExitOk;
  const int error = file.Errno();
  if (error == EBUSY) {
    PrintError(path + ": the vault is in use by another program");
    return kExitInUse;
  }
  PrintError(path + ": " + platform::ErrorText(error));
  return kExitIo;
}

FailureReport ReportFor(const vault::Status& status, const std::string& what) {
  const KindWords& row = WordsFor(status.kind());
  const bool ownText = !row.keepWords && status.text() != vault::ErrorKindText(status.kind());
  const std::string prefix = "tessarel-cli: ";
  if (!ownText && row.plain) return {row.plain, row.status};
  if (!ownText && row.words) return {prefix + what + ": " + row.words, row.status};
  // A change that closed the vault (the device did not confirm it, or it cannot be rolled
  // back) has the vault's own text, which names it and says what the next open finds.
  if (vault::ClosesVault(status.kind())) return {prefix + status.text(), row.status};
  return {prefix + what + ": " + status.text(), row.status};
}

int ReportStatus(const vault::Status& status, const std::string& what) {
  const FailureReport report = ReportFor(status, what);
  std::fprintf(stderr, "%s\n", report.line.c_str());
  return report.status;
}

bool WriteStdout(const std::uint8_t* data, std::size_t size) {
  return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

int WriteToStdout(vault::Vault& vault, const std::string& path, const vault::Work& work) {
  bool written = true;
  const vault::Status read = vault.Read(
      path,
      [&written](const std::uint8_t* data, std::size_t size) {
        return written = WriteStdout(data, size);
      },
      work);
  if (!written) {
    PrintError(std::string("standard output: ") + std::strerror(errno));
    return kExitIo;
  }
  return read.ok() ? kExitOk : ReportStatus(read, path);
}

int RecoverVaultAt(const std::string& path) {
  bool rolledBack = false;
  const vault::Status status = vault::RollBackInterrupted(path, &rolledBack);
  if (!status.ok()) {
    PrintError(status.text());
    return kExitIo;
  }
  if (rolledBack) {
    PrintError(path + ": an interrupted change was rolled back; the vault is as before it");
  }
  return kExitOk;
}

int ReportAccess(AccessResult result, const std::string& path, const TerminalUi& ui,
           const VaultAccess& access) {
  if (result == AccessResult::kCannotOpen) return ReportStatus(access.LastStatus(), path);
  if (result == AccessResult::kWrongSecret) PrintError("wrong password");
  if (result == AccessResult::kFailed && access.BlockingFailed()) {
    PrintError(path + ": the vault could not be blocked");
  }
  return AccessExitStatus(result, ui, access);
}

int UnlockVault(vault::Vault& vault, const std::string& path, bool fromStdin, Secret& password) {
  TerminalUi ui(fromStdin, false);
  VaultAccess access = MakeAccess(ui);
  return ReportAccess(access.Unlock(vault, password.text), path, ui, access);
}

int OpenVault(const std::string& path, bool fromStdin, std::unique_ptr<vault::Vault>& vault,
              bool forReading) {
  TerminalUi ui(fromStdin, false);
  VaultAccess access = MakeAccess(ui);
  Secret password;
  return ReportAccess(access.Open(path, vault, password.text, forReading), path, ui, access);
}

}  // namespace cli
