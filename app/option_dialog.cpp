// COptionDialog and the Options command: the experience level is written to the settings at once.
#include "app/option_dialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>

#include "app/dialog_units.h"
#include "app/view_bridge.h"

COptionDialog::COptionDialog(wxWindow* parent, int initialLevel)
    : wxDialog(parent, wxID_ANY, "Tessarel options"), level(initialLevel) {
  DialogUnits du(this, wxSize(131, 79));
  new wxStaticBox(this, wxID_ANY, "User experience", du.Pos(7, 7), du.Size(63, 65));
  auto* ok = new wxButton(this, wxID_OK, "OK", du.Pos(74, 20), du.Size(50, 14));
  new wxButton(this, wxID_CANCEL, "Cancel", du.Pos(74, 47), du.Size(50, 14));
  buttons_[0] = new wxRadioButton(this, kBeginnerId, "Beginner", du.Pos(10, 20), du.Size(40, 10),
                                  wxRB_GROUP);
  buttons_[1] = new wxRadioButton(this, kAdvancedId, "Advanced", du.Pos(10, 40), du.Size(48, 10));
  buttons_[2] = new wxRadioButton(this, kExpertId, "Expert", du.Pos(10, 60), du.Size(37, 10));
  none_ = new wxRadioButton(this, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1));
  none_->Hide();
  ok->SetDefault();
  ok->SetFocus();
}

bool COptionDialog::TransferDataToWindow() {
  if (level >= 0 && level <= 2) {
    buttons_[level]->SetValue(true);
  } else {
    none_->SetValue(true);
  }
  return true;
}

bool COptionDialog::TransferDataFromWindow() {
  level = -1;
  for (int i = 0; i < 3; ++i) {
    if (buttons_[i]->GetValue()) level = i;
  }
  return true;
}

bool RunOptionsCommand(int* experienceLevel) {
  COptionDialog dialog(nullptr, *experienceLevel);
  if (dialog.ShowModal() != wxID_OK) return false;
  *experienceLevel = dialog.level;
  view_bridge::WriteModeSetting(dialog.level);
  return true;
}
