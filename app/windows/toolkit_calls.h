// The few calls into the GTK toolkit that wx does not offer. GTK is already loaded by wx; its
// functions are looked up there at run time, so the program builds without GTK's headers. On
// other toolkits the calls do nothing.
#pragma once

#include <wx/gdicmn.h>

class wxMenu;

// Highlights the first enabled item of an open menu, as a menu opened from the keyboard shows;
// false when nothing was highlighted.
bool HighlightFirstMenuItem(wxMenu* menu);

// Puts the native top-level window `handle` (wx's GetHandle()) at `rect` each time it maps,
// after the toolkit has given it a size of its own; false when the toolkit cannot be asked.
bool PlaceWindowWhenMapped(void* handle, const wxRect& rect);
