// The splash program's decisions: options, class name, placement, text positions, start-up.
#include "splash/splash_logic.h"

#include <cstdio>

namespace splash {

namespace {

// ASCII-only comparison without regard to letter case, independent of the locale.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char ca = a[i];
    char cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

SplashOptions ParseSplashOptions(const std::vector<std::string>& args) {
  SplashOptions options;
  if (args.empty()) return options;
  const std::string& first = args.front();
  options.lookUpAppDirectory = !EqualsIgnoringAsciiCase(first, "-I0");
  options.clickToClose = first == "-We";
  return options;
}

SplashOptions ParseSplashOptions(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return ParseSplashOptions(args);
}

std::string FormatSplashClassName(long instance) {
  char name[64];
  std::snprintf(name, sizeof name, "StartUPSimpleWindow%ld", instance);
  return name;
}

Point CentreOnScreen(int screenWidth, int screenHeight, int width, int height) {
  // Integer division in C++ truncates toward zero, as the placement requires.
  return {(screenWidth - width) / 2, (screenHeight - height) / 2};
}

SplashTextPositions GetSplashTextPositions(int windowWidth) {
  if (windowWidth >= kWideFromWidth) return {{160, 275}, {10, 275}};
  return {{200, 395}, {50, 395}};
}

std::string BuildNoticeLine(const std::string& noticeYears) {
  return std::string(kNoticePrefix) + noticeYears;
}

int RunSplashProgram(SplashSteps& steps, const SplashOptions& options, long instance) {
  steps.NameProgram();
  steps.SuppressLog();
  if (!steps.LoadResources()) return kExitFailure;
  steps.PrepareLog();
  if (options.lookUpAppDirectory) steps.LookUpAppDirectory();

  int status = 0;
  if (!steps.CreateSplashWindow(FormatSplashClassName(instance), options.clickToClose)) {
    // Nothing could ever end a message loop without the window: end here instead.
    status = kExitFailure;
  } else if (steps.SizeSplashToBitmap()) {
    steps.ShowSplashWindow();
    status = steps.RunMessageLoop();
  }
  // Without a bitmap the window is already gone: nothing was shown and the run ends normally.
  steps.ReleaseResources();
  return status;
}

}  // namespace splash
