// COptionDialog: the "Tessarel options" dialog in which the user picks an experience level and
// the format of new vaults.
#pragma once

#include <wx/dialog.h>

#include "vault/vault.h"

class wxRadioButton;

class COptionDialog : public wxDialog {
 public:
  // Ids of the radio group: "Beginner", "Advanced", "Expert".
  static constexpr int kBeginnerId = 1007;
  static constexpr int kAdvancedId = 1008;
  static constexpr int kExpertId = 1010;
  // Ids of the "New vaults" group: "classic (compatible with earlier vaults)", "sealed
  // (recommended)".
  static constexpr int kClassicId = 1011;
  static constexpr int kSealedId = 1012;

  // `initialLevel` selects its button when the dialog opens; outside 0..2 none is selected.
  // `initialFormat` selects the button of the new vaults' format.
  COptionDialog(wxWindow* parent, int initialLevel,
                vault::Format initialFormat = vault::Format::kClassic);

  // Index of the selected button (0 Beginner, 1 Advanced, 2 Expert), -1 when none; read back
  // from the buttons by OK.
  int level;
  // The format of new vaults; read back from the buttons by OK.
  vault::Format newVaultFormat;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

 private:
  wxRadioButton* buttons_[3] = {};
  // A hidden member of the group: GTK always keeps one radio button of a group selected, so
  // "none selected" selects this one.
  wxRadioButton* none_ = nullptr;
  wxRadioButton* classic_ = nullptr;
  wxRadioButton* sealed_ = nullptr;
};

// The Options command: shows the dialog with `*experienceLevel` and the new vaults' format of the
// settings; on OK stores the chosen level there and writes it and the format at once to the
// settings (section "Tessarel", keys "Mode" and "NewVaults"). Cancel changes and writes nothing.
// Returns true when the choices were taken.
bool RunOptionsCommand(int* experienceLevel);
