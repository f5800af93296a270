// The main frame, the contents views and the options and name dialogs under the virtual display:
// menus, tool bar, status bar, accelerators, panes, display modes and the commands' routing.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/windows/command_ids.h"
#include "app/flows/contents_flow.h"
#include "app/windows/file_dialog.h"
#include "app/windows/main_frame.h"
#include "app/windows/name_dialog.h"
#include "app/windows/option_dialog.h"
#include "app/windows/startup_app.h"
#include "app/windows/pane_list.h"
#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "app/windows/vault_view.h"
#include "app/windows/wx_user_interface.h"
#include "support/identity.h"
#include "support/settings.h"
#include "store/vault_store.h"
#include "vault/vault.h"
#include "support/testing.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/main_window_fixture.h"

namespace fs = std::filesystem;

namespace {

// What the toolkit prints on the terminal (standard error) while `action` runs.
std::string PrintedWhile(const std::function<void()>& action) {
  char name[] = "/tmp/tessarel-printed-XXXXXX";
  const int file = ::mkstemp(name);
  if (file < 0) {
    ADD_FAILURE() << "no file for standard error";
    return {};
  }
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  ::dup2(file, 2);
  ::close(file);
  action();
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  std::ifstream in(name);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(name);
  return printed;
}

class ViewGuiTest : public MainWindowTest {
 protected:
  void SetUp() override { ShowMainWindow(ui_, wxSize(700, 480)); }

  wxMenuBar* Menus() {
    frame_->DoMenuUpdates();
    return frame_->GetMenuBar();
  }

  // Inserts rows into the right pane named by `format` (printf-like, one int) from `count` down to
  // 1, so that they stand in order 1 to `count` from the top.
  void InsertNumberedRows(int count, const char* format) {
    for (int i = count; i >= 1; --i) {
      ContentsRow row;
      row.name = wxString::Format(format, i).utf8_string();
      View(CMainFrame::kRightPane)->InsertEntryRow(row);
    }
  }

  ScriptedMessages ui_;
};

struct MenuItemSpec {
  const char* label;  // "-" for a separator
  int id;
};

struct MenuSpec {
  const char* title;
  std::vector<MenuItemSpec> items;
};

TEST_F(ViewGuiTest, MenuBarHoldsEveryMenuAndItemInOrder) {
  const std::vector<MenuSpec> expected = {
      {"&File",
       {{"&New\tCtrl+N", wxID_NEW}, {"&Open...\tCtrl+O", wxID_OPEN}, {"Close", 139}, {"-", 0},
        {"New &folder\tCtrl+Shift+N", cmd::kNewFolder}, {"Rena&me\tF2", cmd::kRename}, {"-", 0},
        {"Change &password...", cmd::kChangePassword},
        {"Con&vert to sealed vault...", cmd::kConvertToSealed}, {"-", 0},
        {"Recent File", cmd::kFileRecent}, {"-", 0}, {"E&xit", wxID_EXIT}}},
      {"Vault",
       {{"Set password", cmd::ProgramId(32787)}, {"-", 0}, {"Add file(s)...", cmd::ProgramId(32771)}, {"-", 0}, {"Put back", cmd::ProgramId(32780)},
        {"Get", cmd::ProgramId(32800)}, {"Extract", cmd::ProgramId(32781)}, {"Extract to...", cmd::ProgramId(32782)}, {"View", cmd::ProgramId(32788)}}},
      {"&Edit",
       {{"&Undo\tCtrl+Z", cmd::kEditUndo}, {"-", 0}, {"Cu&t\tCtrl+X", cmd::kEditCut}, {"&Copy\tCtrl+C", cmd::kEditCopy},
        {"&Paste\tCtrl+V", cmd::kEditPaste}}},
      {"&View",
       {{"&Toolbar", cmd::kViewToolBar}, {"&Status Bar", cmd::kViewStatusBar}, {"S&plit", cmd::kWindowSplit}, {"-", 0},
        {"Large icon", cmd::ProgramId(32778)}, {"Small icon", cmd::ProgramId(32774)}, {"List", cmd::ProgramId(32775)}, {"Table", cmd::ProgramId(32776)}}},
      {"Tools", {{"Options", cmd::ProgramId(32798)}}},
      {"&Help", {{"Call &help...", 144}, {"-", 0}, {"&About Tessarel...", wxID_ABOUT}}},
  };
  wxMenuBar* bar = Menus();
  ASSERT_EQ(bar->GetMenuCount(), expected.size());
  for (std::size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(bar->GetMenuLabel(m), expected[m].title);
    const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
    ASSERT_EQ(items.size(), expected[m].items.size()) << expected[m].title;
    std::size_t i = 0;
    for (const wxMenuItem* item : items) {
      const MenuItemSpec& spec = expected[m].items[i++];
      if (std::string(spec.label) == "-") {
        EXPECT_TRUE(item->IsSeparator());
        continue;
      }
      EXPECT_EQ(item->GetItemLabel(), spec.label);
      EXPECT_EQ(item->GetId(), spec.id) << spec.label;
    }
  }
  // Prompts of the status bar; the program's own commands have none.
  EXPECT_EQ(bar->GetHelpString(wxID_NEW), "Create a new document");
  EXPECT_EQ(bar->GetHelpString(cmd::kViewTable), "View file list as table");
  EXPECT_EQ(bar->GetHelpString(cmd::kHelp), "Call Tessarel help");
  EXPECT_EQ(bar->GetHelpString(cmd::kAddFiles), "");
  EXPECT_EQ(bar->GetHelpString(cmd::kFileRecent), "Open this document");
}

TEST_F(ViewGuiTest, ItemStatesAtStart) {
  wxMenuBar* bar = Menus();
  for (int id : {139, cmd::kFileRecent, cmd::kEditUndo, cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste, cmd::ProgramId(32787), cmd::ProgramId(32780), cmd::ProgramId(32781), cmd::ProgramId(32782), cmd::ProgramId(32788)}) {
    EXPECT_FALSE(bar->IsEnabled(id)) << id;
  }
  for (int id : {int(wxID_NEW), int(wxID_OPEN), int(wxID_EXIT), cmd::ProgramId(32771), cmd::ProgramId(32800), cmd::kViewToolBar, cmd::kViewStatusBar, cmd::kWindowSplit,
                 cmd::ProgramId(32778), cmd::ProgramId(32774), cmd::ProgramId(32775), cmd::ProgramId(32776), cmd::ProgramId(32798), 144, int(wxID_ABOUT)}) {
    EXPECT_TRUE(bar->IsEnabled(id)) << id;
  }
  EXPECT_TRUE(bar->IsChecked(cmd::kViewToolBar));
  EXPECT_TRUE(bar->IsChecked(cmd::kViewStatusBar));
  EXPECT_TRUE(bar->IsChecked(cmd::kViewTable));
  for (int id : {cmd::ProgramId(32778), cmd::ProgramId(32774), cmd::ProgramId(32775)}) EXPECT_FALSE(bar->IsChecked(id));
}

TEST_F(ViewGuiTest, ToolBarButtonsInOrderWithTheirStates) {
  wxAuiToolBar* bar = frame_->toolBar;
  const int ids[] = {wxID_NEW, wxID_OPEN, -1, cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste, -1, cmd::kFilePrint, wxID_ABOUT, -1,
                     cmd::ProgramId(32778), cmd::ProgramId(32774), cmd::ProgramId(32775), cmd::ProgramId(32776)};
  ASSERT_EQ(static_cast<std::size_t>(bar->GetToolCount()), std::size(ids));
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
    if (ids[i] == -1) {
      EXPECT_EQ(item->GetKind(), wxITEM_SEPARATOR) << i;
      continue;
    }
    EXPECT_EQ(item->GetId(), ids[i]) << i;
    EXPECT_TRUE(item->GetBitmapBundle().IsOk());
    EXPECT_EQ(item->GetBitmapBundle().GetDefaultSize(), wxSize(16, 15));
  }
  Idle();
  for (int id : {cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste, cmd::kFilePrint}) EXPECT_FALSE(bar->GetToolEnabled(id)) << id;
  for (int id : {int(wxID_NEW), int(wxID_OPEN), int(wxID_ABOUT)}) EXPECT_TRUE(bar->GetToolEnabled(id));
  EXPECT_TRUE(bar->GetToolToggled(cmd::kViewTable));
  // Tool tips: the part after the line break; the view modes have prompts but no tip.
  EXPECT_EQ(bar->GetToolShortHelp(wxID_NEW), "New");
  EXPECT_EQ(bar->GetToolShortHelp(wxID_ABOUT), "About");
  EXPECT_EQ(bar->GetToolShortHelp(cmd::kViewList), "");
  EXPECT_EQ(bar->GetToolLongHelp(cmd::kViewList), "View file list as list");
  // Docked at the top, free to dock elsewhere and to float.
  const wxAuiPaneInfo& pane = frame_->Aui().GetPane(bar);
  EXPECT_TRUE(pane.IsToolbar());
  EXPECT_EQ(pane.dock_direction, wxAUI_DOCK_TOP);
  EXPECT_TRUE(pane.IsFloatable());
  EXPECT_TRUE(pane.IsLeftDockable() && pane.IsRightDockable() && pane.IsBottomDockable());
}

