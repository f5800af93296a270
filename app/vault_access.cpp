// The vault access flows and their messages.
#include "app/vault_access.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/vault_recovery.h"
#include "platform/file.h"
#include "store/vault_store.h"

namespace {

constexpr char kLockedText[] =
    "Sorry, but the vault is locked.\nUse 'Unlock' item in the Start menu to unlock it.";
constexpr char kNotVaultText[] = "Sorry, it's not a vault.";
constexpr char kWrongPasswordText[] = "Wrong password, please re-enter it.";
constexpr char kBlockingText[] =
    "You have entered a wrong password 3 time.\nThe vault gets locked";
constexpr char kCreateHint0[] =
    "You are creating a new vault.\n Note: It is not required to save vaults before exit "
    "because they are actually saved at any time.";
constexpr char kCreateHint1[] =
    "You are creating a new vault. Please enter a name for the vault.\n Note: It is not required "
    "to save vaults before exit because they are actually saved at any time.";
constexpr char kPukText[] =
    "The following is your PUK code. Please remember it. \nYou must use this code to unlock "
    "your vault when you forgot its password.\n Your PUK code is:%s";
constexpr char kMismatchText[] = "The password you typed is not correct";
constexpr char kShortText[] = "The password should be at least 4 character length";
constexpr char kNotCorrectVaultText[] = "This file is not correct vault. Sorry.";
constexpr char kNotBlockedText[] =
    "The selected vault is not blocked.\nDo you really want to change its password?";
constexpr char kWrongPukText[] = "Sory, but your PUK code is wrong.";
constexpr char kPukAcceptedText[] =
    "Your PUK code has been accepted. \nPlease enter a new password. \nNote that if you press "
    "Cancel now, the vault will not be unlocked.";
// Shown where a new vault's file cannot be created or opened at the chosen path.
constexpr char kCannotCreateText[] =
    "Sorry, but the vault cannot be created. \nProbably the folder is not writable or \nthe "
    "file is used by another program.";

constexpr int kMaxPasswordEntries = 3;
constexpr std::size_t kMinPasswordLength = 4;

FileDialogRequest VaultSaveDialog() {
  FileDialogRequest request;
  request.save = true;
  request.defaultExtension = "vlt";
  request.filter = "Veltrim vault(*.vlt)|*.vlt|All files|*.*||";
  request.overwritePrompt = true;
  return request;
}

}  // namespace

std::string FullVaultPath(const std::string& path) {
  std::error_code error;
  const auto full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

VaultAccess::VaultAccess(UserInterface& ui, std::string productName,
                         std::function<void(int)> endProgram)
    : ui_(ui), productName_(std::move(productName)), endProgram_(std::move(endProgram)) {}

MsgResult VaultAccess::Show(const char* text, const std::string& caption, MsgButtons buttons,
                            MsgIcon icon) {
  return ui_.ShowMessage(text, caption, buttons, icon);
}

bool VaultAccess::OpenVault(VaultStore& store, platform::File& file, const std::string& path,
                            bool& vaultOpen) {
  switch (IdentifyVaultFile(file)) {
    case 1:
      break;
    case 2:
      Show(kLockedText, "The vault is locked", MsgButtons::Ok, MsgIcon::Warning);
      return false;
    default:
      Show(kNotVaultText, "Error", MsgButtons::Ok, MsgIcon::Warning);
      return false;
  }

  std::string passwordText;  // the password dialog's entry, kept between showings
  if (!ui_.AskPassword(passwordText)) return false;

  store.DeferOpen(path);
  int failures = 0;
  while (!store.CheckPassword(passwordText, file)) {
    if (++failures >= kMaxPasswordEntries) {
      Show(kBlockingText, "Wrong password", MsgButtons::Ok, MsgIcon::Error);
      store.Close();
      // Our own read handle denies writers: let go of it, then block through a handle that
      // nobody shares. If the vault cannot be reopened it stays as it is; the program ends anyway.
      file.Close();
      platform::File blockFile;
      if (blockFile.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive))
        BlockVaultFile(blockFile);
      blockFile.Close();
      endProgram_(0);
      return false;
    }
    if (Show(kWrongPasswordText, "Wrong password", MsgButtons::OkCancel, MsgIcon::Warning) !=
            MsgResult::Ok ||
        !ui_.AskPassword(passwordText)) {
      store.Close();
      endProgram_(0);
      return false;
    }
  }
  vaultOpen = true;
  return true;
}

