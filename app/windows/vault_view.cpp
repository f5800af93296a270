// COvtVauldView: the contents list of one pane, its display modes and context menu, and the
// wx side of the contents commands (dialogs and list rows for ContentsFlow).
#include "app/windows/vault_view.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/imagpng.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/math.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/utils.h>

#include "app/windows/command_ids.h"
#include "app/flows/contents_vault.h"
#include "app/windows/file_dialog.h"
#include "app/flows/folder_names.h"
#include "app/windows/main_frame.h"
#include "app/windows/name_dialog.h"
#include "app/windows/option_dialog.h"
#include "app/windows/pane_list.h"
#include "app/windows/progress_dialog.h"
#include "app/flows/view_bridge.h"
#include "vault/vault.h"

namespace {

// The filter "All files|*.*||" in wx's form.
const char kAllFilesFilter[] = "All files|*.*";
// The title of the chooser of files to add, after the command.
const char kAddChooserTitle[] = "Add file(s)";

// The folder where the last Get of this run wrote its file: the next Get starts there.
wxString& LastGetFolder() {
  static wxString folder;
  return folder;
}

// The list-control style of each display mode.
long ModeStyle(int mode) {
  switch (mode) {
    case cmd::kViewLargeIcons: return wxLC_ICON;
    case cmd::kViewSmallIcons: return wxLC_SMALL_ICON;
    case cmd::kViewList: return wxLC_LIST;
    default: return wxLC_REPORT;
  }
}

// The display mode a command of the main menu, the tool bar or the context menu stands for.
int ModeOfCommand(int id) {
  switch (id) {
    case cmd::kViewLargeIcons:
    case cmd::kCtxLargeIcons: return cmd::kViewLargeIcons;
    case cmd::kViewSmallIcons:
    case cmd::kCtxSmallIcons: return cmd::kViewSmallIcons;
    case cmd::kViewList:
    case cmd::kCtxList: return cmd::kViewList;
    default: return cmd::kViewTable;
  }
}

// An icon of `size` pixels across for a screen of `scale`: the picture scaled to size * scale
// pixels, with that scale factor, so that the screen shows all of its pixels (a 16-pixel bitmap
// on a double-density screen is enlarged and blocky).
wxBitmap ScaledIcon(const wxImage& image, int size, double scale) {
  const int pixels = wxRound(size * scale);
  wxBitmap bitmap(image.GetWidth() == pixels && image.GetHeight() == pixels
                      ? image
                      : image.Scale(pixels, pixels, wxIMAGE_QUALITY_HIGH));
  bitmap.SetScaleFactor(scale);
  return bitmap;
}

// The desktop theme's icon `art` (the generic file, a folder) at `size` for a screen of `scale`.
wxBitmap ThemeIcon(const wxArtID& art, int size, double scale) {
  const int pixels = wxRound(size * scale);
  wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_OTHER, wxSize(pixels, pixels));
  if (!bitmap.IsOk()) return bitmap;
  return ScaledIcon(bitmap.ConvertToImage(), size, scale);
}

}  // namespace

void COvtVauldView::IconsForName(const wxString& name, wxBitmap* large, wxBitmap* small) {
  wxLogNull quiet;  // a missing or unreadable theme icon is not an error worth a message
  // The icons are made for the screen the pane is on.
  const double scale = list_ ? list_->GetContentScaleFactor() : 1.0;
  wxString iconFile;
  const wxString ext = wxFileName(name).GetExt();
  if (!ext.empty() && wxTheMimeTypesManager != nullptr) {
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(ext));
    wxIconLocation location;
    if (type && type->GetIcon(&location) && location.IsOk()) iconFile = location.GetFileName();
  }
  if (!iconFile.empty()) {
    // Theme icons are large pictures: each is loaded and scaled once per pane and scale.
    const wxString key = wxString::Format("%g:%s", scale, iconFile);
    auto cached = iconCache_.find(key);
    if (cached == iconCache_.end()) {
      if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
      wxImage image(iconFile);
      if (image.IsOk()) {
        cached = iconCache_.emplace(key, std::make_pair(ScaledIcon(image, 32, scale),
                                                        ScaledIcon(image, 16, scale))).first;
      }
    }
    if (cached != iconCache_.end()) {
      *large = cached->second.first;
      *small = cached->second.second;
      return;
    }
  }
  *large = ThemeIcon(wxART_NORMAL_FILE, 32, scale);
  *small = ThemeIcon(wxART_NORMAL_FILE, 16, scale);
}

wxString DisplayName(const std::string& bytes) {
  wxString text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) {
      text += wxUniChar(0xFFFD);
      ++i;
    } else {
      text += wxString::FromUTF8(bytes.data() + i, n);
      i += n;
    }
  }
  return text;
}

// The pane's side of ContentsFlow: dialogs and the rows of its list control.
class COvtVauldView::Ui : public ContentsUi {
 public:
  explicit Ui(COvtVauldView& view) : view_(view) {}

  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override {
    return view_bridge::Installed().ShowMessage(text, caption, buttons, icon);
  }

