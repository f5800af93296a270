// COptionDialog: the "Tessarel options" dialog in which the user picks an experience level.
#pragma once

#include <wx/dialog.h>

class wxRadioButton;

class COptionDialog : public wxDialog {
 public:
  // Ids of the radio group: "Beginner", "Advanced", "Expert".
  static constexpr int kBeginnerId = 1007;
  static constexpr int kAdvancedId = 1008;
  static constexpr int kExpertId = 1010;

  // `initialLevel` selects its button when the dialog opens; outside 0..2 none is selected.
  COptionDialog(wxWindow* parent, int initialLevel);

  // Index of the selected button (0 Beginner, 1 Advanced, 2 Expert), -1 when none; read back
  // from the buttons by OK.
  int level;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

 private:
  wxRadioButton* buttons_[3] = {};
  // A hidden member of the group: GTK always keeps one radio button of a group selected, so
  // "none selected" selects this one.
  wxRadioButton* none_ = nullptr;
};

// The Options command: shows the dialog with `*experienceLevel`; on OK stores the chosen level
// there and writes it at once to the settings (section "Tessarel", key "Mode"). Cancel changes
// and writes nothing. Returns true when the level was taken.
bool RunOptionsCommand(int* experienceLevel);
