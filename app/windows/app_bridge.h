// The application object's answers to the views' bridge (app/flows/view_bridge.h).
#pragma once

#include "app/flows/view_bridge.h"

// Answers every call of view_bridge::Bridge from program-wide state: the application object
// returned by GetVaultApp, the COvtVauldDoc passed in, and the settings and identity helpers of
// the support library.
class AppBridge : public view_bridge::Bridge {
 public:
  bool VaultOpen() override;
  int& ExperienceLevel() override;
  vault::Vault* DocumentVault(wxDocument* doc) override;
  void ChangePassword(wxDocument* doc) override;
  void ConvertToSealed(wxDocument* doc) override;
  void WriteModeSetting(int level) override;
  std::string ProductName() override;
  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override;
};
