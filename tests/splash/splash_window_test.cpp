// The splash window under the display: bitmap loading, painting at the narrow and wide text
// positions, placement, and closing by timer tick or left click.
#include "splash/splash_window.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "wx_test_main.h"

namespace splash {
namespace {

using splash_test::PumpFor;
using splash_test::PumpUntil;

// ---- bitmap loading ------------------------------------------------------------------------

std::vector<unsigned char> PngOf(int width, int height) {
  // Fills the whole image with one colour and encodes it as PNG into memory. An encoding failure
  // marks the test failed, though the bytes are still returned.
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), 10, 200, 30);
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
  std::vector<unsigned char> bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// State for FakeFind, which as a plain function pointer cannot capture any. Each test sets these
// values before it calls LoadSplashBitmap.
std::vector<unsigned char> gResource;
bool gResourceFound = true;
int gAskedKind = 0;
int gAskedNumber = 0;

// Records the requested kind and number. It returns 0 for "not found"; otherwise it points data
// into gResource, so that buffer must not change while the bytes are in use.
int FakeFind(int kind, int number, const unsigned char** data, unsigned long* size) {
  gAskedKind = kind;
  gAskedNumber = number;
  if (!gResourceFound) return 0;
  *data = gResource.data();
  *size = gResource.size();
  return 1;
}

// The decoded size of 37 x 23 shows that the bitmap came from the supplied bytes. It was requested
// as kind 2, number 1310.
TEST(LoadSplashBitmap, DecodesBitmap1310FromItsPngBytes) {
  gResource = PngOf(37, 23);
  gResourceFound = true;
  const wxBitmap bitmap = LoadSplashBitmap(FakeFind);
  ASSERT_TRUE(bitmap.IsOk());
  EXPECT_EQ(bitmap.GetWidth(), 37);
  EXPECT_EQ(bitmap.GetHeight(), 23);
  EXPECT_EQ(gAskedKind, 2);
  EXPECT_EQ(gAskedNumber, 1310);
}

// A missing resource, a truncated PNG, bytes that are not a PNG, zero bytes and a null lookup
// function each give an invalid bitmap. Any wx assertion on the way becomes a test failure.
TEST(LoadSplashBitmap, NoBitmapWhenMissingDamagedOrWithoutLookup) {
  gResource = PngOf(37, 23);
  gResourceFound = false;
  EXPECT_FALSE(LoadSplashBitmap(FakeFind).IsOk());

  gResourceFound = true;
  gResource.resize(gResource.size() / 2);  // cut short
  EXPECT_FALSE(LoadSplashBitmap(FakeFind).IsOk());
  gResource.assign({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  EXPECT_FALSE(LoadSplashBitmap(FakeFind).IsOk());
  gResource.clear();
  EXPECT_FALSE(LoadSplashBitmap(FakeFind).IsOk());

  EXPECT_FALSE(LoadSplashBitmap(nullptr).IsOk());
}

// ---- painting ------------------------------------------------------------------------------

const wxColour kPaper(250, 240, 200);  // the bitmap's colour
// The target is cleared to blue first, so any pixel the bitmap fails to cover shows up as ink.
const wxColour kCanvas(0, 0, 255);     // under the bitmap

// Builds a paper-coloured bitmap of the given size and paints the splash onto a 24-bit target. The
// inner block ends the wxMemoryDC before ConvertToImage, so the target is no longer selected into
// a DC.
wxImage Render(int width, int height, const std::string& banner, const std::string& notice) {
  wxImage paper(width, height);
  paper.SetRGB(wxRect(0, 0, width, height), kPaper.Red(), kPaper.Green(), kPaper.Blue());
  const wxBitmap bitmap(paper);
  wxBitmap target(width, height, 24);
  {
    wxMemoryDC dc(target);
    dc.SetBackground(wxBrush(kCanvas));
    dc.Clear();
    PaintSplash(dc, bitmap, width, banner, notice);
  }
  return target.ConvertToImage();
}

struct Ink {
  wxRect box;                  // bounding box of everything that is not paper
  wxColour darkest{255, 255, 255};
};

// Scans every pixel. It keeps the bounding box of the non-paper pixels and the pixel with the
// smallest r + g + b. Anti-aliased edges are lighter than the text colour, so the darkest pixel is
// a fully covered one.
Ink FindInk(const wxImage& image) {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  Ink ink;
  int darkest = INT_MAX;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (r == kPaper.Red() && g == kPaper.Green() && b == kPaper.Blue()) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
      if (r + g + b < darkest) {
        darkest = r + g + b;
        ink.darkest = wxColour(r, g, b);
      }
    }
  }
  // right stays at -1 when every pixel is paper. The box is then left empty and darkest stays
  // white.
  if (right >= 0) ink.box = wxRect(left, top, right - left + 1, bottom - top + 1);
  return ink;
}

struct PaintCase {
  int width;
  Point banner;
  Point notice;
};

void PrintTo(const PaintCase& c, std::ostream* os) { *os << "width " << c.width; }

class PaintSplashTest : public ::testing::TestWithParam<PaintCase> {};

// Each text alone: its ink starts at its position (glyphs start a pixel or two in and below the
// top of their cell), is small, and its fullest pixels are exactly the grey 128, 128, 128.
TEST_P(PaintSplashTest, DrawsEachTextSmallAndGreyAtItsPosition) {
  const PaintCase& c = GetParam();
  // A height of 420 leaves room below y 395 for a line of narrow-layout text.
  const int height = 420;
  struct Text {
    std::string banner, notice;
    Point at;
  };
  // Each text is drawn alone, with the other one empty, so the box belongs to that text. The
  // 3-pixel and 5-pixel margins allow for glyph bearings.
  for (const Text& t : {Text{"OVT", "", c.banner}, Text{"", "Copyright 2002-2004", c.notice}}) {
    SCOPED_TRACE(t.banner + t.notice);
    const wxImage image = Render(c.width, height, t.banner, t.notice);
    const Ink ink = FindInk(image);
    ASSERT_FALSE(ink.box.IsEmpty()) << "nothing drawn";
    EXPECT_GE(ink.box.GetLeft(), t.at.x);
    EXPECT_LE(ink.box.GetLeft(), t.at.x + 3);
    EXPECT_GE(ink.box.GetTop(), t.at.y);
    EXPECT_LE(ink.box.GetTop(), t.at.y + 5);
    EXPECT_LE(ink.box.GetHeight(), 13) << "text is not small";
    EXPECT_EQ(ink.darkest, wxColour(128, 128, 128));
  }
}

// Widths 449 and 450 sit on either side of the layout boundary. The name generator gives names
// such as Width449.
INSTANTIATE_TEST_SUITE_P(NarrowAndWide, PaintSplashTest,
                         ::testing::Values(PaintCase{449, {200, 395}, {50, 395}},
                                           PaintCase{450, {160, 275}, {10, 275}}),
                         [](const auto& info) { return "Width" + std::to_string(info.param.width); });

// Both texts are empty, so only the bitmap is drawn. Paper in all four corners shows that it
// covers (0, 0) to (299, 199) at full size.
TEST(PaintSplash, CopiesTheWholeBitmapAtTheTopLeftCorner) {
  const wxImage image = Render(300, 200, "", "");
  for (const wxPoint p : {wxPoint(0, 0), wxPoint(299, 0), wxPoint(0, 199), wxPoint(299, 199)}) {
    EXPECT_EQ(wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y)),
              kPaper)
        << p.x << "," << p.y;
  }
}