  bool ChooseFilesToAdd(std::vector<std::string>* paths) override {
    VaultFileDialog dialog(view_.GetFrame(), kAddChooserTitle, wxString(), wxString(),
                           kAllFilesFilter, wxFD_OPEN | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK) return false;
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const wxString& path : chosen) paths->emplace_back(path.fn_str());
    return true;
  }

  bool ChooseExtractPath(const std::string& name, std::string* path) override {
    VaultFileDialog dialog(wxTheApp->GetTopWindow(), "Save As", LastGetFolder(),
                           DisplayName(name), kAllFilesFilter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return false;
    *path = std::string(dialog.GetPath().fn_str());
    if (!path->empty()) LastGetFolder() = wxFileName(dialog.GetPath()).GetPath();
    return !path->empty();
  }

  bool AskShorterName(std::string* name) override {
    CNameDialog dialog;
    if (dialog.ShowModal() != wxID_OK || dialog.newName.empty()) return false;
    *name = dialog.newName.utf8_string();
    return true;
  }

  int SelectionMark() override { return view_.SelectionMark(); }
  std::string RowName(int row) override { return view_.RowName(row); }
  void InsertRow(const ContentsRow& row) override { view_.InsertEntryRow(row); }
  void ShowListing(const std::vector<ContentsRow>& rows) override {
    // Each row of a listing is shown as if inserted at the top in turn: the last one first.
    view_.ShowRows(std::vector<ContentsRow>(rows.rbegin(), rows.rend()));
  }
  void FileAdded(const ContentsRow& row) override {
    view_.TellAllPanes(PaneChange(PaneChange::kAdded, row));
  }
  void FileRemoved(const std::string& name) override {
    view_.TellAllPanes(PaneChange(PaneChange::kRemoved, ContentsRow{name, 0, 0}));
  }

  RowKind KindOfRow(int row) override { return view_.KindOfRow(row); }
  void ClearRows() override { view_.ClearRows(); }
  void FolderShown(const std::string& folder) override { view_.FolderShown(folder); }
  void SelectRowNamed(const std::string& name) override { view_.SelectRowNamed(name); }
  bool AskName(const std::string& caption, const std::string& prompt, std::string* name) override {
    CNameDialog dialog(view_.GetFrame(), wxString::FromUTF8(caption), wxString::FromUTF8(prompt),
                       DisplayName(*name), 1024);
    if (dialog.ShowModal() != wxID_OK) return false;
    *name = dialog.newName.utf8_string();
    return true;
  }
  bool ChooseGetFolder(const std::string& name, std::string* hostFolder) override {
    VaultDirDialog dialog(view_.GetFrame(),
                          wxString::Format("Get the folder %s into", DisplayName(name)));
    if (dialog.ShowModal() != wxID_OK) return false;
    *hostFolder = std::string(dialog.GetPath().fn_str());
    return !hostFolder->empty();
  }
  void EntryAdded(const std::string& folder, const ContentsRow& row) override {
    view_.TellAllPanes(PaneChange(PaneChange::kAdded, row, folder));
  }
  void EntryRemoved(const std::string& folder, const std::string& name) override {
    view_.TellAllPanes(PaneChange(PaneChange::kRemoved, ContentsRow{name, 0, 0}, folder));
  }
  void EntryRenamed(const std::string& folder, const std::string& from,
                    const std::string& to) override {
    view_.TellAllPanes(PaneChange(PaneChange::kRenamed, ContentsRow{from, 0, 0}, folder, to));
  }
  void FolderMoved(const std::string& from, const std::string& to) override {
    view_.TellAllPanes(PaneChange(PaneChange::kFolderMoved, ContentsRow{}, from, to));
  }

 private:
  COvtVauldView& view_;
};

// The pane's rows as its list control asks for them: the texts of a row are made when the row is
// drawn, not when it is listed.
class COvtVauldView::RowSource : public PaneRowSource {
 public:
  explicit RowSource(const PaneRows& rows) : rows_(rows) {}

  long RowCount() const override { return static_cast<long>(rows_.size()); }
  wxString RowText(long index, long column) const override {
    const PaneRow& row = rows_[static_cast<std::size_t>(index)];
    switch (column) {
      case 0: return DisplayName(row.name);
      case 1:
        // The ".." row has no date, a folder no size.
        if (row.kind == RowKind::kParent) return wxString();
        return wxString::FromUTF8(FormatListDate(row.time));
      case 2:
        if (row.kind != RowKind::kFile) return wxString();
        return wxString::FromUTF8(FormatListSize(row.size));
      case 3: return wxString::FromUTF8(KindText(row));
      default: return wxString();
    }
  }
  int RowImage(long index) const override { return rows_[static_cast<std::size_t>(index)].image; }
  std::uint64_t RowsGeneration() const override { return rows_.generation(); }

 private:
  const PaneRows& rows_;
};

wxIMPLEMENT_DYNAMIC_CLASS(COvtVauldView, wxView);

