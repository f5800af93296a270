// MessageBoxDialog: a message box laid out by us, icon from the art provider.
#include "support/wx/message_box.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "support/ui_hooks.h"

namespace {

// Text lines wrap at this width (device-independent pixels), or half the screen's when less.
constexpr int kWrapWidth = 560;

wxArtID IconFor(long style) {
  if (style & wxICON_ERROR) return wxART_ERROR;
  if (style & wxICON_WARNING) return wxART_WARNING;
  if (style & wxICON_QUESTION) return wxART_QUESTION;
  if (style & wxICON_INFORMATION) return wxART_INFORMATION;
  return wxArtID();
}

long FrameStyle(long style) {
  // A Yes/No question without Cancel cannot be dismissed: it has no close box.
  const bool dismissable = (style & wxCANCEL) || !(style & wxYES_NO);
  return wxCAPTION | (dismissable ? wxCLOSE_BOX | wxSYSTEM_MENU : 0);
}

}  // namespace

MessageBoxDialog::MessageBoxDialog(wxWindow* parent, const wxString& text,
                                   const wxString& caption, long style)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, FrameStyle(style)),
      text_(text),
      style_(style),
      iconId_(IconFor(style)) {
  if (style & wxYES_NO) {
    buttonIds_ = {wxID_YES, wxID_NO};
  } else {
    buttonIds_ = {wxID_OK};
  }
  if (style & wxCANCEL) buttonIds_.push_back(wxID_CANCEL);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  if (!iconId_.empty()) {
    const wxBitmap icon = wxArtProvider::GetBitmap(iconId_, wxART_MESSAGE_BOX);
    top->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL | wxALIGN_TOP, 10);
  }
  auto* label = new wxStaticText(this, wxID_ANY, wxString());
  label->SetLabelText(text);  // shown as it stands: '&' is no mnemonic here
  // Lines longer than a box should be wide (a message naming full paths) are wrapped here, where
  // the box's size then accounts for every line; left to the toolkit, they would be wrapped at
  // the screen's width after the box took its size, and the lines after them cut off.
  label->Wrap(std::min(FromDIP(kWrapWidth), wxGetDisplaySize().x / 2));
  top->Add(label, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (const int id : buttonIds_) {
    const wxString labelText = id == wxID_OK    ? "OK"
                               : id == wxID_YES ? "&Yes"
                               : id == wxID_NO  ? "&No"
                                                : "Cancel";
    auto* button = new wxButton(this, id, labelText);
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); });
    buttons->Add(button, 0, wxLEFT | wxRIGHT, 5);
  }
  // The default button has the focus, so Enter answers it. A question whose Yes loses data
  // (wxNO_DEFAULT) defaults to No.
  const int defaultId = (style & wxYES_NO) && (style & wxNO_DEFAULT) ? wxID_NO : buttonIds_.front();
  if (auto* button = dynamic_cast<wxButton*>(FindWindow(defaultId))) {
    button->SetDefault();
    button->SetFocus();
  }
  SetAffirmativeId(buttonIds_.front());
  if (style & wxCANCEL) {
    SetEscapeId(wxID_CANCEL);
  } else if (!(style & wxYES_NO)) {
    SetEscapeId(wxID_OK);
  } else {
    SetEscapeId(wxID_NONE);
  }

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 1, wxEXPAND);
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 10);
  SetSizerAndFit(column);
  CentreOnScreen();
}

int ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style) {
  MessageBoxDialog dialog(parent, text, caption, style);
  return dialog.ShowModal();
}

int ShowWindowsStyleMessageBox(const std::string& text, const std::string& caption,
                               unsigned style) {
  long wxStyle = wxOK;
  switch (style & 0xF) {
    case 1: wxStyle = wxOK | wxCANCEL; break;
    case 3: wxStyle = wxYES_NO | wxCANCEL; break;
    case 4: wxStyle = wxYES_NO; break;
    default: break;
  }
  switch (style & 0xF0) {
    case 0x10: wxStyle |= wxICON_ERROR; break;
    case 0x20: wxStyle |= wxICON_QUESTION; break;
    case 0x30: wxStyle |= wxICON_WARNING; break;
    case 0x40: wxStyle |= wxICON_INFORMATION; break;
    default: break;
  }
  switch (ShowMessageBox(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                         wxStyle)) {
    case wxID_CANCEL: return 2;
    case wxID_YES: return 6;
    case wxID_NO: return 7;
    default: return 1;
  }
}

void InstallSupportMessageBox() { SetMessageBoxHook(&ShowWindowsStyleMessageBox); }