TEST_F(ViewGuiTest, EachModeCommandLeavesExactlyOneModeChecked) {
  struct ModeCase {
    int command;
    int mode;
    long style;
  };
  const ModeCase cases[] = {
      {cmd::ProgramId(32778), cmd::ProgramId(32778), wxLC_ICON},  {cmd::ProgramId(32774), cmd::ProgramId(32774), wxLC_SMALL_ICON}, {cmd::ProgramId(32775), cmd::ProgramId(32775), wxLC_LIST},
      {cmd::ProgramId(32776), cmd::ProgramId(32776), wxLC_REPORT}, {cmd::ProgramId(32789), cmd::ProgramId(32778), wxLC_ICON},       {cmd::ProgramId(32790), cmd::ProgramId(32774), wxLC_SMALL_ICON},
      {cmd::ProgramId(32792), cmd::ProgramId(32775), wxLC_LIST},  {cmd::ProgramId(32791), cmd::ProgramId(32776), wxLC_REPORT},
  };
  const int modes[] = {cmd::ProgramId(32778), cmd::ProgramId(32774), cmd::ProgramId(32775), cmd::ProgramId(32776)};
  const int contextModes[] = {cmd::ProgramId(32789), cmd::ProgramId(32790), cmd::ProgramId(32792), cmd::ProgramId(32791)};
  COvtVauldView* right = View(CMainFrame::kRightPane);
  for (const ModeCase& c : cases) {
    EXPECT_TRUE(Command(c.command));
    EXPECT_EQ(right->viewMode, c.mode);
    EXPECT_EQ(right->List()->GetWindowStyleFlag() & wxLC_MASK_TYPE, c.style);
    EXPECT_TRUE(right->List()->HasFlag(wxLC_SINGLE_SEL));
    wxMenuBar* bar = Menus();
    Idle();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(bar->IsChecked(modes[i]), modes[i] == c.mode) << c.command << " " << modes[i];
      EXPECT_EQ(frame_->toolBar->GetToolToggled(modes[i]), modes[i] == c.mode);
    }
    // The context menu's items are marked by the same rule.
    wxMenu context;
    for (int id : contextModes) context.AppendCheckItem(id, "x");
    context.Append(cmd::kArrangeIcons, "Arrange Icons");
    context.UpdateUI(frame_);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(context.IsChecked(contextModes[i]), modes[i] == c.mode);
    EXPECT_EQ(context.IsEnabled(cmd::kArrangeIcons), c.mode == cmd::ProgramId(32778) || c.mode == cmd::ProgramId(32774));
  }
  // The other pane keeps its own mode.
  EXPECT_EQ(View(CMainFrame::kLeftPane)->viewMode, cmd::kViewTable);
}

// The four display modes with 255 rows, as the desktop's list views show them: no column header
// outside table mode; large icons: a 32-pixel icon with the name below, the cells in rows; small
// icons: a 16-pixel icon with the name to its right, in rows; list: small icons with their names,
// in columns from top to bottom.
TEST_F(ViewGuiTest, DisplayModesLayOutTheRowsAsListViewsDo) {
  COvtVauldView* right = View(CMainFrame::kRightPane);
  const char* stems[] = {"notes", "holiday photo", "report-2002_final", "a", "song"};
  const char* types[] = {".txt", ".png", ".pdf", "", ".mp3"};
  for (int i = 255; i >= 1; --i) {
    ContentsRow row;
    row.name = wxString::Format("%s %03d%s", stems[i % 5], i, types[i % 5]).utf8_string();
    row.length = i;
    right->InsertEntryRow(row);
  }
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  ASSERT_EQ(list->GetItemCount(), 255);

  struct ModeCase {
    int command;
    const char* name;
    int iconSide;
    bool nameBelow;  // else to the right of the icon
    bool inRows;     // else in columns
  };
  const ModeCase cases[] = {
      {cmd::kViewLargeIcons, "ModeLargeIcons", 32, true, true},
      {cmd::kViewSmallIcons, "ModeSmallIcons", 16, false, true},
      {cmd::kViewList, "ModeList", 16, false, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Command(c.command));
    Idle();
    // The rows fill the pane from its top: no header, no strip where one was.
    EXPECT_TRUE(list->HeaderWindow() == nullptr || !list->HeaderWindow()->IsShown());
    EXPECT_EQ(list->RowsWindow()->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(list->RowsWindow()->GetSize(), list->GetClientSize());
    const PaneItemRects first = list->ItemRects(0);
    const PaneItemRects second = list->ItemRects(1);
    EXPECT_LE(first.icon.y, 8);
    EXPECT_EQ(first.icon.GetSize(), list->FromDIP(wxSize(c.iconSide, c.iconSide)));
    EXPECT_FALSE(first.label.IsEmpty());
    if (c.nameBelow) {
      EXPECT_GT(first.label.y, first.icon.GetBottom());
      EXPECT_NEAR(first.label.x + first.label.width / 2.0, first.icon.x + first.icon.width / 2.0, 1.0);
    } else {
      EXPECT_GT(first.label.x, first.icon.GetRight());
      EXPECT_LE(first.label.y, first.icon.y + first.icon.height / 2);
      EXPECT_GE(first.label.GetBottom(), first.icon.y + first.icon.height / 2);
    }
    const wxRect firstCell = first.icon.Union(first.label);
    if (c.inRows) {
      EXPECT_EQ(second.icon.y, first.icon.y);
      EXPECT_GT(second.icon.Union(second.label).x, firstCell.GetRight());
    } else {
      EXPECT_EQ(second.icon.x, first.icon.x);
      EXPECT_GT(second.icon.Union(second.label).y, firstCell.GetBottom());
    }
    // The last row lies beyond the first screenful, below (rows) or to the right (columns).
    const PaneItemRects last = list->ItemRects(254);
    if (c.inRows) {
      EXPECT_GT(last.icon.y, list->GetClientSize().y);
    } else {
      EXPECT_GT(last.icon.x, list->GetClientSize().x);
    }
    SaveScreenshot(frame_, c.name);
  }
  EXPECT_TRUE(Command(cmd::kViewTable));
  Idle();
  ASSERT_NE(list->HeaderWindow(), nullptr);
  EXPECT_TRUE(list->HeaderWindow()->IsShown());
  EXPECT_EQ(list->RowsWindow(), list->InnerWindow());
  EXPECT_TRUE(list->InnerWindow()->IsShown());
  SaveScreenshot(frame_, "ModeTable");
}

// In the icon modes the mouse and the arrow keys select rows, and the selection is the list
// control's, which the contents commands read.
TEST_F(ViewGuiTest, IconModesSelectWithTheMouseAndTheArrowKeys) {
  COvtVauldView* right = View(CMainFrame::kRightPane);
  InsertNumberedRows(40, "file%d.txt");
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  struct KeyCase {
    int command;
    int key;
    int step;  // 0: a whole row or column, taken from the layout
  };
  const KeyCase cases[] = {
      {cmd::kViewSmallIcons, WXK_RIGHT, 1}, {cmd::kViewSmallIcons, WXK_DOWN, 0},
      {cmd::kViewLargeIcons, WXK_RIGHT, 1}, {cmd::kViewLargeIcons, WXK_DOWN, 0},
      {cmd::kViewList, WXK_DOWN, 1},        {cmd::kViewList, WXK_RIGHT, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " key " << c.key);
    EXPECT_TRUE(Command(c.command));
    Idle();
    PaneIconWindow* icons = list->IconWindow();
    ASSERT_TRUE(icons->IsShown());
    // A click on the third row's name selects it alone.
    const PaneItemRects third = icons->ItemRects(2);
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(third.label.GetPosition() + wxSize(2, 2));
    click.SetEventObject(icons);
    icons->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(right->SelectionMark(), 2);
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
    // The step of a whole row or column is where the layout puts the next line.
    int step = c.step;
    if (step == 0) {
      for (long i = 3; i < list->GetItemCount() && step == 0; ++i) {
        const PaneItemRects rects = icons->ItemRects(i);
        if (c.key == WXK_DOWN ? rects.icon.x == third.icon.x : rects.icon.y == third.icon.y) step = i - 2;
      }
    }
    ASSERT_GT(step, 0);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = c.key;
    key.SetEventObject(icons);
    icons->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(right->SelectionMark(), 2 + step);
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
    // A click in the empty space selects nothing.
    wxMouseEvent empty(wxEVT_LEFT_DOWN);
    empty.SetPosition(wxPoint(icons->GetClientSize().x - 1, icons->GetClientSize().y - 1));
    empty.SetEventObject(icons);
    icons->GetEventHandler()->ProcessEvent(empty);
    EXPECT_EQ(right->SelectionMark(), -1);
  }
}

// The list's columns hold as many rows as the pane shows whole above its horizontal scroll bar:
// after the first change to the list and after any way back to it from the other modes. Where
// the toolkit lays its scroll bars over the window's contents, the client area does not leave
// the bar out, and a row under it is hidden as soon as the bar shows.
TEST_F(ViewGuiTest, ListColumnsShowEveryRowWholeAfterEveryChangeOfMode) {
  InsertNumberedRows(40, "holiday photo %02d.png");
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  ASSERT_EQ(list->GetItemCount(), 40);
  struct SequenceCase {
    const char* name;
    std::vector<int> commands;  // the last one is the list
  };
  const SequenceCase cases[] = {
      {"ListFirst", {cmd::kViewList}},
      {"ListAgainFromTable", {cmd::kViewList, cmd::kViewTable, cmd::kViewList}},
      {"ListAgainFromLargeIcons", {cmd::kViewList, cmd::kViewLargeIcons, cmd::kViewList}},
      {"ListAgainFromSmallIcons", {cmd::kViewList, cmd::kViewSmallIcons, cmd::kViewList}},
      {"ListAfterEveryMode",
       {cmd::kViewTable, cmd::kViewList, cmd::kViewLargeIcons, cmd::kViewList, cmd::kViewSmallIcons,
        cmd::kViewTable, cmd::kViewList}},
      {"ListTwice", {cmd::kViewList, cmd::kViewList}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each sequence starts from the table, as the pane does after a full listing.
    EXPECT_TRUE(Command(cmd::kViewTable));
    Idle();
    for (int command : c.commands) {
      EXPECT_TRUE(Command(command));
      Idle();
    }
    WaitFor([] { return false; }, 200);
    PaneIconWindow* icons = list->IconWindow();
    ASSERT_TRUE(icons->IsShown());
    // The columns are wider than the pane, so the horizontal scroll bar shows at its bottom.
    ASSERT_GT(icons->GetVirtualSize().x, icons->GetSize().x);
    const int bar = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, icons);
    ASSERT_GT(bar, 0);
    const int visible = std::min(icons->GetClientSize().y, icons->GetSize().y - bar);
    // The rows of the first column, and the distance from one row to the next.
    const wxRect first = icons->ItemRects(0).icon;
    long perColumn = 1;
    while (perColumn < 40 && icons->ItemRects(perColumn).icon.x == first.x) ++perColumn;
    ASSERT_LT(perColumn, 40) << "one column only";
    const int pitch = icons->ItemRects(1).icon.y - first.y;
    ASSERT_GT(pitch, 0);
    // The last row of every column whole above the bar, and no further row would be.
    for (long last = perColumn - 1; last < 40; last += perColumn) {
      const PaneItemRects rects = icons->ItemRects(last);
      const wxRect bounds = rects.icon.Union(rects.label);
      EXPECT_GE(bounds.y, 0) << "row " << last;
      EXPECT_LT(bounds.GetBottom(), visible)
          << "row " << last << " of " << perColumn << " a column, " << visible << " pixels visible";
    }
    const PaneItemRects lastRow = icons->ItemRects(perColumn - 1);
    EXPECT_GE(lastRow.icon.Union(lastRow.label).GetBottom() + pitch, visible) << perColumn;
    // The pointer near the bottom brings up a bar that the toolkit lays over the contents.
    const wxSize size = icons->GetSize();
    wxUIActionSimulator().MouseMove(icons->ClientToScreen(wxPoint(size.x / 2, size.y - 4)));
    SaveScreenshot(frame_, c.name);
  }
}

// In the large and small icons a row holds as many cells as the pane shows whole left of its
// vertical scroll bar, at any width of the pane and after any way into the mode: the last cell of
// every row lies whole in the visible width, and one more would not fit. Where the toolkit lays
// its scroll bars over the window's contents, the client area does not leave the bar out. The
// names are as wide as a large icon's two lines, so a name's highlight takes the cell's width.
TEST_F(ViewGuiTest, IconRowsShowEveryCellWholeAtEveryWidthAfterEveryChangeOfMode) {
  constexpr long kRows = 64;  // more than a screenful at every width tried
  InsertNumberedRows(kRows, "littlelimitedlilies%03d");
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  ASSERT_EQ(list->GetItemCount(), kRows);
  // At every width the pane goes through the modes in this order, from the table as after a full
  // listing, where the pane took its width; the rows are checked after each step that has a name.
  struct Step {
    int command;
    const char* name;  // nullptr: not checked
  };
  const Step steps[] = {
      {cmd::kViewLargeIcons, "LargeIconsFromTable"},
      {cmd::kViewSmallIcons, "SmallIconsFromLargeIcons"},
      {cmd::kViewList, nullptr},
      {cmd::kViewLargeIcons, "LargeIconsFromList"},
  };
  // The bar between the panes every 7 pixels from 100 to 268: the right pane from 593 pixels
  // wide down to 425, more than a large and a small cell's width, so that the bar's room and the
  // last cell's decide the number of cells in a row at some of the widths.
  for (int sash = 100; sash <= 268; sash += 7) {
    EXPECT_TRUE(Command(cmd::kViewTable));
    frame_->splitter->SetSashPosition(sash);
    Idle();
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << (step.name ? step.name : "") << ", bar between the panes at "
                                      << sash);
      EXPECT_TRUE(Command(step.command));
      Idle();
      if (step.name == nullptr) continue;
      PaneIconWindow* icons = list->IconWindow();
      ASSERT_TRUE(icons->IsShown());
      // The rows are taller than the pane, so the vertical scroll bar shows at its right (where
      // it takes room of its own, the rows are laid out again once it has).
      WaitFor([] { return false; }, 60);
      ASSERT_GT(icons->GetVirtualSize().y, icons->GetSize().y);
      ASSERT_TRUE(icons->IsScrollbarShown(wxVERTICAL));
      const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, icons);
      ASSERT_GT(bar, 0);
      const int visible = std::min(icons->GetClientSize().x, icons->GetSize().x - bar);
      // The cells of the first row, and the distance from one cell to the next.
      const wxRect first = icons->ItemRects(0).icon;
      long perRow = 1;
      while (perRow < kRows && icons->ItemRects(perRow).icon.y == first.y) ++perRow;
      ASSERT_GT(perRow, 1) << "one cell a row";
      const int pitch = icons->ItemRects(1).icon.x - first.x;
      ASSERT_GT(pitch, 0);
      // Every full row: its last cell whole left of the bar, and one more would not be, with as
      // much room on its right as the row leaves on its left.
      for (long start = 0; start + perRow <= kRows; start += perRow) {
        const PaneItemRects firstRects = icons->ItemRects(start);
        const PaneItemRects lastRects = icons->ItemRects(start + perRow - 1);
        const wxRect head = firstRects.icon.Union(firstRects.label);
        const wxRect tail = lastRects.icon.Union(lastRects.label);
        const bool whole = tail.GetRight() < visible;
        const bool full = tail.GetRight() + pitch + head.x >= visible;
        if (!whole || !full) {
          ADD_FAILURE() << "row from " << start << ": " << perRow << " cells of " << pitch
                        << " pixels from " << head.x << " to " << tail.GetRight() << ", "
                        << visible << " of " << icons->GetSize().x << " pixels visible";
          break;
        }
      }
      // Widths where the last large icon of a row came near the bar.
      if (sash == 149 || sash == 163) {
        // The last cell of the first row selected, and the pointer near the right, which brings
        // up a bar that the toolkit lays over the contents.
        list->SetItemState(perRow - 1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        const wxSize size = icons->GetSize();
        wxUIActionSimulator().MouseMove(icons->ClientToScreen(wxPoint(size.x - 4, size.y / 2)));
        SaveScreenshot(frame_, wxString::Format("%s%d", step.name, sash).utf8_str());
        list->SetItemState(perRow - 1, 0, wxLIST_STATE_SELECTED);
      }
    }
  }
}

