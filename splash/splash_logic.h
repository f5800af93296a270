// The splash program's decisions, free of any window system: first-argument options, the window
// class name, placement, text positions, the timer-once rule and the start-up sequence.
#pragma once

#include <string>
#include <vector>

namespace splash {

// Window size before the bitmap is known.
inline constexpr int kInitialWidth = 200;
inline constexpr int kInitialHeight = 100;
// The timer that closes the window, started by the first paint.
inline constexpr int kTimerMilliseconds = 3500;
// Number of the splash bitmap in the resource library.
inline constexpr int kSplashBitmapNumber = 1310;
// From this bitmap width on the texts sit at the wide positions.
inline constexpr int kWideFromWidth = 450;
// Introduces the notice years on the splash window; ends in a blank.
inline constexpr const char* kNoticePrefix = "Copyright ";
// The colour of both texts, red, green and blue alike.
inline constexpr int kTextGrey = 128;

// What the first command-line argument asks for. Later arguments are never looked at.
struct SplashOptions {
  bool lookUpAppDirectory = true;  // false with "-I0" in any letter case
  bool clickToClose = false;       // true with exactly "-We"
};

// `args` are the arguments after the program name.
SplashOptions ParseSplashOptions(const std::vector<std::string>& args);
SplashOptions ParseSplashOptions(int argc, const char* const* argv);

// "StartUPSimpleWindow" followed by `instance` as a signed decimal number.
std::string FormatSplashClassName(long instance);

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Top-left corner that centres a width x height window on the screen. The divisions truncate
// toward zero, and a window larger than the screen gets negative coordinates (no clamping).
Point CentreOnScreen(int screenWidth, int screenHeight, int width, int height);

// Where the product banner and the notice line are drawn, from the window's top-left corner.
struct SplashTextPositions {
  Point banner;
  Point notice;
  bool operator==(const SplashTextPositions&) const = default;
};
SplashTextPositions GetSplashTextPositions(int windowWidth);

// The notice prefix followed by the notice years.
std::string BuildNoticeLine(const std::string& noticeYears);

// The splash window's reaction to paints, timer ticks and left clicks. The timer is started by
// the first paint only; later paints (after the window was covered, say) only repaint.
class SplashBehaviour {
 public:
  explicit SplashBehaviour(bool clickToClose) : clickToClose_(clickToClose) {}

  // Counts one handled paint; true when this paint must start the timer.
  bool OnPaint() { return paintCount_++ == 0; }
  // A timer tick closes the window unless it waits for a click.
  bool ClosesOnTimer() const { return !clickToClose_; }
  // A left click closes the window only when it waits for a click, painted or not.
  bool ClosesOnLeftClick() const { return clickToClose_; }

  bool clickToClose() const { return clickToClose_; }
  int paintCount() const { return paintCount_; }

 private:
  bool clickToClose_;
  int paintCount_ = 0;
};

// The steps of the program's run, in the order RunSplashProgram takes them. The program binds
// them to the support library and the window system; tests record them.
class SplashSteps {
 public:
  virtual ~SplashSteps() = default;
  // Hands the program's identity to the support library (its name "brisolet").
  virtual void NameProgram() = 0;
  // Switches logging off for the whole run (PrepareLogFile(-1)).
  virtual void SuppressLog() = 0;
  // Loads the resource library in the fatal mode. False when it is missing; the fatal message
  // has been shown by then.
  virtual bool LoadResources() = 0;
  // PrepareLogFile(0): nothing happens because logging is off, but the call stays in place.
  virtual void PrepareLog() = 0;
  // Looks the application directory up; the result is not used.
  virtual void LookUpAppDirectory() = 0;
  // Creates the hidden window at 0, 0 with the initial size. False when it cannot be created.
  virtual bool CreateSplashWindow(const std::string& className, bool clickToClose) = 0;
  // Sizes and centres the window on bitmap 1310. Without a bitmap the window is destroyed and
  // the result is false.
  virtual bool SizeSplashToBitmap() = 0;
  virtual void ShowSplashWindow() = 0;
  // Runs until the window is gone; returns the exit status it ended with.
  virtual int RunMessageLoop() = 0;
  // Releases the resource library.
  virtual void ReleaseResources() = 0;
};

// Exit status when the resource library cannot be loaded, or the window cannot be created.
inline constexpr int kExitFailure = 1;

// The whole run of the splash program; returns its exit status:
// 0 after the window was shown and closed, and when there is no bitmap (nothing is shown);
// 1 when the resource library is missing (after the fatal message) or the window cannot be
// created (silently: there is nothing to show and nothing that could end a message loop).
int RunSplashProgram(SplashSteps& steps, const SplashOptions& options, long instance);

}  // namespace splash
