// Places controls of a dialog in dialog units, as the program's dialog templates give them.
#pragma once

#include <wx/window.h>

class DialogUnits {
 public:
  // Sets the client size of `dialog` to `clientDlu` dialog units.
  DialogUnits(wxWindow* dialog, wxSize clientDlu) : dialog_(dialog) {
    dialog_->SetClientSize(dialog_->ConvertDialogToPixels(clientDlu));
  }
  wxPoint Pos(int x, int y) const { return dialog_->ConvertDialogToPixels(wxPoint(x, y)); }
  wxSize Size(int w, int h) const { return dialog_->ConvertDialogToPixels(wxSize(w, h)); }

 private:
  wxWindow* dialog_;
};
