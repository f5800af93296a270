// VaultFileDialog: the common file dialog, with a chosen outcome that tests can put in place.
#pragma once

#include <wx/filedlg.h>

// wx's modal test hooks answer ShowModal() without running the GTK dialog, which then reports
// no path; a test's hook hands the paths to the dialog with InjectPaths() instead.
class VaultFileDialog : public wxFileDialog {
 public:
  using wxFileDialog::wxFileDialog;

  void InjectPaths(const wxArrayString& paths) { injected_ = paths; }

  wxString GetPath() const override {
    return injected_.empty() ? wxFileDialog::GetPath() : injected_[0];
  }
  void GetPaths(wxArrayString& paths) const override {
    if (injected_.empty()) {
      wxFileDialog::GetPaths(paths);
    } else {
      paths = injected_;
    }
  }

 private:
  wxArrayString injected_;
};
