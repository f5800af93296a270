// What the frame, the contents view and the options command take from the rest of the program:
// application state, the document's vault, settings, product name and message boxes.
#pragma once

#include <string>

#include "access/user_interface.h"

namespace vault {
class Vault;
}
class wxDocument;

namespace view_bridge {

// COvtVauldApp::vaultOpen.
bool VaultOpen();
// COvtVauldApp::experienceLevel (read and written by the options command).
int& ExperienceLevel();
// The open vault of the vault document, nullptr for none or another document.
vault::Vault* DocumentVault(wxDocument* doc);
// File > Change password... on the vault document.
void ChangePassword(wxDocument* doc);
// Writes the experience level to the settings file: section "Tessarel", key "Mode".
void WriteModeSetting(int level);
// The product name that captions the questions about a file.
std::string ProductName();
// A message box through the program's user interface (scripted in tests).
MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                      MsgIcon icon);

}  // namespace view_bridge
