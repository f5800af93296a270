// The views' link to the rest of the program: each call goes to the installed bridge.
#include "app/flows/view_bridge.h"

#include <cassert>

namespace view_bridge {
namespace {

Bridge* installed = nullptr;

Bridge& Installed() {
  assert(installed && "no view bridge installed");
  return *installed;
}

}  // namespace

void Install(Bridge* bridge) { installed = bridge; }

bool VaultOpen() { return Installed().VaultOpen(); }

int& ExperienceLevel() { return Installed().ExperienceLevel(); }

vault::Vault* DocumentVault(wxDocument* doc) { return Installed().DocumentVault(doc); }

void ChangePassword(wxDocument* doc) { Installed().ChangePassword(doc); }

void ConvertToSealed(wxDocument* doc) { Installed().ConvertToSealed(doc); }

void WriteModeSetting(int level) { Installed().WriteModeSetting(level); }

std::string ProductName() { return Installed().ProductName(); }

MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                      MsgIcon icon) {
  return Installed().ShowMessage(text, caption, buttons, icon);
}

}  // namespace view_bridge
