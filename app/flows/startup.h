// The vault program's start-up as plain code: the steps of COvtVauldApp::InitInstance in their
// order, the command line, the start dialog loop and the decisions of the start dialog's OK
// button. Every step that touches the system is a replaceable function, so the order, the exits
// and the texts are testable without a display.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "access/user_interface.h"
#include "vault/vault.h"

// What the program does once it has started: create a vault or open the named file.
enum class ShellCommand { FileNew, FileOpen };

struct CommandLineInfo {
  ShellCommand command = ShellCommand::FileNew;
  std::string fileName;
};

// Whether carrying out `command` stretches a sealed vault's key, which takes about a second:
// opening a sealed vault (`kind` is what the named file holds), blocked or not, or creating a
// vault while new vaults are sealed (`newVaults`). The main window then shows before the command
// runs, so that the user sees the program, and its busy pointer, meanwhile; for a classic vault
// it shows once the document is there, as it always has.
bool CommandStretchesKey(ShellCommand command, vault::FileKind kind, vault::Format newVaults);

// Reads the program's arguments (without the program name): the first plain argument names a
// vault to open; arguments that begin with "-" are switches and are ignored.
CommandLineInfo ParseCommandLine(const std::vector<std::string>& args);

// The start dialog's radio buttons, by their order in the group.
enum StartChoice { kStartCreate = 0, kStartOpen = 1, kStartUnblock = 2 };

// The start-up steps. Each is called once, in the order listed, until one ends the start.
struct StartupSteps {
  // Component services; false shows kComponentServicesMessage and start-up goes on.
  std::function<bool()> initComponentServices;
  // Hands the program's module to the support library.
  std::function<void()> setModuleHandle;
  // Names the program "Tessarel" in the support library.
  std::function<void()> setAppName;
  // Loads the resource library; false ends the start with exit status 1 (the support library
  // has shown its fatal message; the real step ends the process itself).
  std::function<bool()> loadResourceLibrary;
  // Starts the splash program without waiting for it.
  std::function<void()> startSplashProgram;
  std::function<void()> prepareLogFile;
  // false shows the version message and ends the start.
  std::function<bool()> isWindows2000OrLater;
  // The experience level from the settings ("Mode" in section "Tessarel", default 0), stored in
  // the application object by the step.
  std::function<void()> readExperienceLevel;
  // Creates and registers the document template.
  std::function<void()> registerDocTemplate;
  // The start dialog loop; it may change the command. false: the user cancelled.
  std::function<bool(CommandLineInfo&)> runStartDialog;
  // Carries out the command; false when it failed (no vault created, the file not opened, no
  // main window).
  std::function<bool(const CommandLineInfo&)> processShellCommand;
  // An application message box with OK and a warning icon.
  std::function<void(const std::string& text)> warn;
};

// What start-up decided: run the program, or end it with `exitStatus`.
struct StartupResult {
  bool run = false;
  int exitStatus = 0;
};

inline constexpr char kComponentServicesMessage[] =
    "OleInitialize failed.  Could not initialized OLE; Some functionality will not be allowed .";
// Follows the product name.
inline constexpr char kOldWindowsMessage[] = " now works with only Win2000 and later.";

// Runs the steps for the program's arguments `args` (without the program name).
// `productName` begins the version message.
StartupResult RunStartup(const StartupSteps& steps, const std::vector<std::string>& args,
                         const std::string& productName);

// The start dialog as the loop sees it: one object, shown again and again, keeping its choice
// and path between showings.
class StartDialogView {
 public:
  virtual ~StartDialogView() = default;
  // Shows the dialog modally; true when it ended with OK.
  virtual bool ShowModal() = 0;
  virtual int Choice() const = 0;
  virtual std::string VaultPath() const = 0;
  // While `shown`, keeps the dialog on screen without taking input: it stands in for the program
  // while an unblock stretches a sealed vault's key, when no other window of it exists yet.
  virtual void StandIn(bool shown) = 0;
};

// The start dialog loop: create leaves the command FileNew, open makes it FileOpen with the
// chosen file, unblock calls `unblockVault` and opens the vault when that succeeded, else shows
// the dialog again. The unblock of a sealed vault stretches its key (about a second for the new
// password) before any main window exists: the dialog stands in for the program meanwhile. false
// when the dialog was cancelled or closed.
bool RunStartDialogLoop(StartDialogView& dialog,
                        const std::function<bool(const std::string& path)>& unblockVault,
                        CommandLineInfo& info);

// The start dialog's first choice: "Open an existing vault" at experience level 0 or less when
// the current directory holds kDefaultVaultName (the vault a Beginner opens, and which a
// Beginner's creation would replace), else "Create a new vault".
int InitialStartChoice(int experienceLevel);

inline constexpr char kStartOpenFilter[] = "Veltrim vault(*.vlt)|*.vlt|All files|*.*||";
inline constexpr char kStartUnblockFilter[] = "Veltrim vault(*.vlt)|*.vlt||";

inline constexpr char kStartBlockedText[] =
    "The vault is blocked.\nUse the 'Unblock' item in the startup menu to unlock it.";
inline constexpr char kStartBlockedCaption[] = "Vault is locked";
inline constexpr char kStartNotVaultText[] = "Sorry, it's not a correct vault.";

// The decisions of the start dialog's OK button for `choice`: may choose a file (into
// `vaultPath`; at experience level 0 or less the open choice takes kDefaultVaultName in the
// current directory) and show a message (kCannotOpenVaultText or one of the texts above).
// true when the dialog may close with OK. `productName` captions the not-a-vault message.
bool DecideStartDialogOk(int choice, int experienceLevel, std::string& vaultPath,
                         UserInterface& ui, const std::string& productName);
