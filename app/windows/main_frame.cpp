// CMainFrame: the main window's menus, tool bar (wxAUI, dockable and floatable), status bar with
// prompts and key-lock indicators, accelerators, and the fixed two-pane splitter.
#include "app/windows/main_frame.h"

#include <iterator>

#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "app/windows/command_ids.h"
#include "app/windows/toolbar_images.h"
#include "app/windows/toolkit_calls.h"
#include "app/windows/vault_view.h"

namespace {

// A command's string: the status-bar prompt, then after a line break the tool tip.
struct CommandString {
  int id;
  const char* text;
};

const CommandString kCommandStrings[] = {
    {cmd::kFileNew, "Create a new document\nNew"},
    {cmd::kFileOpen, "Open an existing document\nOpen"},
    {cmd::kFileRecent, "Open this document"},
    {cmd::kFilePrint, "Print the active document\nPrint"},
    {cmd::kEditCopy, "Copy the selection and put it on the Clipboard\nCopy"},
    {cmd::kEditCut, "Cut the selection and put it on the Clipboard\nCut"},
    {cmd::kEditPaste, "Insert Clipboard contents\nPaste"},
    {cmd::kEditUndo, "Undo the last action\nUndo"},
    {cmd::kWindowSplit, "Split the active window into panes\nSplit"},
    {cmd::kAppExit, "Quit the application; prompts to save documents\nExit"},
    {cmd::kAppAbout, "Display program information, version number and copyright\nAbout"},
    {cmd::kNextPane, "Switch to the next window pane\nNext Pane"},
    {cmd::kPrevPane, "Switch back to the previous window pane\nPrevious Pane"},
    {cmd::kViewToolBar, "Show or hide the toolbar\nToggle ToolBar"},
    {cmd::kViewStatusBar, "Show or hide the status bar\nToggle StatusBar"},
    {cmd::kViewSmallIcons, "View file list as small icons"},
    {cmd::kViewList, "View file list as list"},
    {cmd::kViewTable, "View file list as table"},
    {cmd::kViewLargeIcons, "View file list as large icons"},
    {cmd::kHelp, "Call Tessarel help"},
    {cmd::kChangePassword, "Change the password of the open vault\nChange password"},
    {cmd::kConvertToSealed,
     "Copy the open classic vault into a new sealed vault with the same password\nConvert to "
     "sealed vault"},
    {cmd::kNewFolder, "Make a new folder in the active pane's folder\nNew folder"},
    {cmd::kRename, "Rename the selected file or folder\nRename"},
    {cmd::kFolderUp, "Go to the folder above\nUp"},
};

// Scans kCommandStrings in order and returns the first entry with this id. An unknown id gives "",
// so PromptOf and ToolTipOf both return empty strings for it.
const char* CommandText(int id) {
  for (const CommandString& entry : kCommandStrings) {
    if (entry.id == id) return entry.text;
  }
  return "";
}

// Commands the menus and the tool bar show but nothing handles: always disabled.
const int kUnhandledCommands[] = {
    cmd::kFileClose,    cmd::kFileRecent,   cmd::kFilePrint,    cmd::kEditUndo,
    cmd::kEditCut,      cmd::kEditCopy,     cmd::kEditPaste,    cmd::kCtxCut,
    cmd::kCtxCopy,      cmd::kCtxPaste,     cmd::kLineUpByName, cmd::kLineUpByType,
    cmd::kLineUpBySize, cmd::kLineUpByDate, cmd::kLineUpAuto,
};

// Indexed the same way as the key codes in OnIdleIndicators. Entry i appears in status field i +
// 1, and its text extent also sets that field's width.
const char* const kIndicatorTexts[] = {"CAP", "NUM", "SCRL"};

// The right pane takes files dropped from the desktop and hands them to its view.
class PaneDropTarget : public wxFileDropTarget {
 public:
  // Stores only the frame and the pane index and looks the view up at drop time. A pane with no
  // view attached refuses the drop, because OnDropFiles returns false.
  PaneDropTarget(CMainFrame* frame, int pane) : frame_(frame), pane_(pane) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    COvtVauldView* view = frame_->PaneView(pane_);
    if (view == nullptr) return false;
    std::vector<std::string> paths;
    // Each dropped name is converted to the file-name encoding before the view receives the list
    // of paths.
    for (const wxString& name : names) paths.emplace_back(name.fn_str());
    view->OnDropFiles(paths);
    return true;
  }

