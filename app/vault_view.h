// COvtVauldView, the contents view of the vault program. A placeholder that draws nothing until
// the list of the vault's files arrives.
#pragma once

#include <wx/docview.h>

class COvtVauldView : public wxView {
 public:
  COvtVauldView() = default;

  bool OnCreate(wxDocument* doc, long flags) override;
  void OnDraw(wxDC*) override {}
  bool OnClose(bool deleteWindow) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(COvtVauldView);
};
