// GTK calls looked up at run time in the toolkit that wx has loaded.
#include "app/windows/toolkit_calls.h"

#include <wx/menu.h>

#ifdef __WXGTK__
#include <dlfcn.h>

namespace {

template <class Function>
Function GtkFunction(const char* name) {
  // RTLD_DEFAULT searches the libraries already loaded in the process, where wx has loaded GTK. A
  // name that is not found gives null, and each caller checks for that.
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// The map-signal handler. `data` is the rectangle copied at connect time; the size is set before
// the position, and each call is skipped when its function is missing.
void PlaceMappedWindow(void* window, void* data) {
  const wxRect& rect = *static_cast<wxRect*>(data);
  using SizeFunction = void (*)(void*, int, int);
  if (const auto resize = GtkFunction<SizeFunction>("gtk_window_resize"))
    resize(window, rect.width, rect.height);
  if (const auto move = GtkFunction<SizeFunction>("gtk_window_move")) move(window, rect.x, rect.y);
}

// The signal's destroy notify frees the copied rectangle when the handler is disconnected.
void ForgetRect(void* data, void*) { delete static_cast<wxRect*>(data); }

}  // namespace

bool HighlightFirstMenuItem(wxMenu* menu) {
  if (menu == nullptr || menu->m_menu == nullptr) return false;
  using Selected = void* (*)(void*);
  using SelectFirst = void (*)(void*, int);
  const auto selected = GtkFunction<Selected>("gtk_menu_shell_get_selected_item");
  const auto selectFirst = GtkFunction<SelectFirst>("gtk_menu_shell_select_first");
  if (selected == nullptr || selectFirst == nullptr) return false;
  if (selected(menu->m_menu) == nullptr) selectFirst(menu->m_menu, 1);  // enabled items only
  // The selection is asked for again, so a menu without any enabled item gives false.
  return selected(menu->m_menu) != nullptr;
}

bool PlaceWindowWhenMapped(void* handle, const wxRect& rect) {
  using Connect = unsigned long (*)(void*, const char*, void (*)(), void*, void (*)(void*, void*),
                                    int);
  const auto connect = GtkFunction<Connect>("g_signal_connect_data");
  if (handle == nullptr || connect == nullptr) return false;
  constexpr int kConnectAfter = 1;  // after the toolkit's own handler
  // The rectangle is copied to the heap to outlive this call, and ForgetRect frees it; a handler
  // id of 0 means the connect failed.
  return connect(handle, "map", reinterpret_cast<void (*)()>(&PlaceMappedWindow),
                 new wxRect(rect), &ForgetRect, kConnectAfter) != 0;
}

#else

// Without GTK both calls do nothing and report false.
bool HighlightFirstMenuItem(wxMenu*) { return false; }
bool PlaceWindowWhenMapped(void*, const wxRect&) { return false; }

#endif