// ---- the window ----------------------------------------------------------------------------

wxBitmap PlainBitmap(int width, int height) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), 255, 255, 255);
  return wxBitmap(image);
}

class SplashWindowTest : public ::testing::Test {
 protected:
  // Creates the window hidden under the given class name and counts each onClosed call. weak_
  // turns null once wx destroys the window, which tells later checks that it is gone.
  SplashWindow* Make(bool clickToClose) {
    window_ = new SplashWindow(clickToClose, "OVT", BuildNoticeLine("2002-2004"));
    EXPECT_TRUE(window_->CreateHidden("StartUPSimpleWindow4711"));
    window_->SetOnClosed([this] { ++closed_; });
    weak_ = window_;
    return window_;
  }
  // Shows the window and waits for its first paint.
  void ShowAndPaint() {
    // A width of 460 is at least 450, so the window paints with the wide layout.
    ASSERT_TRUE(window_->SizeToBitmap(PlainBitmap(460, 300)));
    window_->Show();
    ASSERT_TRUE(PumpUntil([this] { return window_->behaviour().paintCount() > 0; }, 5000));
  }
  // Destroys the window unless it is already gone or closing. The 20 ms pump lets any deferred
  // deletion finish before the next test starts.
  void TearDown() override {
    if (weak_ && !weak_->IsClosing()) weak_->Destroy();
    PumpFor(20);
  }
  SplashWindow* window_ = nullptr;
  wxWeakRef<SplashWindow> weak_;
  int closed_ = 0;
};

