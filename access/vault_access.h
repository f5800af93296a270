// The vault access rules and flows of both front ends: opening a vault with at most three
// password entries, creating a vault with its PUK code, unblocking a vault (or changing its
// password) with its PUK code, and the rules for new passwords and PUK entries. They talk to the
// user only through UserInterface (dialogs in the vault program, a terminal in the command-line
// tool) and to the vault only through the vault interface (either engine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/user_interface.h"
#include "vault/vault.h"


// The vault a new vault gets at experience level 0, in the current directory.
inline constexpr char kDefaultVaultName[] = "tessarel.vlt";
// Shown (caption "Error", OK, no icon) where a vault file cannot be opened: it is missing,
// unreadable or in use.
inline constexpr char kCannotOpenVaultText[] =
    "Sorry, but the vault cannot be opend. \nProbably it does not exist or \nit is used by "
    "another program.";

// The texts of the access flows, as the user sees them.
namespace access_text {
inline constexpr char kLocked[] =
    "Sorry, but the vault is locked.\nUse 'Unlock' item in the Start menu to unlock it.";
inline constexpr char kLockedCaption[] = "The vault is locked";
inline constexpr char kNotVault[] = "Sorry, it's not a vault.";
inline constexpr char kWrongPassword[] = "Wrong password, please re-enter it.";
inline constexpr char kWrongPasswordCaption[] = "Wrong password";
inline constexpr char kBlocking[] = "You have entered a wrong password 3 time.\nThe vault gets locked";
inline constexpr char kCreateHint0[] =
    "You are creating a new vault.\n Note: It is not required to save vaults before exit "
    "because they are actually saved at any time.";
inline constexpr char kCreateHint1[] =
    "You are creating a new vault. Please enter a name for the vault.\n Note: It is not required "
    "to save vaults before exit because they are actually saved at any time.";
// The PUK code follows directly after the colon.
inline constexpr char kPukCode[] =
    "The following is your PUK code. Please remember it. \nYou must use this code to unlock "
    "your vault when you forgot its password.\n Your PUK code is:";
inline constexpr char kPukCodeCaption[] = "Please write your PUK code.";
inline constexpr char kMismatch[] = "The password you typed is not correct";
inline constexpr char kTooShort[] = "The password should be at least 4 character length";
inline constexpr char kIncorrectCaption[] = "Incorrect password";
// A 0 byte would end the password for the key derivation: "\0abc" would key like "".
inline constexpr char kPasswordZeroByte[] = "The password must not contain a zero byte";
inline constexpr char kNotCorrectVault[] = "This file is not correct vault. Sorry.";
inline constexpr char kNotBlocked[] =
    "The selected vault is not blocked.\nDo you really want to change its password?";
inline constexpr char kWrongPuk[] = "Sory, but your PUK code is wrong.";
inline constexpr char kPukZeroByte[] = "The PUK code must not contain a zero byte";
inline constexpr char kPukAccepted[] =
    "Your PUK code has been accepted. \nPlease enter a new password. \nNote that if you press "
    "Cancel now, the vault will not be unlocked.";
// Asked (Yes, No the default) before a new vault replaces a vault; the vault's file name follows
// "named ".
inline constexpr char kReplaceVault[] = "A vault named ";
inline constexpr char kReplaceVaultEnd[] =
    " already exists here. Replace it? All files in it will be lost.";
// Shown where the new vault would replace the vault open in the program, whose file the program
// holds; its file name follows "The vault ". The advice depends on the experience level: a
// Beginner's new vault always has that name, the other levels choose it in the save dialog.
inline constexpr char kVaultIsOpen[] = "The vault ";
inline constexpr char kVaultIsOpenEnd[] =
    " is open in this program, so a new vault cannot replace it.";
inline constexpr char kVaultIsOpenBeginner[] =
    "To create it anew, close it first (open another vault, or exit the program), or choose "
    "Advanced or Expert in Tools > Options to name the new vault in a file dialog.";
inline constexpr char kVaultIsOpenChooseAnother[] = "Choose another name for the new vault.";
// Shown where a new vault's file cannot be created or opened at the chosen path.
inline constexpr char kCannotCreate[] =
    "Sorry, but the vault cannot be created. \nProbably the folder is not writable or \nthe "
    "file is used by another program.";
// Shown (caption "Error", OK, error icon) when an operation met a damaged chain or entry and
// wrote nothing, and when the vault cannot be read or written.
inline constexpr char kDamaged[] =
    "Sorry, but the vault is damaged; nothing was changed.\nRun 'tessarel-cli check' on it to "
    "see the faults.";
inline constexpr char kVaultIo[] = "Sorry, but the vault cannot be read or written.";
// Shown after the vault's text when a new password was written but the device did not confirm
// it; its PUK code follows, as on success.
inline constexpr char kNewPukUnconfirmed[] =
    "The new password's PUK code follows: it applies only if the vault opens with the new "
    "password; otherwise the old password and the old PUK code still apply.";
// Shown after the vault's text when a new vault was renamed into place but the device did not
// confirm it; its PUK code follows, as on success.
inline constexpr char kCreatedPukUnconfirmed[] =
    "The new vault's PUK code follows: it applies if the new vault is there (it opens with the "
    "new password), and it is shown only this once.";
// Shown (caption the product name, OK, information icon) after a sealed vault's password was
// changed or the vault unblocked: its PUK code does not follow the password.
inline constexpr char kPasswordChangedPukStays[] =
    "The password has been changed.\nThe vault's PUK code stays the same: keep the code you were "
    "given when the vault was made.";
inline constexpr char kUnblockedPukStays[] =
    "The new password is set, and the vault is not blocked.\nIts PUK code stays the same: keep "
    "the code you were given when the vault was made.";
// Shown (caption kConvertCaption, OK, warning icon) where the sealed vault of a conversion would
// take a name that is taken; the name follows "named ".
inline constexpr char kConvertCaption[] = "Convert to sealed vault";
inline constexpr char kConvertNameTaken[] = "A file named ";
inline constexpr char kConvertNameTakenEnd[] =
    " already exists here. A conversion never replaces a file: choose another name for the "
    "sealed vault.";
// Shown (caption kConvertCaption, OK, warning icon) where the open vault is sealed already.
inline constexpr char kConvertNotClassic[] = "The vault is a sealed vault already.";
// Shown (caption kConvertCaption, OK, information icon) before the new vault's PUK code.
inline constexpr char kConverted[] =
    "The vault has been converted. The sealed vault opens with the same password; the classic "
    "vault is left as it was.\nThe sealed vault has a PUK code of its own, shown next.";
// Shown (caption "Error", OK, warning icon) where the converted vault cannot be opened; the
// classic vault stays open.
inline constexpr char kConvertedCannotOpen[] =
    "The sealed vault was made but cannot be opened now; the classic vault stays open.";
}  // namespace access_text