bool VaultAccess::CreateVault(VaultStore& store, int experienceLevel, bool& vaultOpen,
                              std::string& vaultPath) {
  const std::string hintCaption = productName_ + " - create a new vault";
  const FileDialogRequest saveDialog = VaultSaveDialog();
  std::string path = kDefaultVaultName;
  if (experienceLevel == 0) {
    Show(kCreateHint0, hintCaption, MsgButtons::Ok, MsgIcon::None);
  } else {
    if (experienceLevel == 1) Show(kCreateHint1, hintCaption, MsgButtons::Ok, MsgIcon::None);
    if (!ui_.ChooseFile(saveDialog, path)) return false;
  }

  std::string passwordText, confirmText;  // one new-password dialog for the whole flow
  while (!EnterNewPassword(passwordText, confirmText)) {
    if (experienceLevel <= 0) return false;
    if (!ui_.ChooseFile(saveDialog, path)) return false;
  }

  // The store writes the new vault beside the path and renames it into place: a vault that
  // cannot be created (folder not writable, the file there in use) leaves the old file as it was.
  store.SetPassword(passwordText);
  if (!store.Create(path)) {
    Show(kCannotCreateText, "Error", MsgButtons::Ok, MsgIcon::Warning);
    return false;
  }
  store.SetPassword(passwordText);
  char puk[17] = {};
  store.GetPuk(puk);

  vaultPath = FullVaultPath(path);
  char text[sizeof kPukText + sizeof puk];
  std::snprintf(text, sizeof text, kPukText, puk);
  Show(text, "Please write your PUK code.", MsgButtons::Ok, MsgIcon::None);
  vaultOpen = true;
  return true;
}

bool VaultAccess::UnblockVault(const std::string& path) {
  if (!RecoverBeforeOpen(ui_, path)) return false;
  bool blocked = false;
  {
    platform::File file;
    if (!file.Open(path, platform::Access::Read, platform::Share::Exclusive)) {
      Show(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
      return false;
    }
    switch (IdentifyVaultFile(file)) {
      case 2:
        blocked = true;
        break;
      case 1:
        if (Show(kNotBlockedText, productName_, MsgButtons::YesNo, MsgIcon::Question) !=
            MsgResult::Yes)
          return false;
        break;
      default:
        file.Close();
        Show(kNotCorrectVaultText, productName_, MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
  }  // the file is closed before the store opens the vault

  std::string pukText;  // one PUK dialog for the whole flow
  std::unique_ptr<VaultStore> store;
  while (true) {
    if (!ui_.AskPuk(pukText)) return false;
    store = std::make_unique<VaultStore>(path);
    if (!store->IsOpen()) {
      Show(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
      return false;
    }
    if (store->VerifyPuk(pukText)) break;
    Show(kWrongPukText, productName_, MsgButtons::Ok, MsgIcon::Error);
    store.reset();
  }

  Show(kPukAcceptedText, productName_, MsgButtons::Ok, MsgIcon::Information);
  std::string passwordText, confirmText;
  if (!EnterNewPassword(passwordText, confirmText)) {
    // The right PUK code lifted the block on disk; giving up here puts it back.
    if (blocked) store->Block();
    return false;
  }
  store->ChangePassword(pukText, passwordText);
  return true;
}

bool VaultAccess::EnterNewPassword(std::string& passwordText, std::string& confirmText) {
  while (true) {
    if (!ui_.AskNewPassword(passwordText, confirmText)) return false;
    if (passwordText != confirmText) {
      Show(kMismatchText, "Incorrect password", MsgButtons::Ok, MsgIcon::Error);
    } else if (passwordText.size() < kMinPasswordLength) {
      Show(kShortText, "Incorrect password", MsgButtons::Ok, MsgIcon::Error);
    } else {
      return true;
    }
  }
}