wxBEGIN_EVENT_TABLE(COvtVauldView, wxView)
  EVT_MENU(cmd::kViewLargeIcons, COvtVauldView::OnViewLargeIcons)
  EVT_MENU(cmd::kCtxLargeIcons, COvtVauldView::OnViewLargeIcons)
  EVT_MENU(cmd::kViewSmallIcons, COvtVauldView::OnViewSmallIcons)
  EVT_MENU(cmd::kCtxSmallIcons, COvtVauldView::OnViewSmallIcons)
  EVT_MENU(cmd::kViewList, COvtVauldView::OnViewList)
  EVT_MENU(cmd::kCtxList, COvtVauldView::OnViewList)
  EVT_MENU(cmd::kViewTable, COvtVauldView::OnViewTable)
  EVT_MENU(cmd::kCtxTable, COvtVauldView::OnViewTable)
  EVT_UPDATE_UI(cmd::kViewLargeIcons, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kCtxLargeIcons, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kViewSmallIcons, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kCtxSmallIcons, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kViewList, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kCtxList, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kViewTable, COvtVauldView::OnUpdateViewMode)
  EVT_UPDATE_UI(cmd::kCtxTable, COvtVauldView::OnUpdateViewMode)
  EVT_MENU(cmd::kAddFiles, COvtVauldView::OnAddFiles)
  EVT_MENU(cmd::kGet, COvtVauldView::OnGet)
  EVT_MENU(cmd::kDelete, COvtVauldView::OnDelete)
  EVT_MENU(cmd::kOptions, COvtVauldView::OnOptions)
  EVT_MENU(cmd::kChangePassword, COvtVauldView::OnChangePassword)
  EVT_MENU(cmd::kConvertToSealed, COvtVauldView::OnConvertToSealed)
  EVT_UPDATE_UI(cmd::kConvertToSealed, COvtVauldView::OnUpdateConvertToSealed)
  EVT_UPDATE_UI(cmd::kAddFiles, COvtVauldView::OnUpdateAlwaysEnabled)
  EVT_UPDATE_UI(cmd::kGet, COvtVauldView::OnUpdateAlwaysEnabled)
  EVT_UPDATE_UI(cmd::kDelete, COvtVauldView::OnUpdateAlwaysEnabled)
  EVT_UPDATE_UI(cmd::kOptions, COvtVauldView::OnUpdateAlwaysEnabled)
  EVT_MENU(cmd::kArrangeIcons, COvtVauldView::OnNotYetAvailable)
  EVT_UPDATE_UI(cmd::kArrangeIcons, COvtVauldView::OnUpdateArrange)
  EVT_MENU(cmd::kPutBack, COvtVauldView::OnNotYetAvailable)
  EVT_MENU(cmd::kExtract, COvtVauldView::OnNotYetAvailable)
  EVT_MENU(cmd::kExtractTo, COvtVauldView::OnNotYetAvailable)
  EVT_MENU(cmd::kViewFile, COvtVauldView::OnNotYetAvailable)
  EVT_MENU(cmd::kProperties, COvtVauldView::OnNotYetAvailable)
  EVT_UPDATE_UI(cmd::kPutBack, COvtVauldView::OnUpdateNotYetAvailable)
  EVT_UPDATE_UI(cmd::kExtract, COvtVauldView::OnUpdateNotYetAvailable)
  EVT_UPDATE_UI(cmd::kExtractTo, COvtVauldView::OnUpdateNotYetAvailable)
  EVT_UPDATE_UI(cmd::kViewFile, COvtVauldView::OnUpdateNotYetAvailable)
  EVT_UPDATE_UI(cmd::kProperties, COvtVauldView::OnUpdateNotYetAvailable)
  EVT_MENU(cmd::kNewFolder, COvtVauldView::OnNewFolder)
  EVT_MENU(cmd::kRename, COvtVauldView::OnRename)
  EVT_MENU(cmd::kFolderUp, COvtVauldView::OnFolderUp)
  EVT_UPDATE_UI(cmd::kNewFolder, COvtVauldView::OnUpdateFolderCommand)
  EVT_UPDATE_UI(cmd::kRename, COvtVauldView::OnUpdateFolderCommand)
  EVT_UPDATE_UI(cmd::kFolderUp, COvtVauldView::OnUpdateFolderCommand)
wxEND_EVENT_TABLE()

COvtVauldView::COvtVauldView() : viewMode(cmd::kViewTable) {
  ui_ = std::make_unique<Ui>(*this);
  rowSource_ = std::make_unique<RowSource>(rows_);
  vault_ = std::make_unique<StoreContents>(
      [this] { return view_bridge::Installed().DocumentVault(GetDocument()); },
      [] { return view_bridge::Installed().VaultOpen(); });
  flow_ = std::make_unique<ContentsFlow>(*ui_, *vault_,
                                         [] { return view_bridge::Installed().ProductName(); });
}

COvtVauldView::~COvtVauldView() {
  if (CMainFrame* frame = MainFrame()) frame->DetachView(this);
}

