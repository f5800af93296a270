// The start dialog laid out in dialog units after template 137, and its OK button.
#include "app/windows/start_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "app/flows/startup.h"

namespace {
// The radio ids in the order of `choice`: index 0 create, 1 open, 2 unblock. Both transfer methods
// index this array with `choice`, so this order, not the ids' values, decides what each choice
// means.
constexpr int kRadioIds[] = {kStartCreateId, kStartOpenId, kStartUnblockId};
}

CStartDialog::CStartDialog(UserInterface& ui, std::function<int()> experienceLevel,
                           std::string productName, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(kStartDialogCaption), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      choice(InitialStartChoice(experienceLevel())),
      ui_(ui),
      experienceLevel_(std::move(experienceLevel)),
      productName_(std::move(productName)) {
  // Positions and sizes from the template are in dialog units, which depend on the dialog's font;
  // these two convert them to pixels, so the whole layout scales with that font.
  auto dlu = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto dluSize = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };

  new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kStartMakerLine), dlu(12, 16),
                   dluSize(111, 8), wxST_NO_AUTORESIZE);
  auto* text = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kStartDialogText), dlu(10, 32),
                                dluSize(110, 26), wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL);
  // The text breaks where it says and wherever the line is full, as a Windows static does.
  text->Wrap(dluSize(110, 26).x);
  // GTK draws a radio button taller than Windows does: a button gets at least its natural size,
  // from the template's position.
  auto radio = [&](int id, const char* label, int x, int y, int w, int h, long style) {
    auto* button = new wxRadioButton(this, id, label, dlu(x, y), dluSize(w, h), style);
    const wxSize best = button->GetBestSize();
    // Each side takes the larger of the natural size and the template's size. If the template's 10
    // units give 16 pixels but GTK wants 22, the button is 22 pixels tall and keeps the template's
    // width when that is the larger.
    button->SetSize(wxSize(std::max(best.x, dluSize(w, h).x), std::max(best.y, dluSize(w, h).y)));
  };
  radio(kStartCreateId, "Create a new vault", 18, 62, 91, 10, wxRB_GROUP);
  radio(kStartOpenId, "Open an existing vault", 18, 82, 88, 10, 0);
  radio(kStartUnblockId, "Unblock an existing vault", 18, 102, 95, 10, 0);
  auto* ok = new wxButton(this, wxID_OK, "OK", dlu(7, 122), dluSize(50, 14));
  ok->SetDefault();
  new wxButton(this, wxID_CANCEL, "Cancel", dlu(79, 122), dluSize(50, 14));
  // The controls are placed at fixed positions with no sizer, so the client area is set to the
  // template's size here.
  SetClientSize(dluSize(136, 143));
  CentreOnScreen();

  // Bound on the dialog itself, this handler runs instead of wxDialog's own OK handling because it
  // does not skip the event, so OK closes the dialog only when DecideStartDialogOk agrees.
  Bind(wxEVT_BUTTON, &CStartDialog::OnBnClickedOk, this, wxID_OK);
}

bool CStartDialog::TransferDataToWindow() {
  // A `choice` outside 0..2 leaves the radio buttons as they are rather than indexing past the
  // array.
  if (choice >= 0 && choice < 3) {
    static_cast<wxRadioButton*>(FindWindow(kRadioIds[choice]))->SetValue(true);
  }
  return true;
}

bool CStartDialog::TransferDataFromWindow() {
  // Only a checked button writes `choice`, so `choice` becomes the checked button's index; with
  // none checked, it keeps its value.
  for (int i = 0; i < 3; ++i) {
    if (static_cast<wxRadioButton*>(FindWindow(kRadioIds[i]))->GetValue()) choice = i;
  }
  return true;
}

void CStartDialog::OnBnClickedOk(wxCommandEvent&) {
  // The radio group is read here because wxDialog's own OK step, which would transfer the data,
  // does not run.
  TransferDataFromWindow();
  // The experience level is asked for again on each press, so a change made while the dialog is
  // open counts; `vaultPath` goes in with the call, and its field comment says it is set only
  // here.
  if (DecideStartDialogOk(choice, experienceLevel_(), vaultPath, ui_, productName_)) {
    EndModal(wxID_OK);
  }
}