inline constexpr int kPasswordEntries = 3;
inline constexpr std::size_t kMinPasswordLength = 4;

// `path` made absolute against the current directory (as it stands when it cannot be).
std::string FullVaultPath(const std::string& path);
// The message that shows a PUK code: a classic vault's 16 digits or a sealed vault's 32 (grouped
// as the vault gives them).
std::string PukCodeText(std::string_view puk);
// The code in a message made by PukCodeText (what follows kPukCode); empty for another text.
std::string PukCodeOf(const std::string& text);
// The access flows' words for a failed vault operation: the vault's own text where a change
// closed the vault (it names the vault and its journal and says what the next open finds), else
// the damaged or the I/O text.
std::string AccessErrorText(const vault::Status& status);

// How an access flow ended.
enum class AccessResult {
  kDone,         // the flow reached its goal
  kCancelled,    // the first entry was cancelled, or the user declined: nothing changed
  kGaveUp,       // cancelled after a wrong password (the vault program then ends)
  kRefused,      // an entry broke a rule and could not be asked for again
  kWrongSecret,  // a wrong password or PUK code that could not be asked for again
  kBlocked,      // the vault was blocked already
  kBlockedNow,   // the third wrong password blocked the vault (the vault program then ends)
  kNotVault,
  kCannotOpen,   // the vault file cannot be opened, or a new one cannot be created
  kFailed,       // a vault operation failed, or blocking failed: see LastStatus()
};

