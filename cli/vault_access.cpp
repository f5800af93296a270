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

int EnterNewPassword(bool fromStdin, Secret& out) {
  if (fromStdin) {
    if (int status = ReadSecret(true, nullptr, out); status != kExitOk) return status;
    if (out.text.size() < kMinPasswordLength) {
      PrintMessage(kTextPasswordTooShort);
      return kExitRefused;
    }
    return kExitOk;
  }
  for (;;) {
    Secret again;
    if (int status = ReadSecret(false, kPromptPassword, out); status != kExitOk) return status;
    if (int status = ReadSecret(false, kPromptPasswordAgain, again); status != kExitOk) {
      return status;
    }
    if (out.text != again.text) {
      PrintMessage(kTextPasswordsDiffer);
    } else if (out.text.size() < kMinPasswordLength) {
      PrintMessage(kTextPasswordTooShort);
    } else {
      return kExitOk;
    }
  }
}

int OpenVaultFile(const std::string& path, platform::Access access, platform::File& file) {
  if (file.Open(path, access, platform::Share::Exclusive)) return kExitOk;
  const int error = file.Errno();
  if (error == EBUSY) {
    PrintError(path + ": the vault is in use by another program");
    return kExitInUse;
  }
  PrintError(path + ": " + std::strerror(error));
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
      PrintError(what + ": the vault cannot be read or written");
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
  for (int failures = 0;;) {
    if (int status = ReadSecret(fromStdin, kPromptPassword, password); status != kExitOk) {
      return status;
    }
    store.DeferOpen(path);
    if (store.CheckPassword(password.text, file)) return kExitOk;
    store.Close();  // forget the pending open
    ++failures;
    if (fromStdin) {
      PrintError("wrong password");
      return kExitWrongSecret;
    }
    if (failures == kPasswordAttempts) {
      PrintMessage(kTextThirdWrongPassword);
      if (!BlockVaultFile(file) || !file.Sync()) {
        PrintError(path + ": the vault could not be blocked");
        return kExitIo;
      }
      return kExitBlocked;
    }
    PrintMessage(kTextWrongPassword);
  }
}

int OpenVault(const std::string& path, bool fromStdin, VaultStore& store) {
  Secret password;
  {
    platform::File file;
    if (int status = OpenVaultFile(path, platform::Access::ReadWrite, file); status != kExitOk) {
      return status;
    }
    switch (IdentifyVaultFile(file)) {
      case 0:
        PrintMessage(kTextNotVault);
        return kExitNotVault;
      case 2:
        PrintMessage(kTextBlocked);
        return kExitBlocked;
      default:
        break;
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
