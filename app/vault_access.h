// The vault access flows: opening a vault with at most three password entries, creating a vault
// with its PUK code, unblocking a vault with its PUK code, and the new-password entry they share.
// They talk to the user only through UserInterface and to the vault only through the store.
#pragma once

#include <functional>
#include <string>

#include "app/user_interface.h"

class VaultStore;
namespace platform {
class File;
}

// The vault a new vault gets at experience level 0, in the current directory.
inline constexpr char kDefaultVaultName[] = "tessarel.vlt";
// Shown (caption "Error", OK, no icon) where a vault file cannot be opened: it is missing,
// unreadable or in use.
inline constexpr char kCannotOpenVaultText[] =
    "Sorry, but the vault cannot be opend. \nProbably it does not exist or \nit is used by "
    "another program.";

// `path` made absolute against the current directory (as it stands when it cannot be).
std::string FullVaultPath(const std::string& path);

class VaultAccess {
 public:
  // `productName` captions the messages that name no caption of their own; `endProgram` ends the
  // program at once with the given status (in tests it returns, and so does the flow).
  VaultAccess(UserInterface& ui, std::string productName, std::function<void(int)> endProgram);

  // Opens the vault in `file`, which the caller opened for reading while denying writes to
  // others, at `path` (full path). Asks for the password up to three times. true: the store
  // holds the vault (opened on its first use) and `vaultOpen` is set. false: no vault (blocked,
  // not a vault, first entry cancelled), or the program was ended; the third wrong entry blocks
  // the vault on disk before it ends the program.
  bool OpenVault(VaultStore& store, platform::File& file, const std::string& path,
                 bool& vaultOpen);

  // Creates a new vault: its file chosen by the experience level, a new password, the PUK code
  // shown once. true: the store holds the new vault, `vaultOpen` is set and `vaultPath` is its
  // full path. false: nothing was created.
  bool CreateVault(VaultStore& store, int experienceLevel, bool& vaultOpen,
                   std::string& vaultPath);

  // Unblocks the vault at `path` with its PUK code and gives it a new password (for a vault that
  // is not blocked, after asking, this changes its password). true: the vault is not blocked and
  // opens with the new password. false: nothing changed, a blocked vault stays blocked.
  bool UnblockVault(const std::string& path);

  // Asks for a new password twice until both entries agree and have at least 4 bytes. The texts
  // keep the entries between showings. false when the user cancels.
  bool EnterNewPassword(std::string& passwordText, std::string& confirmText);

 private:
  MsgResult Show(const char* text, const std::string& caption, MsgButtons buttons, MsgIcon icon);

  UserInterface& ui_;
  std::string productName_;
  std::function<void(int)> endProgram_;
};
