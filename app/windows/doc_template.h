// The vault program's single document template and the fields of its document-type string.
#pragma once

#include <string>

#include <wx/docview.h>

// The seven newline-separated fields of the document-type string.
struct DocTypeStrings {
  std::string windowTitle;    // "Tesarel": the frame caption after the document title
  std::string docName;        // empty
  std::string fileNewName;    // "Vault"
  std::string filterName;     // "Tessarel Files (*.vlt)"
  std::string filterExt;      // ".VLt"
  std::string fileTypeId;     // "Tessarel"
  std::string fileTypeName;   // "Veltrim Vault"
};

// The document-type string of the template, as the program's resources hold it.
extern const char kDocTypeString[];
// The application title, the caption of the application's own message boxes.
extern const char kAppTitle[];

// Splits a document-type string into its fields (missing fields stay empty).
DocTypeStrings ParseDocTypeString(const std::string& text);

// Creates the template (document COvtVauldDoc, view COvtVauldView) and registers it with
// `manager`, which owns it.
wxDocTemplate* CreateVaultDocTemplate(wxDocManager* manager);

// The document manager of the program: one document for the whole run. New and open requests
// reuse the document that exists instead of closing it, so its store outlives a failed open;
// the frame caption is "<document title> - Tesarel".
class CVaultDocManager : public wxDocManager {
 public:
  wxDocument* CreateDocument(const wxString& path, long flags = 0) override;
  wxString MakeFrameTitle(wxDocument* doc) override;
  // File Open's dialog, through the program's user interface: existing files of the document
  // type ("Tessarel Files (*.vlt)") or all files.
  wxDocTemplate* SelectDocumentPath(wxDocTemplate** templates, int noTemplates, wxString& path,
                                    long flags, bool save = false) override;
};

// The filter of File Open's dialog, in the Windows form.
std::string OpenDialogFilter();
