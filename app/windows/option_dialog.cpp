// COptionDialog and the Options command: the experience level and the format of new vaults are
// written to the settings at once.
#include "app/windows/option_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>

#include "app/windows/dialog_units.h"
#include "app/flows/new_vault_format.h"
#include "app/flows/view_bridge.h"

COptionDialog::COptionDialog(wxWindow* parent, int initialLevel, vault::Format initialFormat)
    : wxDialog(parent, wxID_ANY, "Tessarel options"),
      level(initialLevel),
      newVaultFormat(initialFormat) {
  // The experience levels' group as it always was; the new vaults' group to its right; OK and
  // Cancel below both.
  DialogUnits du(this, wxSize(259, 101));
  new wxStaticBox(this, wxID_ANY, "User experience", du.Pos(7, 7), du.Size(63, 65));
  auto* ok = new wxButton(this, wxID_OK, "OK", du.Pos(148, 80), du.Size(50, 14));
  new wxButton(this, wxID_CANCEL, "Cancel", du.Pos(202, 80), du.Size(50, 14));
  // GTK draws a radio button larger than Windows does: each gets at least the size it needs
  // (less cuts its label, and the toolkit complains), from the template's position.
  auto radio = [&](int id, const char* label, int x, int y, int w, int h, long style) {
    auto* button = new wxRadioButton(this, id, label, du.Pos(x, y), du.Size(w, h), style);
    const wxSize best = button->GetBestSize();
    button->SetSize(wxSize(std::max(best.x, du.Size(w, h).x), std::max(best.y, du.Size(w, h).y)));
    return button;
  };
  buttons_[0] = radio(kBeginnerId, "Beginner", 10, 20, 40, 10, wxRB_GROUP);
  buttons_[1] = radio(kAdvancedId, "Advanced", 10, 40, 48, 10, 0);
  buttons_[2] = radio(kExpertId, "Expert", 10, 60, 37, 10, 0);
  // Hidden, so it is never drawn; it still gets its natural size, which the toolkit needs.
  none_ = new wxRadioButton(this, wxID_ANY, wxString());
  none_->Hide();
  new wxStaticBox(this, wxID_ANY, "New vaults", du.Pos(77, 7), du.Size(175, 65));
  classic_ = radio(kClassicId, "classic (compatible with earlier vaults)", 83, 20, 160, 10,
                   wxRB_GROUP);
  sealed_ = radio(kSealedId, "sealed (recommended)", 83, 40, 100, 10, 0);
  ok->SetDefault();
  ok->SetFocus();
}

bool COptionDialog::TransferDataToWindow() {
  if (level >= 0 && level <= 2) {
    buttons_[level]->SetValue(true);
  } else {
    none_->SetValue(true);
  }
  (newVaultFormat == vault::Format::kSealed ? sealed_ : classic_)->SetValue(true);
  return true;
}

bool COptionDialog::TransferDataFromWindow() {
  level = -1;
  for (int i = 0; i < 3; ++i) {
    if (buttons_[i]->GetValue()) level = i;
  }
  newVaultFormat = sealed_->GetValue() ? vault::Format::kSealed : vault::Format::kClassic;
  return true;
}

bool RunOptionsCommand(int* experienceLevel) {
  COptionDialog dialog(nullptr, *experienceLevel, ReadNewVaultFormat());
  if (dialog.ShowModal() != wxID_OK) return false;
  *experienceLevel = dialog.level;
  view_bridge::Installed().WriteModeSetting(dialog.level);
  WriteNewVaultFormat(dialog.newVaultFormat);
  return true;
}
