// Helpers of the vault program's GUI tests (main() and the wx environment are in
// gui_test_main.cpp).
#pragma once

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
class wxWindow;
void SaveScreenshot(wxWindow* window, const char* name);