// PageUp and PageDown in the icon modes move by one visible page: in rows of cells by the whole
// rows the pane shows times the cells of a row, in the list's columns by the whole columns it
// shows times the cells of a column, stopping at the first and the last row. Shift extends the
// selection from the row last selected alone. The keys are real ones, sent through the display.
TEST_F(ViewGuiTest, PageKeysMoveAVisiblePageInTheIconModes) {
  InsertNumberedRows(255, "file %03d.txt");
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  const long count = list->GetItemCount();
  ASSERT_EQ(count, 255);
  frame_->Raise();
  frame_->ActivatePane(CMainFrame::kRightPane);

  // A place in the list: `pages` pages and `offset` rows from the first row, or from the last.
  struct Place {
    long pages;
    long offset;
    bool fromLast;
  };
  // The rows selected after the key: the new one alone, the start one alone (the keyboard moved
  // without the selection), or all from the start one to the new one.
  enum Selected { kNew, kStart, kRange };
  struct PageCase {
    int modifiers;
    int key;
    Place start;
    Place expected;  // the row that has the keyboard afterwards
    bool several;    // several rows selectable (the program's panes allow one)
    Selected selected;
  };
  const PageCase keyCases[] = {
      {wxMOD_NONE, WXK_PAGEDOWN, {0, 0, false}, {1, 0, false}, false, kNew},
      {wxMOD_NONE, WXK_PAGEUP, {1, 0, false}, {0, 0, false}, false, kNew},
      {wxMOD_NONE, WXK_PAGEDOWN, {1, 1, false}, {2, 1, false}, false, kNew},  // same column
      {wxMOD_NONE, WXK_PAGEUP, {0, 2, false}, {0, 0, false}, false, kNew},    // stops at the first
      {wxMOD_NONE, WXK_PAGEDOWN, {0, -2, true}, {0, 0, true}, false, kNew},   // stops at the last
      {wxMOD_NONE, WXK_PAGEUP, {0, 0, true}, {-1, 0, true}, false, kNew},
      {wxMOD_SHIFT, WXK_PAGEDOWN, {0, 1, false}, {1, 1, false}, false, kNew},
      {wxMOD_CONTROL, WXK_PAGEUP, {1, 1, false}, {0, 1, false}, false, kNew},
      {wxMOD_SHIFT, WXK_PAGEDOWN, {0, 1, false}, {1, 1, false}, true, kRange},
      {wxMOD_SHIFT, WXK_PAGEUP, {0, -1, true}, {-1, -1, true}, true, kRange},
      {wxMOD_SHIFT, WXK_END, {1, 0, false}, {0, 0, true}, true, kRange},
      {wxMOD_CONTROL, WXK_PAGEDOWN, {0, 3, false}, {1, 3, false}, true, kStart},
  };
  struct ModeCase {
    int command;
    bool inRows;  // else in columns
  };
  const ModeCase modes[] = {
      {cmd::kViewLargeIcons, true}, {cmd::kViewSmallIcons, true}, {cmd::kViewList, false}};
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << mode.command);
    EXPECT_TRUE(Command(mode.command));
    Idle();
    PaneIconWindow* icons = list->IconWindow();
    ASSERT_TRUE(icons->IsShown());
    list->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == icons; }, 2000));

    // The page from the layout as it stands: the cells of the first line, the distance to the
    // next line and the whole lines in the pane.
    const auto pageOfLayout = [&] {
      const wxRect first = icons->ItemRects(0).icon;
      long perLine = 1;
      while (perLine < count && (mode.inRows ? icons->ItemRects(perLine).icon.y == first.y
                                             : icons->ItemRects(perLine).icon.x == first.x)) {
        ++perLine;
      }
      const wxRect next = icons->ItemRects(perLine).icon;
      const int pitch = std::max(1, mode.inRows ? next.y - first.y : next.x - first.x);
      const int extent = mode.inRows ? icons->GetClientSize().y : icons->GetClientSize().x;
      const long page = std::max(1, extent / pitch) * perLine;
      EXPECT_GT(page, perLine);    // more than one line a page, so the step is told apart
      EXPECT_LT(3 * page, count);  // and the list longer than three pages
      return page;
    };

    for (const PageCase& c : keyCases) {
      if (c.several) {
        // The style change lays the rows out anew.
        list->SetSingleStyle(wxLC_SINGLE_SEL, false);
        WaitFor([] { return false; }, 200);
      }
      const long page = pageOfLayout();
      const auto at = [&](const Place& place) {
        return (place.fromLast ? count - 1 : 0) + place.pages * page + place.offset;
      };
      const long start = at(c.start);
      const long expected = at(c.expected);
      SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers
                                      << " several " << c.several << " from " << start
                                      << " page " << page);
      // The start row selected alone and given the keyboard.
      for (long row = 0; row < count; ++row) list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
      list->SetItemState(start, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      wxUIActionSimulator keys;
      keys.Char(c.key, c.modifiers);
      WaitFor([&] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) != start; },
              2000);
      EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED), expected);
      const long from = c.selected == kNew ? expected : start;
      const long to = c.selected == kStart ? start : expected;
      long selected = 0;
      for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
           row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        EXPECT_TRUE(row >= std::min(from, to) && row <= std::max(from, to)) << row;
        ++selected;
      }
      EXPECT_EQ(selected, std::abs(to - from) + 1);
      // The row with the keyboard is scrolled into view.
      const PaneItemRects rects = icons->ItemRects(expected);
      EXPECT_TRUE(wxRect(icons->GetClientSize()).Contains(rects.icon.Union(rects.label)))
          << rects.icon.x << "," << rects.icon.y;
      if (mode.command == cmd::kViewLargeIcons && c.key == WXK_PAGEDOWN && start == 0) {
        SaveScreenshot(frame_, "PageDownLargeIcons");
      }
      if (c.several) list->SetSingleStyle(wxLC_SINGLE_SEL, true);
    }
  }
}

