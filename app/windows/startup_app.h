// The vault program's start-up wired to the real system (support library, document manager,
// start dialog, access flows) and the commands the application object handles itself.
#pragma once

#include "app/flows/startup.h"

class COvtVauldApp;

// The start-up steps of `app` as the program runs them.
StartupSteps MakeVaultStartupSteps(COvtVauldApp& app);

// The body of COvtVauldApp's start: runs the steps for the program's arguments and binds the
// application's commands. true: the main window is shown and the program runs. Otherwise the
// program is ended through app.EndProgram with the exit status start-up chose (1 without the
// resource library, else 0), and false is returned.
bool RunVaultStartup(COvtVauldApp& app);

// Installs the support library's message box (our message box dialog) and help window (wx's
// HTML help on the help books).
void InstallSupportHooks();

// Binds the application's own commands on `app`: About (wxID_ABOUT) and Help (id 144).
// File New and File Open reach the document manager through the frame.
void BindApplicationCommands(COvtVauldApp& app);

// The About command: the About box owned by the main window (none without one), its title
// extended by AboutTitleHook with neither a source window nor an extra text.
void ShowVaultAbout();
// The Help command: OpenHelp(main window, 1156, "tessarel", false).
int ShowVaultHelp();
