// COvtVauldView, the contents view: the list of the vault's current directory in one pane of
// the main frame, its four display modes, its context menu and the contents commands.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/docview.h>

#include "app/flows/contents_flow.h"
#include "app/flows/pane_rows.h"

class wxImageList;
class wxMenu;
class wxListCtrl;
class wxContextMenuEvent;
class PaneListCtrl;
class ThreadedWork;
class wxListEvent;
class ContentsVault;
class CMainFrame;

// A change of the vault that one pane made, passed by the document to every pane (as the hint
// of UpdateAllViews): in `folder`, an entry stored, whose row goes on top, an entry gone, whose
// row goes, or an entry renamed to `to`; or the folder `folder` moved to `to` (deleted when `to`
// is empty), which a pane at or below it follows. Only the panes that list `folder` apply the
// first three.
class PaneChange : public wxObject {
 public:
  enum Kind { kAdded, kRemoved, kRenamed, kFolderMoved };
  PaneChange(Kind kind, ContentsRow row, std::string folder = "/", std::string to = {})
      : kind(kind), row(std::move(row)), folder(std::move(folder)), to(std::move(to)) {}
  Kind kind;
  ContentsRow row;  // for kRemoved and kRenamed only its name counts
  std::string folder;
  std::string to;
};

class COvtVauldView : public wxView {
 public:
  COvtVauldView();
  ~COvtVauldView() override;

  // Command id of the current display mode: cmd::kViewLargeIcons, kViewSmallIcons, kViewList
  // or kViewTable.
  int viewMode;
  // Icons of the rows, 32 x 32 and 16 x 16; owned by the list control, made anew by each full
  // listing.
  wxImageList* largeImages = nullptr;
  wxImageList* smallImages = nullptr;

  // Takes a pane of the main frame (the right one first). The first view of a document also
  // makes the second one, for the other pane.
  bool OnCreate(wxDocument* doc, long flags) override;
  bool OnClose(bool deleteWindow) override;
  void OnDraw(wxDC*) override {}
  // The status bar says where the active pane is.
  void OnActivateView(bool activate, wxView* activeView, wxView* deactiveView) override;
  // The framework names the document anew after every creation and every open of a vault:
  // both panes then list the vault again (and the caption follows the new name).
  void OnChangeFilename() override;
  // A PaneChange from any pane of the document is applied to this pane's rows.
  void OnUpdate(wxView* sender, wxObject* hint) override;
  // Passes `change` to every pane of the document, this one included.
  void TellAllPanes(PaneChange change);

  // The full listing: empty image lists, the three columns, table mode, and when a vault is
  // open one row per entry of the current directory.
  virtual void OnInitialUpdate();

  // Inserts the row of one entry at the top of the list.
  void InsertEntryRow(const ContentsRow& entry);
  // Stores one host file and lists it; true only when it was stored.
  bool AddOneFile(const std::string& hostPath);
  // Asks, deletes the row's file from the vault and removes the row.
  void DeleteRow(int row);
  // Files dropped from the desktop on this pane (host paths as bytes).
  void OnDropFiles(const std::vector<std::string>& paths);
  // The row selected last, -1 when none is.
  int SelectionMark() const;
  // The stored name of a row, byte for byte.
  std::string RowName(int row) const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const PaneRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The pane's rows in the order shown.
  const PaneRows& Rows() const { return rows_; }
  // Lists `rows` (in the order a listing gives them) in place of the pane's rows, with one
  // look-up of the desktop's icon per type of name.
  void ShowRows(const std::vector<ContentsRow>& rows);

  wxListCtrl* List() const;
  // The frame is going away: forget its list control.
  void PaneGone() { list_ = nullptr; }
  // Shows the context menu at the mouse cursor.
  void ShowContextMenu();
  // The context menu: "View as", "Line up icons" and the file commands (caller owns it).
  static wxMenu* CreateContextMenu();

  // The contents flow of this pane: the frame asks it why the folder commands are off, and tests
  // drive it.
  ContentsFlow& Flow() { return *flow_; }

  // --- Folders (vaults that hold them) ---
  // What a row stands for: a file, a folder, or the ".." row.
  RowKind KindOfRow(int row) const;
  // The status-bar text of this pane when it is the active one: where it is, or "Ready".
  wxString ReadyText();
  // The pane lists another folder: its rows go, the ".." row follows the folder and the mode.
  void ClearRows();
  void FolderShown(const std::string& folder);
  void SelectRowNamed(const std::string& name);
  // Starts the in-place edit of the selected row's name (F2); in a classic vault the status bar
  // says why there is none.
  void StartRename();
  // Entries of `fromFolder` dragged from a pane and let go over this one at `screenPoint`: they
  // move into the folder of the row under it, else into this pane's folder.
  void DropPaneItems(const std::string& fromFolder, const std::vector<std::string>& names,
                     const wxPoint& screenPoint);

