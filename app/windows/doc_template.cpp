// The document template of the vault program and its document manager.
#include "app/windows/doc_template.h"

#include <vector>

#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "app/windows/vault_view.h"

// Seven fields separated by newlines, in the order of DocTypeStrings; the second is empty.
const char kDocTypeString[] =
    "Tesarel\n\nVault\nTessarel Files (*.vlt)\n.VLt\nTessarel\nVeltrim Vault";
const char kAppTitle[] = "Tessarel";

// Splits at every newline and keeps empty pieces: "a\n\nb" gives "a", "", "b".
DocTypeStrings ParseDocTypeString(const std::string& text) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Pads missing fields with empty strings and drops any beyond the seventh, so the seven indexes
  // below are always in range.
  fields.resize(7);
  return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

wxDocTemplate* CreateVaultDocTemplate(wxDocManager* manager) {
  const DocTypeStrings strings = ParseDocTypeString(kDocTypeString);
  std::string ext = strings.filterExt;
  // The stored extension ".VLt" loses its dot: the filter becomes "*.VLt" and the default
  // extension "VLt".
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return new wxDocTemplate(manager, wxString::FromUTF8(strings.filterName),
                           wxString::FromUTF8("*." + ext), wxEmptyString,
                           wxString::FromUTF8(ext), wxString::FromUTF8(strings.fileTypeId),
                           wxString::FromUTF8(strings.fileTypeName), wxCLASSINFO(COvtVauldDoc),
                           wxCLASSINFO(COvtVauldView));
}

wxDocument* CVaultDocManager::CreateDocument(const wxString& pathIn, long flags) {
  // Only the first request, while no document exists, goes to the framework, which creates the
  // single document and its view.
  if (GetDocuments().IsEmpty()) return wxDocManager::CreateDocument(pathIn, flags);

  // One document serves the whole run: a new or open request goes to it, as a single-document
  // program does, so a failed open leaves the store bound to the vault it had.
  auto* doc = static_cast<wxDocument*>(GetDocuments().GetFirst()->GetData());
  // A new request runs the create flow on the existing document; its false gives no document and
  // nothing was created.
  if (flags & wxDOC_NEW) return doc->OnNewDocument() ? doc : nullptr;

  wxString path = pathIn;
  // No path given: the user picks one from the visible templates' dialog, and a cancel returns
  // nullptr.
  if (path.empty()) {
    std::vector<wxDocTemplate*> templates;
    for (auto* node = GetTemplates().GetFirst(); node; node = node->GetNext()) {
      auto* temp = static_cast<wxDocTemplate*>(node->GetData());
      if (temp->IsVisible()) templates.push_back(temp);
    }
    if (templates.empty()) return nullptr;
    if (!SelectDocumentPath(templates.data(), static_cast<int>(templates.size()), path, flags))
      return nullptr;
  }
  return doc->OnOpenDocument(path) ? doc : nullptr;
}

// The caption is the document's readable name, " - " and the first field; with no document it is
// that field alone.
wxString CVaultDocManager::MakeFrameTitle(wxDocument* doc) {
  const wxString windowTitle = wxString::FromUTF8(ParseDocTypeString(kDocTypeString).windowTitle);
  if (!doc) return windowTitle;
  return doc->GetUserReadableName() + " - " + windowTitle;
}

// With the fields above this gives "Tessarel Files (*.vlt)|*.VLt|All Files (*.*)|*.*||".
std::string OpenDialogFilter() {
  const DocTypeStrings strings = ParseDocTypeString(kDocTypeString);
  return strings.filterName + "|*" + strings.filterExt + "|All Files (*.*)|*.*||";
}

wxDocTemplate* CVaultDocManager::SelectDocumentPath(wxDocTemplate** templates, int noTemplates,
                                                    wxString& path, long, bool) {
  // Cleared first so that a cancelled dialog leaves the path empty; the flags are ignored and a
  // successful choice always answers with the first template.
  path.clear();
  if (noTemplates < 1) return nullptr;
  FileDialogRequest request;
  request.defaultExtension = "vlt";
  request.filter = OpenDialogFilter();
  request.mustExist = true;
  std::string chosen;
  if (!GetVaultApp().Ui().ChooseFile(request, chosen)) return nullptr;
  path = wxString::FromUTF8(chosen);
  return templates[0];
}