class VaultAccess {
 public:
  // `productName` captions the messages that name no caption of their own; `endProgram` ends the
  // program at once with the given status (the vault program's OpenVault calls it; in tests it
  // returns, and so does the flow). `lockedText` is shown for a blocked vault: it tells how to
  // unblock it in this front end.
  VaultAccess(UserInterface& ui, std::string productName, std::function<void(int)> endProgram = {},
              std::string lockedText = access_text::kLocked);

  // --- Open ---


  // Opens the vault at `path` held exclusively
  // (vault::OpenVaultFile) and its password asked for up to three times. kDone: `vault` holds it
  // unlocked with the password in `passwordText`. kCannotOpen: the file cannot be opened, nothing
  // shown (LastStatus() says why: kInUse, kIo, ...), for the front end to say in its own words.
  // A vault in `vault` stays as it was until the first password is entered, and is let go then.
  // `forReading`: the caller only reads (see vault::OpenVaultFile).
  AccessResult Open(const std::string& path, std::unique_ptr<vault::Vault>& vault,
                    std::string& passwordText, bool forReading = false);
  // Asks for the password of `vault` (opened, not yet unlocked) as Open does: up to three
  // entries, the third wrong one blocks the vault (kBlockedNow; kFailed with BlockingFailed()
  // when the block could not be written).
  AccessResult Unlock(vault::Vault& vault, std::string& passwordText);
  // The vault program's open: `vaultOpen` set when the vault is open; the program is ended after
  // the third wrong entry and when the user gives up after a wrong one; kCannotOpen shows
  // kCannotOpenVaultText. How it ended.
  AccessResult OpenVault(const std::string& path, std::unique_ptr<vault::Vault>& vault,
                         bool& vaultOpen);

  // --- Create ---

  // Creates the vault of `format` at `path` under `password`, open and unlocked in `made`, and
  // shows its PUK code. It is written beside `path` and renamed into place, so a file there is
  // replaced whole or not at all. kDone; kCannotOpen (nothing shown, the reason in LastStatus())
  // when it cannot be created: kExists, without `replace`, when anything is at `path` by the
  // rename into place; kFailed when the device did not confirm the rename: the new vault may be
  // there, not open, so its PUK code is shown all the same, after the vault's text and a note on
  // when it applies.
  AccessResult MakeVault(const std::string& path, const std::string& password,
                         std::unique_ptr<vault::Vault>& made,
                         vault::Format format = vault::Format::kClassic, bool replace = true);
  // The vault program's create flow: its file chosen by the experience level, a new password,
  // the PUK code shown once. A vault at the chosen path is replaced only after the user said Yes
  // (No is the default); the vault open in the program (`openVaultPath`, empty when none) is
  // never replaced, and the user is told why. true: `vault` holds the new vault (of `format`),
  // `vaultOpen` is set and `vaultPath` is its full path. false: nothing was created, or a
  // creation not confirmed on disk; a vault open in `vault` stays open as it was.
  bool CreateVault(std::unique_ptr<vault::Vault>& vault, int experienceLevel, bool& vaultOpen,
                   std::string& vaultPath, const std::string& openVaultPath = {},
                   vault::Format format = vault::Format::kClassic);

  // --- Unblock and password change ---

  // Unblocks the vault at `path` with its PUK code and gives it a new password (for a vault that
  // is not blocked, after asking, this changes its password), then shows the new PUK code.
  // A change that a crash interrupted is rolled back first (kCannotOpen, the reason shown, when
  // it cannot be). kDone: the vault is not blocked and opens with the new password. Otherwise nothing changed
  // and a blocked vault stays blocked, except after a change that the device did not confirm
  // (kFailed, LastStatus() kUnconfirmed): it may stand, whole, so a new password's PUK
  // code is shown all the same, after the vault's text and a note on when it applies.
  AccessResult Unblock(const std::string& path);
  bool UnblockVault(const std::string& path) { return Unblock(path) == AccessResult::kDone; }

