// COvtVauldDoc: the document that owns the vault store and runs the open and create flows.
#include "app/vault_doc.h"

wxIMPLEMENT_DYNAMIC_CLASS(COvtVauldDoc, wxDocument);

bool COvtVauldDoc::OnNewDocument() {
  if (!wxDocument::OnNewDocument()) return false;
  SetTitle("Untitled");
  return true;
}

bool COvtVauldDoc::OnOpenDocument(const wxString& path) {
  // The document is named after the newly chosen file, whatever title a creation gave it.
  SetTitle(wxEmptyString);
  return wxDocument::OnOpenDocument(path);
}

bool COvtVauldDoc::DoOpenDocument(const wxString&) { return true; }
