// COvtVauldView: placeholder view attached to the main frame.
#include "app/vault_view.h"

#include <wx/app.h>
#include <wx/frame.h>

wxIMPLEMENT_DYNAMIC_CLASS(COvtVauldView, wxView);

// The view creates no frame of its own: it adopts the application's top window as it stands at
// creation, and is activated only when the base creation succeeds.
bool COvtVauldView::OnCreate(wxDocument* doc, long flags) {
  if (!wxView::OnCreate(doc, flags)) return false;
  SetFrame(wxTheApp->GetTopWindow());
  Activate(true);
  return true;
}

// A close the base class refuses returns false and leaves the view active.
bool COvtVauldView::OnClose(bool deleteWindow) {
  if (!wxView::OnClose(deleteWindow)) return false;
  Activate(false);
  return true;
}
