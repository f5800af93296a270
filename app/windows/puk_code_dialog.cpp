// CPukCodeDialog: the PUK code's message, the code selectable and copyable.
#include "app/windows/puk_code_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The message's lines wrap at this width (device-independent pixels), as in the message boxes.
constexpr int kWrapWidth = 560;

}  // namespace

CPukCodeDialog::CPukCodeDialog(wxWindow* parent, const wxString& text, const wxString& code,
                               const wxString& caption)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      text_(text),
      code_(code) {
  auto* label = new wxStaticText(this, wxID_ANY, wxString());
  label->SetLabelText(text);  // shown as it stands: '&' is no mnemonic here
  label->Wrap(std::min(FromDIP(kWrapWidth), wxGetDisplaySize().x / 2));

  // The code in a read-only field: it can be selected with the mouse or the keyboard and copied
  // as any text, and it is drawn in a fixed-width font, where 0 and O, 1 and l differ.
  codeField_ = new wxTextCtrl(this, kCodeId, code, wxDefaultPosition, wxDefaultSize,
                              wxTE_READONLY | wxTE_CENTRE);
  wxFont fixed(wxFontInfo(GetFont().GetFractionalPointSize()).Family(wxFONTFAMILY_TELETYPE));
  fixed.SetWeight(wxFONTWEIGHT_BOLD);
  codeField_->SetFont(fixed);
  // Wide enough for the whole code and a little more, at any scale.
  const wxSize textSize = codeField_->GetTextExtent(code + "MM");
  codeField_->SetInitialSize(codeField_->GetSizeFromTextSize(textSize.x));

  auto* copy = new wxButton(this, kCopyId, kPukCodeCopyLabel);
  copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    CopyCode();
    // What was copied is shown selected.
    codeField_->SetFocus();
    codeField_->SelectAll();
  });
  auto* codeRow = new wxBoxSizer(wxHORIZONTAL);
  codeRow->Add(codeField_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  codeRow->Add(copy, 0, wxALIGN_CENTER_VERTICAL);

  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  ok->SetFocus();
  SetAffirmativeId(wxID_OK);
  SetEscapeId(wxID_OK);

  const int border = FromDIP(10);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(label, 0, wxALL, border);
  column->Add(codeRow, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, border);
  column->Add(ok, 0, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, border);
  SetSizerAndFit(column);
  CentreOnScreen();
}

bool CPukCodeDialog::CopyCode() {
  wxClipboardLocker locker;
  if (!locker) return false;
  wxTheClipboard->UsePrimarySelection(false);
  if (!wxTheClipboard->SetData(new wxTextDataObject(code_))) return false;
  // Kept on the desktop's clipboard after the program ends, where a clipboard manager runs.
  wxTheClipboard->Flush();
  return true;
}
