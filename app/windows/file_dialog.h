// VaultFileDialog: the common file dialog, sized to fit the screen and centred on the window it
// belongs to, with a chosen outcome that tests can put in place.
#pragma once

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

class VaultFileDialog : public wxFileDialog {
 public:
  using wxFileDialog::wxFileDialog;

  // Shows the dialog at ChooserRect() of its parent (the program's main window when it has
  // none).
  int ShowModal() override;

  // wx's modal test hooks answer ShowModal() without running the GTK dialog, which then reports
  // no path; a test's hook hands the paths to the dialog with InjectPaths() instead.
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
  bool placed_ = false;  // the GTK window is placed each time it maps
};

// The folder chooser (getting a vault folder out), with a chosen folder that tests can put in
// place as they do for VaultFileDialog.
class VaultDirDialog : public wxDirDialog {
 public:
  using wxDirDialog::wxDirDialog;
  void InjectPath(const wxString& path) { injected_ = path; }
  wxString GetPath() const override { return injected_.empty() ? wxDirDialog::GetPath() : injected_; }

 private:
  wxString injected_;
};

// Where a file dialog shows: a comfortable size no larger than most of the work area of the
// screen, centred on `owner` (on the screen without one) and kept on the screen.
wxRect ChooserRect(const wxWindow* owner);
// A rectangle of size `wanted`, at most 85 % of `area` each way, centred on `around` and moved
// into `area` where it would stick out.
wxRect FitCentred(const wxRect& area, const wxRect& around, wxSize wanted);