CMainFrame* COvtVauldView::MainFrame() const {
  return list_ ? wxDynamicCast(GetFrame(), CMainFrame) : nullptr;
}

wxListCtrl* COvtVauldView::List() const { return list_; }

bool COvtVauldView::OnCreate(wxDocument* doc, long flags) {
  if (!wxView::OnCreate(doc, flags)) return false;
  auto* frame = wxDynamicCast(wxTheApp->GetTopWindow(), CMainFrame);
  if (frame == nullptr) {
    // Without the main window (the document on its own) the view has no list to fill.
    SetFrame(wxTheApp->GetTopWindow());
    Activate(true);
    return true;
  }
  list_ = frame->AttachView(this);
  if (list_ == nullptr) return false;
  list_->SetRows(rowSource_.get());
  SetFrame(frame);
  longWork_ = std::make_unique<ThreadedWork>(frame);
  flow_->SetLongWork(longWork_.get());
  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowContextMenu(); });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &COvtVauldView::OnItemActivated, this);
  list_->Bind(wxEVT_LIST_COL_CLICK, &COvtVauldView::OnColumnClick, this);
  list_->Bind(wxEVT_LIST_KEY_DOWN, &COvtVauldView::OnListKey, this);
  list_->Bind(wxEVT_LIST_END_LABEL_EDIT, &COvtVauldView::OnEndLabelEdit, this);
  list_->Bind(wxEVT_LIST_BEGIN_DRAG, &COvtVauldView::OnBeginDrag, this);
  // A drag ends where the button goes up; the rows window that saw it go down hears of it.
  list_->InnerWindow()->Bind(wxEVT_LEFT_UP, &COvtVauldView::OnRowsLeftUp, this);
  list_->IconWindow()->Bind(wxEVT_LEFT_UP, &COvtVauldView::OnRowsLeftUp, this);
  OnInitialUpdate();

  // The document's first view takes the right pane and makes the view of the left one; the
  // right pane is the active one at start.
  if (frame->PaneView(CMainFrame::kLeftPane) == nullptr) {
    wxDocTemplate* docTemplate = doc->GetDocumentTemplate();
    if (docTemplate == nullptr || docTemplate->CreateView(doc, flags) == nullptr) return false;
  }
  if (frame->PaneView(CMainFrame::kRightPane) == this) Activate(true);
  return true;
}

bool COvtVauldView::OnClose(bool deleteWindow) {
  if (!wxView::OnClose(deleteWindow)) return false;
  Activate(false);
  if (list_ != nullptr) list_->SetRows(nullptr);
  if (CMainFrame* frame = MainFrame()) frame->DetachView(this);
  list_ = nullptr;
  return true;
}

void COvtVauldView::OnChangeFilename() { OnInitialUpdate(); }

void COvtVauldView::TellAllPanes(PaneChange change) {
  // The document passes the change to each of its views, this one included.
  if (wxDocument* doc = GetDocument()) {
    doc->UpdateAllViews(nullptr, &change);
  } else {
    OnUpdate(this, &change);
  }
}

void COvtVauldView::OnUpdate(wxView* sender, wxObject* hint) {
  const auto* change = dynamic_cast<const PaneChange*>(hint);
  if (change == nullptr) {
    wxView::OnUpdate(sender, hint);
    return;
  }
  if (change->kind == PaneChange::kFolderMoved) {
    const std::string after = FolderAfterMove(flow_->Folder(), change->folder, change->to);
    if (after != flow_->Folder()) flow_->ShowFolder(after);
    return;
  }
  // The other changes are about the rows of one folder.
  if (change->folder != flow_->Folder()) return;
  switch (change->kind) {
    case PaneChange::kAdded:
      InsertEntryRow(change->row);
      break;
    case PaneChange::kRemoved:
      RemoveRowsNamed(change->row.name);
      break;
    case PaneChange::kRenamed:
      RenameRows(change->row.name, change->to);
      break;
    default:
      break;
  }
}

void COvtVauldView::RenameRows(const std::string& from, const std::string& to) {
  std::vector<PaneRow> rows;
  bool changed = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    PaneRow row = rows_[i];
    if (row.kind != RowKind::kParent && row.name == from) {
      row.name = to;
      // A file's icon follows its name's type.
      if (row.kind == RowKind::kFile) row.image = AppendIcon(to);
      changed = true;
    }
    rows.push_back(std::move(row));
  }
  if (!changed) return;
  const long selected = SelectionMark();
  const std::string selectedName = RowName(static_cast<int>(selected));
  rows_.Assign(std::move(rows));
  Refill();
  if (selected >= 0) SelectRowNamed(selectedName == from ? to : selectedName);
}

RowKind COvtVauldView::KindOfRow(int row) const {
  if (row < 0 || row >= RowCount()) return RowKind::kFile;
  return rows_[static_cast<std::size_t>(row)].kind;
}

void COvtVauldView::ClearRows() {
  rows_.Clear();
  if (list_ == nullptr) return;
  list_->SetItemCount(0);
  Refill();
}

