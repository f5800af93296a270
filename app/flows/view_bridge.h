// What the frame, the contents view and the options command take from the rest of the program:
// application state, the document's vault, settings, product name and message boxes. The views
// see only these functions; the application object installs what answers them (Install), so the
// windows reach the application and its document without including them, and the include graph
// has no circle through the views.
#pragma once

#include <string>

#include "access/user_interface.h"

namespace vault {
class Vault;
}
class wxDocument;

namespace view_bridge {

// What answers the functions below; the application object installs one for its lifetime.
class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual bool VaultOpen() = 0;
  virtual int& ExperienceLevel() = 0;
  virtual vault::Vault* DocumentVault(wxDocument* doc) = 0;
  virtual void ChangePassword(wxDocument* doc) = 0;
  virtual void ConvertToSealed(wxDocument* doc) = 0;
  virtual void WriteModeSetting(int level) = 0;
  virtual std::string ProductName() = 0;
  virtual MsgResult ShowMessage(const std::string& text, const std::string& caption,
                                MsgButtons buttons, MsgIcon icon) = 0;
};

// Makes `bridge` answer the functions below (nullptr: none; every call then fails an assertion).
void Install(Bridge* bridge);

// COvtVauldApp::vaultOpen.
bool VaultOpen();
// COvtVauldApp::experienceLevel (read and written by the options command).
int& ExperienceLevel();
// The open vault of the vault document, nullptr for none or another document.
vault::Vault* DocumentVault(wxDocument* doc);
// File > Change password... on the vault document.
void ChangePassword(wxDocument* doc);
// File > Convert to sealed vault... on the vault document.
void ConvertToSealed(wxDocument* doc);
// Writes the experience level to the settings file: section "Tessarel", key "Mode".
void WriteModeSetting(int level);
// The product name that captions the questions about a file.
std::string ProductName();
// A message box through the program's user interface (scripted in tests).
MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                      MsgIcon icon);

}  // namespace view_bridge
