// CNameDialog: asks for a shorter name when a file's name is too long for the vault, and in its
// second form for the name of a new folder.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

class wxTextCtrl;

class CNameDialog : public wxDialog {
 public:
  // Control ids of the dialog template.
  static constexpr int kNameEditId = 1011;
  // The longest name the edit takes, in characters.
  static constexpr int kMaxNameLength = 255;

  // Without a parent the main window owns the dialog. The edit starts empty.
  explicit CNameDialog(wxWindow* parent = nullptr);
  // The same dialog with its own caption and prompt, the edit starting with `initial` selected
  // and taking up to `maxLength` characters.
  CNameDialog(wxWindow* parent, const wxString& caption, const wxString& prompt,
              const wxString& initial, int maxLength);

  // The name typed, taken from the edit by OK; valid only after ShowModal() returned wxID_OK.
  wxString newName;

  // What OK does before the dialog may close: takes the edit into `newName`; false (stay open)
  // when it is empty.
  bool AcceptName();

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

 private:
  void OnOk(wxCommandEvent& event);

  void Build(const wxString& prompt, int maxLength);

  wxTextCtrl* edit_ = nullptr;
  int maxLength_ = kMaxNameLength;
};
