// WxUserInterface: the flows' user interface drawn with wx (our message box, the common file
// dialogs, CPwdDlg, CFirstPwdDlg and CPUKDlg).
#pragma once

#include <wx/string.h>

#include "access/user_interface.h"

class WxUserInterface : public UserInterface {
 public:
  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override;
  bool ChooseFile(const FileDialogRequest& request, std::string& path) override;
  bool AskPassword(std::string& passwordText) override;
  bool AskNewPassword(std::string& passwordText, std::string& confirmText) override;
  bool AskPuk(std::string& pukText) override;
  // The PUK code's message with the code in a field from which it can be copied (CPukCodeDialog).
  void ShowPukCode(const std::string& text) override;
  // Off the event loop, under a busy cursor, the windows still drawn (RunBusyWork).
  void RunBusy(const std::function<void()>& work) override;
};

// Converts a Windows filter "A|a|B|b||" to wx's form "A|a|B|b".
wxString WxFilterFromWindows(const std::string& filter);
// A filter in wx's form whose patterns match names in any case, as the Windows dialogs do: GTK
// matches them case-sensitively, so there each letter of a pattern becomes a bracket of both
// cases ("*.VLt" becomes "*.[vV][lL][tT]"); the descriptions stay as they are. Elsewhere the
// filter is returned unchanged.
wxString AnyCasePatterns(const wxString& filter);
// The wx message box style for a set of buttons and an icon.
long MessageBoxStyle(MsgButtons buttons, MsgIcon icon);
