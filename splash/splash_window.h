// The splash window: a borderless top-most frame that shows the product bitmap with the banner
// and the notice line, and closes on its timer or, when it waits for a click, on a left click.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <string>

#include "splash/splash_logic.h"

class wxDC;

namespace splash {

// Looks a resource up by kind and number (the resource library's exported lookup).
using FindResourceFunction = int (*)(int kind, int number, const unsigned char** data,
                                     unsigned long* size);

// Bitmap 1310 from the resource library's lookup, decoded from its PNG bytes. An invalid bitmap
// when `find` is null, the resource is missing or its bytes are not an image.
wxBitmap LoadSplashBitmap(FindResourceFunction find);

// Paints the bitmap at 0, 0, then the banner and the notice line in grey, bold, small sans-serif
// at the positions for `width`. `bitmap` may be invalid: then only the texts are drawn.
void PaintSplash(wxDC& dc, const wxBitmap& bitmap, int width, const std::string& banner,
                 const std::string& noticeLine);

class SplashWindow : public wxFrame {
 public:
  // `banner` and `noticeLine` are UTF-8.
  SplashWindow(bool clickToClose, std::string banner, std::string noticeLine);
  ~SplashWindow() override;

  // Creates the window hidden at 0, 0 with the initial size, named `className` (the X window
  // class, where the window system has one). False when the window cannot be created.
  bool CreateHidden(const std::string& className);

  // Takes `bitmap`, sizes the window to it and centres it on the screen, without showing or
  // painting. With an invalid bitmap the window is destroyed instead and the result is false.
  bool SizeToBitmap(const wxBitmap& bitmap);

  // Called once when the window closes itself (timer, click, missing bitmap).
  void SetOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }

  const SplashBehaviour& behaviour() const { return behaviour_; }
  int timerStarts() const { return timerStarts_; }
  bool IsTimerRunning() const { return timer_.IsRunning(); }
  // The window's timer, whose ticks it handles (for delivering a tick in tests).
  wxTimer& timer() { return timer_; }
  bool IsClosing() const { return closing_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void CloseSplash();

  SplashBehaviour behaviour_;
  std::string banner_;
  std::string noticeLine_;
  wxBitmap bitmap_;
  int width_ = kInitialWidth;
  wxTimer timer_;
  int timerStarts_ = 0;
  bool closing_ = false;
  std::function<void()> onClosed_;
};

}  // namespace splash