// On a screen of double density the tool bar's images are drawn anew at twice their size, not
// enlarged from the small ones (which blurs them or leaves steps in their slopes and curves; the
// images tried here have some).
TEST_F(ViewGuiTest, ToolBarImagesAreDrawnForTheScaleInUse) {
  const auto samePixels = [](const wxImage& a, const wxImage& b) {
    if (a.GetSize() != b.GetSize()) return false;
    const std::size_t count = static_cast<std::size_t>(a.GetWidth()) * a.GetHeight();
    if (!std::equal(a.GetData(), a.GetData() + 3 * count, b.GetData())) return false;
    return !a.HasAlpha() || !b.HasAlpha() || std::equal(a.GetAlpha(), a.GetAlpha() + count, b.GetAlpha());
  };
  for (int id : {cmd::kFileOpen, cmd::kEditCut, cmd::kAppAbout}) {
    SCOPED_TRACE(id);
    wxAuiToolBarItem* tool = frame_->toolBar->FindTool(id);
    ASSERT_NE(tool, nullptr);
    const wxBitmapBundle& bundle = tool->GetBitmapBundle();
    EXPECT_EQ(bundle.GetDefaultSize(), wxSize(16, 15));
    EXPECT_EQ(bundle.GetPreferredBitmapSizeAtScale(2), wxSize(32, 30));
    const wxImage small = bundle.GetBitmap(wxSize(16, 15)).ConvertToImage();
    const wxImage large = bundle.GetBitmap(wxSize(32, 30)).ConvertToImage();
    ASSERT_EQ(large.GetSize(), wxSize(32, 30));
    for (wxImageResizeQuality quality : {wxIMAGE_QUALITY_NEAREST, wxIMAGE_QUALITY_BILINEAR,
                                         wxIMAGE_QUALITY_BICUBIC, wxIMAGE_QUALITY_BOX_AVERAGE}) {
      EXPECT_FALSE(samePixels(large, small.Scale(32, 30, quality))) << quality;
    }
    // The tool bar asks for the size of the screen it is on.
    EXPECT_EQ(tool->GetBitmapFor(frame_->toolBar).GetSize(),
              frame_->toolBar->FromDIP(wxSize(16, 15)) * frame_->toolBar->GetContentScaleFactor());
  }
}

// A large icon's name goes on two lines broken at a blank (which is not drawn), else after a
// dash, else where the line is full: never after a dot, which parts a name from its type.
TEST(NameLabels, LinesBreakAtBlanksNotAfterTheDot) {
  wxBitmap canvas(10, 10);
  wxMemoryDC dc(canvas);
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  // The room of a text as the lines are measured: the extent of its last character.
  const auto width = [&](const char* text) {
    wxArrayInt extents;
    dc.GetPartialTextExtents(text, extents);
    return extents.Last();
  };
  const auto cut = [&](const char* text, int room) {
    return wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, room);
  };
  struct Case {
    const char* name;
    int width;
    std::vector<wxString> lines;
    bool cut;
  };
  const Case cases[] = {
      {"notes.txt", width("notes.txt"), {"notes.txt"}, false},
      {"holiday photo.png", width("holiday photo."), {"holiday", "photo.png"}, false},
      {"old photo 001.png", width("old photo 0"), {"old photo", "001.png"}, false},
      {"document.older.txt", width("document.ol"), {"document.ol", "der.txt"}, false},
      {"summary.of.2004.txt", width("summary.of.20"), {"summary.of.20", "04.txt"}, false},
      {"report-2002 final.pdf", width("report-2002 fi"), {"report-2002", "final.pdf"}, false},
      {"report-2002_final.pdf", width("report-2002_fina"), {"report-", "2002_final.pdf"}, false},
      {"a name far too long for two lines.txt", width("a name far"),
       {"a name far", cut("too long for two lines.txt", width("a name far"))}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool wasCut = !c.cut;
    EXPECT_EQ(WrapName(c.name, dc, c.width, 2, &wasCut), c.lines);
    EXPECT_EQ(wasCut, c.cut);
  }
}

// In the icon modes and the list a name cut short with an ellipsis shows whole in a tool tip
// when the mouse rests on it; a name shown whole has none (real mouse moves).
TEST_F(ViewGuiTest, NamesCutShortShowWholeInAToolTip) {
  COvtVauldView* right = View(CMainFrame::kRightPane);
  const std::string longName = "minutes of the annual meeting of the allotment society 2004.txt";
  for (const std::string& name : {std::string("short.txt"), longName}) {
    ContentsRow row;
    row.name = name;
    right->InsertEntryRow(row);
  }
  frame_->Raise();
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  for (int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(Command(mode));
    Idle();
    PaneIconWindow* icons = list->IconWindow();
    struct Hover {
      long row;  // -1: the empty space in the pane's far corner
      wxString tip;
    };
    for (const Hover& hover : {Hover{1, wxString()}, Hover{0, wxString::FromUTF8(longName)},
                               Hover{-1, wxString()}}) {
      const wxPoint at = hover.row >= 0
                             ? list->ItemRects(hover.row).label.GetPosition() + wxSize(3, 3)
                             : wxPoint(list->GetClientSize().x - 4, list->GetClientSize().y - 4);
      wxUIActionSimulator().MouseMove(list->ClientToScreen(at));
      WaitFor([&] { return icons->GetToolTipText() == hover.tip; }, 1500);
      EXPECT_EQ(icons->GetToolTipText(), hover.tip) << hover.row;
      if (hover.row == 0) {
        WaitFor([] { return false; }, 1200);  // the tip shows after a while
        SaveScreenshot(frame_, wxString::Format("ToolTip_%d", mode).utf8_str());
      }
    }
  }
}

// On a screen of double density (GDK_SCALE=2; the test app_view_gui_test_double_density runs
// this one so) the file icons of the rows have twice as many pixels as their size, so that the
// theme's pictures show sharp instead of enlarged: the types' icons and the generic one.
TEST_F(ViewGuiTest, FileIconsAreDrawnForTheScaleInUse) {
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  const double scale = list->GetContentScaleFactor();
  if (scale < 2) GTEST_SKIP() << "needs a screen of double density (GDK_SCALE=2)";
  COvtVauldView* right = View(CMainFrame::kRightPane);
  const char* names[] = {"README", "notes.txt", "holiday photo.png"};
  for (const char* name : names) {
    ContentsRow row;
    row.name = name;
    right->InsertEntryRow(row);
  }
  ASSERT_EQ(right->smallImages->GetImageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    for (auto [images, side] : {std::pair{right->smallImages, 16}, std::pair{right->largeImages, 32}}) {
      const wxBitmap bitmap = images->GetBitmap(i);
      EXPECT_EQ(bitmap.GetSize(), wxSize(side, side) * 2);
      EXPECT_EQ(bitmap.GetScaleFactor(), 2.0);
      // Drawn at its size: the list lays it out as ever.
      EXPECT_EQ(images->GetSize(), wxSize(side, side));
    }
  }
  for (int mode : {cmd::kViewTable, cmd::kViewSmallIcons, cmd::kViewList, cmd::kViewLargeIcons}) {
    EXPECT_TRUE(Command(mode));
    Idle();
    if (mode != cmd::kViewTable) {  // the table's icon rectangle is its whole row
      EXPECT_EQ(list->ItemRects(0).icon.GetSize(),
                mode == cmd::kViewLargeIcons ? wxSize(32, 32) : wxSize(16, 16));
    }
    SaveScreenshot(frame_, wxString::Format("FileIconsScale2_%d", mode).utf8_str());
  }
}

// F10 and the arrow keys open a menu of the menu bar with its first enabled item highlighted, so
// the first Enter carries it out: here Vault > Add file(s)..., refused without a vault (real keys).
TEST_F(ViewGuiTest, KeyboardOpenedMenuTakesTheFirstEnter) {
  frame_->Raise();
  frame_->ActivatePane(CMainFrame::kRightPane);
  ASSERT_TRUE(WaitFor([&] { return wxGetTopLevelParent(wxWindow::FindFocus()) == frame_; }, 2000));
  wxUIActionSimulator keys;
  keys.Char(WXK_F10);
  WaitFor([] { return false; }, 300);
  keys.Char(WXK_RIGHT);
  WaitFor([] { return false; }, 300);
  keys.Char(WXK_RETURN);
  const bool carriedOut = WaitFor([&] { return !ui_.shown.empty(); }, 2000);
  if (!carriedOut) {
    keys.Char(WXK_ESCAPE);  // leave no menu open behind
    keys.Char(WXK_ESCAPE);
    WaitFor([] { return false; }, 300);
  }
  ASSERT_TRUE(carriedOut);
  EXPECT_EQ(ui_.shown[0].text, "You should open vault before any operation");
}

TEST_F(ViewGuiTest, ContextMenuHoldsItsItemsWithTheirStates) {
  std::unique_ptr<wxMenu> menu(COvtVauldView::CreateContextMenu());
  menu->UpdateUI(frame_);
  const std::vector<MenuItemSpec> expected = {
      {"View as", 0}, {"Line up icons", 0}, {"Arrange Icons", cmd::kArrangeIcons}, {"-", 0},
      {"Cut", cmd::kCtxCut}, {"Copy", cmd::kCtxCopy}, {"Paste", cmd::kCtxPaste},
      {"Delete", cmd::kDelete}, {"-", 0}, {"New folder", cmd::kNewFolder},
      {"Rename", cmd::kRename}, {"-", 0}, {"Put back", cmd::kPutBack}, {"Get", cmd::kGet},
      {"Extract", cmd::kExtract}, {"Extract to...", cmd::kExtractTo}, {"View", cmd::kViewFile},
      {"-", 0}, {"Properties", cmd::kProperties}};
  const wxMenuItemList& items = menu->GetMenuItems();
  ASSERT_EQ(items.size(), expected.size());
  std::size_t i = 0;
  for (const wxMenuItem* item : items) {
    const MenuItemSpec& spec = expected[i++];
    if (std::string(spec.label) == "-") {
      EXPECT_TRUE(item->IsSeparator());
    } else {
      EXPECT_EQ(item->GetItemLabelText(), spec.label);
      if (spec.id != 0) {
        EXPECT_EQ(item->GetId(), spec.id);
      }
    }
  }
  wxMenu* viewAs = items[0]->GetSubMenu();
  ASSERT_NE(viewAs, nullptr);
  EXPECT_EQ(viewAs->FindItemByPosition(0)->GetId(), cmd::kCtxLargeIcons);
  EXPECT_EQ(viewAs->FindItemByPosition(2)->GetItemLabelText(), "Table");
  EXPECT_EQ(viewAs->FindItemByPosition(3)->GetItemLabelText(), "List");
  EXPECT_TRUE(viewAs->IsChecked(cmd::kCtxTable));
  wxMenu* lineUp = items[1]->GetSubMenu();
  ASSERT_NE(lineUp, nullptr);
  EXPECT_EQ(lineUp->GetMenuItemCount(), 6u);
  for (int id : {cmd::kLineUpByName, cmd::kLineUpByType, cmd::kLineUpBySize, cmd::kLineUpByDate,
                 cmd::kLineUpAuto, cmd::kCtxCut, cmd::kCtxCopy, cmd::kCtxPaste, cmd::kPutBack,
                 cmd::kExtract, cmd::kExtractTo, cmd::kViewFile, cmd::kProperties,
                 cmd::kArrangeIcons, cmd::kNewFolder, cmd::kRename}) {
    EXPECT_FALSE(menu->IsEnabled(id)) << id;
  }
  EXPECT_TRUE(menu->IsEnabled(cmd::kDelete));
  EXPECT_TRUE(menu->IsEnabled(cmd::kGet));
}