// Before sizing, the window sits at the origin at 200 x 100. Its name is the class name, it has no
// title, border or caption, it stays on top and it has not started its timer.
TEST_F(SplashWindowTest, StartsHiddenBorderlessAndTopMostAt200x100) {
  SplashWindow* w = Make(false);
  EXPECT_FALSE(w->IsShown());
  EXPECT_EQ(w->GetPosition(), wxPoint(0, 0));
  EXPECT_EQ(w->GetSize(), wxSize(200, 100));
  EXPECT_EQ(w->GetName(), "StartUPSimpleWindow4711");
  EXPECT_EQ(w->GetTitle(), "");
  EXPECT_TRUE(w->HasFlag(wxSTAY_ON_TOP));
  EXPECT_EQ(w->GetBorder(), wxBORDER_NONE);
  EXPECT_FALSE(w->HasFlag(wxCAPTION));
  EXPECT_EQ(w->timerStarts(), 0);
}

// Sizing alone does not show, paint or close the window. The position follows the same truncating
// centre formula, applied to the display's geometry.
TEST_F(SplashWindowTest, SizesToTheBitmapAndCentresWithoutShowing) {
  const wxRect screen = wxDisplay().GetGeometry();
  SplashWindow* w = Make(false);
  ASSERT_TRUE(w->SizeToBitmap(PlainBitmap(301, 203)));
  EXPECT_EQ(w->GetSize(), wxSize(301, 203));
  EXPECT_EQ(w->GetPosition(),
            wxPoint((screen.GetWidth() - 301) / 2, (screen.GetHeight() - 203) / 2));
  EXPECT_FALSE(w->IsShown());
  EXPECT_EQ(w->behaviour().paintCount(), 0);
  EXPECT_EQ(closed_, 0);
}

// (W - (W + 101)) / 2 = -101 / 2 = -50 and -51 / 2 = -25. After the first paint the window is
// still there on screen.
TEST_F(SplashWindowTest, BitmapLargerThanTheScreenGivesNegativeCoordinates) {
  const wxRect screen = wxDisplay().GetGeometry();
  SplashWindow* w = Make(false);
  ASSERT_TRUE(w->SizeToBitmap(PlainBitmap(screen.GetWidth() + 101, screen.GetHeight() + 51)));
  EXPECT_EQ(w->GetPosition(), wxPoint(-50, -25));
  w->Show();
  ASSERT_TRUE(PumpUntil([w] { return w->behaviour().paintCount() > 0; }, 5000));
  EXPECT_EQ(w->GetScreenPosition(), wxPoint(-50, -25));
}

