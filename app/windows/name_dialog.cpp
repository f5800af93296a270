// CNameDialog: a small modal dialog laid out in dialog units; OK with an empty edit keeps it open.
#include "app/windows/name_dialog.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/windows/dialog_units.h"

CNameDialog::CNameDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Tessarel - Enter pleae shorter name.") {
  // The first form uses the fixed text about a name that is too long, and limits the edit to
  // kMaxNameLength characters.
  Build("Sorry, but the length of the file you are adding is more than 255 symbols.\n"
        "Enter please new name file will be written in vault.\n"
        " Maximum name length is 255 symbols.",
        kMaxNameLength);
}

CNameDialog::CNameDialog(wxWindow* parent, const wxString& caption, const wxString& prompt,
                         const wxString& initial, int maxLength)
    : wxDialog(parent, wxID_ANY, caption) {
  Build(prompt, maxLength);
  // Set after Build, so TransferDataToWindow puts the same initial text back into the edit when
  // the dialog is shown.
  newName = initial;
  edit_->ChangeValue(initial);
  edit_->SelectAll();
}

void CNameDialog::Build(const wxString& prompt, int maxLength) {
  maxLength_ = maxLength;
  // Positions and sizes are given in dialog units for a 186 by 95 template and converted by
  // DialogUnits.
  DialogUnits du(this, wxSize(186, 95));
  auto* ok = new wxButton(this, wxID_OK, "OK", du.Pos(23, 74), du.Size(50, 14));
  new wxButton(this, wxID_CANCEL, "Cancel", du.Pos(111, 74), du.Size(50, 14));
  new wxStaticText(this, wxID_ANY, prompt, du.Pos(7, 7), du.Size(172, 37),
                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  edit_ = new wxTextCtrl(this, kNameEditId, wxString(), du.Pos(25, 50), du.Size(133, 14),
                         wxBORDER_SUNKEN);
  edit_->SetMaxLength(maxLength);
  ok->SetDefault();
  edit_->SetFocus();
  // Binding OK here replaces the default OK handling, so OnOk decides whether the dialog closes.
  Bind(wxEVT_BUTTON, &CNameDialog::OnOk, this, wxID_OK);
}

bool CNameDialog::TransferDataToWindow() {
  edit_->ChangeValue(newName);
  edit_->SelectAll();  // a name offered is typed over at once
  return true;
}

bool CNameDialog::TransferDataFromWindow() {
  // Left trims to maxLength_ characters any text that is longer than the edit's limit.
  newName = edit_->GetValue().Left(maxLength_);
  return true;
}

bool CNameDialog::AcceptName() {
  TransferDataFromWindow();
  return !newName.empty();
}

void CNameDialog::OnOk(wxCommandEvent&) {
  // Only a non-empty name ends the dialog with wxID_OK.
  if (AcceptName()) EndModal(wxID_OK);  // an empty name keeps it open, without a message
}
