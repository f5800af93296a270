// CMainFrame, the vault program's main window. A plain placeholder frame until the contents
// view and its menus arrive.
#pragma once

#include <wx/docview.h>

class CMainFrame : public wxDocParentFrame {
 public:
  CMainFrame(wxDocManager* manager, const wxString& title);
};
