// CStartDialog (template 137): the dialog in which the user chooses to create a vault, open one
// or unblock one when the program starts without a file.
#pragma once

#include <functional>
#include <string>

#include <wx/dialog.h>

#include "access/user_interface.h"

// Ids of template 137. The radio buttons map to `choice` by their order, not by their ids.
inline constexpr int kStartCreateId = 1002;
inline constexpr int kStartOpenId = 1006;
inline constexpr int kStartUnblockId = 1003;

inline constexpr char kStartDialogCaption[] = "Tessarel - Start";
inline constexpr char kStartMakerLine[] = "OVT, https://ovt.example.org";
inline constexpr char kStartDialogText[] =
    "You have just started Tessarel. \nDo you want to create a new vault or open an existing one?";

class CStartDialog : public wxDialog {
 public:
  // `ui` shows the OK button's file dialogs and messages; `experienceLevel` is read here, for the
  // first choice, and each time OK is pressed; `productName` captions the not-a-vault message.
  CStartDialog(UserInterface& ui, std::function<int()> experienceLevel, std::string productName,
               wxWindow* parent = nullptr);

  int choice;             // 0 create, 1 open, 2 unblock; at first InitialStartChoice()
  std::string vaultPath;  // the vault chosen for open or unblock; set only by OK

  // The data exchange: the radio group to and from `choice`, nothing else.
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // Button 1 (OK): closes the dialog with OK when the choice is settled (see
  // DecideStartDialogOk), else leaves it open.
  void OnBnClickedOk(wxCommandEvent& event);

 private:
  UserInterface& ui_;
  std::function<int()> experienceLevel_;
  std::string productName_;
};
