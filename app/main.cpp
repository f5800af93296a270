// Entry point of the vault program tessarel. "--help" and "--version" are answered on the
// terminal before wx starts, so they need no display and open no window; every other start
// goes to the application object.
#include <cstdio>
#include <cstring>

#include "app/windows/vault_app.h"
#include "platform/process.h"

wxIMPLEMENT_APP_NO_MAIN(COvtVauldApp);

namespace {

const char kHelpText[] =
    "Usage: tessarel [VAULT]\n"
    "       tessarel --help | --version\n"
    "\n"
    "Keeps files in a password-protected vault file (.vlt). Without VAULT the start\n"
    "dialog offers to create, open or unblock a vault; with VAULT the program asks for\n"
    "its password and opens it. Settings (OVT.ini) and the log (Tessarel.out) live in\n"
    "the folder the program is started in; from the desktop menu that is ~/Tessarel.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be given to the vault, the
  // settings or the log, and text meant for the terminal would be written into it.
  if (platform::OpenStandardDescriptors() < 0) return 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelpText, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tessarel %s\n", TESSAREL_VERSION);
      return 0;
    }
  }
  return wxEntry(argc, argv);
}
