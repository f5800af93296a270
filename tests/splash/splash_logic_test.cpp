// The splash program's decisions without a display: options, class name, placement, text
// positions, the timer-once rule and the order of the start-up steps.
#include "splash/splash_logic.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace splash {
namespace {

// One row of the option table: the arguments that follow the program name, and the two flags
// ParseSplashOptions must produce from them.
struct OptionCase {
  std::vector<std::string> args;
  bool lookUpAppDirectory;
  bool clickToClose;
};

// GoogleTest uses this overload to name a failing row by its arguments, so the row needs no index
// to be found.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << "args {";
  for (const std::string& a : c.args) *os << " \"" << a << "\"";
  *os << " }";
}

class SplashOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// The second argument is never looked at. {"-I0", "-We"} turns off only the lookup, and {"-We",
// "-I0"} turns on only click-to-close.
TEST_P(SplashOptionsTest, OnlyTheFirstArgumentCounts) {
  const OptionCase& c = GetParam();
  const SplashOptions options = ParseSplashOptions(c.args);
  EXPECT_EQ(options.lookUpAppDirectory, c.lookUpAppDirectory);
  EXPECT_EQ(options.clickToClose, c.clickToClose);
}

// "-I0" matches in either letter case, but "-We" matches only as written. Every other string,
// including ones with a trailing blank or extra characters, keeps the defaults: lookup on and
// click-to-close off.
INSTANTIATE_TEST_SUITE_P(
    Table, SplashOptionsTest,
    ::testing::Values(OptionCase{{}, true, false},                  // no argument
                      OptionCase{{"-I0"}, false, false},            // no directory lookup
                      OptionCase{{"-i0"}, false, false},            // ... in any letter case
                      OptionCase{{"-We"}, true, true},              // click to close
                      OptionCase{{"-we"}, true, false},             // exact only
                      OptionCase{{"-WE"}, true, false},
                      OptionCase{{"-We "}, true, false},            // no trimming
                      OptionCase{{"-I0x"}, true, false},            // no prefix matching
                      OptionCase{{"-I"}, true, false},
                      OptionCase{{"-IO"}, true, false},             // letter O is not zero
                      OptionCase{{""}, true, false},
                      OptionCase{{"vault.vlt"}, true, false},
                      OptionCase{{"-I0", "-We"}, false, false},     // cannot be combined
                      OptionCase{{"-We", "-I0"}, true, true},
                      OptionCase{{"x", "-We"}, true, false}));

// The argc/argv overload treats argv[0] as the program name. With argc 1, the lone "-We" is that
// name and is ignored, so clickToClose stays false.
TEST(SplashOptionsArgv, SkipsTheProgramName) {
  const char* const clickArgs[] = {"brisolet", "-We", nullptr};
  EXPECT_TRUE(ParseSplashOptions(2, clickArgs).clickToClose);
  const char* const nameOnly[] = {"-We", nullptr};
  EXPECT_FALSE(ParseSplashOptions(1, nameOnly).clickToClose);
  const char* const noLookup[] = {"brisolet", "-i0", nullptr};
  EXPECT_FALSE(ParseSplashOptions(2, noLookup).lookUpAppDirectory);
}

// The instance value follows the fixed prefix in signed decimal, with no padding, so -42 keeps its
// minus sign.
TEST(SplashClassName, CarriesTheInstanceAsSignedDecimal) {
  EXPECT_EQ(FormatSplashClassName(65536), "StartUPSimpleWindow65536");
  EXPECT_EQ(FormatSplashClassName(0), "StartUPSimpleWindow0");
  EXPECT_EQ(FormatSplashClassName(-42), "StartUPSimpleWindow-42");
}

struct CentreCase {
  int screenWidth, screenHeight, width, height;
  Point expected;
};

void PrintTo(const CentreCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " on " << c.screenWidth << "x" << c.screenHeight;
}

class CentreOnScreenTest : public ::testing::TestWithParam<CentreCase> {};