 private:
  CMainFrame* frame_;
  int pane_;
};

}  // namespace

// Takes the text before the first line break. For an entry without one, such as "Open this
// document", this is the whole text.
wxString CMainFrame::PromptOf(int id) {
  return wxString::FromUTF8(CommandText(id)).BeforeFirst('\n');
}

// Takes the text after the first line break, or "" when there is none. kFileRecent therefore has a
// prompt but no tool tip.
wxString CMainFrame::ToolTipOf(int id) {
  return wxString::FromUTF8(CommandText(id)).AfterFirst('\n');
}

CMainFrame::CMainFrame(wxDocManager* manager, const wxString& title, const wxSize& size)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, title, wxDefaultPosition, size) {
  // The && skips OnCreateClient when OnCreate fails with -1, leaving createdOk_ false. Update then
  // lays out the AUI panes that were added.
  createdOk_ = OnCreate() == 0 && OnCreateClient(size);
  aui_.Update();
}

CMainFrame::~CMainFrame() {
  // Each view still attached is told its pane is going away before the AUI manager lets go of the
  // frame.
  for (COvtVauldView* view : views_) {
    if (view) view->PaneGone();
  }
  aui_.UnInit();
}

int CMainFrame::OnCreate() {
  SetMenuBar(CreateMainMenu());
  // The frame must be AUI's managed window before the tool bar here, and the splitter in
  // OnCreateClient, are added as panes.
  aui_.SetManagedWindow(this);
  // Fails with -1 when either bar could not be made. Accelerators, the AUI pane and the bindings
  // below are then never set up.
  if (!CreateToolBar() || !CreateStatusBarPanes()) return -1;
  SetAccelerators();

  // The tool bar docks at any edge and floats; it starts at the top.
  aui_.AddPane(toolBar, wxAuiPaneInfo()
                            .Name("toolbar")
                            .ToolbarPane()
                            .Top()
                            .Floatable(true)
                            .Dockable(true)
                            .Resizable(true)
                            .LeftDockable(true)
                            .RightDockable(true)
                            .TopDockable(true)
                            .BottomDockable(true));

  // F6 and Shift+F6 share one handler, because with two panes each of them toggles between the
  // same pair.
  Bind(wxEVT_MENU, &CMainFrame::OnNextPane, this, cmd::kNextPane);
  Bind(wxEVT_MENU, &CMainFrame::OnNextPane, this, cmd::kPrevPane);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleToolBar, this, cmd::kViewToolBar);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToggleToolBar, this, cmd::kViewToolBar);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleStatusBar, this, cmd::kViewStatusBar);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToggleStatusBar, this, cmd::kViewStatusBar);
  Bind(wxEVT_MENU, &CMainFrame::OnSplit, this, cmd::kWindowSplit);
  // A char hook sees keys before the focused list does, so the arrow keys move the splitter bar
  // rather than the list selection while tracking.
  Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnSplitKey, this);
  // Every id in kUnhandledCommands gets the handler that disables it, for both its menu item and
  // its tool.
  for (int id : kUnhandledCommands) Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateDisabled, this, id);
  // The contents commands belong to the active pane; with no pane active nothing handles them.
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateDisabled, this, cmd::kAddFiles, cmd::kLineUpAuto);
  // The range form of Bind covers each id from the first to the last, inclusive.
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateDisabled, this, cmd::kNewFolder, cmd::kFolderUp);
  // Idle events poll the lock keys, since the frame gets no event when Caps Lock, Num Lock or
  // Scroll Lock changes.
  Bind(wxEVT_IDLE, &CMainFrame::OnIdleIndicators, this);
  Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);
  Bind(wxEVT_MENU_CLOSE, &CMainFrame::OnMenuClose, this);
  return 0;
}