void COvtVauldView::FolderShown(const std::string&) {
  PlaceParentRow();
  UpdateReadyText();
  if (CMainFrame* frame = MainFrame()) frame->LetPaneTakeDrops(this, flow_->FoldersOn());
}

void COvtVauldView::PlaceParentRow() {
  const bool wanted = flow_->Folder() != kRootFolder &&
                      (viewMode == cmd::kViewTable || viewMode == cmd::kViewList);
  if (wanted == HasParentRow()) return;
  if (wanted) {
    PaneRow row;
    row.name = "..";
    row.kind = RowKind::kParent;
    row.image = FolderIcon();
    rows_.Insert(std::move(row));
  } else {
    std::vector<PaneRow> rows;
    for (std::size_t i = 1; i < rows_.size(); ++i) rows.push_back(rows_[i]);
    rows_.Assign(std::move(rows));
  }
  if (list_ == nullptr) return;
  list_->SetItemCount(0);
  Refill();
}

void COvtVauldView::SelectRowNamed(const std::string& name) {
  if (list_ == nullptr) return;
  for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    list_->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  const long row = rows_.Find(name);
  if (row < 0 || rows_[static_cast<std::size_t>(row)].kind == RowKind::kParent) return;
  list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list_->EnsureVisible(row);
}

wxString COvtVauldView::ReadyText() {
  const std::string location = flow_->LocationText();
  return location.empty() ? wxString("Ready") : DisplayName(location);
}

void COvtVauldView::UpdateReadyText() {
  CMainFrame* frame = MainFrame();
  // Only the active pane says where it is; while no pane is active yet (the views are being
  // made), none does.
  if (frame == nullptr) return;
  const int active = frame->ActivePane();
  if (active < 0 || frame->PaneView(active) != this) return;
  frame->SetReadyText(ReadyText());
}

void COvtVauldView::OnActivateView(bool activate, wxView* activeView, wxView* deactiveView) {
  wxView::OnActivateView(activate, activeView, deactiveView);
  if (activate) CallAfter([this] { UpdateReadyText(); });
}

void COvtVauldView::SayInStatusBar(const wxString& text) {
  if (CMainFrame* frame = MainFrame()) frame->SetStatusText(text, 0);
}

