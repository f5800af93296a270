// The start-up sequence, the command line, the start dialog loop and the start dialog's OK
// decisions.
#include "app/flows/startup.h"

#include "access/vault_access.h"
#include "access/vault_recovery.h"
#include "platform/file.h"
#include "vault/vault.h"

// The first argument that is neither empty nor a switch decides everything: {"-x", "a.vlt",
// "b.vlt"} gives FileOpen of "a.vlt", and later arguments are ignored. Without such an argument
// the command stays FileNew with an empty name.
CommandLineInfo ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineInfo info;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] == '-') continue;
    info.command = ShellCommand::FileOpen;
    info.fileName = arg;
    break;
  }
  return info;
}

// For FileNew only the format of new vaults counts and `kind` is ignored; for FileOpen only `kind`
// counts.
bool CommandStretchesKey(ShellCommand command, vault::FileKind kind, vault::Format newVaults) {
  if (command == ShellCommand::FileNew) return newVaults == vault::Format::kSealed;
  return kind == vault::FileKind::kSealed || kind == vault::FileKind::kSealedBlocked;
}

StartupResult RunStartup(const StartupSteps& steps, const std::vector<std::string>& args,
                         const std::string& productName) {
  // Most ends of the start are not errors: a cancelled dialog, a failed command or an old system
  // all end with status 0.
  const StartupResult end{false, 0};
  // A failure here only warns, and start-up goes on.
  if (!steps.initComponentServices()) steps.warn(kComponentServicesMessage);
  steps.setModuleHandle();
  steps.setAppName();
  // The only exit with status 1.
  if (!steps.loadResourceLibrary()) return {false, 1};
  steps.startSplashProgram();
  steps.prepareLogFile();
  if (!steps.isWindows2000OrLater()) {
    steps.warn(productName + kOldWindowsMessage);
    return end;
  }
  steps.readExperienceLevel();
  steps.registerDocTemplate();

  CommandLineInfo info = ParseCommandLine(args);
  // The start dialog appears only when no file was named on the command line; cancelling it ends
  // the start.
  if (info.command == ShellCommand::FileNew && !steps.runStartDialog(info)) return end;
  if (!steps.processShellCommand(info)) return end;
  return {true, 0};
}

bool RunStartDialogLoop(StartDialogView& dialog,
                        const std::function<bool(const std::string& path)>& unblockVault,
                        CommandLineInfo& info) {
  while (true) {
    if (!dialog.ShowModal()) return false;
    switch (dialog.Choice()) {
      case kStartOpen:
        info.command = ShellCommand::FileOpen;
        info.fileName = dialog.VaultPath();
        return true;
      case kStartUnblock: {
        const bool standIn = CommandStretchesKey(ShellCommand::FileOpen,
                                                 vault::IdentifyVaultFile(dialog.VaultPath()),
                                                 vault::Format::kClassic);
        // StandIn is switched off again whatever the unblock returns, so the dialog takes input
        // when it is shown next.
        if (standIn) dialog.StandIn(true);
        const bool unblocked = unblockVault(dialog.VaultPath());
        if (standIn) dialog.StandIn(false);
        if (unblocked) {
          info.command = ShellCommand::FileOpen;
          info.fileName = dialog.VaultPath();
          return true;
        }
        // A failed unblock loops back to ShowModal, and the dialog keeps its choice and path.
        info.command = ShellCommand::FileNew;
        break;  // the dialog comes back
      }
      // Create, or any other choice, leaves the command FileNew.
      default:
        info.command = ShellCommand::FileNew;
        return true;
    }
  }
}

int InitialStartChoice(int experienceLevel) {
  // Beginner level only: a level above 0 always starts at create, even when the default vault
  // exists.
  return experienceLevel <= 0 && platform::Exists(kDefaultVaultName) ? kStartOpen : kStartCreate;
}

namespace {

// The open-file dialog of the start dialog. The templates ask for an overwrite prompt as well,
// which means nothing for an open dialog (and wx refuses the combination), so it is left out.
FileDialogRequest OpenRequest(const char* filter) {
  FileDialogRequest request;
  request.save = false;
  request.defaultExtension = "vlt";
  request.filter = filter;
  return request;
}

bool DecideOpen(int experienceLevel, std::string& vaultPath, UserInterface& ui,
                const std::string& productName) {
  // At level 0 or less no file dialog appears; the default vault name is taken as it stands.
  if (experienceLevel <= 0) {
    vaultPath = kDefaultVaultName;
  } else {
    std::string chosen;
    // Without a chosen file the dialog stays open and `vaultPath` is unchanged.
    if (!ui.ChooseFile(OpenRequest(kStartOpenFilter), chosen)) return false;
    vaultPath = chosen;
  }
  // A vault that another program (or another copy of this one) holds open is refused here as
  // a vault in use.
  if (!RecoverBeforeOpen(ui, vaultPath)) return false;
  vault::Status status;
  const vault::FileKind kind = vault::IdentifyVaultFile(vaultPath, &status);
  // A file that cannot be identified shows the error message before its kind is looked at.
  if (!status.ok()) {
    ui.ShowMessage(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
    return false;
  }
  // Only unblocked classic or sealed vaults let the dialog close; blocked vaults point to the
  // unblock choice, and any other kind counts as not a vault.
  switch (kind) {
    case vault::FileKind::kClassic:
    case vault::FileKind::kSealed:
      return true;
    case vault::FileKind::kClassicBlocked:
    case vault::FileKind::kSealedBlocked:
      ui.ShowMessage(kStartBlockedText, kStartBlockedCaption, MsgButtons::Ok, MsgIcon::Warning);
      return false;
    default:
      ui.ShowMessage(kStartNotVaultText, productName, MsgButtons::Ok, MsgIcon::Warning);
      return false;
  }
}

}  // namespace

bool DecideStartDialogOk(int choice, int experienceLevel, std::string& vaultPath, UserInterface& ui,
                         const std::string& productName) {
  switch (choice) {
    case kStartOpen:
      return DecideOpen(experienceLevel, vaultPath, ui, productName);
    case kStartUnblock: {
      std::string chosen;
      // Unblock only picks the file here; the vault is not checked, and the unblock itself runs in
      // the start dialog loop.
      if (!ui.ChooseFile(OpenRequest(kStartUnblockFilter), chosen)) return false;
      vaultPath = chosen;
      return true;
    }
    default:
      return true;
  }
}