wxMenuBar* CMainFrame::CreateMainMenu() {
  // Every menu item's help string is its command's prompt. SetStatusBarPane(0) makes the frame
  // show that prompt in the first field while the item is highlighted.
  const auto item = [](wxMenu* menu, int id, const char* label) {
    menu->Append(id, wxString::FromUTF8(label), PromptOf(id));
  };
  const auto check = [](wxMenu* menu, int id, const char* label) {
    menu->AppendCheckItem(id, wxString::FromUTF8(label), PromptOf(id));
  };

  // The menus are created with new and passed to the menu bar, which the frame receives through
  // SetMenuBar.
  auto* file = new wxMenu;
  item(file, cmd::kFileNew, "&New\tCtrl+N");
  item(file, cmd::kFileOpen, "&Open...\tCtrl+O");
  item(file, cmd::kFileClose, "Close");
  file->AppendSeparator();
  item(file, cmd::kNewFolder, "New &folder\tCtrl+Shift+N");
  item(file, cmd::kRename, "Rena&me\tF2");
  file->AppendSeparator();
  item(file, cmd::kChangePassword, "Change &password...");
  item(file, cmd::kConvertToSealed, "Con&vert to sealed vault...");
  file->AppendSeparator();
  // A placeholder; kFileRecent is in kUnhandledCommands, so it stays greyed.
  item(file, cmd::kFileRecent, "Recent File");
  file->AppendSeparator();
  item(file, cmd::kAppExit, "E&xit");

  auto* vault = new wxMenu;
  item(vault, cmd::kProperties, "Set password");
  vault->AppendSeparator();
  item(vault, cmd::kAddFiles, "Add file(s)...");
  vault->AppendSeparator();
  item(vault, cmd::kPutBack, "Put back");
  item(vault, cmd::kGet, "Get");
  item(vault, cmd::kExtract, "Extract");
  item(vault, cmd::kExtractTo, "Extract to...");
  item(vault, cmd::kViewFile, "View");

  auto* edit = new wxMenu;
  item(edit, cmd::kEditUndo, "&Undo\tCtrl+Z");
  edit->AppendSeparator();
  item(edit, cmd::kEditCut, "Cu&t\tCtrl+X");
  item(edit, cmd::kEditCopy, "&Copy\tCtrl+C");
  item(edit, cmd::kEditPaste, "&Paste\tCtrl+V");

  auto* view = new wxMenu;
  // The checks for the toolbar and status bar items come from their update handlers, not from the
  // menu's own state.
  check(view, cmd::kViewToolBar, "&Toolbar");
  check(view, cmd::kViewStatusBar, "&Status Bar");
  item(view, cmd::kWindowSplit, "S&plit");
  view->AppendSeparator();
  check(view, cmd::kViewLargeIcons, "Large icon");
  check(view, cmd::kViewSmallIcons, "Small icon");
  check(view, cmd::kViewList, "List");
  check(view, cmd::kViewTable, "Table");

  auto* tools = new wxMenu;
  item(tools, cmd::kOptions, "Options");

  auto* help = new wxMenu;
  item(help, cmd::kHelp, "Call &help...");
  help->AppendSeparator();
  item(help, cmd::kAppAbout, "&About Tessarel...");

  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(vault, "Vault");
  bar->Append(edit, "&Edit");
  bar->Append(view, "&View");
  bar->Append(tools, "Tools");
  bar->Append(help, "&Help");
  return bar;
}

