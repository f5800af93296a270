// What the frame, the contents view and the options command take from the rest of the program:
// application state, the document's vault, settings, product name and message boxes. The views
// see only the Bridge; the application object installs what answers it (Install), so the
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

// What the views take from the rest of the program; the application object installs one for its
// lifetime, and the views reach it through Installed().
class Bridge {
 public:
  virtual ~Bridge() = default;
  // COvtVauldApp::vaultOpen.
  virtual bool VaultOpen() = 0;
  // COvtVauldApp::experienceLevel (read and written by the options command).
  virtual int& ExperienceLevel() = 0;
  // The open vault of the vault document, nullptr for none or another document.
  virtual vault::Vault* DocumentVault(wxDocument* doc) = 0;
  // File > Change password... on the vault document.
  virtual void ChangePassword(wxDocument* doc) = 0;
  // File > Convert to sealed vault... on the vault document.
  virtual void ConvertToSealed(wxDocument* doc) = 0;
  // Writes the experience level to the settings file: section "Tessarel", key "Mode".
  virtual void WriteModeSetting(int level) = 0;
  // The product name that captions the questions about a file.
  virtual std::string ProductName() = 0;
  // A message box through the program's user interface (scripted in tests).
  virtual MsgResult ShowMessage(const std::string& text, const std::string& caption,
                                MsgButtons buttons, MsgIcon icon) = 0;
};

// Makes `bridge` the one Installed() gives (nullptr: none).
void Install(Bridge* bridge);
// The installed bridge; asking for it while none is installed fails an assertion.
Bridge& Installed();

}  // namespace view_bridge