TEST_F(ViewGuiTest, ToolBarButtonsShowTheirPromptsInTheStatusBar) {
  wxAuiToolBar* bar = frame_->toolBar;
  for (int id : {int(wxID_OPEN), cmd::kViewSmallIcons}) {
    const wxRect rect = bar->GetToolRect(id);
    ASSERT_FALSE(rect.IsEmpty());
    wxMouseEvent motion(wxEVT_MOTION);
    motion.SetPosition(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    motion.SetEventObject(bar);
    bar->ProcessWindowEvent(motion);
    EXPECT_EQ(frame_->statusBar->GetStatusText(0), CMainFrame::PromptOf(id));
  }
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "View file list as small icons");
  wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
  leave.SetEventObject(bar);
  bar->ProcessWindowEvent(leave);
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "Ready");
}

TEST_F(ViewGuiTest, PanesSplitTwoSeventhsToFiveAndTheRightOneIsActiveAndTakesDrops) {
  EXPECT_EQ(frame_->splitter->GetSashPosition(), 2 * 700 / 7);
  EXPECT_TRUE(frame_->splitter->IsSplit());
  EXPECT_EQ(frame_->ActivePane(), CMainFrame::kRightPane);
  EXPECT_EQ(manager_->GetCurrentView(), View(CMainFrame::kRightPane));
  EXPECT_NE(frame_->PaneList(CMainFrame::kRightPane)->GetDropTarget(), nullptr);
  EXPECT_EQ(frame_->PaneList(CMainFrame::kLeftPane)->GetDropTarget(), nullptr);
  for (int pane : {CMainFrame::kLeftPane, CMainFrame::kRightPane}) {
    wxListCtrl* list = frame_->PaneList(pane);
    ASSERT_EQ(list->GetColumnCount(), 3);
    const char* headings[] = {"Name", "Date", "Size"};
    const wxListColumnFormat formats[] = {wxLIST_FORMAT_LEFT, wxLIST_FORMAT_RIGHT,
                                          wxLIST_FORMAT_RIGHT};
    for (int c = 0; c < 3; ++c) {
      wxListItem column;
      column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT | wxLIST_MASK_WIDTH);
      ASSERT_TRUE(list->GetColumn(c, column));
      EXPECT_EQ(column.GetText(), headings[c]);
      EXPECT_EQ(column.GetAlign(), formats[c]);
      EXPECT_EQ(column.GetWidth(), 100);
    }
    EXPECT_EQ(list->GetItemCount(), 0);  // no vault open: headers only
  }
}

TEST_F(ViewGuiTest, NextAndPreviousPaneSwitchTheActiveView) {
  EXPECT_TRUE(Command(cmd::kNextPane));
  EXPECT_EQ(frame_->ActivePane(), CMainFrame::kLeftPane);
  EXPECT_TRUE(Command(cmd::kPrevPane));
  EXPECT_EQ(frame_->ActivePane(), CMainFrame::kRightPane);
  // A command now reaches the active (left) pane only.
  EXPECT_TRUE(Command(cmd::kNextPane));
  EXPECT_TRUE(Command(cmd::kViewList));
  EXPECT_EQ(View(CMainFrame::kLeftPane)->viewMode, cmd::kViewList);
  EXPECT_EQ(View(CMainFrame::kRightPane)->viewMode, cmd::kViewTable);
}

TEST_F(ViewGuiTest, AcceleratorsMapToTheirCommandsAndTheEditingOnesDoNothing) {
  struct Key {
    int modifiers;
    int code;
    int command;
  };
  const Key keys[] = {
      {wxMOD_CONTROL, 'N', wxID_NEW},      {wxMOD_CONTROL, 'O', wxID_OPEN},
      {wxMOD_CONTROL, 'S', wxID_SAVE},     {wxMOD_CONTROL, 'Z', cmd::kEditUndo},
      {wxMOD_ALT, WXK_BACK, cmd::kEditUndo},        {wxMOD_CONTROL, 'X', cmd::kEditCut},
      {wxMOD_SHIFT, WXK_DELETE, cmd::kEditCut},    {wxMOD_CONTROL, 'C', cmd::kEditCopy},
      {wxMOD_CONTROL, WXK_INSERT, cmd::kEditCopy},  {wxMOD_CONTROL, 'V', cmd::kEditPaste},
      {wxMOD_SHIFT, WXK_INSERT, cmd::kEditPaste},    {wxMOD_NONE, WXK_F6, cmd::kNextPane},
      {wxMOD_SHIFT, WXK_F6, cmd::kPrevPane},
  };
  const wxAcceleratorTable* table = frame_->GetAcceleratorTable();
  ASSERT_TRUE(table->IsOk());
  for (const Key& key : keys) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key.code;
    event.m_controlDown = key.modifiers & wxMOD_CONTROL;
    event.m_shiftDown = key.modifiers & wxMOD_SHIFT;
    event.m_altDown = key.modifiers & wxMOD_ALT;
    EXPECT_EQ(table->GetCommand(event), key.command) << key.code;
  }
  // Nothing handles the editing commands: they change nothing and show nothing.
  for (int id : {cmd::kEditUndo, cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste, cmd::kFilePrint, 139, cmd::kFileRecent}) EXPECT_FALSE(Command(id)) << id;
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_EQ(frame_->ActivePane(), CMainFrame::kRightPane);
}

TEST_F(ViewGuiTest, ToolBarAndStatusBarToggleWithTheirCheckMarks) {
  EXPECT_TRUE(Command(cmd::kViewToolBar));
  EXPECT_FALSE(frame_->IsToolBarShown());
  EXPECT_FALSE(Menus()->IsChecked(cmd::kViewToolBar));
  EXPECT_TRUE(Command(cmd::kViewToolBar));
  EXPECT_TRUE(frame_->IsToolBarShown());
  EXPECT_TRUE(Menus()->IsChecked(cmd::kViewToolBar));

  EXPECT_TRUE(Command(cmd::kViewStatusBar));
  EXPECT_FALSE(frame_->statusBar->IsShown());
  EXPECT_FALSE(Menus()->IsChecked(cmd::kViewStatusBar));
  EXPECT_TRUE(Command(cmd::kViewStatusBar));
  EXPECT_TRUE(frame_->statusBar->IsShown());
}

TEST_F(ViewGuiTest, StatusBarShowsReadyAndTheKeyLockPanes) {
  ASSERT_EQ(frame_->statusBar->GetFieldsCount(), 4);
  EXPECT_EQ(frame_->statusBar->GetId(), cmd::kStatusBarId);
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "Ready");
  for (int i = 1; i < 4; ++i) {
    const wxString text = frame_->statusBar->GetStatusText(i);
    EXPECT_TRUE(text.empty() || text == (i == 1 ? "CAP" : i == 2 ? "NUM" : "SCRL")) << text;
  }
  // Split: the arrow keys move the bar, Escape puts it back.
  const int start = frame_->splitter->GetSashPosition();
  EXPECT_TRUE(Command(cmd::kWindowSplit));
  wxKeyEvent right(wxEVT_CHAR_HOOK);
  right.m_keyCode = WXK_RIGHT;
  frame_->ProcessWindowEvent(right);
  EXPECT_EQ(frame_->splitter->GetSashPosition(), start + 8);
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  frame_->ProcessWindowEvent(escape);
  EXPECT_EQ(frame_->splitter->GetSashPosition(), start);
}

TEST_F(ViewGuiTest, CaptionIsTheDocumentTitleADashAndTheWindowTitle) {
  doc_->SetFilename(dir_ + "/mine.vlt", true);
  EXPECT_EQ(frame_->GetTitle(), "mine.vlt - Tesarel");
}

TEST_F(ViewGuiTest, AddAndDropWithoutAVaultAreRefused) {
  EXPECT_TRUE(Command(cmd::kAddFiles));
  std::ofstream(dir_ + "/dropped") << "x";
  View(CMainFrame::kRightPane)->OnDropFiles({dir_ + "/dropped"});
  ASSERT_EQ(ui_.shown.size(), 2u);
  for (const Shown& s : ui_.shown) {
    EXPECT_EQ(s.text, "You should open vault before any operation");
    EXPECT_EQ(s.caption, "Vault hasn't been opened");
  }
  EXPECT_TRUE(fs::exists(dir_ + "/dropped"));
}

TEST_F(ViewGuiTest, GetAndDeleteWithNoRowAndTheArrangePlaceholder) {
  EXPECT_TRUE(Command(cmd::kGet));
  EXPECT_TRUE(Command(cmd::kDelete));
  EXPECT_TRUE(Command(cmd::kViewSmallIcons));
  EXPECT_TRUE(Command(cmd::kArrangeIcons));
  ASSERT_EQ(ui_.shown.size(), 3u);
  EXPECT_EQ(ui_.shown[0].caption, "Warning");
  EXPECT_EQ(ui_.shown[1].caption, "Warning");
  EXPECT_EQ(ui_.shown[2].text, "Sorry, but this function will be added later :)");
  EXPECT_EQ(ui_.shown[2].caption, "Sorry!");
}