bool CMainFrame::CreateToolBar() {
  toolBar = new wxAuiToolBar(this, cmd::kToolBarId, wxDefaultPosition, wxDefaultSize,
                             wxAUI_TB_GRIPPER | wxAUI_TB_PLAIN_BACKGROUND);
  // Tools have no label. The short help (tool tip) comes from the text after the line break, and
  // the long help, shown by OnToolBarMotion, is the prompt.
  const auto button = [this](int id, ToolImage image, wxItemKind kind = wxITEM_NORMAL) {
    toolBar->AddTool(id, wxString(), ToolImageBundle(image), ToolTipOf(id), kind);
    toolBar->SetToolLongHelp(id, PromptOf(id));
  };
  button(cmd::kFileNew, ToolImage::kNew);
  button(cmd::kFileOpen, ToolImage::kOpen);
  toolBar->AddSeparator();
  button(cmd::kEditCut, ToolImage::kCut);
  button(cmd::kEditCopy, ToolImage::kCopy);
  button(cmd::kEditPaste, ToolImage::kPaste);
  toolBar->AddSeparator();
  button(cmd::kFilePrint, ToolImage::kPrint);
  button(cmd::kAppAbout, ToolImage::kAbout);
  toolBar->AddSeparator();
  // The four view modes are check tools, matching the check items of the View menu.
  button(cmd::kViewLargeIcons, ToolImage::kLargeIcons, wxITEM_CHECK);
  button(cmd::kViewSmallIcons, ToolImage::kSmallIcons, wxITEM_CHECK);
  button(cmd::kViewList, ToolImage::kList, wxITEM_CHECK);
  button(cmd::kViewTable, ToolImage::kTable, wxITEM_CHECK);
  toolBar->Realize();
  // Mouse motion and leaving on the tool bar drive the prompt in status field 0.
  toolBar->Bind(wxEVT_MOTION, &CMainFrame::OnToolBarMotion, this);
  toolBar->Bind(wxEVT_LEAVE_WINDOW, &CMainFrame::OnToolBarLeave, this);
  return true;
}

bool CMainFrame::CreateStatusBarPanes() {
  // Field 0 carries prompts and the ready text; fields 1 to 3 carry the CAP, NUM and SCRL
  // indicators.
  statusBar = wxFrame::CreateStatusBar(4, wxSTB_DEFAULT_STYLE, cmd::kStatusBarId);
  if (statusBar == nullptr) return false;
  // -1 lets field 0 stretch. The loop then gives each indicator field its text width plus 16
  // pixels, so a text 24 pixels wide gets a 40-pixel field.
  int widths[4] = {-1, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    widths[i + 1] = statusBar->GetTextExtent(kIndicatorTexts[i]).x + 16;
  }
  statusBar->SetStatusWidths(4, widths);
  SetStatusBarPane(0);
  SetStatusText(readyText_, 0);
  return true;
}

void CMainFrame::SetAccelerators() {
  // Besides the shortcuts shown in the menu labels, the table adds alternates no menu item
  // carries, such as Alt+Backspace, Shift+Delete, Ctrl+Insert, Shift+Insert and F6.
  const wxAcceleratorEntry entries[] = {
      {wxACCEL_CTRL, 'N', cmd::kFileNew},
      {wxACCEL_CTRL, 'O', cmd::kFileOpen},
      {wxACCEL_CTRL, 'S', cmd::kFileSave},
      {wxACCEL_CTRL, 'Z', cmd::kEditUndo},
      {wxACCEL_ALT, WXK_BACK, cmd::kEditUndo},
      {wxACCEL_CTRL, 'X', cmd::kEditCut},
      {wxACCEL_SHIFT, WXK_DELETE, cmd::kEditCut},
      {wxACCEL_CTRL, 'C', cmd::kEditCopy},
      {wxACCEL_CTRL, WXK_INSERT, cmd::kEditCopy},
      {wxACCEL_CTRL, 'V', cmd::kEditPaste},
      {wxACCEL_SHIFT, WXK_INSERT, cmd::kEditPaste},
      {wxACCEL_NORMAL, WXK_F6, cmd::kNextPane},
      {wxACCEL_SHIFT, WXK_F6, cmd::kPrevPane},
      {wxACCEL_CTRL | wxACCEL_SHIFT, 'N', cmd::kNewFolder},
      {wxACCEL_NORMAL, WXK_F2, cmd::kRename},
      {wxACCEL_ALT, WXK_UP, cmd::kFolderUp},
  };
  // std::size counts the entries, 16 here.
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(entries)), entries));
}

