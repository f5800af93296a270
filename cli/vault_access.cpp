// Opening a vault from the command line: exclusive hold, identification, password attempts and
// blocking, new-password entry, and the mapping of store errors to exit statuses.
#include "cli/vault_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/terminal_input.h"
#include "store/vault_journal.h"

namespace cli {

void PrintError(const std::string& text) { std::fprintf(stderr, "tessarel-cli: %s\n", text.c_str()); }

void PrintMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

Secret::~Secret() { Wipe(text); }

int ReadSecret(bool fromStdin, const char* prompt, Secret& out) {
  const InputResult r = fromStdin ? ReadLineFromStdin(out.text) : ReadSecretFromTerminal(prompt, out.text);
  switch (r) {
    case InputResult::kOk:
      return kExitOk;
    case InputResult::kNoTerminal:
      PrintError("no terminal to ask on; use --password-stdin or --puk-stdin in scripts");
      return kExitUsage;
    case InputResult::kTooLong:
      PrintError("the line read is longer than " + std::to_string(kMaxLineBytes) + " bytes");
      return kExitRefused;
    case InputResult::kError:
      PrintError(std::string("cannot read the input: ") + std::strerror(errno));
      return kExitIo;
    case InputResult::kCancelled:
      break;
  }
  if (Interrupted()) return kExitInterrupted;
  PrintError(fromStdin ? "standard input ended before the line was read" : "cancelled");
  return kExitRefused;
}

MsgResult TerminalUi::ShowMessage(const std::string& text, const std::string&, MsgButtons buttons,
                                  MsgIcon) {
  if (buttons != MsgButtons::YesNo && buttons != MsgButtons::YesNoCancel) {
    // A message with OK (and Cancel, which a terminal does not offer) is only told.
    PrintMessage(text);
    return MsgResult::Ok;
  }
  if (assumeYes_) return MsgResult::Yes;
  bool yes = false;
  switch (AskYesNo(text, yes)) {
    case InputResult::kOk:
      failure_ = kExitRefused;
      return yes ? MsgResult::Yes : MsgResult::No;
    case InputResult::kNoTerminal:
      PrintError("no terminal to answer \"" + text.substr(text.rfind('\n') + 1) +
                 "\" on; give --yes to answer yes");
      failure_ = kExitUsage;
      break;
    default:
      failure_ = Interrupted() ? kExitInterrupted : kExitRefused;
      break;
  }
  return MsgResult::No;
}

bool TerminalUi::ChooseFile(const FileDialogRequest&, std::string&) { return false; }

bool TerminalUi::Read(bool fromStdin, const char* prompt, std::string& out) {
  Secret secret;
  failure_ = ReadSecret(fromStdin, prompt, secret);
  if (failure_ != kExitOk) return false;
  out.swap(secret.text);
  return true;
}

bool TerminalUi::AskPassword(std::string& passwordText) {
  return Read(passwordStdin_, kPromptPassword, passwordText);
}

bool TerminalUi::AskNewPassword(std::string& passwordText, std::string& confirmText) {
  if (!Read(passwordStdin_, kPromptPassword, passwordText)) return false;
  // One line of standard input is taken as typed twice.
  if (passwordStdin_) {
    confirmText = passwordText;
    return true;
  }
  return Read(false, kPromptPasswordAgain, confirmText);
}

bool TerminalUi::AskPuk(std::string& pukText) { return Read(pukStdin_, kPromptPuk, pukText); }

void TerminalUi::ShowPukCode(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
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
      return kExitIo;
    case AccessResult::kFailed:
      break;
  }
  if (!access.LastStatus().ok()) return WordsFor(access.LastStatus().kind()).status;
  return access.LastStoreError() == ERR_VAULT_DAMAGED ? kExitDamaged : kExitIo;
}

int OpenVaultFile(const std::string& path, platform::Access access, platform::File& file) {
  if (file.Open(path, access, platform::Share::Exclusive)) return kExitOk;
  const int error = file.Errno();
  if (error == EBUSY) {
    PrintError(path + ": the vault is in use by another program");
    return kExitInUse;
  }
  PrintError(path + ": " + platform::ErrorText(error));
  return kExitIo;
}

int ReportStoreError(const VaultStore& store, const std::string& what) {
  switch (store.LastError()) {
    case ERR_VAULT_FULL:
      PrintMessage(kTextNoSpace);
      return kExitNoSpace;
    case ERR_VAULT_DAMAGED:
      PrintError(what + ": the vault is damaged; run 'tessarel-cli check'");
      return kExitDamaged;
    case ERR_HOST_FILE:
      PrintError(what + ": the host file cannot be written");
      return kExitIo;
    case ERR_VAULT_OPEN:
      PrintError(what + ": the vault cannot be opened");
      return kExitIo;
    case ERR_VAULT_JOURNAL:
      PrintError(store.JournalProblem());
      return kExitIo;
    default:
      // A change that closed the vault (the device did not confirm it, or it cannot be rolled
      // back now) has the store's own text, which says what the next open finds.
      if (store.LastError() == ERR_VAULT_IO && !store.JournalProblem().empty()) {
        PrintError(store.JournalProblem());
      } else {
        PrintError(what + ": the vault cannot be read or written");
      }
      return kExitIo;
  }
}

int RecoverVaultAt(const std::string& path) {
  const JournalRecovery recovery = RecoverVault(path);
  switch (recovery.outcome) {
    case JournalRecovery::Outcome::kFailed:
      PrintError(recovery.message);
      return kExitIo;
    case JournalRecovery::Outcome::kRolledBack:
      PrintError(path + ": an interrupted change was rolled back; the vault is as before it");
      break;
    default:
      break;
  }
  return kExitOk;
}

int AskPassword(platform::File& file, const std::string& path, bool fromStdin, VaultStore& store,
                Secret& password) {
  TerminalUi ui(fromStdin, false);
  VaultAccess access = MakeAccess(ui);
  const AccessResult result = access.Open(store, file, path, password.text);
  if (result == AccessResult::kWrongSecret) PrintError("wrong password");
  if (result == AccessResult::kFailed) PrintError(path + ": the vault could not be blocked");
  return AccessExitStatus(result, ui, access);
}

int OpenVault(const std::string& path, bool fromStdin, VaultStore& store) {
  Secret password;
  {
    platform::File file;
    if (int status = OpenVaultFile(path, platform::Access::ReadWrite, file); status != kExitOk) {
      return status;
    }
    if (int status = AskPassword(file, path, fromStdin, store, password); status != kExitOk) {
      return status;
    }
  }
  // Our hold ends here and the store takes its own at once. The file existed a moment ago, and
  // Open would create a fresh vault where none is, so it is looked for again first.
  if (!platform::Exists(path)) {
    PrintError(path + ": " + std::strerror(ENOENT));
    return kExitIo;
  }
  if (!store.Open(path)) {
    platform::File probe;  // says why, when the file itself is the reason
    const int status = OpenVaultFile(path, platform::Access::ReadWrite, probe);
    return status != kExitOk ? status : ReportStoreError(store, path);
  }
  // Another program may have changed the vault between the two holds: test it once more,
  // through the store's own file.
  platform::File none;
  if (store.IsBlocked()) {
    PrintMessage(kTextBlocked);
    return kExitBlocked;
  }
  if (!store.CheckPassword(password.text, none)) {
    PrintError(path + ": the vault changed while it was being opened; try again");
    return kExitIo;
  }
  return kExitOk;
}

}  // namespace cli
