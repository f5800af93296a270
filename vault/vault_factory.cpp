// The one way to a vault file: what it holds, told by its content, and the engine that keeps it.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "sealed/sealed_vault.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"
#include "vault/classic_vault.h"
#include "vault/vault.h"

namespace vault {

FileKind IdentifyVaultFile(const std::string& path, Status* status) {
  if (status) *status = Status::Ok();
  // Sealed vaults first, read through SQLite: opening and closing the file here would drop the
  // locks by which SQLite holds a vault this process has open.
  const FileKind sealedKind = sealed::Identify(path);
  if (sealedKind != FileKind::kNotVault) return sealedKind;
  platform::File file;
  if (!file.Open(path, platform::Access::Read, platform::Share::DenyWrite)) {
    if (status) {
      *status = file.Errno() == EBUSY
                    ? Status(ErrorKind::kInUse)
                    : Status(ErrorKind::kIo, platform::ErrorText(file.Errno()));
    }
    return FileKind::kNotVault;
  }
  switch (::IdentifyVaultFile(file)) {
    case 1:
      return FileKind::kClassic;
    case 2:
      return FileKind::kClassicBlocked;
    default:
      return FileKind::kNotVault;
  }
}

Status RollBackInterrupted(const std::string& path, bool* rolledBack) {
  if (rolledBack) *rolledBack = false;
  const JournalRecovery recovery = RecoverVault(path);
  switch (recovery.outcome) {
    case JournalRecovery::Outcome::kFailed:
      return Status(ErrorKind::kJournal, recovery.message);
    case JournalRecovery::Outcome::kRolledBack:
      if (rolledBack) *rolledBack = true;
      return Status::Ok();
    default:
      return Status::Ok();
  }
}

std::unique_ptr<Vault> OpenVaultFile(const std::string& path, Status& status, bool forReading) {
  if (sealed::IsSealedFile(path)) return sealed::OpenSealedVault(path, status);
  // The classic engine tells its own files apart from everything else.
  return ClassicVault::Open(path, status, forReading);
}

std::unique_ptr<Vault> CreateVaultFile(Format format, const std::string& path,
                                       std::string_view password, bool replace,
                                       std::string& pukText, Status& status) {
  pukText.clear();
  std::error_code error;
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    status = Status(ErrorKind::kExists, path + ": the file exists");
    return nullptr;
  }
  if (format == Format::kSealed) {
    return sealed::CreateSealedVault(path, password, replace, pukText, status);
  }
  return ClassicVault::Create(path, password, replace, pukText, status);
}

}  // namespace vault