bool CMainFrame::OnCreateClient(const wxSize& size) {
  splitter = new wxSplitterWindow(this, cmd::kFirstPaneId, wxDefaultPosition, wxDefaultSize,
                                  wxSP_3D | wxSP_LIVE_UPDATE);
  for (int pane = kLeftPane; pane <= kRightPane; ++pane) {
    // Pane p's list gets the id kFirstPaneId + p, so the left list is kFirstPaneId and the right
    // one kFirstPaneId + 1.
    lists_[pane] = new PaneListCtrl(splitter, cmd::kFirstPaneId + pane);
    // The GTK list swallows the child-focus event: the list and its rows windows (its own inner
    // one, the icon window of the icon modes) say when the pane is clicked into, which makes that
    // pane's view the active one.
    for (wxWindow* rows : {static_cast<wxWindow*>(lists_[pane]), lists_[pane]->InnerWindow(),
                           static_cast<wxWindow*>(lists_[pane]->IconWindow())}) {
      // Activates the view only when the pane has one and is not already active. Skip lets the
      // list handle the focus too.
      rows->Bind(wxEVT_SET_FOCUS, [this, pane](wxFocusEvent& event) {
        if (views_[pane] && ActivePane() != pane) views_[pane]->Activate(true);
        event.Skip();
      });
    }
  }
  // A static splitter: both panes stay; the bar moves but never closes a pane.
  splitter->SetMinimumPaneSize(10);
  // A double click would otherwise unsplit the window; OnSplitterDoubleClick vetoes it.
  splitter->Bind(wxEVT_SPLITTER_DOUBLECLICKED, &CMainFrame::OnSplitterDoubleClick, this);
  // The bar starts at two sevenths of the width passed in. For the default 640 that is 2 * 640 / 7
  // = 182 pixels, rounded down.
  if (!splitter->SplitVertically(lists_[kLeftPane], lists_[kRightPane], 2 * size.x / 7)) {
    return false;
  }
  // As the centre pane, the splitter takes all the room AUI leaves around the tool bar.
  aui_.AddPane(splitter, wxAuiPaneInfo().Name("panes").CenterPane());
  // Only the right pane takes files dropped from the desktop.
  lists_[kRightPane]->SetDropTarget(new PaneDropTarget(this, kRightPane));
  // The icon modes show their rows in the icon window, so it needs its own target as well as the
  // list.
  lists_[kRightPane]->IconWindow()->SetDropTarget(new PaneDropTarget(this, kRightPane));
  return true;
}

PaneListCtrl* CMainFrame::AttachView(COvtVauldView* view) {
  // The right pane is filled first. nullptr comes back when both panes have views, or when the
  // lists were never made.
  for (int pane : {kRightPane, kLeftPane}) {
    if (views_[pane] == nullptr && lists_[pane] != nullptr) {
      views_[pane] = view;
      return lists_[pane];
    }
  }
  return nullptr;
}

void CMainFrame::DetachView(COvtVauldView* view) {
  // Clears every slot that holds the view; a view in neither slot changes nothing.
  for (COvtVauldView*& slot : views_) {
    if (slot == view) slot = nullptr;
  }
}

int CMainFrame::ActivePane() const {
  // Without a document manager or a current view, no pane can match and the result is -1, as it is
  // when the current view belongs to neither pane.
  wxView* current = m_docManager ? m_docManager->GetCurrentView() : nullptr;
  for (int pane = kLeftPane; pane <= kRightPane; ++pane) {
    if (current != nullptr && views_[pane] == current) return pane;
  }
  return -1;
}

