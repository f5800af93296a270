// Our own message box dialog: exactly the caption, text, buttons and icon asked for. The native
// GTK message dialog draws no icon and orders its buttons its own way, so the programs use this.
#pragma once

#include <string>
#include <vector>

#include <wx/artprov.h>
#include <wx/dialog.h>

// A modal message box. `style` takes the button set wxOK, wxOK | wxCANCEL, wxYES_NO or
// wxYES_NO | wxCANCEL (buttons shown in that order, the first one the default; wxNO_DEFAULT
// makes No the default of a Yes/No question) and at most one
// of wxICON_WARNING, wxICON_ERROR, wxICON_QUESTION, wxICON_INFORMATION (none: no icon).
// Escape and the close box answer Cancel when there is a Cancel button, OK when OK is the only
// button, and do nothing for a Yes/No question.
class MessageBoxDialog : public wxDialog {
 public:
  MessageBoxDialog(wxWindow* parent, const wxString& text, const wxString& caption, long style);

  const wxString& GetText() const { return text_; }
  long GetMessageStyle() const { return style_; }
  // Ids of the buttons from left to right (wxID_OK, wxID_CANCEL, wxID_YES, wxID_NO).
  const std::vector<int>& GetButtonIds() const { return buttonIds_; }
  // The art id of the icon shown, empty when there is none.
  const wxArtID& GetIconId() const { return iconId_; }

 private:
  wxString text_;
  long style_;
  std::vector<int> buttonIds_;
  wxArtID iconId_;
};

// Shows a MessageBoxDialog; returns the id of the button that ended it
// (wxID_OK, wxID_CANCEL, wxID_YES or wxID_NO).
int ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style);

// Shows a message box described by Windows message-box style bits (button set in the low four
// bits: 0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No; icon in the next four: 0x10 error,
// 0x20 question, 0x30 warning, 0x40 information; other bits ignored) and returns the Windows
// button id (1 OK, 2 Cancel, 6 Yes, 7 No).
int ShowWindowsStyleMessageBox(const std::string& text, const std::string& caption,
                               unsigned style);

// Makes the support library show its messages in our message box (SetMessageBoxHook).
void InstallSupportMessageBox();
