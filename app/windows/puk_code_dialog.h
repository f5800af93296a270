// CPukCodeDialog: the message that shows a vault's PUK code, with the code in a field of its own
// that can be selected and copied, and a Copy button, so that nobody has to copy it by hand.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

inline constexpr char kPukCodeCopyLabel[] = "&Copy";

class CPukCodeDialog : public wxDialog {
 public:
  static constexpr int kCodeId = 1100;
  static constexpr int kCopyId = 1101;

  // `text` is the message before the code (it ends with "Your PUK code is:"); `caption` the
  // dialog's title.
  CPukCodeDialog(wxWindow* parent, const wxString& text, const wxString& code,
                 const wxString& caption);

  // The whole message, as the flows gave it: the text, then the code.
  wxString GetText() const { return text_ + code_; }
  // The read-only field that holds the code.
  wxTextCtrl* CodeField() const { return codeField_; }
  // Puts the code on the clipboard; false when the clipboard cannot be opened.
  bool CopyCode();

 private:
  wxString text_;
  wxString code_;
  wxTextCtrl* codeField_ = nullptr;
};