void CMainFrame::ActivatePane(int pane) {
  // An out-of-range pane or one without a view is ignored.
  if (pane < kLeftPane || pane > kRightPane || views_[pane] == nullptr) return;
  views_[pane]->Activate(true);
  // The view is activated first, so the focus handler then finds the pane active and does not
  // activate it again.
  lists_[pane]->SetFocus();
}

// Reads AUI's pane info, because AUI shows and hides the tool bar through that info.
bool CMainFrame::IsToolBarShown() { return aui_.GetPane(toolBar).IsShown(); }

void CMainFrame::SetReadyText(const wxString& text) {
  if (text == readyText_) return;
  // The field shows it at once unless it shows a prompt or the splitter's keys.
  const bool showing = statusBar && statusBar->GetStatusText(0) == readyText_;
  readyText_ = text;
  if (showing) SetStatusText(readyText_, 0);
}

void CMainFrame::LetPaneTakeDrops(COvtVauldView* view, bool both) {
  // Only the left pane's view can change this; a call for the right pane's view returns at once.
  if (view != views_[kLeftPane] || lists_[kLeftPane] == nullptr) return;
  PaneListCtrl* list = lists_[kLeftPane];
  // Returns when the targets are already as asked, so existing targets are not replaced
  // needlessly.
  if (both == (list->GetDropTarget() != nullptr)) return;
  list->SetDropTarget(both ? new PaneDropTarget(this, kLeftPane) : nullptr);
  list->IconWindow()->SetDropTarget(both ? new PaneDropTarget(this, kLeftPane) : nullptr);
}

void CMainFrame::OnNextPane(wxCommandEvent&) {
  // With two panes the next and the previous pane are the same one.
  const int active = ActivePane();
  // With no active pane (-1) the left one is chosen; from the left pane the right one.
  ActivatePane(active == kLeftPane ? kRightPane : kLeftPane);
}

void CMainFrame::OnToggleToolBar(wxCommandEvent&) {
  wxAuiPaneInfo& pane = aui_.GetPane(toolBar);
  pane.Show(!pane.IsShown());
  // Update applies the changed pane info to the layout.
  aui_.Update();
}

void CMainFrame::OnUpdateToggleToolBar(wxUpdateUIEvent& event) { event.Check(IsToolBarShown()); }

void CMainFrame::OnToggleStatusBar(wxCommandEvent&) {
  statusBar->Show(!statusBar->IsShown());
  // The size event makes the frame lay out its client area again after the status bar appears or
  // disappears.
  SendSizeEvent();
}

void CMainFrame::OnUpdateToggleStatusBar(wxUpdateUIEvent& event) {
  event.Check(statusBar->IsShown());
}

void CMainFrame::OnSplit(wxCommandEvent&) {
  // Keyboard tracking of the splitter bar: the arrow keys move it, Enter keeps the new place,
  // Escape puts it back.
  splitTracking_ = true;
  // Kept so that Escape can put the bar back where it was.
  splitStart_ = splitter->GetSashPosition();
  SetStatusText(PromptOf(cmd::kWindowSplit), 0);
}

void CMainFrame::OnSplitKey(wxKeyEvent& event) {
  if (!splitTracking_) {
    event.Skip();
    return;
  }
  // Moves 8 pixels per key, or 1 with Ctrl. With the bar at 182, Right gives 190, Ctrl+Left then
  // gives 189, and Escape returns it to 182.
  const int step = event.ControlDown() ? 1 : 8;
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_UP:
      splitter->SetSashPosition(splitter->GetSashPosition() - step);
      break;
    case WXK_RIGHT:
    case WXK_DOWN:
      splitter->SetSashPosition(splitter->GetSashPosition() + step);
      break;
    case WXK_ESCAPE:
      splitter->SetSashPosition(splitStart_);
      splitTracking_ = false;
      SetStatusText(readyText_, 0);
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      splitTracking_ = false;
      SetStatusText(readyText_, 0);
      break;
    default:
      break;  // other keys are swallowed while the bar moves
  }
}

