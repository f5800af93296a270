// Helpers of the vault program's GUI tests (main() and the wx environment are in
// gui_test_main.cpp).
#pragma once

#include <wx/image.h>

class wxWindow;

// While an object of this class lives, modal dialogs that no wxTEST_DIALOG expectation answers
// really show instead of failing the test; the test ends them itself (for example from CallAfter).
class AllowRealModals {
 public:
  AllowRealModals();
  ~AllowRealModals();
  AllowRealModals(const AllowRealModals&) = delete;
  AllowRealModals& operator=(const AllowRealModals&) = delete;
};

// Saves a PNG of `window` as it stands on screen to $TESSAREL_SCREENSHOTS/<name>.png when that
// variable names a folder (for looking at layouts by eye); does nothing otherwise.
void SaveScreenshot(wxWindow* window, const char* name);
// What the screen shows of `window`'s client area, in the screen's own pixels (GDK_SCALE times
// the window's size); fails the test and returns an empty image when the screen cannot be read.
wxImage GrabWindow(wxWindow* window);