void COvtVauldView::RemoveRowsNamed(const std::string& name) {
  const std::vector<std::size_t> removed = rows_.RemoveNamed(name);
  if (removed.empty() || list_ == nullptr) return;
  // The selection stays on the rows it was on: the rows below a removed one move up.
  std::vector<long> selected;
  for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    selected.push_back(row);
  }
  for (long row : selected) list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  for (long row : selected) {
    long moved = row;
    bool gone = false;
    for (std::size_t index : removed) {
      if (static_cast<long>(index) == row) gone = true;
      if (static_cast<long>(index) < row) --moved;
    }
    if (!gone) list_->SetItemState(moved, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  Refill();
}

void COvtVauldView::UpdateCaption() {
  wxWindow* frame = GetFrame();
  wxDocument* doc = GetDocument();
  if (frame == nullptr || doc == nullptr || doc->GetDocumentManager() == nullptr) return;
  frame->SetLabel(doc->GetDocumentManager()->MakeFrameTitle(doc));
}

void COvtVauldView::OnInitialUpdate() {
  if (list_ == nullptr) return;
  UpdateCaption();
  rows_.Clear();
  // New image lists; the control owns them and drops the previous ones.
  smallImages = new wxImageList(16, 16, false, 1);
  largeImages = new wxImageList(32, 32, false, 1);
  imageOfType_.clear();
  folderImage_ = -1;
  list_->AssignImageList(smallImages, wxIMAGE_LIST_SMALL);
  list_->AssignImageList(largeImages, wxIMAGE_LIST_NORMAL);
  std::vector<PaneListCtrl::Column> columns = {{"Name", wxLIST_FORMAT_LEFT, 100},
                                               {"Date", wxLIST_FORMAT_RIGHT, 100},
                                               {"Size", wxLIST_FORMAT_RIGHT, 100}};
  if (SortableVault()) {
    columns[0].width = 200;
    columns.push_back({"Type", wxLIST_FORMAT_LEFT, 100});
  }
  list_->SetColumns(columns);
  // A pane of a vault with folders is kept in order (folders first, then by name until the user
  // clicks another column), so that a row that comes in goes to its place. A classic vault's
  // pane shows its rows as they have always come: the store's order, a new file on top.
  rows_.SortBy(SortableVault() ? SortColumn::kName : SortColumn::kNone, true);
  ShowSortIndicator();
  list_->SetSingleStyle(wxLC_SINGLE_SEL);
  SetMode(cmd::kViewTable);
  // Each full listing starts in the root.
  flow_->ShowFolder(kRootFolder);
}

void COvtVauldView::SetMode(int mode) {
  viewMode = mode;
  if (list_ == nullptr) return;
  list_->SetSingleStyle(ModeStyle(mode));
  // A change of mode starts without a selection, as the rows are shown anew.
  PlaceParentRow();
  list_->SetItemCount(0);
  Refill();
}

void COvtVauldView::Refill() {
  if (list_ != nullptr) list_->RowsChanged();
}

int COvtVauldView::AppendIcon(const std::string& name) {
  if (largeImages == nullptr || smallImages == nullptr) return -1;
  // The desktop's MIME database is asked once per type of name, not once per row.
  // The key is what follows the last dot (none for a name that starts with its only dot, as the
  // file-name parser has it), so the parser runs once per type, not once per row.
  const auto dot = name.rfind('.');
  const std::string key = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
  const auto known = imageOfType_.find(key);
  if (known != imageOfType_.end()) return known->second;
  const wxString displayName = DisplayName(name);
  wxBitmap large, small;
  IconsForName(displayName, &large, &small);
  if (!large.IsOk() || !small.IsOk()) return -1;
  const int index = largeImages->Add(large);
  smallImages->Add(small);
  imageOfType_.emplace(key, index);
  return index;
}

int COvtVauldView::FolderIcon() {
  if (folderImage_ >= 0 || largeImages == nullptr || smallImages == nullptr) return folderImage_;
  // The desktop theme's folder icon, once per pair of image lists.
  const double scale = list_ ? list_->GetContentScaleFactor() : 1.0;
  const wxBitmap large = ThemeIcon(wxART_FOLDER, 32, scale);
  const wxBitmap small = ThemeIcon(wxART_FOLDER, 16, scale);
  if (!large.IsOk() || !small.IsOk()) return -1;
  folderImage_ = largeImages->Add(large);
  smallImages->Add(small);
  return folderImage_;
}

PaneRow COvtVauldView::MakeRow(const ContentsRow& entry) {
  PaneRow row;
  row.name = entry.name;
  row.kind = entry.folder ? RowKind::kFolder : RowKind::kFile;
  row.size = entry.length;
  row.time = entry.time;
  row.image = entry.folder ? FolderIcon() : AppendIcon(entry.name);
  return row;
}

void COvtVauldView::InsertEntryRow(const ContentsRow& entry) {
  const std::size_t at = rows_.Insert(MakeRow(entry));
  if (list_ == nullptr) return;
  // The rows from the new one down move one down, and so does their selection.
  std::vector<long> selected;
  for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    selected.push_back(row);
  }
  Refill();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (*it < static_cast<long>(at)) continue;
    list_->SetItemState(*it, 0, wxLIST_STATE_SELECTED);
    list_->SetItemState(*it + 1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
}

void COvtVauldView::ShowRows(const std::vector<ContentsRow>& entries) {
  std::vector<PaneRow> rows;
  rows.reserve(entries.size());
  for (const ContentsRow& entry : entries) rows.push_back(MakeRow(entry));
  rows_.Assign(std::move(rows));
  if (list_ == nullptr) return;
  // A new listing starts without a selection.
  list_->SetItemCount(0);
  Refill();
}

bool COvtVauldView::AddOneFile(const std::string& hostPath) { return flow_->AddOneFile(hostPath); }

void COvtVauldView::DeleteRow(int row) { flow_->DeleteRow(row); }

void COvtVauldView::OnDropFiles(const std::vector<std::string>& paths) { flow_->DropFiles(paths); }

int COvtVauldView::SelectionMark() const {
  if (list_ == nullptr) return -1;
  return static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

std::string COvtVauldView::RowName(int row) const {
  if (row < 0 || row >= RowCount()) return std::string();
  return rows_[static_cast<std::size_t>(row)].name;
}

wxMenu* COvtVauldView::CreateContextMenu() {
  auto* viewAs = new wxMenu;
  viewAs->AppendCheckItem(cmd::kCtxLargeIcons, "Large Icons");
  viewAs->AppendCheckItem(cmd::kCtxSmallIcons, "Small Icons");
  viewAs->AppendCheckItem(cmd::kCtxTable, "Table");
  viewAs->AppendCheckItem(cmd::kCtxList, "List");
  auto* lineUp = new wxMenu;
  lineUp->Append(cmd::kLineUpByName, "by name");
  lineUp->Append(cmd::kLineUpByType, "by type");
  lineUp->Append(cmd::kLineUpBySize, "by size");
  lineUp->Append(cmd::kLineUpByDate, "by date");
  lineUp->AppendSeparator();
  lineUp->Append(cmd::kLineUpAuto, "auto");

  auto* menu = new wxMenu;
  menu->AppendSubMenu(viewAs, "View as");
  menu->AppendSubMenu(lineUp, "Line up icons");
  menu->Append(cmd::kArrangeIcons, "Arrange Icons");
  menu->AppendSeparator();
  menu->Append(cmd::kCtxCut, "Cut");
  menu->Append(cmd::kCtxCopy, "Copy");
  menu->Append(cmd::kCtxPaste, "Paste");
  menu->Append(cmd::kDelete, "Delete");
  menu->AppendSeparator();
  menu->Append(cmd::kNewFolder, "New folder\tCtrl+Shift+N");
  menu->Append(cmd::kRename, "Rename\tF2");
  menu->AppendSeparator();
  menu->Append(cmd::kPutBack, "Put back");
  menu->Append(cmd::kGet, "Get");
  menu->Append(cmd::kExtract, "Extract");
  menu->Append(cmd::kExtractTo, "Extract to...");
  menu->Append(cmd::kViewFile, "View");
  menu->AppendSeparator();
  menu->Append(cmd::kProperties, "Properties");
  return menu;
}

void COvtVauldView::ShowContextMenu() {
  CMainFrame* frame = MainFrame();
  if (frame == nullptr) return;
  Activate(true);
  std::unique_ptr<wxMenu> menu(CreateContextMenu());
  // Owned by the main frame, so its items are enabled, checked and routed like the main menu's:
  // the active pane handles them. It opens at the mouse cursor.
  frame->PopupMenu(menu.get(), frame->ScreenToClient(wxGetMousePosition()));
}

void COvtVauldView::OnViewLargeIcons(wxCommandEvent&) { SetMode(cmd::kViewLargeIcons); }
void COvtVauldView::OnViewSmallIcons(wxCommandEvent&) { SetMode(cmd::kViewSmallIcons); }
void COvtVauldView::OnViewList(wxCommandEvent&) { SetMode(cmd::kViewList); }
void COvtVauldView::OnViewTable(wxCommandEvent&) { SetMode(cmd::kViewTable); }

void COvtVauldView::OnUpdateViewMode(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(viewMode == ModeOfCommand(event.GetId()));
}

void COvtVauldView::OnItemActivated(wxListEvent& event) {
  Activate(true);
  // A folder is entered and the ".." row goes up; a file is got, as always.
  const long row = event.GetIndex();
  if (row >= 0 && KindOfRow(static_cast<int>(row)) != RowKind::kFile) {
    flow_->OpenRow(static_cast<int>(row));
  } else {
    flow_->Get();
  }
}

void COvtVauldView::ShowSortIndicator() {
  if (list_ == nullptr) return;
  int column = -1;
  if (SortableVault()) {
    switch (rows_.sortColumn()) {
      case SortColumn::kName: column = 0; break;
      case SortColumn::kTime: column = 1; break;
      case SortColumn::kSize: column = 2; break;
      case SortColumn::kKind: column = 3; break;
      default: break;
    }
  }
  list_->ShowSortIndicator(column, rows_.ascending());
}

bool COvtVauldView::SortableVault() const {
  const vault::Vault* v = view_bridge::Installed().DocumentVault(GetDocument());
  return v != nullptr && v->GetFormat() != vault::Format::kClassic;
}

void COvtVauldView::OnColumnClick(wxListEvent& event) {
  if (list_ == nullptr || !SortableVault()) return;
  static const SortColumn kColumns[] = {SortColumn::kName, SortColumn::kTime, SortColumn::kSize,
                                        SortColumn::kKind};
  const int column = event.GetColumn();
  if (column < 0 || column >= static_cast<int>(std::size(kColumns))) return;
  const int selected = SelectionMark();
  const std::string name = selected >= 0 ? RowName(selected) : std::string();
  rows_.ClickColumn(kColumns[column]);
  ShowSortIndicator();
  list_->SetItemCount(0);  // the selection goes with the old order
  Refill();
  if (selected >= 0) {
    const long at = rows_.Find(name);
    if (at >= 0) {
      list_->SetItemState(at, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                          wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      list_->EnsureVisible(at);
    }
  }
}

void COvtVauldView::OnListKey(wxListEvent& event) {
  const int key = event.GetKeyCode();
  const bool modified =
      wxGetKeyState(WXK_SHIFT) || wxGetKeyState(WXK_CONTROL) || wxGetKeyState(WXK_ALT);
  if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && !modified) {
    Activate(true);
    flow_->Delete();
    return;
  }
  // Backspace and Alt+Up go to the folder above (in a vault with folders).
  const bool altOnly = wxGetKeyState(WXK_ALT) && !wxGetKeyState(WXK_SHIFT) &&
                       !wxGetKeyState(WXK_CONTROL);
  if (flow_->FoldersOn() && ((key == WXK_BACK && !modified) || (key == WXK_UP && altOnly))) {
    Activate(true);
    flow_->GoUp();
    return;
  }
  if (key == WXK_F2 && !modified) {
    Activate(true);
    StartRename();
    return;
  }
  event.Skip();
}

void COvtVauldView::OnNewFolder(wxCommandEvent&) {
  if (const std::string off = flow_->FolderCommandsOff(); !off.empty()) {
    SayInStatusBar(wxString::FromUTF8(off));
    return;
  }
  flow_->NewFolder();
}

void COvtVauldView::OnRename(wxCommandEvent&) { StartRename(); }

void COvtVauldView::OnFolderUp(wxCommandEvent&) { flow_->GoUp(); }

void COvtVauldView::OnUpdateFolderCommand(wxUpdateUIEvent& event) {
  bool on = flow_->FoldersOn();
  if (event.GetId() == cmd::kRename) on = on && flow_->CanRename(SelectionMark());
  if (event.GetId() == cmd::kFolderUp) on = on && flow_->Folder() != kRootFolder;
  event.Enable(on);
}

void COvtVauldView::StartRename() {
  if (const std::string off = flow_->FolderCommandsOff(); !off.empty()) {
    SayInStatusBar(wxString::FromUTF8(off));
    return;
  }
  const int row = SelectionMark();
  if (list_ == nullptr || !flow_->CanRename(row)) return;
  list_->EditRowLabel(row);
}

void COvtVauldView::OnEndLabelEdit(wxListEvent& event) {
  // The row changes only when the vault took the new name: the flow says so to every pane.
  event.Veto();
  if (event.IsEditCancelled()) return;
  const int row = static_cast<int>(event.GetIndex());
  const std::string name = event.GetLabel().utf8_string();
  // After the edit has ended: a refusal shows a message box, which the edit must not be under.
  CallAfter([this, row, name] { flow_->RenameRow(row, name); });
}

void COvtVauldView::OnBeginDrag(wxListEvent& event) {
  const int row = static_cast<int>(event.GetIndex());
  if (!flow_->FoldersOn() || row < 0 || KindOfRow(row) == RowKind::kParent) return;
  dragging_ = true;
  dragFolder_ = flow_->Folder();
  dragNames_ = {RowName(row)};
  if (list_ != nullptr) list_->RowsWindow()->SetCursor(wxCursor(wxCURSOR_HAND));
}

void COvtVauldView::OnRowsLeftUp(wxMouseEvent& event) {
  event.Skip();
  if (!dragging_) return;
  dragging_ = false;
  if (list_ != nullptr) list_->RowsWindow()->SetCursor(wxNullCursor);
  CMainFrame* frame = MainFrame();
  if (frame == nullptr) return;
  const wxPoint at = wxGetMousePosition();
  for (int p = CMainFrame::kLeftPane; p <= CMainFrame::kRightPane; ++p) {
    COvtVauldView* target = frame->PaneView(p);
    if (target == nullptr || !frame->PaneList(p)->GetScreenRect().Contains(at)) continue;
    // After the list has finished with the button: a move may list a folder anew.
    const std::string from = dragFolder_;
    const std::vector<std::string> names = dragNames_;
    CallAfter([target, from, names, at] { target->DropPaneItems(from, names, at); });
    return;
  }
}

void COvtVauldView::DropPaneItems(const std::string& fromFolder,
                                  const std::vector<std::string>& names,
                                  const wxPoint& screenPoint) {
  if (list_ == nullptr) return;
  std::string into = flow_->Folder();
  const long row = list_->RowAt(screenPoint);
  if (row >= 0) {
    const RowKind kind = KindOfRow(static_cast<int>(row));
    const std::string name = RowName(static_cast<int>(row));
    const bool dragged = fromFolder == into &&
                         std::find(names.begin(), names.end(), name) != names.end();
    if (kind == RowKind::kParent) {
      into = ParentFolder(into);
    } else if (kind == RowKind::kFolder && !dragged) {
      into = JoinVaultPath(into, name);
    }
  }
  // The pane dragged from stays the active one (it keeps the keyboard).
  flow_->MoveInto(fromFolder, names, into);
}

void COvtVauldView::OnAddFiles(wxCommandEvent&) { flow_->AddFiles(); }
void COvtVauldView::OnGet(wxCommandEvent&) { flow_->Get(); }
void COvtVauldView::OnDelete(wxCommandEvent&) { flow_->Delete(); }
void COvtVauldView::OnOptions(wxCommandEvent&) {
  RunOptionsCommand(&view_bridge::Installed().ExperienceLevel());
}

void COvtVauldView::OnChangePassword(wxCommandEvent&) {
  view_bridge::Installed().ChangePassword(GetDocument());
}
void COvtVauldView::OnConvertToSealed(wxCommandEvent&) {
  view_bridge::Installed().ConvertToSealed(GetDocument());
}
void COvtVauldView::OnUpdateConvertToSealed(wxUpdateUIEvent& event) {
  // Only an open classic vault converts.
  const vault::Vault* open = view_bridge::Installed().DocumentVault(GetDocument());
  event.Enable(view_bridge::Installed().VaultOpen() && open && open->IsOpen() &&
               open->GetFormat() == vault::Format::kClassic);
}
void COvtVauldView::OnNotYetAvailable(wxCommandEvent&) { flow_->NotYetAvailable(); }

void COvtVauldView::OnUpdateAlwaysEnabled(wxUpdateUIEvent& event) { event.Enable(true); }

void COvtVauldView::OnUpdateArrange(wxUpdateUIEvent& event) {
  event.Enable(viewMode == cmd::kViewLargeIcons || viewMode == cmd::kViewSmallIcons);
}

void COvtVauldView::OnUpdateNotYetAvailable(wxUpdateUIEvent& event) { event.Enable(false); }