// Each expected point is (screen - size) / 2 with integer division. For example, (1280 - 451) / 2
// = 829 / 2 = 414, and (640 - 643) / 2 = -3 / 2 = -1. A window larger than the screen gets
// negative coordinates, which are not raised to 0.
TEST_P(CentreOnScreenTest, TruncatesTowardZeroWithoutClamping) {
  const CentreCase& c = GetParam();
  EXPECT_EQ(CentreOnScreen(c.screenWidth, c.screenHeight, c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CentreOnScreenTest,
    ::testing::Values(CentreCase{1280, 1024, 450, 300, {415, 362}},
                      CentreCase{1280, 1024, 451, 301, {414, 361}},   // odd rest is dropped
                      CentreCase{1280, 1024, 1280, 1024, {0, 0}},
                      CentreCase{640, 480, 1001, 700, {-180, -110}},  // larger than the screen
                      CentreCase{640, 480, 643, 483, {-1, -1}},       // -3/2 is -1, not -2
                      CentreCase{640, 480, 200, 100, {220, 190}}));

struct PositionCase {
  int width;
  SplashTextPositions expected;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << "width " << c.width; }

class TextPositionsTest : public ::testing::TestWithParam<PositionCase> {};

// Widths below 450 get the narrow positions and widths of 450 or more get the wide ones; 449 and
// 450 sit on either side of the boundary.
TEST_P(TextPositionsTest, WideFrom450Pixels) {
  EXPECT_EQ(GetSplashTextPositions(GetParam().width), GetParam().expected);
}

// The banner point comes first and the notice point second. The narrow banner sits at x 200 and
// the narrow notice at x 50.
const SplashTextPositions kNarrow{{200, 395}, {50, 395}};
const SplashTextPositions kWide{{160, 275}, {10, 275}};

INSTANTIATE_TEST_SUITE_P(Table, TextPositionsTest,
                         ::testing::Values(PositionCase{0, kNarrow}, PositionCase{200, kNarrow},
                                           PositionCase{449, kNarrow}, PositionCase{450, kWide},
                                           PositionCase{451, kWide}, PositionCase{2000, kWide}));

// Both texts move by the same amount, 40 left and 120 up. Their distance from each other is
// therefore 150 pixels across and 0 down in both layouts.
TEST(TextPositions, WideAreTheNarrowMovedUpAndLeft) {
  EXPECT_EQ(kNarrow.banner.x - kWide.banner.x, 40);
  EXPECT_EQ(kNarrow.banner.y - kWide.banner.y, 120);
  EXPECT_EQ(kNarrow.notice.x - kWide.notice.x, 40);
  EXPECT_EQ(kNarrow.notice.y - kWide.notice.y, 120);
}

// The years are appended to kNoticePrefix unchanged. The last ten characters show that the prefix
// ends in a blank. The size check makes substr safe and ensures the prefix holds more than that
// blank.
TEST(NoticeLine, PrefixEndsInABlankBeforeTheYears) {
  const std::string line = BuildNoticeLine("2002-2004");
  ASSERT_GT(line.size(), std::string("2002-2004").size() + 1);
  EXPECT_EQ(line.substr(line.size() - 10), " 2002-2004");
  EXPECT_EQ(line, std::string(kNoticePrefix) + "2002-2004");
}

// OnPaint returns true only on its first call, which is the moment to start the timer. paintCount
// counts every call.
TEST(SplashBehaviour, TimerStartsOnTheFirstPaintOnly) {
  SplashBehaviour behaviour(false);
  EXPECT_EQ(behaviour.paintCount(), 0);
  EXPECT_TRUE(behaviour.OnPaint());
  EXPECT_FALSE(behaviour.OnPaint());
  EXPECT_FALSE(behaviour.OnPaint());
  EXPECT_EQ(behaviour.paintCount(), 3);
}

TEST(SplashBehaviour, TimerModeClosesOnTheTickAndIgnoresClicks) {
  SplashBehaviour behaviour(false);
  EXPECT_TRUE(behaviour.ClosesOnTimer());
  EXPECT_FALSE(behaviour.ClosesOnLeftClick());
}

// In click mode a click closes the window even when paintCount is still 0, so closing does not
// wait for a paint.
TEST(SplashBehaviour, ClickModeIgnoresTheTickAndClosesOnAClickEvenBeforePainting) {
  SplashBehaviour behaviour(true);
  EXPECT_FALSE(behaviour.ClosesOnTimer());
  EXPECT_TRUE(behaviour.ClosesOnLeftClick());
  EXPECT_EQ(behaviour.paintCount(), 0);
}

// Records the steps as they are taken; each step's outcome is set per test.
class RecordingSteps : public SplashSteps {
 public:
  std::vector<std::string> log;
  // These outcomes are returned by LoadResources, CreateSplashWindow and SizeSplashToBitmap.
  // loopStatus is what RunMessageLoop returns.
  bool resources = true;
  bool created = true;
  bool bitmap = true;
  int loopStatus = 0;
  // These capture the class name and the click flag that RunSplashProgram passes to
  // CreateSplashWindow.
  std::string className;
  bool clickToClose = false;

  void NameProgram() override { log.push_back("name"); }
  void SuppressLog() override { log.push_back("log off"); }
  bool LoadResources() override {
    log.push_back("load");
    return resources;
  }
  void PrepareLog() override { log.push_back("log prepare"); }
  void LookUpAppDirectory() override { log.push_back("app dir"); }
  bool CreateSplashWindow(const std::string& name, bool click) override {
    log.push_back("create");
    className = name;
    clickToClose = click;
    return created;
  }
  bool SizeSplashToBitmap() override {
    log.push_back("size");
    return bitmap;
  }
  void ShowSplashWindow() override { log.push_back("show"); }
  int RunMessageLoop() override {
    log.push_back("loop");
    return loopStatus;
  }
  void ReleaseResources() override { log.push_back("release"); }
};

using Log = std::vector<std::string>;

// When every step succeeds, the program returns the loop's status. The class name is built from
// the instance value 65536.
TEST(RunSplashProgram, TakesTheStepsInOrderAndEndsWithTheLoopStatus) {
  RecordingSteps steps;
  EXPECT_EQ(RunSplashProgram(steps, ParseSplashOptions({}), 65536), 0);
  EXPECT_EQ(steps.log, (Log{"name", "log off", "load", "log prepare", "app dir", "create", "size",
                            "show", "loop", "release"}));
  EXPECT_EQ(steps.className, "StartUPSimpleWindow65536");
  EXPECT_FALSE(steps.clickToClose);
}

// "-i0" removes only the "app dir" step; every other step keeps its place.
TEST(RunSplashProgram, NoLookupOptionSkipsOnlyTheDirectoryLookup) {
  RecordingSteps steps;
  RunSplashProgram(steps, ParseSplashOptions({"-i0"}), 7);
  EXPECT_EQ(steps.log, (Log{"name", "log off", "load", "log prepare", "create", "size", "show",
                            "loop", "release"}));
}

// With "-We" the directory lookup still runs, as the fifth step at index 4.
TEST(RunSplashProgram, ClickOptionReachesTheWindow) {
  RecordingSteps steps;
  RunSplashProgram(steps, ParseSplashOptions({"-We"}), 7);
  EXPECT_TRUE(steps.clickToClose);
  EXPECT_EQ(steps.log.at(4), "app dir");
}

// When loading fails the program returns 1 after "load". It never prepares the log, creates a
// window or calls ReleaseResources.
TEST(RunSplashProgram, MissingResourceLibraryEndsWithStatusOneBeforeAnyWindow) {
  RecordingSteps steps;
  steps.resources = false;
  EXPECT_EQ(RunSplashProgram(steps, ParseSplashOptions({"-We"}), 7), 1);
  EXPECT_EQ(steps.log, (Log{"name", "log off", "load"}));
}

// A missing bitmap ends the run with status 0 and skips "show" and "loop". A loopStatus of 5 would
// show up in the result if the loop ran. Resources are still released.
TEST(RunSplashProgram, MissingBitmapEndsWithStatusZeroWithoutShowing) {
  RecordingSteps steps;
  steps.bitmap = false;
  steps.loopStatus = 5;  // the loop must not run at all
  EXPECT_EQ(RunSplashProgram(steps, ParseSplashOptions({}), 7), 0);
  EXPECT_EQ(steps.log,
            (Log{"name", "log off", "load", "log prepare", "app dir", "create", "size", "release"}));
}

// A failed create returns 1 and skips sizing, showing and the loop, but resources are still
// released.
TEST(RunSplashProgram, WindowThatCannotBeCreatedEndsAtOnceWithStatusOne) {
  RecordingSteps steps;
  steps.created = false;
  EXPECT_EQ(RunSplashProgram(steps, ParseSplashOptions({}), 7), 1);
  EXPECT_EQ(steps.log,
            (Log{"name", "log off", "load", "log prepare", "app dir", "create", "release"}));
}

}  // namespace
}  // namespace splash
