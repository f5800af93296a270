// The password and PUK dialogs, laid out in dialog units after their templates.
#include "app/windows/password_dialogs.h"

#include <wx/button.h>
#include <wx/stattext.h>

CMaskedEntryDialog::CMaskedEntryDialog(wxWindow* parent, const char* caption, int width,
                                       int height, std::initializer_list<Control> controls)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION) {
  wxTextCtrl* firstEdit = nullptr;
  for (const Control& c : controls) {
    // Positions and sizes come from the templates in dialog units and are turned into pixels with
    // this dialog's font, so the layout grows or shrinks with that font.
    const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
    const wxSize size = ConvertDialogToPixels(wxSize(c.width, c.height));
    // Edits pass a null text; it becomes an empty label here so that FromUTF8 never gets a null
    // pointer.
    const wxString text = wxString::FromUTF8(c.text ? c.text : "");
    switch (c.kind) {
      case Control::kEdit: {
        auto* edit = new wxTextCtrl(this, c.id, wxString(), pos, size,
                                    wxTE_PASSWORD | wxBORDER_SUNKEN | wxTE_PROCESS_ENTER);
        // Enter ends the dialog with OK whether or not a button is the default one.
        edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
          // The dialog handles a synthetic OK click itself, so wxDialog's usual OK handling runs:
          // it transfers the edits back into the members and ends the modal loop with wxID_OK,
          // just as a press of the OK button does.
          wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
          ok.SetEventObject(FindWindow(wxID_OK));
          ProcessWindowEvent(ok);
        });
        if (!firstEdit) firstEdit = edit;
        break;
      }
      case Control::kButton:
      case Control::kDefaultButton: {
        auto* button = new wxButton(this, c.id, text, pos, size);
        // Only CFirstPwdDlg and CPUKDlg mark OK as default; in CPwdDlg, Enter in the edit still
        // ends with OK through the handler above.
        if (c.kind == Control::kDefaultButton) button->SetDefault();
        break;
      }
      case Control::kLabel:
        // wxST_NO_AUTORESIZE keeps the template's rectangle rather than fitting the label to its
        // text.
        new wxStaticText(this, wxID_ANY, text, pos, size, wxST_NO_AUTORESIZE);
        break;
      case Control::kCentredLabel:
        new wxStaticText(this, wxID_ANY, text, pos, size,
                         wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL);
        break;
    }
  }
  // The client size is set only after the controls exist and follows the template, for example 128
  // by 47 dialog units for CPwdDlg.
  SetClientSize(ConvertDialogToPixels(wxSize(width, height)));
  // Each showing starts with the members' texts, and the first edit has the focus with its whole
  // text selected: after a wrong entry the dialog comes back with that entry, and what the user
  // types then replaces it instead of going in front of it.
  Bind(wxEVT_INIT_DIALOG, [this, firstEdit](wxInitDialogEvent&) {
    // This handler does not call Skip, so wxWidgets' default init-dialog handling does not run;
    // the transfer and the UI update it would do are done here by hand.
    TransferDataToWindow();
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
    if (firstEdit) {
      firstEdit->SetFocus();
      firstEdit->SelectAll();
    }
  });
  CentreOnScreen();
}

void CMaskedEntryDialog::BindText(int id, std::string* member) { bindings_.emplace_back(id, member); }

wxTextCtrl* CMaskedEntryDialog::Edit(int id) const {
  // A missing id, or an id that belongs to a button or label, gives nullptr, and both transfers
  // then skip that binding.
  return dynamic_cast<wxTextCtrl*>(FindWindow(id));
}

bool CMaskedEntryDialog::TransferDataToWindow() {
  for (const auto& [id, member] : bindings_) {
    // ChangeValue fills the edit without sending a text-changed event.
    if (auto* edit = Edit(id)) edit->ChangeValue(wxString::FromUTF8(*member));
  }
  // Always true, so a transfer never keeps the dialog from closing.
  return true;
}

bool CMaskedEntryDialog::TransferDataFromWindow() {
  for (const auto& [id, member] : bindings_) {
    if (auto* edit = Edit(id)) *member = edit->GetValue().utf8_string();
  }
  return true;
}

CPwdDlg::CPwdDlg(wxWindow* parent)
    : CMaskedEntryDialog(parent, "Enter the password", 128, 47,
                         {{Control::kEdit, kIdFirstEdit, nullptr, 7, 17, 62, 14},
                          {Control::kButton, wxID_OK, "OK", 73, 7, 48, 14},
                          {Control::kButton, wxID_CANCEL, "Cancel", 73, 25, 48, 14},
                          {Control::kLabel, wxID_ANY, "Enter the password", 7, 7, 65, 8}}) {
  BindText(kIdFirstEdit, &passwordText);
}

CFirstPwdDlg::CFirstPwdDlg(wxWindow* parent)
    : CMaskedEntryDialog(
          parent, "Enter the password", 128, 74,
          {{Control::kEdit, kIdFirstEdit, nullptr, 7, 15, 62, 14},
           {Control::kEdit, kIdSecondEdit, nullptr, 7, 52, 62, 14},
           {Control::kDefaultButton, wxID_OK, "OK", 73, 16, 48, 14},
           {Control::kButton, wxID_CANCEL, "Cancel", 73, 42, 48, 14},
           {Control::kLabel, wxID_ANY, "Enter the password", 7, 7, 65, 8},
           {Control::kCentredLabel, wxID_ANY, "Re-Enter the password", 7, 34, 61, 16}}) {
  BindText(kIdFirstEdit, &passwordText);
  // Both texts are only stored; whether they match is left to the caller.
  BindText(kIdSecondEdit, &confirmText);
}

CPUKDlg::CPUKDlg(wxWindow* parent)
    : CMaskedEntryDialog(parent, "Enter your PUK code", 134, 47,
                         {{Control::kEdit, kIdFirstEdit, nullptr, 7, 17, 62, 14},
                          {Control::kDefaultButton, wxID_OK, "OK", 78, 7, 48, 14},
                          {Control::kButton, wxID_CANCEL, "Cancel", 78, 25, 48, 14},
                          {Control::kLabel, wxID_ANY, "Enter your PUK code", 7, 7, 71, 8}}) {
  BindText(kIdFirstEdit, &pukText);
}
