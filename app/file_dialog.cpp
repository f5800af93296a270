// VaultFileDialog: the file dialogs' size and place.
#include "app/file_dialog.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/display.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace {

// The size a file dialog asks for, in pixels at 96 dots per inch, and the share of the screen's
// work area it may take at most.
constexpr int kChooserWidth = 760;
constexpr int kChooserHeight = 540;
constexpr double kMostOfScreen = 0.85;

}  // namespace

wxRect FitCentred(const wxRect& area, const wxRect& around, wxSize wanted) {
  wanted.x = std::max(1, std::min(wanted.x, static_cast<int>(area.width * kMostOfScreen)));
  wanted.y = std::max(1, std::min(wanted.y, static_cast<int>(area.height * kMostOfScreen)));
  wxPoint at(around.x + (around.width - wanted.x) / 2, around.y + (around.height - wanted.y) / 2);
  at.x = std::clamp(at.x, area.x, area.GetRight() + 1 - wanted.x);
  at.y = std::clamp(at.y, area.y, area.GetBottom() + 1 - wanted.y);
  return wxRect(at, wanted);
}

wxRect ChooserRect(const wxWindow* owner) {
  const int displayIndex = owner ? wxDisplay::GetFromWindow(owner) : wxNOT_FOUND;
  const wxDisplay display(displayIndex == wxNOT_FOUND ? 0u : static_cast<unsigned>(displayIndex));
  const wxRect area = display.GetClientArea();
  const wxSize wanted = owner ? owner->FromDIP(wxSize(kChooserWidth, kChooserHeight))
                              : wxSize(kChooserWidth, kChooserHeight);
  return FitCentred(area, owner ? owner->GetScreenRect() : area, wanted);
}

#ifdef __WXGTK__
namespace {

// The GTK chooser gives itself a size of its own while it maps (twice the screen's height on a
// small screen), and wx does not learn of it, so the size and place are set on the GTK window
// itself once it has mapped. GTK is already loaded by wx; its functions are looked up there.
struct ChooserPlacement {
  wxRect rect;
};

template <class Function>
Function GtkFunction(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

void PlaceMappedChooser(void* window, void* data) {
  const wxRect& rect = static_cast<ChooserPlacement*>(data)->rect;
  using ResizeFunction = void (*)(void*, int, int);
  const auto resize = GtkFunction<ResizeFunction>("gtk_window_resize");
  const auto move = GtkFunction<ResizeFunction>("gtk_window_move");
  if (resize) resize(window, rect.width, rect.height);
  if (move) move(window, rect.x, rect.y);
}

void ForgetPlacement(void* data, void*) { delete static_cast<ChooserPlacement*>(data); }

// Places the GTK window `window` at `rect` each time it maps; false when GTK cannot be asked.
bool PlaceOnMap(void* window, const wxRect& rect) {
  using Connect = unsigned long (*)(void*, const char*, void (*)(), void*, void (*)(void*, void*),
                                    int);
  const auto connect = GtkFunction<Connect>("g_signal_connect_data");
  if (window == nullptr || connect == nullptr) return false;
  constexpr int kConnectAfter = 1;  // after GTK's own handler has sized the chooser
  return connect(window, "map", reinterpret_cast<void (*)()>(&PlaceMappedChooser),
                 new ChooserPlacement{rect}, &ForgetPlacement, kConnectAfter) != 0;
}

}  // namespace
#endif

int VaultFileDialog::ShowModal() {
  wxWindow* owner = GetParent() ? GetParent() : wxTheApp->GetTopWindow();
  const wxRect rect = ChooserRect(owner);
  SetSize(rect);
#ifdef __WXGTK__
  if (!placed_) placed_ = PlaceOnMap(GetHandle(), rect);
#endif
  return wxFileDialog::ShowModal();
}
