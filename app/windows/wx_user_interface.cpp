// The flows' user interface on wx: each request becomes the matching modal dialog.
#include "app/windows/wx_user_interface.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include "app/windows/file_dialog.h"
#include "access/vault_access.h"
#include "app/windows/password_dialogs.h"
#include "app/windows/puk_code_dialog.h"
#include "app/windows/busy_work.h"
#include "support/wx/message_box.h"

// Drops every trailing '|' and reads the rest as UTF-8, so "A|a|B|b||" becomes "A|a|B|b". A filter
// made only of bars gives an empty string.
wxString WxFilterFromWindows(const std::string& filter) {
  std::string text = filter;
  while (!text.empty() && text.back() == '|') text.pop_back();
  return wxString::FromUTF8(text);
}

wxString AnyCasePatterns(const wxString& filter) {
#ifdef __WXGTK__
  wxString result;
  // In "Vaults|*.VLt" the first '|' switches inPattern on, so only "*.VLt" is rewritten. The '|'
  // itself is still appended below.
  bool inPattern = false;  // descriptions and patterns alternate, separated by '|'
  bool inBracket = false;  // a pattern's own bracket is kept as written
  for (const wxUniChar c : filter) {
    // Each '|' flips between description and pattern and ends any open bracket, so an unclosed '['
    // cannot reach into the next part.
    if (c == '|') {
      inPattern = !inPattern;
      inBracket = false;
    } else if (inPattern && c == '[') {
      inBracket = true;
    } else if (inPattern && c == ']') {
      inBracket = false;
    } else if (inPattern && !inBracket && c.IsAscii() && wxIsalpha(c)) {
      // The continue skips the append below, so the letter appears only inside its bracket.
      // "*.[ab]x" becomes "*.[ab][xX]", and non-ASCII letters stay as written.
      result << '[' << wxString(c).Lower() << wxString(c).Upper() << ']';
      continue;
    }
    result += c;
  }
  return result;
#else
  return filter;
#endif
}

long MessageBoxStyle(MsgButtons buttons, MsgIcon icon) {
  long style = 0;
  // Button flags are set first and the icon flag is OR-ed onto them. A button value not listed
  // leaves the style at 0.
  switch (buttons) {
    case MsgButtons::Ok: style = wxOK; break;
    case MsgButtons::OkCancel: style = wxOK | wxCANCEL; break;
    case MsgButtons::YesNo: style = wxYES_NO; break;
    case MsgButtons::YesNoCancel: style = wxYES_NO | wxCANCEL; break;
    case MsgButtons::YesNoDefaultNo: style = wxYES_NO | wxNO_DEFAULT; break;
  }
  switch (icon) {
    case MsgIcon::None: break;
    case MsgIcon::Warning: style |= wxICON_WARNING; break;
    case MsgIcon::Error: style |= wxICON_ERROR; break;
    case MsgIcon::Question: style |= wxICON_QUESTION; break;
    case MsgIcon::Information: style |= wxICON_INFORMATION; break;
  }
  return style;
}

MsgResult WxUserInterface::ShowMessage(const std::string& text, const std::string& caption,
                                       MsgButtons buttons, MsgIcon icon) {
  // Any answer other than OK, Yes or No, such as closing the box, counts as Cancel.
  switch (ShowMessageBox(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                         MessageBoxStyle(buttons, icon))) {
    case wxID_OK: return MsgResult::Ok;
    case wxID_YES: return MsgResult::Yes;
    case wxID_NO: return MsgResult::No;
    default: return MsgResult::Cancel;
  }
}

bool WxUserInterface::ChooseFile(const FileDialogRequest& request, std::string& path) {
  long style = request.save ? wxFD_SAVE : wxFD_OPEN;
  if (request.overwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
  if (request.mustExist) style |= wxFD_FILE_MUST_EXIST;
  // An open dialog lists the vaults whatever the case of their extension. A save dialog keeps
  // its patterns as written: the toolkit may take a pattern's extension for the typed name.
  const wxString filter = WxFilterFromWindows(request.filter);
  VaultFileDialog dialog(nullptr, request.save ? "Save As" : "Open", wxEmptyString,
                         wxString::FromUTF8(request.initialName),
                         request.save ? filter : AnyCasePatterns(filter), style);
  if (dialog.ShowModal() != wxID_OK) return false;
  wxString chosen = dialog.GetPath();
  // A name typed without an extension gets the default one, as the Windows save dialog does.
  if (request.save && !request.defaultExtension.empty() && wxFileName(chosen).GetExt().empty())
    chosen += "." + wxString::FromUTF8(request.defaultExtension);
  // The caller's path is written only on OK; on cancel it keeps its old value.
  path = chosen.utf8_string();
  return true;
}

bool WxUserInterface::AskPassword(std::string& passwordText) {
  CPwdDlg dialog;
  // The dialog starts with the caller's text. The caller's string changes only when the dialog
  // ends with OK.
  dialog.passwordText = passwordText;
  if (dialog.ShowModal() != wxID_OK) return false;
  passwordText = dialog.passwordText;
  return true;
}

bool WxUserInterface::AskNewPassword(std::string& passwordText, std::string& confirmText) {
  CFirstPwdDlg dialog;
  dialog.passwordText = passwordText;
  dialog.confirmText = confirmText;
  if (dialog.ShowModal() != wxID_OK) return false;
  passwordText = dialog.passwordText;
  confirmText = dialog.confirmText;
  return true;
}

void WxUserInterface::ShowPukCode(const std::string& text) {
  // When a code is found, the message is split: the bytes before the last code.size() bytes of the
  // text go above, and the code gets its own field. With no code, the base class shows the whole
  // text.
  const std::string code = PukCodeOf(text);
  if (code.empty()) {
    UserInterface::ShowPukCode(text);
    return;
  }
  CPukCodeDialog dialog(nullptr, wxString::FromUTF8(text.substr(0, text.size() - code.size())),
                        wxString::FromUTF8(code), access_text::kPukCodeCaption);
  dialog.ShowModal();
}

bool WxUserInterface::AskPuk(std::string& pukText) {
  CPUKDlg dialog;
  dialog.pukText = pukText;
  if (dialog.ShowModal() != wxID_OK) return false;
  pukText = dialog.pukText;
  return true;
}

// The wait and the busy cursor are left wholly to RunBusyWork.
void WxUserInterface::RunBusy(const std::function<void()>& work) { RunBusyWork(work); }
