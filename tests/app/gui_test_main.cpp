// main() of the vault program's GUI tests: wx starts in a GoogleTest environment with
// COvtVauldApp as the application object (its OnInit is not run), wx assertions fail the
// running test, and a modal dialog that no expectation answers fails the test and is cancelled,
// so it never hangs the run.
#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/math.h>
#include <wx/utils.h>

#include "app/windows/vault_app.h"
#include "tests/app/gui_test_env.h"

namespace {

int realModalsAllowed = 0;

void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wx assertion failed in " << func.utf8_string() << ": " << cond.utf8_string() << " "
      << msg.utf8_string();
}

// Registered first, so it is asked last: after wxTEST_DIALOG's own hooks.
class CatchAllModalHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (realModalsAllowed > 0) return wxID_NONE;
    ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_string()
                  << "\" (" << dialog->GetClassInfo()->GetClassName() << ")";
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

class WxEnvironment : public ::testing::Environment {
 public:
  WxEnvironment(int argc, char** argv) : argc_(argc), argv_(argv) {}

  void SetUp() override {
    wxApp::SetInstance(new COvtVauldApp);
    ASSERT_TRUE(wxEntryStart(argc_, argv_)) << "wx could not start (no display?)";
    wxSetAssertHandler(&AssertToFailure);
    hook_.Register();
  }

  void TearDown() override {
    hook_.Unregister();
    if (wxTheApp) wxTheApp->OnExit();
    wxEntryCleanup();
  }

 private:
  int argc_;
  char** argv_;
  CatchAllModalHook hook_;
};

}  // namespace

AllowRealModals::AllowRealModals() { ++realModalsAllowed; }
AllowRealModals::~AllowRealModals() { --realModalsAllowed; }

namespace {

// Saves what the screen shows of `window`'s client area as a PNG at `path`; false when the
// screenshot program failed.
bool GrabToFile(wxWindow* window, const wxString& path) {
  // Give the window time to draw itself: the virtual screen keeps stale pixels until it has.
  window->Refresh();
  for (int i = 0; i < 20; ++i) {
    wxYield();
    wxMilliSleep(20);
  }
  // The client area: without a window manager the frame's own rectangle guesses decorations.
  // The screen is read by a program of its own (this process's later screen reads repeat the
  // first one).
  // The program reads the screen's own pixels, so on a denser screen (GDK_SCALE) the picture has
  // as many more pixels as the screen shows.
  const double scale = window->GetContentScaleFactor();
  const wxRect logical(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
  const wxRect rect(wxRound(logical.x * scale), wxRound(logical.y * scale),
                    wxRound(logical.width * scale), wxRound(logical.height * scale));
  const wxString command = wxString::Format("%s %s %d %d %d %d", APP_SCREENSHOT, path, rect.x,
                                            rect.y, rect.width, rect.height);
  wxExecuteEnv env;
  wxGetEnvMap(&env.env);
  env.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the tool's leaks are not the test's business
  env.env.erase("GDK_SCALE");
  wxArrayString output, errors;
  return wxExecute(command, output, errors, wxEXEC_SYNC | wxEXEC_NOEVENTS, &env) == 0;
}

}  // namespace

void SaveScreenshot(wxWindow* window, const char* name) {
  wxString folder;
  if (!wxGetEnv("TESSAREL_SCREENSHOTS", &folder) || folder.empty()) return;
  if (!GrabToFile(window, wxString::Format("%s/%s.png", folder, name)))
    ADD_FAILURE() << "screenshot " << name << " failed";
}

wxImage GrabWindow(wxWindow* window) {
  const wxString path = wxFileName::CreateTempFileName("tessarel-grab");
  wxImage image;
  if (!path.empty() && GrabToFile(window, path + ".png")) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    image.LoadFile(path + ".png", wxBITMAP_TYPE_PNG);
  }
  wxRemoveFile(path);
  wxRemoveFile(path + ".png");
  if (!image.IsOk()) ADD_FAILURE() << "the screen could not be read";
  return image;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WxEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
