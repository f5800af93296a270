// The library's About box: a small modeless dialog built from template 500 of the resource
// library, showing the product, the version line, the legal notice and the build stamp.
#pragma once

#include <cstdint>
#include <functional>

class wxDialog;
class wxWindow;

// Ids of the controls of template 500 that the box fills in (the XRC names are these numbers).
inline constexpr int kAboutTemplate = 500;
inline constexpr int kAboutVersionId = 5100;  // version line
inline constexpr int kAboutNoticeId = 5101;   // legal notice
inline constexpr int kAboutStampId = 5106;    // application name and build stamp
inline constexpr int kAboutIconId = 5107;     // icon, set by a title hook
inline constexpr int kAboutOkId = 1;          // closes the box

// The message number a hook receives when the box initialises.
inline constexpr unsigned kAboutInitDialog = 0x0110;

// A program's hook: called once while the box initialises, with the box, kAboutInitDialog and
// two parameters (0 here). Whatever it does to the box stays; it returns nothing.
using AboutHook =
    std::function<void(wxWindow* dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;

// Shows the About box owned by `parent` (may be null) and returns at once. An open box is closed
// first, so at most one exists. When the resource library or its template 500 is missing, or the
// template cannot be built, nothing is shown and nothing is said.
void ShowAboutBox(wxWindow* parent, AboutHook hook);

// Closes the open box, if any, and forgets the hook.
void CloseAboutBox();

// The open About box, or null.
wxDialog* GetAboutWindow();

// A ready-made hook body. On kAboutInitDialog only: sets the icon of `sourceWindow` (when it is a
// top-level window with an icon) into control 5107, then appends a blank to the title, followed
// by `extraText` when given, else by the first blank-separated word of `sourceWindow`'s title
// when a source window is given. Other messages are ignored.
void AboutTitleHook(wxWindow* dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                    wxWindow* sourceWindow, const char* extraText);