struct OptionsCase {
  const char* name;
  int initial;
  int expectShown;  // index of the selected button when the dialog opens, -1 none
  int choose;       // button to select, -1 none
  bool ok;
  int expectLevel;
  int expectWritten;  // -99: nothing written
};

class OptionsTest : public ViewGuiTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsTest, OkWritesTheModeAtOnceCancelWritesNothing) {
  const OptionsCase& c = GetParam();
  app_->experienceLevel = c.initial;
  const int ids[] = {COptionDialog::kBeginnerId, COptionDialog::kAdvancedId,
                     COptionDialog::kExpertId};
  int shown = -2;
  wxTEST_DIALOG(EXPECT_TRUE(Command(cmd::kOptions)),
                AnswerModal<COptionDialog>([&](COptionDialog* dialog) {
                  EXPECT_EQ(dialog->GetTitle(), "Tessarel options");
                  dialog->TransferDataToWindow();
                  shown = -1;
                  for (int i = 0; i < 3; ++i) {
                    auto* button = wxDynamicCast(dialog->FindWindow(ids[i]), wxRadioButton);
                    EXPECT_NE(button, nullptr);
                    if (button && button->GetValue()) shown = i;
                  }
                  if (c.choose >= 0) {
                    wxDynamicCast(dialog->FindWindow(ids[c.choose]), wxRadioButton)->SetValue(true);
                  }
                  if (!c.ok) return wxID_CANCEL;
                  dialog->TransferDataFromWindow();
                  return wxID_OK;
                }));
  EXPECT_EQ(shown, c.expectShown);
  EXPECT_EQ(app_->experienceLevel, c.expectLevel);
  EXPECT_EQ(ReadSettingInt("Tessarel", "Mode", -99), c.expectWritten);
  EXPECT_TRUE(ui_.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, OptionsTest,
    ::testing::Values(OptionsCase{"ExpertOk", 0, 0, 2, true, 2, 2},
                      OptionsCase{"AdvancedOk", 2, 2, 1, true, 1, 1},
                      OptionsCase{"Cancel", 1, 1, 0, false, 1, -99},
                      OptionsCase{"OutOfRangeShowsNone", 5, -1, -1, true, -1, -1},
                      OptionsCase{"NegativeThenBeginner", -3, -1, 0, true, 0, 0}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// With a vault open in the document.
class OpenVaultGuiTest : public ViewGuiTest {
 protected:
  void SetUp() override {
    ViewGuiTest::SetUp();
    if (!HasFatalFailure()) OpenNewVault(vault::Format::kClassic, "shown.vlt", "secret");
  }

  // Whether the document's vault holds a file `name`.
  bool Holds(const std::string& name) {
    vault::Entry entry;
    return doc_->openVault->Find(name, entry).ok();
  }

  // The Add command with the file dialog answered by `paths`.
  void AddThroughDialog(const std::vector<std::string>& paths) {
    wxTEST_DIALOG(EXPECT_TRUE(Command(cmd::kAddFiles)),
                  AnswerModal<VaultFileDialog>([&](VaultFileDialog* dialog) {
                    EXPECT_TRUE(dialog->HasFlag(wxFD_MULTIPLE));
                    EXPECT_EQ(dialog->GetMessage(), "Add file(s)");  // its title
                    EXPECT_EQ(dialog->GetWildcard(), "All files|*.*");
                    wxArrayString chosen;
                    for (const std::string& path : paths) chosen.push_back(wxString::FromUTF8(path));
                    dialog->InjectPaths(chosen);
                    return wxID_OK;
                  }));
  }
};

TEST_F(OpenVaultGuiTest, AddedFilesShowInBothPanesAndAFullListingShowsThemAgain) {
  AddThroughDialog({HostFile("a.txt", "alpha"), HostFile("b.png", ""), HostFile("c", "1234567")});
  EXPECT_TRUE(ui_.shown.empty());
  for (int pane : {CMainFrame::kRightPane, CMainFrame::kLeftPane}) {
    EXPECT_EQ(Column(pane, 0), (std::vector<wxString>{"c", "b.png", "a.txt"})) << pane;
    EXPECT_EQ(Column(pane, 2), (std::vector<wxString>{"7", "0", "5"})) << pane;
  }
  const wxString today = wxString::FromUTF8(FormatListDate(static_cast<std::int32_t>(std::time(nullptr))));
  EXPECT_EQ(Column(CMainFrame::kRightPane, 1)[0], today);
  // Every row brought one icon into both image lists.
  COvtVauldView* right = View(CMainFrame::kRightPane);
  EXPECT_EQ(right->largeImages->GetImageCount(), 3);
  EXPECT_EQ(right->smallImages->GetImageCount(), 3);
  EXPECT_EQ(right->largeImages->GetSize(), wxSize(32, 32));

  // The framework names the document after an open: both panes list the vault again.
  doc_->SetFilename(wxString::FromUTF8(vaultPath_), true);
  EXPECT_EQ(Column(CMainFrame::kLeftPane, 0), (std::vector<wxString>{"c", "b.png", "a.txt"}));
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"c", "b.png", "a.txt"}));
  EXPECT_EQ(frame_->GetTitle(), "shown.vlt - Tesarel");
}

// Selects a row of a pane with a real click on its name.
void ClickRow(CMainFrame* frame, int pane, long row) {
  PaneListCtrl* list = frame->PaneList(pane);
  const wxRect label = list->ItemRects(row).label;
  wxUIActionSimulator mouse;
  mouse.MouseMove(list->ClientToScreen(wxPoint(label.x + 4, label.y + label.height / 2)));
  WaitFor([] { return false; }, 60);
  mouse.MouseClick();
  WaitFor([&] { return frame->ActivePane() == pane && frame->PaneView(pane)->SelectionMark() == row; },
          2000);
}

// Whatever pane a change is made in, both panes show it: an add, a delete in the other pane, a
// drop; and a row whose file is gone (deleted behind the panes' backs) says so when it is used
// and leaves both panes.
TEST_F(OpenVaultGuiTest, EveryChangeShowsInBothPanes) {
  frame_->Raise();
  AddThroughDialog({HostFile("a.txt", "alpha"), HostFile("b.png", "")});
  const auto both = [&](const std::vector<wxString>& names) {
    EXPECT_EQ(Column(CMainFrame::kRightPane, 0), names);
    EXPECT_EQ(Column(CMainFrame::kLeftPane, 0), names);
  };
  both({"b.png", "a.txt"});

  ClickRow(frame_, CMainFrame::kLeftPane, 1);
  ASSERT_EQ(frame_->ActivePane(), CMainFrame::kLeftPane);
  ASSERT_EQ(View(CMainFrame::kLeftPane)->SelectionMark(), 1);
  ui_.answers = {MsgResult::Yes};
  EXPECT_TRUE(Command(cmd::kDelete));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].text, "Do you really want to delete this file(s)?");
  both({"b.png"});
  EXPECT_FALSE(Holds("a.txt"));

  const std::string dropped = HostFile("dropped.txt", "from the desktop");
  ui_.answers = {MsgResult::No};
  auto* target = dynamic_cast<wxFileDropTarget*>(frame_->PaneList(CMainFrame::kRightPane)->GetDropTarget());
  ASSERT_NE(target, nullptr);
  wxArrayString names;
  names.push_back(wxString::FromUTF8(dropped));
  EXPECT_TRUE(target->OnDropFiles(10, 10, names));
  both({"dropped.txt", "b.png"});

  ASSERT_TRUE(doc_->openVault->Delete("b.png", false).ok());
  ui_.shown.clear();
  ClickRow(frame_, CMainFrame::kRightPane, 1);
  ASSERT_EQ(View(CMainFrame::kRightPane)->SelectionMark(), 1);
  EXPECT_TRUE(Command(cmd::kGet));  // no save dialog: the catch-all hook would fail the test
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].text, "The file b.png is not in the vault any more.");
  EXPECT_EQ(ui_.shown[0].icon, MsgIcon::Warning);
  both({"dropped.txt"});
  SaveScreenshot(frame_, "BothPanesAfterChanges");
}

// A double click or Enter on a file gets it (the save dialog starts with its name); the Delete
// key asks the menu's question and deletes it. In the table, the large icons and the list, with
// real mouse clicks and key presses.
TEST_F(OpenVaultGuiTest, DoubleClickAndEnterGetAFileAndTheDeleteKeyDeletesIt) {
  frame_->Raise();
  AddThroughDialog({HostFile("one.txt", "1"), HostFile("two.txt", "2"), HostFile("three.txt", "3")});
  PaneListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  wxUIActionSimulator input;
  for (int mode : {cmd::kViewTable, cmd::kViewLargeIcons, cmd::kViewList}) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(Command(mode));
    Idle();
    const wxString name = Column(CMainFrame::kRightPane, 0)[0];
    ClickRow(frame_, CMainFrame::kRightPane, 0);
    ASSERT_EQ(View(CMainFrame::kRightPane)->SelectionMark(), 0);

    for (const char* how : {"double click", "Enter"}) {
      SCOPED_TRACE(how);
      bool shown = false;
      const auto act = [&] {
        if (std::string(how) == "Enter") {
          input.Char(WXK_RETURN);
        } else {
          input.MouseDblClick();
        }
        WaitFor([&] { return shown; }, 2000);
      };
      wxTEST_DIALOG(act(), AnswerModal<VaultFileDialog>([&](VaultFileDialog* dialog) {
                      shown = true;
                      EXPECT_EQ(dialog->GetFilename(), name);
                      EXPECT_TRUE(dialog->HasFlag(wxFD_SAVE));
                      return wxID_CANCEL;
                    }));
      EXPECT_TRUE(shown);
    }

    ui_.shown.clear();
    ui_.answers = {MsgResult::Yes};
    input.Char(WXK_DELETE);
    WaitFor([&] { return !ui_.shown.empty(); }, 2000);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].text, "Do you really want to delete this file(s)?");
    EXPECT_EQ(ui_.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_FALSE(Holds(name.utf8_string()));
    EXPECT_EQ(Column(CMainFrame::kLeftPane, 0), Column(CMainFrame::kRightPane, 0));
    const std::vector<wxString> left = Column(CMainFrame::kRightPane, 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), name), 0);
  }
  EXPECT_EQ(list->GetItemCount(), 0);
}

