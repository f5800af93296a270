// Start-up of the vault program on wx: the real steps, the start dialog, the support library's
// message box and help window, and the About and Help commands.
#include "app/windows/startup_app.h"

#include <memory>

#include <wx/bookctrl.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>

#include "app/windows/doc_template.h"
#include "app/windows/start_dialog.h"
#include "access/vault_access.h"
#include "app/windows/vault_app.h"
#include "platform/process.h"
#include "support/environment.h"
#include "support/identity.h"
#include "support/log_file.h"
#include "support/settings.h"
#include "support/ui_hooks.h"
#include "support/wx/about_box.h"
#include "support/wx/message_box.h"

namespace {

constexpr int kHelpCommandId = 144;
constexpr int kHelpTopic = 1156;

// The start dialog object of the loop, seen through StartDialogView.
class WxStartDialog : public StartDialogView {
 public:
  explicit WxStartDialog(COvtVauldApp& app)
      : dialog_(app.Ui(), [&app] { return static_cast<int>(app.experienceLevel); },
                GetProductName()) {}
  ~WxStartDialog() override { dialog_.Destroy(); }
  bool ShowModal() override { return dialog_.ShowModal() == wxID_OK; }
  int Choice() const override { return dialog_.choice; }
  std::string VaultPath() const override { return dialog_.vaultPath; }
  void StandIn(bool shown) override {
    dialog_.Enable(!shown);
    dialog_.Show(shown);
  }

 private:
  CStartDialog dialog_;
};

// Gives the pages of every book control under `window` the book's size and lays them out. GTK
// sizes the pages itself once the window shows, but it allocates the widgets at the sizes wx
// created them with first: a page left at its creation size (20 by 20 pixels) squeezes its
// scrolled windows below what their scroll bars need, which GTK reports on the terminal.
void LayOutBookPages(wxWindow* window) {
  if (auto* book = dynamic_cast<wxBookCtrlBase*>(window)) {
    for (std::size_t i = 0; i < book->GetPageCount(); ++i) {
      book->GetPage(i)->SetSize(book->GetClientSize());
      book->GetPage(i)->Layout();
    }
  }
  for (wxWindow* child : window->GetChildren()) LayOutBookPages(child);
}

// wx's help window, laid out whole before it first shows.
class VaultHelpController : public wxHtmlHelpController {
 public:
  using wxHtmlHelpController::wxHtmlHelpController;

 protected:
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    frame->Layout();
    LayOutBookPages(frame);
    return frame;
  }
};

// The help window. It lives until the window it was opened for goes.
wxHtmlHelpController* helpController = nullptr;

int ShowHelpBook(void* owner, const std::string& file, HelpCommand command, long topic) {
  auto* window = static_cast<wxWindow*>(owner);
  if (!helpController) {
    static bool archivesKnown = false;
    if (!archivesKnown) {
      wxFileSystem::AddHandler(new wxArchiveFSHandler);
      archivesKnown = true;
    }
    helpController = new VaultHelpController(wxHF_DEFAULT_STYLE, window);
    window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == window) {
        delete helpController;
        helpController = nullptr;
      }
      event.Skip();
    });
  }
  if (!helpController->AddBook(wxString::FromUTF8(file))) return 0;
  const bool shown = command == HelpCommand::Context
                         ? helpController->Display(static_cast<int>(topic))
                         : helpController->DisplayContents();
  return shown ? 1 : 0;
}

}  // namespace

void InstallSupportHooks() {
  InstallSupportMessageBox();
  SetHelpHook(&ShowHelpBook);
}

StartupSteps MakeVaultStartupSteps(COvtVauldApp& app) {
  StartupSteps steps;
  // Nothing to start for component services here; the support library's windows are hooked up
  // instead, before anything can show a message.
  steps.initComponentServices = [] {
    InstallSupportHooks();
    return true;
  };
  steps.setModuleHandle = [] { moduleHandle = platform::ExecutablePath(); };
  steps.setAppName = [&app] {
    ::SetAppName(kAppTitle);
    app.SetAppName(kAppTitle);
  };
  steps.loadResourceLibrary = [] { return LoadResourceLibrary(1, nullptr) != nullptr; };
  steps.startSplashProgram = [] { StartSplashProgram(); };
  steps.prepareLogFile = [] { PrepareLogFile(0); };
  steps.isWindows2000OrLater = [] { return IsWindows2000OrLater(); };
  steps.readExperienceLevel = [&app] {
    app.experienceLevel = ReadSettingInt("Tessarel", "Mode", 0);
  };
  steps.registerDocTemplate = [&app] { app.CreateDocumentManager(); };
  steps.runStartDialog = [&app](CommandLineInfo& info) {
    WxStartDialog dialog(app);
    return RunStartDialogLoop(
        dialog,
        [&app](const std::string& path) {
          VaultAccess access(app.Ui(), GetProductName(), [&app](int status) { app.EndProgram(status); });
          return access.UnblockVault(path);
        },
        info);
  };
  steps.processShellCommand = [&app](const CommandLineInfo& info) {
    return app.ProcessShellCommand(info);
  };
  steps.warn = [&app](const std::string& text) {
    app.Ui().ShowMessage(text, kAppTitle, MsgButtons::Ok, MsgIcon::Warning);
  };
  return steps;
}

bool RunVaultStartup(COvtVauldApp& app) {
  BindApplicationCommands(app);
  std::vector<std::string> args;
  for (int i = 1; i < app.argc; ++i) args.push_back(app.argv[i].utf8_string());
  const StartupResult result = RunStartup(MakeVaultStartupSteps(app), args, GetProductName());
  if (result.run) return true;
  app.EndProgram(result.exitStatus);
  return false;
}

void BindApplicationCommands(COvtVauldApp& app) {
  app.Bind(wxEVT_MENU, [](wxCommandEvent&) { ShowVaultAbout(); }, wxID_ABOUT);
  app.Bind(wxEVT_MENU, [](wxCommandEvent&) { ShowVaultHelp(); }, kHelpCommandId);
}

void ShowVaultAbout() {
  ShowAboutBox(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
               [](wxWindow* dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
                 AboutTitleHook(dialog, message, wParam, lParam, nullptr, nullptr);
               });
}

int ShowVaultHelp() {
  return OpenHelp(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, kHelpTopic, "tessarel", false);
}
