// VaultFileDialog: the file dialogs' size and place.
#include "app/windows/file_dialog.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/display.h>

#include "app/windows/toolkit_calls.h"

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

int VaultFileDialog::ShowModal() {
  wxWindow* owner = GetParent() ? GetParent() : wxTheApp->GetTopWindow();
  const wxRect rect = ChooserRect(owner);
  SetSize(rect);
  // The GTK chooser gives itself a size of its own while it maps (taller than a small screen),
  // and wx does not learn of it: the toolkit window is placed again once it has mapped.
  if (!placed_) placed_ = PlaceWindowWhenMapped(GetHandle(), rect);
  return wxFileDialog::ShowModal();
}