// Both panes with a selected row, the right one active: its selection is drawn in the focused
// style, the left one's in the unfocused style, so it is clear which one Get and Delete act on.
TEST_F(OpenVaultGuiTest, OnlyTheActivePaneDrawsItsSelectionFocused) {
  frame_->Raise();
  AddThroughDialog({HostFile("c", "1"), HostFile("a", "2")});  // no ascenders over the labels
  for (int mode : {cmd::kViewTable, cmd::kViewLargeIcons}) {
    SCOPED_TRACE(mode);
    frame_->ActivatePane(CMainFrame::kLeftPane);
    EXPECT_TRUE(Command(mode));
    ClickRow(frame_, CMainFrame::kLeftPane, 0);
    frame_->ActivatePane(CMainFrame::kRightPane);
    EXPECT_TRUE(Command(mode));
    ClickRow(frame_, CMainFrame::kRightPane, 0);
    ASSERT_EQ(frame_->ActivePane(), CMainFrame::kRightPane);
    ASSERT_EQ(View(CMainFrame::kLeftPane)->SelectionMark(), 0);
    ASSERT_EQ(View(CMainFrame::kRightPane)->SelectionMark(), 0);
    // Off the pointer, which the toolkit may draw a hover state for.
    wxUIActionSimulator().MouseMove(frame_->ClientToScreen(wxPoint(1, frame_->GetClientSize().y - 2)));
    const wxImage screen = GrabWindow(frame_);
    ASSERT_TRUE(screen.IsOk());
    SaveScreenshot(frame_, mode == cmd::kViewTable ? "SelectionStylesTable" : "SelectionStylesIcons");
    // A point of each selected label's highlight beside its name (in the table the label is the
    // whole row: a point of the name's column), and of the empty list below.
    const double scale = frame_->GetContentScaleFactor();
    const auto pixel = [&](int pane, wxPoint at) {
      const wxPoint p = frame_->ScreenToClient(frame_->PaneList(pane)->ClientToScreen(at));
      const int x = wxRound(p.x * scale), y = wxRound(p.y * scale);
      return wxColour(screen.GetRed(x, y), screen.GetGreen(x, y), screen.GetBlue(x, y));
    };
    const auto beside = [&](int pane) {
      const wxRect label = frame_->PaneList(pane)->ItemRects(0).label;
      return pixel(pane, wxPoint(label.x + std::min(label.width, 100) - 4, label.y + 1));
    };
    const wxColour active = beside(CMainFrame::kRightPane);
    const wxColour inactive = beside(CMainFrame::kLeftPane);
    const wxColour empty = pixel(CMainFrame::kRightPane,
                                 wxPoint(4, frame_->PaneList(CMainFrame::kRightPane)->GetClientSize().y - 4));
    const auto html = [](const wxColour& c) { return c.GetAsString(wxC2S_HTML_SYNTAX).utf8_string(); };
    EXPECT_NE(html(active), html(empty));
    EXPECT_NE(html(inactive), html(empty));
    EXPECT_NE(html(inactive), html(active));
  }
}

TEST_F(OpenVaultGuiTest, ModeChangesKeepTheRowsAndTableShowsEveryColumnAgain) {
  AddThroughDialog({HostFile("one", "1"), HostFile("two", "22")});
  for (int mode : {cmd::kViewLargeIcons, cmd::kViewSmallIcons, cmd::kViewList, cmd::kViewTable}) {
    EXPECT_TRUE(Command(mode));
    EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"two", "one"})) << mode;
  }
  EXPECT_EQ(frame_->PaneList(CMainFrame::kRightPane)->GetColumnCount(), 3);
  EXPECT_EQ(Column(CMainFrame::kRightPane, 2), (std::vector<wxString>{"2", "1"}));
}

// File New while a vault is open: the caption keeps naming that vault while the hint is up and
// after the save dialog is cancelled, and the pane keeps its rows.
TEST_F(OpenVaultGuiTest, CancelledFileNewKeepsTheOpenVaultInTheCaption) {
  doc_->SetFilename(wxString::FromUTF8(vaultPath_), true);
  AddThroughDialog({HostFile("kept.txt", "k")});
  ASSERT_EQ(frame_->GetTitle(), "shown.vlt - Tesarel");
  app_->experienceLevel = 1;  // the hint, then the save dialog, which the script cancels
  std::vector<std::string> titles;
  ui_.whileShown = [&] { titles.push_back(frame_->GetTitle().utf8_string()); };
  EXPECT_TRUE(Command(cmd::kFileNew));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].caption, "OVT/Win32 - create a new vault");
  EXPECT_EQ(titles, (std::vector<std::string>{"shown.vlt - Tesarel"}));
  EXPECT_EQ(frame_->GetTitle().utf8_string(), "shown.vlt - Tesarel");
  EXPECT_EQ(doc_->GetUserReadableName().utf8_string(), "shown.vlt");
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"kept.txt"}));
}

// File > Open of a file that is not a vault while a vault is open: after the message the caption
// still names the open vault, whose rows the panes keep and into which the commands still go.
TEST_F(OpenVaultGuiTest, RefusedFileOpenKeepsTheOpenVaultInTheCaption) {
  doc_->SetFilename(wxString::FromUTF8(vaultPath_), true);
  AddThroughDialog({HostFile("kept.txt", "k")});
  ui_.chosenFile = HostFile("letter.txt", "not a vault");
  EXPECT_TRUE(Command(wxID_OPEN));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].text, "Sorry, it's not a vault.");
  EXPECT_EQ(frame_->GetTitle().utf8_string(), "shown.vlt - Tesarel");
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"kept.txt"}));
  frame_->Raise();
  Idle();
  SaveScreenshot(frame_, "RefusedFileOpenKeepsTheCaption");
}

// File New while a vault is open, and the new vault cannot be created (its folder is missing):
// the message says so, and the window goes on with the open vault as before: its caption, its
// rows, and an add into it.
TEST_F(OpenVaultGuiTest, FailedFileNewKeepsTheOpenVaultUsable) {
  doc_->SetFilename(wxString::FromUTF8(vaultPath_), true);
  AddThroughDialog({HostFile("kept.txt", "k")});
  app_->experienceLevel = 2;
  ui_.chosenFile = dir_ + "/missing/new.vlt";
  ui_.newPassword = "newpass";
  EXPECT_TRUE(Command(cmd::kFileNew));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].caption, "Error");
  EXPECT_EQ(ui_.shown[0].text.rfind("Sorry, but the vault cannot be created.", 0), 0u);
  ui_.shown.clear();

  EXPECT_TRUE(app_->vaultOpen);
  EXPECT_EQ(frame_->GetTitle().utf8_string(), "shown.vlt - Tesarel");
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"kept.txt"}));
  AddThroughDialog({HostFile("after.txt", "after")});
  EXPECT_TRUE(ui_.shown.empty()) << ui_.shown[0].text;
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"after.txt", "kept.txt"}));
  EXPECT_TRUE(Holds("after.txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
  frame_->Raise();
  Idle();
  SaveScreenshot(frame_, "FailedFileNewKeepsTheVault");
}

TEST_F(OpenVaultGuiTest, GetDeleteAndDropThroughTheWindow) {
  AddThroughDialog({HostFile("keep.bin", "kept bytes"), HostFile("drop.me", "x")});
  wxListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // keep.bin
  const std::string target = dir_ + "/out/copy.bin";
  fs::create_directory(dir_ + "/out");
  wxTEST_DIALOG(EXPECT_TRUE(Command(cmd::kGet)),
                AnswerModal<VaultFileDialog>([&](VaultFileDialog* dialog) {
                  EXPECT_EQ(dialog->GetFilename(), "keep.bin");
                  EXPECT_TRUE(dialog->HasFlag(wxFD_SAVE) && dialog->HasFlag(wxFD_OVERWRITE_PROMPT));
                  wxArrayString chosen;
                  chosen.push_back(wxString::FromUTF8(target));
                  dialog->InjectPaths(chosen);
                  return wxID_OK;
                }));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept bytes");

  ui_.answers = {MsgResult::Yes};
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // drop.me
  EXPECT_TRUE(Command(cmd::kDelete));
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"keep.bin"}));
  EXPECT_FALSE(Holds("drop.me"));

  // Files dropped on the right pane: the question per file, Yes stores and removes the original.
  const std::string dropped = HostFile("dropped.txt", "from the desktop");
  ui_.answers = {MsgResult::Yes};
  auto* target0 = dynamic_cast<wxFileDropTarget*>(list->GetDropTarget());
  ASSERT_NE(target0, nullptr);
  wxArrayString names;
  names.push_back(wxString::FromUTF8(dropped));
  EXPECT_TRUE(target0->OnDropFiles(10, 10, names));
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_EQ(Column(CMainFrame::kRightPane, 0), (std::vector<wxString>{"dropped.txt", "keep.bin"}));
  ASSERT_EQ(ui_.shown.size(), 2u);
  EXPECT_EQ(ui_.shown[1].buttons, MsgButtons::YesNoCancel);
}

// The Get chooser starts in the folder where the last file was got during this run (a new run
// starts in the current folder); its name is the file's.
TEST_F(OpenVaultGuiTest, GetChooserStartsWhereTheLastGetWent) {
  AddThroughDialog({HostFile("one.txt", "1"), HostFile("two.txt", "22")});
  wxListCtrl* list = frame_->PaneList(CMainFrame::kRightPane);
  fs::create_directory(dir_ + "/first");
  fs::create_directory(dir_ + "/second");
  struct Case {
    int row;
    const char* name;
    std::string target;
  };
  const Case cases[] = {{0, "two.txt", dir_ + "/first/two.txt"},
                        {1, "one.txt", dir_ + "/second/one.txt"},
                        {0, "two.txt", dir_ + "/first/again.txt"}};
  std::vector<std::string> startedIn;
  for (const Case& c : cases) {
    list->SetItemState(c.row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxTEST_DIALOG(EXPECT_TRUE(Command(cmd::kGet)),
                  AnswerModal<VaultFileDialog>([&](VaultFileDialog* dialog) {
                    EXPECT_EQ(dialog->GetFilename(), c.name);
                    startedIn.push_back(dialog->GetDirectory().utf8_string());
                    dialog->InjectPaths(wxArrayString(1, wxString::FromUTF8(c.target)));
                    return wxID_OK;
                  }));
    EXPECT_TRUE(fs::exists(c.target)) << c.target;
  }
  ASSERT_EQ(startedIn.size(), 3u);
  EXPECT_EQ(startedIn[1], dir_ + "/first");
  EXPECT_EQ(startedIn[2], dir_ + "/second");
}

TEST_F(OpenVaultGuiTest, MainWindowWithFilesInTableMode) {
  AddThroughDialog({HostFile("report.pdf", std::string(2048, 'p')), HostFile("notes.txt", "notes"),
                    HostFile("photo.png", std::string(700, 'i')), HostFile("archive.zip", "zz")});
  frame_->PaneList(CMainFrame::kRightPane)->SetItemState(1, wxLIST_STATE_SELECTED,
                                                          wxLIST_STATE_SELECTED);
  frame_->Raise();
  Idle();
  wxYield();
  EXPECT_EQ(frame_->PaneList(CMainFrame::kRightPane)->GetItemCount(), 4);
  // TESSAREL_SCREENSHOT names a PNG file that receives a picture of the window.
  if (const char* shot = std::getenv("TESSAREL_SCREENSHOT")) {
    wxMilliSleep(300);
    Idle();
    wxYield();
    wxClientDC source(frame_);
    const wxRect rect = frame_->GetScreenRect();
    wxScreenDC screen;
    wxBitmap picture(rect.width, rect.height);
    wxMemoryDC target(picture);
    EXPECT_TRUE(target.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y));
    target.SelectObject(wxNullBitmap);
    EXPECT_TRUE(picture.SaveFile(shot, wxBITMAP_TYPE_PNG));
  }
}

