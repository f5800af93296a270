// The splash window: bitmap loading, painting, placement, and the timer and click handling.
#include "splash/splash_window.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace splash {

namespace {
// Resource kind of a bitmap (PNG bytes) in the resource library.
constexpr int kBitmapKind = 2;
constexpr int kTimerId = 1;
// Character height of the texts, in pixels, and the heavy weight they are drawn with.
constexpr int kTextPixelHeight = 10;
constexpr int kTextWeight = 956;

// Gives the not yet realised native window the class name as its X window class, so that it can
// be found by it, and the splash type hint, so that a window manager leaves it undecorated where
// it is placed. GTK is already loaded by wx; its two calls are looked up at run time so that the
// build needs no GTK headers.
void NameWindowClass(void* handle, const std::string& className) {
#ifdef __WXGTK__
  using SetWmClass = void (*)(void*, const char*, const char*);
  using SetTypeHint = void (*)(void*, int);
  constexpr int kSplashScreenHint = 4;  // GDK_WINDOW_TYPE_HINT_SPLASHSCREEN
  if (handle == nullptr) return;
  if (auto setWmClass =
          reinterpret_cast<SetWmClass>(dlsym(RTLD_DEFAULT, "gtk_window_set_wmclass")))
    setWmClass(handle, className.c_str(), className.c_str());
  if (auto setTypeHint =
          reinterpret_cast<SetTypeHint>(dlsym(RTLD_DEFAULT, "gtk_window_set_type_hint")))
    setTypeHint(handle, kSplashScreenHint);
#else
  (void)handle;
  (void)className;
#endif
}

}  // namespace

wxBitmap LoadSplashBitmap(FindResourceFunction find) {
  if (find == nullptr) return wxBitmap();
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  if (find(kBitmapKind, kSplashBitmapNumber, &data, &size) == 0 || data == nullptr || size == 0)
    return wxBitmap();
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(data, size);
  wxImage image;
  {
    // A damaged resource is simply no bitmap; keep wx from reporting it in a box of its own.
    wxLogNull noLog;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxBitmap();
  }
  return wxBitmap(image);
}

void PaintSplash(wxDC& dc, const wxBitmap& bitmap, int width, const std::string& banner,
                 const std::string& noticeLine) {
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0, false);

  wxFont font(wxFontInfo(wxSize(0, kTextPixelHeight)).Family(wxFONTFAMILY_SWISS));
  font.SetNumericWeight(kTextWeight);
  const wxFont previousFont = dc.GetFont();
  dc.SetFont(font);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const wxColour grey(kTextGrey, kTextGrey, kTextGrey);
  const SplashTextPositions at = GetSplashTextPositions(width);
  dc.SetTextForeground(grey);
  dc.DrawText(wxString::FromUTF8(banner), at.banner.x, at.banner.y);
  dc.SetTextForeground(grey);
  dc.DrawText(wxString::FromUTF8(noticeLine), at.notice.x, at.notice.y);
  dc.SetFont(previousFont.IsOk() ? previousFont : wxNullFont);
}

SplashWindow::SplashWindow(bool clickToClose, std::string banner, std::string noticeLine)
    : behaviour_(clickToClose),
      banner_(std::move(banner)),
      noticeLine_(std::move(noticeLine)),
      timer_(this, kTimerId) {}

SplashWindow::~SplashWindow() {
  // The timer is never stopped while the window lives (in click mode it keeps ticking); it goes
  // with the window.
  timer_.Stop();
}

bool SplashWindow::CreateHidden(const std::string& className) {
  const long style = wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR;
  if (!Create(nullptr, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(kInitialWidth, kInitialHeight),
              style, wxString::FromUTF8(className)))
    return false;
  NameWindowClass(GetHandle(), className);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxWHITE);
  SetCursor(wxCursor(wxCURSOR_ARROW));
  Bind(wxEVT_PAINT, &SplashWindow::OnPaint, this);
  Bind(wxEVT_TIMER, &SplashWindow::OnTimer, this, kTimerId);
  Bind(wxEVT_LEFT_DOWN, &SplashWindow::OnLeftDown, this);
  return true;
}

bool SplashWindow::SizeToBitmap(const wxBitmap& bitmap) {
  if (!bitmap.IsOk()) {
    CloseSplash();
    return false;
  }
  bitmap_ = bitmap;
  width_ = bitmap.GetWidth();
  const int height = bitmap.GetHeight();
  const wxRect screen = wxDisplay().GetGeometry();
  const Point at = splash::CentreOnScreen(screen.GetWidth(), screen.GetHeight(), width_, height);
  SetSize(at.x, at.y, width_, height, wxSIZE_ALLOW_MINUS_ONE);
  return true;
}

void SplashWindow::OnPaint(wxPaintEvent&) {
  {
    wxPaintDC dc(this);
    if (dc.IsOk()) PaintSplash(dc, bitmap_, width_, banner_, noticeLine_);
  }
  if (behaviour_.OnPaint()) {
    timer_.Start(kTimerMilliseconds, wxTIMER_CONTINUOUS);
    ++timerStarts_;
  }
}

void SplashWindow::OnTimer(wxTimerEvent&) {
  if (behaviour_.ClosesOnTimer()) CloseSplash();
}

void SplashWindow::OnLeftDown(wxMouseEvent&) {
  if (behaviour_.ClosesOnLeftClick()) CloseSplash();
}

void SplashWindow::CloseSplash() {
  if (closing_) return;
  closing_ = true;
  // The bitmap goes with the window; the owner ends the program.
  bitmap_ = wxBitmap();
  Destroy();
  if (onClosed_) onClosed_();
}

}  // namespace splash