// An invalid bitmap makes SizeToBitmap return false and call onClosed once. The window then goes
// away while events are pumped, without ever being shown.
TEST_F(SplashWindowTest, MissingBitmapClosesTheWindowBeforeItIsShown) {
  SplashWindow* w = Make(false);
  EXPECT_FALSE(w->SizeToBitmap(wxBitmap()));
  EXPECT_EQ(closed_, 1);
  EXPECT_FALSE(w->IsShown());
  ASSERT_TRUE(PumpUntil([this] { return !weak_; }, 2000)) << "window not destroyed";
}

TEST_F(SplashWindowTest, TimerStartsOnTheFirstPaintOnly) {
  SplashWindow* w = Make(true);  // waits for a click, so the timer cannot close it meanwhile
  ShowAndPaint();
  // The timer repeats every 3500 ms. A forced repaint through Refresh and Update must not start it
  // a second time.
  EXPECT_EQ(w->timerStarts(), 1);
  EXPECT_TRUE(w->IsTimerRunning());
  EXPECT_EQ(w->timer().GetInterval(), 3500);
  EXPECT_FALSE(w->timer().IsOneShot());

  const int painted = w->behaviour().paintCount();
  w->Refresh();
  w->Update();
  ASSERT_TRUE(PumpUntil([&] { return w->behaviour().paintCount() > painted; }, 5000));
  EXPECT_EQ(w->timerStarts(), 1);
}

struct CloseCase {
  bool clickToClose;
  bool closesOnTick;
  bool closesOnClick;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << (c.clickToClose ? "click mode" : "timer mode");
}

class SplashCloseTest : public SplashWindowTest, public ::testing::WithParamInterface<CloseCase> {};

// The tick is delivered directly instead of waiting 3.5 s. Timer mode closes and destroys the
// window; click mode ignores the tick.
TEST_P(SplashCloseTest, TimerTick) {
  SplashWindow* w = Make(GetParam().clickToClose);
  ShowAndPaint();
  wxTimerEvent tick(w->timer());
  w->GetEventHandler()->ProcessEvent(tick);
  PumpFor(100);
  EXPECT_EQ(closed_, GetParam().closesOnTick ? 1 : 0);
  EXPECT_EQ(!weak_, GetParam().closesOnTick);
}

// A real mouse click lands at the window's centre. The 100 + 50 + 1500 ms of pumping stays under
// the 3500 ms interval, so a timer-mode window is still open when closed_ is checked. The
// PumpUntil result is ignored because timer mode is expected to wait out its full time.
TEST_P(SplashCloseTest, LeftClickOnTheShownWindow) {
  SplashWindow* w = Make(GetParam().clickToClose);
  ShowAndPaint();
  PumpFor(100);
  const wxRect r = w->GetScreenRect();
  wxUIActionSimulator sim;
  ASSERT_TRUE(sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2));
  PumpFor(50);
  ASSERT_TRUE(sim.MouseClick(wxMOUSE_BTN_LEFT));
  PumpUntil([this] { return closed_ > 0; }, 1500);
  EXPECT_EQ(closed_, GetParam().closesOnClick ? 1 : 0);
}

// A left-down event is sent before the window is shown or painted. Click mode closes at once,
// while paintCount stays 0.
TEST_P(SplashCloseTest, LeftClickBeforeTheFirstPaint) {
  SplashWindow* w = Make(GetParam().clickToClose);
  ASSERT_TRUE(w->SizeToBitmap(PlainBitmap(460, 300)));
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(down);
  EXPECT_EQ(closed_, GetParam().closesOnClick ? 1 : 0);
  EXPECT_EQ(w->behaviour().paintCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SplashCloseTest,
                         ::testing::Values(CloseCase{false, true, false},
                                           CloseCase{true, false, true}),
                         [](const auto& info) {
                           // Gives the two rows readable names in place of indices.
                           return std::string(info.param.clickToClose ? "ClickMode" : "TimerMode");
                         });

}  // namespace
}  // namespace splash