// Bound to the unhandled commands and to the contents commands; it greys them.
void CMainFrame::OnUpdateDisabled(wxUpdateUIEvent& event) { event.Enable(false); }

void CMainFrame::OnToolBarMotion(wxMouseEvent& event) {
  // Skip lets the tool bar keep its own hover handling.
  event.Skip();
  wxAuiToolBarItem* item = toolBar->FindToolByPosition(event.GetX(), event.GetY());
  const wxString prompt =
      item && item->GetKind() != wxITEM_SEPARATOR ? item->GetLongHelp() : wxString();
  const wxString shown = prompt.empty() ? readyText_ : prompt;
  // toolPrompt_ holds the last text written, so the field is set only when the text changes, not
  // on every mouse move.
  if (shown != toolPrompt_) {
    toolPrompt_ = shown;
    SetStatusText(shown, 0);
  }
}

void CMainFrame::OnToolBarLeave(wxMouseEvent& event) {
  event.Skip();
  // Clearing the cached text makes the next motion write its prompt again, and it tells
  // OnMenuClose that no tool prompt is showing.
  toolPrompt_.clear();
  SetStatusText(readyText_, 0);
}

void CMainFrame::OnIdleIndicators(wxIdleEvent& event) {
  event.Skip();
  const wxKeyCode keys[] = {WXK_CAPITAL, WXK_NUMLOCK, WXK_SCROLL};
  int state = 0;
  // Sets bit i for each lock key that is on. Caps Lock and Scroll Lock on give 1 | 4 = 5.
  for (int i = 0; i < 3; ++i) {
    if (wxGetKeyState(keys[i])) state |= 1 << i;
  }
  // indicatorState_ starts at -1, so the first idle event writes all three fields; after that only
  // a change writes them.
  if (state == indicatorState_) return;
  indicatorState_ = state;
  for (int i = 0; i < 3; ++i) {
    SetStatusText((state & (1 << i)) ? kIndicatorTexts[i] : "", i + 1);
  }
}

void CMainFrame::OnMenuClose(wxMenuEvent& event) {
  event.Skip();
  // The reason shown while the menu was open goes with it.
  CallAfter([this] {
    if (!splitTracking_ && toolPrompt_.empty()) SetStatusText(readyText_, 0);
  });
}

// The veto keeps both panes, so the split can never be closed from the bar.
void CMainFrame::OnSplitterDoubleClick(wxSplitterEvent& event) { event.Veto(); }

void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
  event.Skip();
  // A menu of the menu bar opened from the keyboard (F10, then the arrow keys) starts with its
  // first item highlighted, so the first Enter carries it out; one opened with the mouse starts
  // with none.
  if (!event.IsPopup() && !wxGetMouseState().ButtonIsDown(wxMOUSE_BTN_ANY)) {
    HighlightFirstMenuItem(event.GetMenu());
  }
  // In a vault without folders the folder and rename commands are greyed: the status bar says
  // why when a menu that holds them opens (over the first item's prompt), until another item is
  // highlighted.
  wxMenu* menu = event.GetMenu();
  // No active pane means no view, so no reason is shown.
  COvtVauldView* view = ActivePane() >= 0 ? views_[ActivePane()] : nullptr;
  // FindItem also searches submenus.
  if (menu != nullptr && view != nullptr && menu->FindItem(cmd::kNewFolder) != nullptr) {
    const std::string off = view->Flow().FolderCommandsOff();
    // The reason is shown only while a vault is open and the flow gives a non-empty reason.
    if (!off.empty() && view->Flow().IsOpen()) SetStatusText(wxString::FromUTF8(off), 0);
  }
}
