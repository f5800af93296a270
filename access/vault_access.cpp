// The vault access flows and their messages.
#include "access/vault_access.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "access/vault_recovery.h"
#include "platform/file.h"
#include "platform/host_paths.h"
#include "vault/vault.h"
#include "vault/vault_convert.h"

namespace {

using namespace access_text;
using Entry = UserInterface::Entry;

FileDialogRequest VaultSaveDialog() {
  FileDialogRequest request;
  request.save = true;
  request.defaultExtension = "vlt";
  request.filter = "Veltrim vault(*.vlt)|*.vlt|All files|*.*||";
  request.overwritePrompt = true;
  return request;
}

bool HasZeroByte(const std::string& text) { return text.find('\0') != std::string::npos; }

// Whether the file at `path` is a vault of any format, blocked or not. A file that is there but
// cannot be read may be one as well.
bool HoldsVault(const std::string& path) {
  if (!platform::Exists(path)) return false;
  vault::Status status;
  return vault::IdentifyVaultFile(path, &status) != vault::FileKind::kNotVault || !status.ok();
}

}  // namespace

std::string FullVaultPath(const std::string& path) {
  std::error_code error;
  const auto full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

std::string PukCodeText(std::string_view puk) { return std::string(kPukCode).append(puk); }

std::string PukCodeOf(const std::string& text) {
  const std::string prefix = kPukCode;
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

std::string AccessErrorText(const vault::Status& status) {
  if (vault::ClosesVault(status.kind())) return status.text();
  return status.kind() == vault::ErrorKind::kDamaged ? kDamaged : kVaultIo;
}

VaultAccess::VaultAccess(UserInterface& ui, std::string productName,
                         std::function<void(int)> endProgram, std::string lockedText)
    : ui_(ui), productName_(std::move(productName)), endProgram_(std::move(endProgram)),
      lockedText_(std::move(lockedText)) {}

MsgResult VaultAccess::Show(const char* text, const std::string& caption, MsgButtons buttons,
                            MsgIcon icon) {
  return ui_.ShowMessage(text, caption, buttons, icon);
}

AccessResult VaultAccess::Failed(const vault::Status& status, const char* note) {
  lastStatus_ = status;
  std::string text = AccessErrorText(status);
  if (note) text += std::string("\n") + note;
  Show(text.c_str(), "Error", MsgButtons::Ok, MsgIcon::Error);
  return AccessResult::kFailed;
}

void VaultAccess::ShowPuk(const std::string& pukDigits) {
  ui_.ShowPukCode(PukCodeText(pukDigits));
}

// ---- Open ----

AccessResult VaultAccess::AskUntilUnlocked(vault::Vault& vault, std::string& passwordText) {
  int failures = 0;
  while (true) {
    vault::Status status;
    ui_.RunBusy([&] { status = vault.Unlock(passwordText); });
    if (status.ok()) return AccessResult::kDone;
    if (status.kind() == vault::ErrorKind::kBlocked) {
      // Blocked by another program since it was opened.
      lastStatus_ = status;
      Show(lockedText_.c_str(), kLockedCaption, MsgButtons::Ok, MsgIcon::Warning);
      return AccessResult::kBlocked;
    }
    if (status.kind() != vault::ErrorKind::kWrongPassword) return Failed(status);
    if (!ui_.CanAskAgain(Entry::kPassword)) return AccessResult::kWrongSecret;
    if (++failures >= kPasswordEntries) {
      Show(kBlocking, kWrongPasswordCaption, MsgButtons::Ok, MsgIcon::Error);
      if (const vault::Status blocked = vault.Block(); !blocked.ok()) {
        lastStatus_ = blocked;
        blockingFailed_ = true;
        return AccessResult::kFailed;
      }
      return AccessResult::kBlockedNow;
    }
    if (Show(kWrongPassword, kWrongPasswordCaption, MsgButtons::OkCancel, MsgIcon::Warning) !=
            MsgResult::Ok ||
        !ui_.AskPassword(passwordText)) {
      return AccessResult::kGaveUp;
    }
  }
}

AccessResult VaultAccess::Open(const std::string& path, std::unique_ptr<vault::Vault>& vault,
                               std::string& passwordText, bool forReading) {
  lastStatus_ = vault::Status::Ok();
  blockingFailed_ = false;
  std::unique_ptr<vault::Vault> fresh = vault::OpenVaultFile(path, lastStatus_, forReading);
  if (!fresh) {
    if (lastStatus_.kind() != vault::ErrorKind::kNotVault) return AccessResult::kCannotOpen;
    Show(kNotVault, "Error", MsgButtons::Ok, MsgIcon::Warning);
    return AccessResult::kNotVault;
  }
  if (fresh->IsBlocked()) {
    Show(lockedText_.c_str(), kLockedCaption, MsgButtons::Ok, MsgIcon::Warning);
    return AccessResult::kBlocked;
  }
  // The password dialog's entry is kept between showings.
  if (!ui_.AskPassword(passwordText)) return AccessResult::kCancelled;
  vault.reset();  // the vault that was open is let go once another one is being opened
  const AccessResult result = AskUntilUnlocked(*fresh, passwordText);
  if (result == AccessResult::kDone) vault = std::move(fresh);
  return result;
}

AccessResult VaultAccess::Unlock(vault::Vault& vault, std::string& passwordText) {
  lastStatus_ = vault::Status::Ok();
  blockingFailed_ = false;
  if (vault.IsBlocked()) {
    Show(lockedText_.c_str(), kLockedCaption, MsgButtons::Ok, MsgIcon::Warning);
    return AccessResult::kBlocked;
  }
  if (!ui_.AskPassword(passwordText)) return AccessResult::kCancelled;
  return AskUntilUnlocked(vault, passwordText);
}

AccessResult VaultAccess::OpenVault(const std::string& path, std::unique_ptr<vault::Vault>& vault,
                                    bool& vaultOpen) {
  std::string passwordText;
  const AccessResult result = Open(path, vault, passwordText);
  switch (result) {
    case AccessResult::kDone:
      vaultOpen = true;
      break;
    case AccessResult::kCannotOpen:
      Show(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
      break;
    case AccessResult::kBlockedNow:
    case AccessResult::kFailed:  // blocking failed: the program ends all the same
    case AccessResult::kGaveUp:
      if (endProgram_) endProgram_(0);
      break;
    default:
      break;
  }
  return result;
}

// ---- Create ----

AccessResult VaultAccess::MakeVault(const std::string& path, const std::string& password,
                                    std::unique_ptr<vault::Vault>& made, vault::Format format,
                                    bool replace) {
  lastStatus_ = vault::Status::Ok();
  std::string puk;
  ui_.RunBusy([&] {
    made = vault::CreateVaultFile(format, path, password, replace, puk, lastStatus_);
  });
  if (made) {
    ShowPuk(puk);
    return AccessResult::kDone;
  }
  if (lastStatus_.kind() != vault::ErrorKind::kUnconfirmed) return AccessResult::kCannotOpen;
  // The new vault may well be in place, and its PUK code is shown only at its creation: it is
  // shown all the same, where and as on success, after the vault's text and a note on when it
  // applies.
  Failed(lastStatus_, kCreatedPukUnconfirmed);
  ShowPuk(puk);
  return AccessResult::kFailed;
}

bool VaultAccess::CreateVault(std::unique_ptr<vault::Vault>& vault, int experienceLevel,
                              bool& vaultOpen, std::string& vaultPath,
                              const std::string& openVaultPath, vault::Format format) {
  std::string path, passwordText, confirmText;
  if (!AskNewVault(experienceLevel, openVaultPath, path, passwordText, confirmText)) return false;
  // The new vault is written beside the path and renamed into place, and held apart from the
  // vault that is open until it stands: a creation that fails leaves that one open as it was.
  std::unique_ptr<vault::Vault> fresh;
  switch (MakeVault(path, passwordText, fresh, format)) {
    case AccessResult::kDone:
      break;
    case AccessResult::kFailed:  // not confirmed on disk: said, with the PUK code
      return false;
    default:
      Show(kCannotCreate, "Error", MsgButtons::Ok, MsgIcon::Warning);
      return false;
  }
  vault = std::move(fresh);
  vaultPath = FullVaultPath(path);
  vaultOpen = true;
  return true;
}

bool VaultAccess::AskNewVault(int experienceLevel, const std::string& openVaultPath,
                              std::string& path, std::string& passwordText,
                              std::string& confirmText) {
  const std::string hintCaption = productName_ + " - create a new vault";
  const FileDialogRequest saveDialog = VaultSaveDialog();
  path = kDefaultVaultName;
  // The save dialog until it names a path the new vault may take; false when it is cancelled.
  auto choosePath = [&] {
    while (ui_.ChooseFile(saveDialog, path)) {
      if (MayCreateAt(path, openVaultPath, experienceLevel, hintCaption)) return true;
    }
    return false;
  };
  if (experienceLevel == 0) {
    Show(kCreateHint0, hintCaption, MsgButtons::Ok, MsgIcon::None);
    if (!MayCreateAt(path, openVaultPath, experienceLevel, hintCaption)) return false;
  } else {
    if (experienceLevel == 1) Show(kCreateHint1, hintCaption, MsgButtons::Ok, MsgIcon::None);
    if (!choosePath()) return false;
  }
  // One new-password dialog for the whole flow.
  while (!EnterNewPassword(passwordText, confirmText)) {
    if (experienceLevel <= 0) return false;
    if (!choosePath()) return false;
  }
  return true;
}

bool VaultAccess::MayCreateAt(const std::string& path, const std::string& openVaultPath,
                              int experienceLevel, const std::string& caption) {
  if (platform::SameFile(path, openVaultPath)) {
    const std::string text = kVaultIsOpen + platform::BaseName(path) + kVaultIsOpenEnd + "\n" +
                             (experienceLevel == 0 ? kVaultIsOpenBeginner
                                                   : kVaultIsOpenChooseAnother);
    Show(text.c_str(), caption, MsgButtons::Ok, MsgIcon::Warning);
    return false;
  }
  if (!HoldsVault(path)) return true;
  const std::string question = kReplaceVault + platform::BaseName(path) + kReplaceVaultEnd;
  return Show(question.c_str(), caption, MsgButtons::YesNoDefaultNo, MsgIcon::Warning) ==
         MsgResult::Yes;
}

// ---- Unblock ----

AccessResult VaultAccess::Unblock(const std::string& path) {
  lastStatus_ = vault::Status::Ok();
  if (!RecoverBeforeOpen(ui_, path)) return AccessResult::kCannotOpen;
  bool blocked = false;
  vault::Status identified;
  switch (vault::IdentifyVaultFile(path, &identified)) {
    case vault::FileKind::kClassicBlocked:
    case vault::FileKind::kSealedBlocked:
      blocked = true;
      break;
    case vault::FileKind::kClassic:
    case vault::FileKind::kSealed:
      if (Show(kNotBlocked, productName_, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
        return AccessResult::kCancelled;
      break;
    default:
      if (!identified.ok()) {
        Show(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
        return AccessResult::kCannotOpen;
      }
      Show(kNotCorrectVault, productName_, MsgButtons::Ok, MsgIcon::Error);
      return AccessResult::kNotVault;
  }

  std::string pukText;  // one PUK dialog for the whole flow
  std::unique_ptr<vault::Vault> vault;
  while (true) {
    if (!ui_.AskPuk(pukText)) return AccessResult::kCancelled;
    if (HasZeroByte(pukText)) {
      Show(kPukZeroByte, productName_, MsgButtons::Ok, MsgIcon::Error);
      if (!ui_.CanAskAgain(Entry::kPuk)) return AccessResult::kRefused;
      continue;
    }
    vault::Status opened;
    if (!(vault = vault::OpenVaultFile(path, opened))) {
      lastStatus_ = opened;
      Show(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
      return AccessResult::kCannotOpen;
    }
    vault::Status verified;
    ui_.RunBusy([&] { verified = vault->VerifyPuk(pukText); });
    if (verified.ok()) break;
    // The right code of a blocked vault lifts the block on disk, which may fail.
    if (verified.kind() != vault::ErrorKind::kWrongPassword) return Failed(verified);
    Show(kWrongPuk, productName_, MsgButtons::Ok, MsgIcon::Error);
    vault.reset();
    if (!ui_.CanAskAgain(Entry::kPuk)) return AccessResult::kWrongSecret;
  }

  Show(kPukAccepted, productName_, MsgButtons::Ok, MsgIcon::Information);
  std::string passwordText, confirmText;
  const AccessResult entry = NewPassword(passwordText, confirmText);
  if (entry != AccessResult::kDone) {
    // The right PUK code lifted the block on disk; giving up here puts it back.
    if (blocked) vault->Block();
    return entry;
  }
  std::string newPuk;
  vault::Status changed;
  ui_.RunBusy([&] { changed = vault->Unblock(pukText, passwordText, newPuk); });
  if (!changed.ok()) {
    // Nothing was re-keyed (a damaged vault is found before the first write), unless the change
    // closed the vault: then nothing more is written, and its text says what the next open finds.
    if (blocked && vault->IsOpen()) vault->Block();
    if (changed.kind() != vault::ErrorKind::kUnconfirmed) return Failed(changed);
    // The new password was written whole but the device did not confirm it: should it stand,
    // its PUK code is the only way to unblock the vault, so it is shown all the same, where and
    // as on success, after the vault's text and a note on when it applies.
    Failed(changed, kNewPukUnconfirmed);
    ShowPuk(newPuk);
    return AccessResult::kFailed;
  }
  if (vault->GetFormat() == vault::Format::kSealed) {
    // A sealed vault's PUK code does not follow the password: the one the user holds still fits.
    Show(kUnblockedPukStays, productName_, MsgButtons::Ok, MsgIcon::Information);
    return AccessResult::kDone;
  }
  // The PUK code follows the password: the old one no longer fits, so the new one is shown.
  ShowPuk(newPuk);
  return AccessResult::kDone;
}

// ---- Password change ----

AccessResult VaultAccess::ChangePassword(vault::Vault& vault, bool askCurrent, bool newPuk) {
  lastStatus_ = vault::Status::Ok();
  if (askCurrent) {
    std::string currentText;
    if (!ui_.AskPassword(currentText)) return AccessResult::kCancelled;
    if (const AccessResult r = AskUntilUnlocked(vault, currentText); r != AccessResult::kDone) {
      return r;
    }
  }
  std::string passwordText, confirmText;
  if (const AccessResult entry = NewPassword(passwordText, confirmText);
      entry != AccessResult::kDone) {
    return entry;
  }
  // A classic vault's PUK code follows its password; a sealed vault keeps its own unless a new
  // one is asked for. `pukText` stays empty when the code did not change.
  std::string pukText;
  vault::Status changed;
  ui_.RunBusy([&] { changed = vault.ChangePassword(passwordText, newPuk, pukText); });
  if (!changed.ok()) {
    if (changed.kind() != vault::ErrorKind::kUnconfirmed || pukText.empty()) return Failed(changed);
    Failed(changed, kNewPukUnconfirmed);
    ShowPuk(pukText);
    return AccessResult::kFailed;
  }
  if (pukText.empty()) {
    Show(kPasswordChangedPukStays, productName_, MsgButtons::Ok, MsgIcon::Information);
  } else {
    ShowPuk(pukText);
  }
  return AccessResult::kDone;
}

// ---- Conversion ----

AccessResult VaultAccess::ConvertToSealed(vault::Vault& classic,
                                          std::unique_ptr<vault::Vault>& made,
                                          std::string& madePath, const CopyFiles& copyFiles) {
  lastStatus_ = vault::Status::Ok();
  if (classic.GetFormat() != vault::Format::kClassic) {
    Show(kConvertNotClassic, kConvertCaption, MsgButtons::Ok, MsgIcon::Warning);
    return AccessResult::kRefused;
  }
  // The new vault's file: a save dialog without an overwrite prompt, since a conversion never
  // replaces a file; a name that is taken is said and the dialog comes back.
  FileDialogRequest request = VaultSaveDialog();
  request.overwritePrompt = false;
  request.initialName = std::filesystem::path(classic.Path()).stem().string() + "-sealed.vlt";
  std::string path;
  while (true) {
    if (!ui_.ChooseFile(request, path)) return AccessResult::kCancelled;
    if (!platform::ExistsNoFollow(path)) break;
    const std::string text = kConvertNameTaken + platform::BaseName(path) + kConvertNameTakenEnd;
    Show(text.c_str(), kConvertCaption, MsgButtons::Ok, MsgIcon::Warning);
  }
  // The password, asked again and tested on the classic vault: the new vault takes it.
  std::string passwordText;
  if (!ui_.AskPassword(passwordText)) return AccessResult::kCancelled;
  if (const AccessResult r = AskUntilUnlocked(classic, passwordText); r != AccessResult::kDone) {
    return r;
  }
  std::string puk;
  vault::Status converted;
  if (!copyFiles) {
    ui_.RunBusy([&] { converted = vault::ConvertToSealed(classic, path, passwordText, puk); });
  } else {
    // The new vault is made under the busy pointer; the copies run as the caller shows them.
    vault::Conversion conversion;
    ui_.RunBusy([&] { converted = conversion.Start(classic, path, passwordText, puk); });
    if (converted.ok()) {
      converted = copyFiles(conversion.Files(),
                            [&conversion](const vault::Entry& file, const vault::Work& work) {
                              return conversion.Copy(file, work);
                            });
    }
    if (converted.ok()) converted = conversion.Finish();
    if (!converted.ok() && converted.kind() != vault::ErrorKind::kUnconfirmed) puk.clear();
  }  // a conversion that did not finish removes what it made
  switch (converted.kind()) {
    case vault::ErrorKind::kNone:
      break;
    case vault::ErrorKind::kCancelled:
      return AccessResult::kCancelled;  // the user stopped it and knows why nothing is there
    case vault::ErrorKind::kDamaged:
      return Failed(converted);
    case vault::ErrorKind::kUnconfirmed:
      // The new vault may well be in place, and its PUK code is shown only now.
      Failed(converted, kCreatedPukUnconfirmed);
      ShowPuk(puk);
      return AccessResult::kFailed;
    default:
      lastStatus_ = converted;
      Show(kCannotCreate, "Error", MsgButtons::Ok, MsgIcon::Warning);
      return AccessResult::kFailed;
  }
  Show(kConverted, kConvertCaption, MsgButtons::Ok, MsgIcon::Information);
  ShowPuk(puk);
  // The new vault, opened with the same password.
  std::unique_ptr<vault::Vault> opened;
  ui_.RunBusy([&] {
    opened = vault::OpenVaultFile(path, lastStatus_);
    if (opened) lastStatus_ = opened->Unlock(passwordText);
  });
  if (!opened || !lastStatus_.ok()) {
    Show(kConvertedCannotOpen, "Error", MsgButtons::Ok, MsgIcon::Warning);
    return AccessResult::kFailed;
  }
  made = std::move(opened);
  madePath = FullVaultPath(path);
  return AccessResult::kDone;
}

// ---- New passwords ----

AccessResult VaultAccess::NewPassword(std::string& passwordText, std::string& confirmText) {
  while (true) {
    if (!ui_.AskNewPassword(passwordText, confirmText)) return AccessResult::kCancelled;
    if (passwordText != confirmText) {
      Show(kMismatch, kIncorrectCaption, MsgButtons::Ok, MsgIcon::Error);
    } else if (passwordText.size() < kMinPasswordLength) {
      Show(kTooShort, kIncorrectCaption, MsgButtons::Ok, MsgIcon::Error);
    } else if (HasZeroByte(passwordText)) {
      Show(kPasswordZeroByte, kIncorrectCaption, MsgButtons::Ok, MsgIcon::Error);
    } else {
      return AccessResult::kDone;
    }
    if (!ui_.CanAskAgain(Entry::kNewPassword)) return AccessResult::kRefused;
  }
}
