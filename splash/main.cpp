// brisolet, the splash program: shows the product bitmap with the banner and the notice line,
// centred and top-most, until its timer or (with "-We") a left click closes it.
#include <wx/app.h>
#include <wx/utils.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "resources/ovtdllid.h"
#include "splash/splash_logic.h"
#include "splash/splash_window.h"
#include "support/environment.h"
#include "support/identity.h"
#include "support/log_file.h"
#include "support/settings.h"
#include "support/ui_hooks.h"
#include "support/wx/message_box.h"

namespace {

// Bitmap lookups in the resource library loaded at start.
int FindInResourceLibrary(int kind, int number, const unsigned char** data, unsigned long* size) {
  return FindLibraryResource(kind, number, data, size) ? 1 : 0;
}

// The program's steps, bound to the support library and to wx.
class ProgramSteps : public splash::SplashSteps {
 public:
  explicit ProgramSteps(std::function<int()> runLoop) : runLoop_(std::move(runLoop)) {}

  void NameProgram() override {
    // There is no instance handle to hand over: the library stands for the running executable.
    LoadIdentityDefaults(IdentityDefaults::Splash);
    SetAppName("brisolet");
  }
  void SuppressLog() override { PrepareLogFile(-1); }
  bool LoadResources() override { return LoadResourceLibrary(1, nullptr) != nullptr; }
  void PrepareLog() override { PrepareLogFile(0); }
  void LookUpAppDirectory() override { GetAppDirectory(nullptr); }

  bool CreateSplashWindow(const std::string& className, bool clickToClose) override {
    auto* window = new splash::SplashWindow(clickToClose, Identity().productBanner,
                                            splash::BuildNoticeLine(GetNoticeYears()));
    if (!window->CreateHidden(className)) {
      delete window;
      return false;
    }
    // Closing the window ends the message loop, as the last top-level window would anyway.
    window->SetOnClosed([] {
      if (wxTheApp) wxTheApp->ExitMainLoop();
    });
    window_ = window;
    return true;
  }

  bool SizeSplashToBitmap() override {
    static_assert(OVT_BITMAP_SPLASH == splash::kSplashBitmapNumber);
    return window_->SizeToBitmap(splash::LoadSplashBitmap(FindInResourceLibrary));
  }

  void ShowSplashWindow() override {
    window_->Show();
    window_->Update();
  }

  int RunMessageLoop() override { return runLoop_(); }
  void ReleaseResources() override { LoadResourceLibrary(-1, nullptr); }

 private:
  std::function<int()> runLoop_;
  splash::SplashWindow* window_ = nullptr;  // owned by wx; destroys itself when it closes
};

class SplashApp : public wxApp {
 public:
  // No command-line parsing by wx: the program looks at its first argument only, itself.
  bool OnInit() override { return true; }

  int OnRun() override {
    // The support library's messages (the fatal one when the resource library is missing) show
    // in our message box.
    InstallSupportMessageBox();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    ProgramSteps steps([this] { return wxApp::OnRun(); });
    const int status = splash::RunSplashProgram(steps, splash::ParseSplashOptions(args),
                                                static_cast<long>(wxGetProcessId()));
    SetMessageBoxHook(nullptr);
    return status;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(SplashApp);

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be given to the settings
  // or the log, and text meant for the terminal would be written into it.
  if (platform::OpenStandardDescriptors() < 0) return 1;
  return wxEntry(argc, argv);
}
