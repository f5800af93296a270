// ShowAboutBox and its dialog: template 500 of the resource library built with wx's XRC loader
// from memory, filled with the identity record's texts.
#include "support/wx/about_box.h"

#include <cstdio>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/xrc/xmlres.h>

#include "resources/ovtdllid.h"
#include "support/environment.h"
#include "support/identity.h"

namespace {

wxDialog* aboutWindow = nullptr;
AboutHook aboutHook;

// Titles are read back the way a 256-character buffer reads them.
constexpr size_t kMaxTitle = 255;

wxString ReadTitle(const wxWindow* window) {
  wxString title = window->GetLabel();
  if (title.length() > kMaxTitle) title.Truncate(kMaxTitle);
  return title;
}

void SetControlText(wxWindow* dialog, int id, const wxString& text) {
  if (auto* control = dynamic_cast<wxStaticText*>(dialog->FindWindow(id))) {
    control->SetLabelText(text);
  }
}

// Builds the dialog of template 500 owned by `parent`, or returns null.
wxDialog* CreateFromTemplate(wxWindow* parent) {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  if (!FindLibraryResource(OVT_RT_DIALOG, kAboutTemplate, &data, &size)) return nullptr;

  static bool memoryHandlerAdded = false;
  if (!memoryHandlerAdded) {
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    memoryHandlerAdded = true;
  }
  // Failures are this box's to swallow: no log window may pop up in their place.
  wxLogNull quiet;
  static const char kMemoryName[] = "ovt_about_500.xrc";
  wxMemoryFSHandler::AddFile(kMemoryName, data, size);
  wxXmlResource resources(wxXRC_NO_SUBCLASSING);
  resources.InitAllHandlers();
  wxDialog* dialog = nullptr;
  if (resources.Load(wxString("memory:") + kMemoryName)) {
    dialog = new wxDialog;
    if (!resources.LoadDialog(dialog, parent, std::to_string(kAboutTemplate))) {
      delete dialog;
      dialog = nullptr;
    }
  }
  resources.Unload(wxString("memory:") + kMemoryName);
  wxMemoryFSHandler::RemoveFile(kMemoryName);
  return dialog;
}

// What the box does when it initialises.
void InitAboutDialog(wxDialog* dialog) {
  dialog->SetTitle(ReadTitle(dialog) + " " + wxString::FromUTF8(GetProductName()));
  SetControlText(dialog, kAboutVersionId, wxString::FromUTF8(FormatVersionLine()));
  SetControlText(dialog, kAboutNoticeId, wxString::FromUTF8(Identity().legalNotice));
  if (Identity().buildStamp != 0) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%s %d", GetAppName(), static_cast<int>(Identity().buildStamp));
    SetControlText(dialog, kAboutStampId, wxString::FromUTF8(stamp));
  }
  if (aboutHook) aboutHook(dialog, kAboutInitDialog, 0, 0);
  // The texts may be longer than the template's placeholders.
  if (wxSizer* sizer = dialog->GetSizer()) sizer->SetSizeHints(dialog);
}

}  // namespace

void CloseAboutBox() {
  if (aboutWindow) {
    wxDialog* window = aboutWindow;
    aboutWindow = nullptr;
    window->Destroy();
  }
  aboutHook = nullptr;
}

wxDialog* GetAboutWindow() { return aboutWindow; }

void ShowAboutBox(wxWindow* parent, AboutHook hook) {
  if (aboutWindow || aboutHook) CloseAboutBox();
  aboutHook = std::move(hook);
  wxDialog* dialog = CreateFromTemplate(parent);
  if (!dialog) {
    CloseAboutBox();
    return;
  }
  aboutWindow = dialog;
  // Button 1 and the close box close it; Enter presses button 1; Escape does nothing, as the
  // box has no Cancel button.
  dialog->SetAffirmativeId(kAboutOkId);
  dialog->SetEscapeId(wxID_NONE);
  dialog->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { CloseAboutBox(); }, kAboutOkId);
  dialog->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) { CloseAboutBox(); });
  // The box also goes when its owner goes; then it must not be remembered any longer.
  dialog->Bind(wxEVT_DESTROY, [dialog](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == dialog && aboutWindow == dialog) aboutWindow = nullptr;
    event.Skip();
  });
  InitAboutDialog(dialog);
  dialog->Show();
  dialog->Update();
}

void AboutTitleHook(wxWindow* dialog, unsigned message, std::uintptr_t, std::intptr_t,
                    wxWindow* sourceWindow, const char* extraText) {
  if (message != kAboutInitDialog || !dialog) return;
  if (auto* source = dynamic_cast<wxTopLevelWindow*>(sourceWindow)) {
    // The icon of the window's own size, else the first one it has.
    wxIcon icon = source->GetIcon();
    if (!icon.IsOk() && !source->GetIcons().IsEmpty()) icon = source->GetIcons().GetIconByIndex(0);
    auto* control = dynamic_cast<wxStaticBitmap*>(dialog->FindWindow(kAboutIconId));
    if (icon.IsOk() && control) control->SetIcon(icon);
  }
  wxString title = ReadTitle(dialog) + " ";
  if (extraText) {
    title += wxString::FromUTF8(extraText);
  } else if (sourceWindow) {
    wxString sourceTitle = ReadTitle(sourceWindow);
    sourceTitle.Trim(false);
    title += sourceTitle.BeforeFirst(' ');
  }
  dialog->SetLabel(title);
}
