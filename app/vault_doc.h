// COvtVauldDoc, the vault program's one document: it owns the store of the open vault and runs
// the open flow (loading a file) and the create flow (a new document). It has nothing to save.
#pragma once

#include <wx/docview.h>

class COvtVauldDoc : public wxDocument {
 public:
  COvtVauldDoc() = default;

  // The create flow: true leaves a new, open vault; false means no vault was created.
  bool OnNewDocument() override;
  // Names the document after the chosen file, then loads it (the open flow).
  bool OnOpenDocument(const wxString& path) override;

  // Every vault operation writes at once, so saving succeeds without touching any file and
  // closing never asks to save.
  bool Save() override { return true; }
  bool SaveAs() override { return true; }
  bool OnSaveDocument(const wxString&) override { return true; }
  bool OnSaveModified() override { return true; }
  bool DeleteContents() override { return true; }

 protected:
  // Load direction of the document: the open flow on the file the framework chose.
  bool DoOpenDocument(const wxString& path) override;
  bool DoSaveDocument(const wxString&) override { return true; }

 private:
  wxDECLARE_DYNAMIC_CLASS(COvtVauldDoc);
  wxDECLARE_NO_COPY_CLASS(COvtVauldDoc);
};