TEST(FileDialogPlace, FitsTheScreenCentredOnTheOwner) {
  struct Case {
    const char* name;
    wxRect area, around;
    wxSize wanted;
    wxRect expected;
  };
  const Case cases[] = {
      {"centred", {0, 0, 1280, 1024}, {200, 100, 700, 480}, {760, 540}, {170, 70, 760, 540}},
      {"kept on the screen", {0, 0, 1280, 1024}, {0, 0, 640, 440}, {760, 540}, {0, 0, 760, 540}},
      {"right edge", {0, 0, 1280, 1024}, {900, 600, 640, 440}, {760, 540}, {520, 484, 760, 540}},
      {"small screen", {0, 0, 800, 600}, {0, 0, 800, 600}, {760, 540}, {60, 45, 680, 510}},
      {"work area below a panel", {0, 30, 1024, 738}, {0, 30, 1024, 738}, {760, 540}, {132, 129, 760, 540}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitCentred(c.area, c.around, c.wanted), c.expected) << c.name;
  }
}

// The real chooser shows at that place and size on the X screen (wx does not learn the GTK
// chooser's own size, so the X server is asked), and prints nothing on the terminal.
TEST_F(ViewGuiTest, FileChooserShowsCentredOnTheMainWindowAndFitsTheScreen) {
  frame_->Move(300, 250);
  Idle();
  WaitFor([] { return false; }, 200);
  const wxRect expected = ChooserRect(frame_);
  wxRect shown;
  const std::string output = PrintedWhile([&] {
    AllowRealModals real;
    VaultFileDialog dialog(frame_, "Open", wxString(), wxString(), "All files|*.*",
                           wxFD_OPEN | wxFD_MULTIPLE);
    dialog.CallAfter([&] {
      for (int i = 0; i < 50 && shown.IsEmpty(); ++i) {
        wxYield();
        wxMilliSleep(20);
        wxArrayString output, errors;
        wxExecute("xdotool search --onlyvisible --name ^Open$ getwindowgeometry --shell", output,
                  errors, wxEXEC_SYNC | wxEXEC_NOEVENTS);
        long value = 0;
        for (const wxString& line : output) {
          if (line.StartsWith("X=") && line.Mid(2).ToLong(&value)) shown.x = value;
          if (line.StartsWith("Y=") && line.Mid(2).ToLong(&value)) shown.y = value;
          if (line.StartsWith("WIDTH=") && line.Mid(6).ToLong(&value)) shown.width = value;
          if (line.StartsWith("HEIGHT=") && line.Mid(7).ToLong(&value)) shown.height = value;
        }
      }
      dialog.EndModal(wxID_CANCEL);
    });
    dialog.ShowModal();
  });
  EXPECT_EQ(output.find("Gtk-"), std::string::npos) << output;
  EXPECT_EQ(shown, expected);
  const wxRect area = wxDisplay(0u).GetClientArea();
  EXPECT_TRUE(area.Contains(shown));
  const wxRect frame = frame_->GetScreenRect();
  EXPECT_NEAR(shown.x + shown.width / 2, frame.x + frame.width / 2, 1);
  EXPECT_NEAR(shown.y + shown.height / 2, frame.y + frame.height / 2, 1);
}

TEST(FileDialogFilter, PatternsMatchInAnyCase) {
  struct Case {
    const char* filter;
    const char* expected;
  };
  const Case cases[] = {
      {"Tessarel Files (*.vlt)|*.VLt|All Files (*.*)|*.*",
       "Tessarel Files (*.vlt)|*.[vV][lL][tT]|All Files (*.*)|*.*"},
      {"Two|*.a;*.B2", "Two|*.[aA];*.[bB]2"},
      {"Own bracket|*.[ch]pp", "Own bracket|*.[ch][pP][pP]"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnyCasePatterns(c.filter), c.expected) << c.filter;
}

// File > Open's chooser, as the program shows it, lists a vault whatever the case of its
// extension under "Tessarel Files (*.vlt)": the toolkit's own filter is asked about each name.
TEST_F(ViewGuiTest, FileOpenChooserListsVaultsInAnyCase) {
  for (const char* name : {"tessarel.vlt", "OLD.VLT", "notes.txt"}) std::ofstream(dir_ + "/" + name) << "x";
  struct FilterInfo {  // GtkFileFilterInfo
    int contains;
    const char* filename;
    const char* uri;
    const char* displayName;
    const char* mimeType;
  };
  using GetFilter = void* (*)(void*);
  using Filter = int (*)(void*, const FilterInfo*);
  const auto getFilter = reinterpret_cast<GetFilter>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filter"));
  const auto filter = reinterpret_cast<Filter>(dlsym(RTLD_DEFAULT, "gtk_file_filter_filter"));
  ASSERT_NE(getFilter, nullptr);
  ASSERT_NE(filter, nullptr);
  std::map<std::string, bool> listed;
  app_->SetUserInterface(nullptr);  // the program's own dialogs
  {
    AllowRealModals real;
    WhenShown<VaultFileDialog>([&](VaultFileDialog* dialog) {
      EXPECT_EQ(dialog->GetFilterIndex(), 0);
      void* shown = getFilter(dialog->GetHandle());
      ASSERT_NE(shown, nullptr);
      for (const char* name : {"tessarel.vlt", "OLD.VLT", "x.VLt", "notes.txt", "vlt"}) {
        const std::string path = dir_ + "/" + name;
        const FilterInfo info{1 | 4, path.c_str(), nullptr, name, nullptr};  // file and display name
        listed[name] = filter(shown, &info) != 0;
      }
      dialog->SetDirectory(wxString::FromUTF8(dir_));
      WaitFor([] { return false; }, 500);
      SaveScreenshot(dialog, "FileOpenChooser");
    });
    EXPECT_TRUE(Command(wxID_OPEN));
  }
  app_->SetUserInterface(&ui_);
  const std::map<std::string, bool> expected = {
      {"tessarel.vlt", true}, {"OLD.VLT", true}, {"x.VLt", true}, {"notes.txt", false}, {"vlt", false}};
  EXPECT_EQ(listed, expected);
}

// Tools > Options (each time it opens) and Help > Call help make the toolkit print no warning:
// their controls get the room the toolkit needs, and every label of the options shows whole.
TEST_F(ViewGuiTest, OptionsAndHelpWindowsPrintNoToolkitWarnings) {
  InstallSupportHooks();
  moduleHandle.clear();  // the help books lie beside this test program
  const int ids[] = {COptionDialog::kBeginnerId, COptionDialog::kAdvancedId,
                     COptionDialog::kExpertId};
  const std::string printed = PrintedWhile([&] {
    for (int showing = 0; showing < 2; ++showing) {
      AllowRealModals real;
      WhenShown<COptionDialog>([&](COptionDialog* dialog) {
        WaitFor([] { return false; }, 300);  // laid out and drawn
        for (int id : ids) {
          auto* button = wxDynamicCast(dialog->FindWindow(id), wxRadioButton);
          ASSERT_NE(button, nullptr);
          EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << button->GetLabel();
          EXPECT_GE(button->GetSize().y, button->GetBestSize().y) << button->GetLabel();
        }
        if (showing == 0) SaveScreenshot(dialog, "OptionsDialog");
      });
      EXPECT_TRUE(Command(cmd::kOptions));
    }
    const std::size_t windowsBefore = wxTopLevelWindows.size();
    EXPECT_EQ(ShowVaultHelp(), 1);
    EXPECT_GT(wxTopLevelWindows.size(), windowsBefore);
    wxWindow* help = wxTopLevelWindows.GetLast()->GetData();
    WaitFor([] { return false; }, 2000);
    SaveScreenshot(help, "HelpWindow");
    help->Close();
    WaitFor([] { return false; }, 500);
  });
  EXPECT_EQ(printed.find("Gtk-"), std::string::npos) << printed;
}

TEST(NameDialog, EmptyNameKeepsItOpenAndTheEditTakes255Characters) {
  CNameDialog dialog;
  EXPECT_EQ(dialog.GetTitle(), "Tessarel - Enter pleae shorter name.");
  auto* edit = wxDynamicCast(dialog.FindWindow(CNameDialog::kNameEditId), wxTextCtrl);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(dialog.newName.empty());
  EXPECT_TRUE(edit->GetValue().empty());
  EXPECT_FALSE(dialog.AcceptName());
  EXPECT_EQ(CNameDialog::kMaxNameLength, 255);
  edit->ChangeValue(wxString('n', 255));
  EXPECT_TRUE(dialog.AcceptName());
  EXPECT_EQ(dialog.newName, wxString('n', 255));
  edit->ChangeValue("short.txt");
  EXPECT_TRUE(dialog.AcceptName());
  EXPECT_EQ(dialog.newName, "short.txt");
}

TEST(DisplayNames, InvalidBytesShowAsReplacementCharacters) {
  EXPECT_EQ(DisplayName("plain.txt"), "plain.txt");
  EXPECT_EQ(DisplayName("caf\xC3\xA9"), wxString::FromUTF8("caf\xC3\xA9"));
  EXPECT_EQ(DisplayName("caf\xE9.txt"), wxString::FromUTF8("caf\xEF\xBF\xBD.txt"));
  EXPECT_EQ(DisplayName("\xC3"), wxString::FromUTF8("\xEF\xBF\xBD"));
}

}  // namespace