  // Changes the password of the open, unlocked `vault`. With `askCurrent` the current password
  // is asked for first, up to three times as at opening (the third wrong one blocks the vault:
  // kBlockedNow). Then the new one twice (NewPassword's rules); the vault is re-keyed and the new
  // PUK code shown as after unblocking. kDone; kCancelled or kRefused with nothing changed;
  // kFailed with the reason shown (a change not confirmed on disk shows the new PUK code all the
  // same, after a note on when it applies).
  // A sealed vault keeps its PUK code (kPasswordChangedPukStays is shown instead of a code),
  // unless `newPuk` asks for a new one: then it is drawn and shown, and the old one stops working.
  AccessResult ChangePassword(vault::Vault& vault, bool askCurrent, bool newPuk = false);

  // --- Conversion ---

  // The vault program's conversion of the open, unlocked classic vault `classic` into a new
  // sealed vault with the same password. Asks for the new vault's file (a save dialog, shown
  // again while the chosen name is taken: nothing is ever replaced) and for the password (up to
  // three entries as at opening; the third wrong one blocks the classic vault: kBlockedNow),
  // converts (vault::ConvertToSealed), shows the new PUK code and opens the new vault. kDone:
  // `made` holds the new vault, unlocked, and `madePath` its full path. The classic vault is
  // left as it was and stays open in `classic` whatever the result. kCancelled; kRefused for a
  // vault that is not classic; kFailed with the reason shown (a new vault not confirmed on disk
  // shows its PUK code all the same, after a note on when it applies).
  // `copyFiles`, when given, runs the copy of the files (the new vault is made before, under
  // RunBusy): it calls `copy` for each of `files` in order and returns the first failure, or
  // kCancelled once the user stopped it, which ends the conversion as if it had never begun
  // (kCancelled, nothing said, nothing made). Without it the files are copied under RunBusy.
  using CopyOne = std::function<vault::Status(const vault::Entry& file, const vault::Work& work)>;
  using CopyFiles =
      std::function<vault::Status(const std::vector<vault::Entry>& files, const CopyOne& copy)>;
  AccessResult ConvertToSealed(vault::Vault& classic, std::unique_ptr<vault::Vault>& made,
                               std::string& madePath, const CopyFiles& copyFiles = {});

  // --- New passwords ---

  // Asks for a new password twice until both entries agree, have at least 4 bytes and no 0 byte.
  // The texts keep the entries between showings. kDone, kCancelled, or kRefused when a refused
  // entry cannot be asked for again.
  AccessResult NewPassword(std::string& passwordText, std::string& confirmText);
  bool EnterNewPassword(std::string& passwordText, std::string& confirmText) {
    return NewPassword(passwordText, confirmText) == AccessResult::kDone;
  }

  // Why the last flow over the vault interface failed (kFailed, kCannotOpen); ok otherwise.
  const vault::Status& LastStatus() const { return lastStatus_; }
  // Whether the last kFailed came of a block after three wrong passwords that was not written.
  bool BlockingFailed() const { return blockingFailed_; }

 private:
  MsgResult Show(const char* text, const std::string& caption, MsgButtons buttons, MsgIcon icon);
  // Shows the vault's failure (AccessErrorText), followed by `note` when there is one, and
  // remembers it; always kFailed.
  AccessResult Failed(const vault::Status& status, const char* note = nullptr);
  void ShowPuk(const std::string& pukDigits);
  // Asks for the password of `vault` until Unlock takes it, up to three entries; the third wrong
  // one shows the blocking message and blocks the vault. kDone or how it ended.
  AccessResult AskUntilUnlocked(vault::Vault& vault, std::string& passwordText);
  // The create flow's questions: the file (by the experience level; see MayCreateAt) and the new
  // password. false when the user cancelled.
  bool AskNewVault(int experienceLevel, const std::string& openVaultPath, std::string& path,
                   std::string& passwordText, std::string& confirmText);
  // Whether a new vault may be created at `path`: not over the vault open in the program
  // (`openVaultPath`; said, with advice for `experienceLevel`), and over another vault only when
  // the user says Yes. A file that is no vault is left to the save dialog's own question.
  bool MayCreateAt(const std::string& path, const std::string& openVaultPath,
                   int experienceLevel, const std::string& caption);

  UserInterface& ui_;
  std::string productName_;
  std::function<void(int)> endProgram_;
  std::string lockedText_;
  vault::Status lastStatus_;
  bool blockingFailed_ = false;
};
