// CMainFrame, the vault program's main window: menu bar, dockable tool bar, status bar with the
// key-lock indicators, accelerators, and a fixed splitter with one contents pane on each side.
#pragma once

#include <wx/aui/aui.h>
#include <wx/docview.h>
#include <wx/listctrl.h>

#include "app/windows/pane_list.h"

class wxSplitterWindow;
class wxSplitterEvent;
class COvtVauldView;

class CMainFrame : public wxDocParentFrame {
 public:
  // Pane columns of the splitter.
  static constexpr int kLeftPane = 0;
  static constexpr int kRightPane = 1;

  // Creates the frame with its bars and both panes. `title` is the window title ("Tesarel");
  // the caption becomes "<document title> - <title>" once a document is there.
  CMainFrame(wxDocManager* manager, const wxString& title, const wxSize& size = wxSize(640, 440));
  ~CMainFrame() override;

  // False when a bar, the splitter or a pane could not be made; the frame is then unusable
  // and the caller destroys it.
  bool CreatedOk() const { return createdOk_; }

  // Members, made in this order.
  wxSplitterWindow* splitter = nullptr;
  wxStatusBar* statusBar = nullptr;
  wxAuiToolBar* toolBar = nullptr;

  // A contents view takes a pane: the right one first, then the left one. nullptr when both
  // are taken.
  PaneListCtrl* AttachView(COvtVauldView* view);
  void DetachView(COvtVauldView* view);
  PaneListCtrl* PaneList(int pane) const { return lists_[pane]; }
  COvtVauldView* PaneView(int pane) const { return views_[pane]; }
  // Makes the view of `pane` the active one and gives its list the focus.
  void ActivatePane(int pane);
  // The pane of the active view, -1 when none is active.
  int ActivePane() const;

  bool IsToolBarShown();

  // The text of the status bar's first field while it shows no prompt: "Ready", or where the
  // active pane is in a vault with folders.
  void SetReadyText(const wxString& text);
  const wxString& ReadyText() const { return readyText_; }
  // The right pane always takes files dropped from the desktop; the left one too while `both`
  // (a vault with folders is open, whose panes each show a folder of their own).
  void LetPaneTakeDrops(COvtVauldView* view, bool both);
  wxAuiManager& Aui() { return aui_; }

  // The status-bar text of a command's prompt ("" when it has none) and its tool tip.
  static wxString PromptOf(int id);
  static wxString ToolTipOf(int id);

 private:
  int OnCreate();
  bool OnCreateClient(const wxSize& size);
  wxMenuBar* CreateMainMenu();
  bool CreateToolBar();
  bool CreateStatusBarPanes();
  void SetAccelerators();

  void OnNextPane(wxCommandEvent& event);
  void OnToggleToolBar(wxCommandEvent& event);
  void OnUpdateToggleToolBar(wxUpdateUIEvent& event);
  void OnToggleStatusBar(wxCommandEvent& event);
  void OnUpdateToggleStatusBar(wxUpdateUIEvent& event);
  void OnSplit(wxCommandEvent& event);
  void OnSplitKey(wxKeyEvent& event);
  void OnUpdateDisabled(wxUpdateUIEvent& event);
  void OnToolBarMotion(wxMouseEvent& event);
  void OnToolBarLeave(wxMouseEvent& event);
  void OnIdleIndicators(wxIdleEvent& event);
  void OnSplitterDoubleClick(wxSplitterEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnMenuClose(wxMenuEvent& event);

  wxAuiManager aui_;
  PaneListCtrl* lists_[2] = {};
  COvtVauldView* views_[2] = {};
  bool createdOk_ = false;
  bool splitTracking_ = false;
  int splitStart_ = 0;
  int indicatorState_ = -1;
  wxString toolPrompt_;
  wxString readyText_ = "Ready";
};