 private:
  class Ui;
  class RowSource;

  void SetMode(int mode);
  void RemoveRowsNamed(const std::string& name);
  void RenameRows(const std::string& from, const std::string& to);
  bool HasParentRow() const { return !rows_.empty() && rows_[0].kind == RowKind::kParent; }
  // Puts the ".." row in or takes it out: it stands first in a folder below the root in the
  // table and list modes.
  void PlaceParentRow();
  // Shows `text` in the status bar (the reason a command is off).
  void SayInStatusBar(const wxString& text);
  void UpdateReadyText();
  // The index in both image lists of the desktop theme's folder icon.
  int FolderIcon();
  // The list control shows the rows anew (their number, order or texts changed).
  void Refill();
  // The index in both image lists of the icon of a name's type: the first row of a type brings
  // its icon into the lists, later ones share it.
  int AppendIcon(const std::string& name);
  PaneRow MakeRow(const ContentsRow& entry);
  // The icon of a file name's type from the desktop's MIME database, else a generic file icon,
  // drawn for the scale of the pane's screen.
  void IconsForName(const wxString& name, wxBitmap* large, wxBitmap* small);
  void UpdateCaption();
  CMainFrame* MainFrame() const;

  void OnViewLargeIcons(wxCommandEvent& event);
  void OnViewSmallIcons(wxCommandEvent& event);
  void OnViewList(wxCommandEvent& event);
  void OnViewTable(wxCommandEvent& event);
  void OnUpdateViewMode(wxUpdateUIEvent& event);
  // A double click or Enter on a row gets its file; the Delete key deletes the selected one.
  void OnItemActivated(wxListEvent& event);
  // A click on a column's header sorts the rows by it (again: the other way round), where the
  // vault's panes are sortable; the selection stays on its row.
  void OnColumnClick(wxListEvent& event);
  // Whether the pane shows a vault of the newer kind: sortable, with a "Type" column. A classic
  // vault's rows stay where they are listed and a click on a header does nothing.
  bool SortableVault() const;
  // The arrow in the heading of the column the rows are sorted by (none: none).
  void ShowSortIndicator();
  void OnListKey(wxListEvent& event);
  void OnAddFiles(wxCommandEvent& event);
  void OnGet(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnOptions(wxCommandEvent& event);
  // File > Change password...: the document's password change.
  void OnChangePassword(wxCommandEvent& event);
  void OnConvertToSealed(wxCommandEvent& event);
  void OnUpdateConvertToSealed(wxUpdateUIEvent& event);
  void OnNotYetAvailable(wxCommandEvent& event);
  void OnUpdateAlwaysEnabled(wxUpdateUIEvent& event);
  void OnUpdateArrange(wxUpdateUIEvent& event);
  void OnUpdateNotYetAvailable(wxUpdateUIEvent& event);
  void OnNewFolder(wxCommandEvent& event);
  void OnRename(wxCommandEvent& event);
  void OnFolderUp(wxCommandEvent& event);
  void OnUpdateFolderCommand(wxUpdateUIEvent& event);
  void OnEndLabelEdit(wxListEvent& event);
  void OnBeginDrag(wxListEvent& event);
  void OnRowsLeftUp(wxMouseEvent& event);

  PaneListCtrl* list_ = nullptr;
  PaneRows rows_;  // the list's rows, top first
  std::unique_ptr<RowSource> rowSource_;
  // "<scale>:<icon file>": the icons of 32 and 16 pixels for that scale
  std::map<wxString, std::pair<wxBitmap, wxBitmap>> iconCache_;
  // The type part of a name (the bytes after its last dot) to the index of its icon in the image
  // lists; emptied with the lists.
  std::map<std::string, int> imageOfType_;
  // Runs the adds and gets of this pane off the event loop, with their progress dialog; goes
  // after the flow that uses it.
  std::unique_ptr<ThreadedWork> longWork_;
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<ContentsVault> vault_;
  std::unique_ptr<ContentsFlow> flow_;
  int folderImage_ = -1;  // the folder icon's index in the image lists, -1 before the first
  // A drag of this pane's entries under way: their folder and names.
  bool dragging_ = false;
  std::string dragFolder_;
  std::vector<std::string> dragNames_;

  wxDECLARE_DYNAMIC_CLASS(COvtVauldView);
  wxDECLARE_EVENT_TABLE();
};

// Text of stored name bytes for display: valid UTF-8 as it is, any other byte as U+FFFD.
wxString DisplayName(const std::string& bytes);
