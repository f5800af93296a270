// CPwdDlg, CFirstPwdDlg and CPUKDlg: the small modal dialogs that collect a vault's password, a
// new password twice, and a PUK code. They only collect text; the access flows check it.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/textctrl.h>

// Ids of the edits, as the dialog templates number them.
constexpr int kIdFirstEdit = 1000;
constexpr int kIdSecondEdit = 1001;

// A dialog laid out in dialog units with masked edits bound to text members. The members keep
// their texts between showings: each showing starts with them, OK (button or Enter) reads the
// edits back, Cancel (button or Escape) leaves them as they were.
class CMaskedEntryDialog : public wxDialog {
 public:
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // The masked edit with `id` (kIdFirstEdit, kIdSecondEdit), or nullptr.
  wxTextCtrl* Edit(int id) const;

 protected:
  struct Control {
    enum Kind { kEdit, kButton, kDefaultButton, kLabel, kCentredLabel } kind;
    int id;
    const char* text;
    int x, y, width, height;  // dialog units
  };
  // Builds the dialog: caption, client size in dialog units, the controls in tab order.
  CMaskedEntryDialog(wxWindow* parent, const char* caption, int width, int height,
                     std::initializer_list<Control> controls);
  // Binds the edit `id` to `member`.
  void BindText(int id, std::string* member);

 private:
  std::vector<std::pair<int, std::string*>> bindings_;
};

// Template 134: the password of an existing vault.
class CPwdDlg : public CMaskedEntryDialog {
 public:
  explicit CPwdDlg(wxWindow* parent = nullptr);
  std::string passwordText;
};

// Template 135: a new password and its confirmation.
class CFirstPwdDlg : public CMaskedEntryDialog {
 public:
  explicit CFirstPwdDlg(wxWindow* parent = nullptr);
  std::string passwordText;
  std::string confirmText;
};

// Template 138: a PUK code.
class CPUKDlg : public CMaskedEntryDialog {
 public:
  explicit CPUKDlg(wxWindow* parent = nullptr);
  std::string pukText;
};
