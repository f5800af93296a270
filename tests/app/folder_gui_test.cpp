// Folders in both panes of a sealed vault under the virtual display, driven with real key presses
// and mouse moves: new folder, entering it, adding files and a dropped folder, up with Backspace,
// rename with F2, a drag into the other pane's folder, getting and deleting a folder; and a
// classic vault, where the folder commands are greyed and the status bar says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/windows/command_ids.h"
#include "app/windows/file_dialog.h"
#include "app/windows/main_frame.h"
#include "app/windows/name_dialog.h"
#include "app/windows/pane_list.h"
#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "app/windows/vault_view.h"
#include "sealed/sealed_vault.h"
#include "support/testing.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/main_window_fixture.h"
#include "vault/vault.h"

namespace fs = std::filesystem;

namespace {

class FolderGuiTest : public MainWindowTest, public ::testing::WithParamInterface<vault::Format> {
 protected:
  void SetUp() override {
    ShowMainWindow(ui_, wxSize(900, 560));
    if (HasFatalFailure()) return;
    OpenNewVault(GetParam(), "folders.vlt", "secret");
    if (HasFatalFailure()) return;
    // As after an open: the document takes the vault's name and both panes list its root.
    doc_->SetFilename(wxString::FromUTF8(vaultPath_), true);
    frame_->Raise();
    Idle();
  }

  std::vector<wxString> Names(int pane) { return Column(pane, 0); }
  long RowNamed(int pane, const wxString& name) {
    const std::vector<wxString> names = Names(pane);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<long>(i);
    }
    return -1;
  }
  // The screen point of the middle of a row's name.
  wxPoint RowPoint(int pane, long row) {
    PaneListCtrl* list = frame_->PaneList(pane);
    const wxRect label = list->ItemRects(row).label;
    return list->ClientToScreen(wxPoint(label.x + 6, label.y + label.height / 2));
  }
  // A real click on a row's name, which selects it and makes its pane the active one.
  void ClickRow(int pane, long row) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(RowPoint(pane, row));
    WaitFor([] { return false; }, 60);
    mouse.MouseClick();
    WaitFor([&] { return frame_->ActivePane() == pane && View(pane)->SelectionMark() == row; }, 2000);
  }
  void Key(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator().Char(key, modifiers);
    WaitFor([] { return false; }, 150);
  }
  // Presses F2 and waits up to two seconds for the edit field of a rename in place to take the
  // keys; that field, or null when none came.
  wxTextCtrl* RenameInPlace() {
    Key(WXK_F2);
    wxTextCtrl* editor = nullptr;
    WaitFor([&] {
      editor = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
      return editor != nullptr;
    }, 2000);
    return editor;
  }
  // Stores a file of `bytes` at `path` straight in the vault (the panes do not hear of it).
  void StoreFile(const std::string& path, const std::string& bytes) {
    const vault::Source source = [&bytes](std::int64_t offset, std::uint8_t* out, std::size_t n) {
      std::copy_n(bytes.data() + offset, n, out);
      return true;
    };
    ASSERT_TRUE(doc_->openVault->Add(path, static_cast<std::int64_t>(bytes.size()), source,
                                     1700000000, {}).ok()) << path;
  }
  // A click on a column's heading, as the list control reports it.
  void ClickHeading(int pane, int column) {
    wxListEvent click(wxEVT_LIST_COL_CLICK, frame_->PaneList(pane)->GetId());
    click.SetEventObject(frame_->PaneList(pane));
    click.m_col = column;
    frame_->PaneList(pane)->GetEventHandler()->ProcessEvent(click);
  }
  std::vector<std::string> Stored(const std::string& folder) {
    std::vector<vault::Entry> entries;
    EXPECT_TRUE(doc_->openVault->List(folder, entries).ok()) << folder;
    std::vector<std::string> names;
    for (const vault::Entry& e : entries) {
      names.push_back(e.name + (e.type == vault::EntryType::kFolder ? "/" : ""));
    }
    return names;
  }

  ScriptedMessages ui_;
};

using SealedFolderGuiTest = FolderGuiTest;

TEST_P(SealedFolderGuiTest, NewFolderEnterAddUpRenameDragGetAndDelete) {
  const int right = CMainFrame::kRightPane;
  const int left = CMainFrame::kLeftPane;
  frame_->ActivatePane(right);
  WaitFor([&] { return frame_->ActivePane() == right; }, 1000);
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "Folder: /");

  // Ctrl+Shift+N: the name dialog offers "New folder"; typing replaces it.
  bool named = false;
  WhenShown<CNameDialog>([&](CNameDialog* dialog) {
    named = true;
    EXPECT_EQ(dialog->GetTitle(), "New folder");
    auto* edit = wxDynamicCast(dialog->FindWindow(CNameDialog::kNameEditId), wxTextCtrl);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetValue(), "New folder");
    WaitFor([&] { return edit->HasFocus(); }, 1000);
    SaveScreenshot(dialog, "FolderNewFolderDialog");
    wxUIActionSimulator().Text("Letters");
    wxUIActionSimulator().Char(WXK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return !dialog->IsModal(); }, 2000));
  });
  {
    AllowRealModals real;
    Key('N', wxMOD_CONTROL | wxMOD_SHIFT);
    WaitFor([&] { return named && !Names(right).empty(); }, 5000);
  }
  ASSERT_TRUE(named);
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Letters/"}));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Letters"}));
  EXPECT_EQ(Names(left), (std::vector<wxString>{"Letters"}));  // the left pane lists the root too

  // Enter on the selected folder enters it: the ".." row, the path in the status bar.
  ASSERT_EQ(View(right)->SelectionMark(), 0);
  Key(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return View(right)->Flow().Folder() == "/Letters"; }, 2000));
  EXPECT_EQ(Names(right), (std::vector<wxString>{".."}));
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "Folder: /Letters");

  // Three files by the file dialog, one folder by a drop: all into /Letters.
  wxTEST_DIALOG(
      {
        wxCommandEvent add(wxEVT_MENU, cmd::kAddFiles);
        frame_->ProcessWindowEvent(add);
      },
      AnswerModal<VaultFileDialog>([&](VaultFileDialog* dialog) {
        wxArrayString chosen;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
          chosen.push_back(wxString::FromUTF8(HostFile(std::string("host/") + name, name)));
        }
        dialog->InjectPaths(chosen);
        return wxID_OK;
      }));
  HostFile("Photos/one.png", "1");
  HostFile("Photos/trip/two.png", "2");
  auto* target = dynamic_cast<wxFileDropTarget*>(frame_->PaneList(right)->GetDropTarget());
  ASSERT_NE(target, nullptr);
  ui_.answers = {MsgResult::No};
  wxArrayString dropped;
  dropped.push_back(wxString::FromUTF8(dir_ + "/Photos"));
  EXPECT_TRUE(target->OnDropFiles(10, 10, dropped));
  EXPECT_EQ(Stored("/Letters"),
            (std::vector<std::string>{"Photos/", "a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Stored("/Letters/Photos"), (std::vector<std::string>{"one.png", "trip/"}));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"..", "Photos", "a.txt", "b.txt", "c.txt"}));
  Idle();
  SaveScreenshot(frame_, "FolderInsideLetters");

  // Backspace goes up, with the folder left selected.
  ClickRow(right, RowNamed(right, "c.txt"));
  Key(WXK_BACK);
  ASSERT_TRUE(WaitFor([&] { return View(right)->Flow().Folder() == "/"; }, 2000));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Letters"}));
  EXPECT_EQ(View(right)->SelectionMark(), 0);

  // F2 renames in place: type the new name, Enter.
  wxTextCtrl* editor = RenameInPlace();
  ASSERT_NE(editor, nullptr) << "no edit field";
  EXPECT_EQ(editor->GetValue(), "Letters");
  SaveScreenshot(frame_, "FolderRenameInPlace");
  editor->SelectAll();
  wxUIActionSimulator().Text("Mail");
  Key(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Names(right) == std::vector<wxString>{"Mail"}; }, 2000))
      << Names(right)[0];
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Mail/"}));
  EXPECT_EQ(Names(left), (std::vector<wxString>{"Mail"}));

  // The left pane into /Mail/Photos; the right pane into /Mail. Drag b.txt from the right pane
  // onto the left one: it moves into /Mail/Photos.
  ClickRow(left, 0);
  Key(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return View(left)->Flow().Folder() == "/Mail"; }, 2000));
  ClickRow(left, RowNamed(left, "Photos"));
  Key(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return View(left)->Flow().Folder() == "/Mail/Photos"; }, 2000));
  ClickRow(right, 0);
  Key(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return View(right)->Flow().Folder() == "/Mail"; }, 2000));
  const long b = RowNamed(right, "b.txt");
  ASSERT_GE(b, 0);
  {
    // Pressed on the row (not clicked first: a click and a press there are a double click).
    wxUIActionSimulator mouse;
    const wxPoint from = RowPoint(right, b);
    PaneListCtrl* leftList = frame_->PaneList(left);
    const wxPoint to = leftList->ClientToScreen(
        wxPoint(leftList->GetClientSize().x / 2, leftList->GetClientSize().y - 20));
    mouse.MouseMove(from);
    WaitFor([] { return false; }, 60);
    mouse.MouseDown();
    // A few small moves over the row start the drag; then across to the other pane.
    for (int step = 1; step <= 4; ++step) {
      mouse.MouseMove(from + wxPoint(4 * step, 0));
      WaitFor([] { return false; }, 30);
    }
    for (int step = 1; step <= 12; ++step) {
      mouse.MouseMove(from + (to - from) * step / 12);
      WaitFor([] { return false; }, 30);
    }
    SaveScreenshot(frame_, "FolderDragging");
    mouse.MouseUp();
  }
  ASSERT_TRUE(WaitFor([&] { return RowNamed(left, "b.txt") >= 0; }, 2000));
  EXPECT_EQ(Names(left), (std::vector<wxString>{"..", "trip", "b.txt", "one.png"}));
  EXPECT_EQ(RowNamed(right, "b.txt"), -1);
  EXPECT_EQ(Stored("/Mail/Photos"), (std::vector<std::string>{"b.txt", "one.png", "trip/"}));
  EXPECT_TRUE(ui_.shown.size() == 1u);  // only the drop's question
  SaveScreenshot(frame_, "FolderAfterDrag");

  // Get of the folder Photos writes its tree into the chosen host folder.
  fs::create_directories(dir_ + "/out");
  ClickRow(right, RowNamed(right, "Photos"));
  ASSERT_EQ(frame_->ActivePane(), right);
  ASSERT_EQ(View(right)->SelectionMark(), RowNamed(right, "Photos"));
  ui_.shown.clear();
  wxTEST_DIALOG(
      {
        wxCommandEvent get(wxEVT_MENU, cmd::kGet);
        frame_->ProcessWindowEvent(get);
      },
      AnswerModal<VaultDirDialog>([&](VaultDirDialog* dialog) {
        dialog->InjectPath(wxString::FromUTF8(dir_ + "/out"));
        return wxID_OK;
      }));
  EXPECT_TRUE(ui_.shown.empty()) << ui_.shown[0].text;
  std::ifstream deep(dir_ + "/out/Photos/trip/two.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(deep), {}), "2");
  EXPECT_TRUE(fs::exists(dir_ + "/out/Photos/b.txt"));

  // Delete on the folder asks once and deletes its tree; the left pane, inside it, goes up.
  ui_.shown.clear();
  ui_.answers = {MsgResult::Yes};
  Key(WXK_DELETE);
  ASSERT_TRUE(WaitFor([&] { return RowNamed(right, "Photos") < 0; }, 2000));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].text, "Do you really want to delete the folder Photos and everything in it?");
  EXPECT_EQ(Stored("/Mail"), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(View(left)->Flow().Folder(), "/Mail");
  EXPECT_EQ(Names(left), (std::vector<wxString>{"..", "a.txt", "c.txt"}));
  SaveScreenshot(frame_, "FolderAfterDelete");
}

// In the icon modes (drawn by the pane itself) F2 edits the name in a field over its label,
// Escape leaves it, and Backspace goes up; there is no ".." row there.
TEST_P(SealedFolderGuiTest, IconModesRenameInPlaceAndGoUp) {
  const int right = CMainFrame::kRightPane;
  ASSERT_TRUE(doc_->openVault->MakeFolder("/Inside").ok());
  ASSERT_TRUE(doc_->openVault->MakeFolder("/Inside/Deeper").ok());
  View(right)->Flow().ShowFolder("/Inside");
  wxCommandEvent large(wxEVT_MENU, cmd::kViewLargeIcons);
  frame_->ProcessWindowEvent(large);
  Idle();
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Deeper"}));
  ClickRow(right, 0);
  ASSERT_EQ(View(right)->SelectionMark(), 0);

  wxTextCtrl* editor = RenameInPlace();
  ASSERT_NE(editor, nullptr) << "no edit field";
  EXPECT_EQ(editor->GetValue(), "Deeper");
  Key(WXK_ESCAPE);
  EXPECT_EQ(Stored("/Inside"), (std::vector<std::string>{"Deeper/"}));

  ClickRow(right, 0);
  editor = RenameInPlace();
  ASSERT_NE(editor, nullptr) << "no edit field";
  editor->SelectAll();
  wxUIActionSimulator().Text("Lower");
  SaveScreenshot(frame_, "FolderRenameLargeIcons");
  Key(WXK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Names(right) == std::vector<wxString>{"Lower"}; }, 2000));
  EXPECT_EQ(Stored("/Inside"), (std::vector<std::string>{"Lower/"}));

  frame_->PaneList(right)->SetFocus();
  Key(WXK_BACK);
  ASSERT_TRUE(WaitFor([&] { return View(right)->Flow().Folder() == "/"; }, 2000));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Inside"}));
  EXPECT_TRUE(ui_.shown.empty());
}

// Rows that come into a pane (added, made, renamed, moved in from the other pane) take their
// place in the pane's order, folders first and then by the column it is sorted by (by name until
// the user picks one), as the pane would list them anew.
TEST_P(SealedFolderGuiTest, RowsThatComeInTakeTheirPlaceInThePanesOrder) {
  const int right = CMainFrame::kRightPane;
  const int left = CMainFrame::kLeftPane;
  ASSERT_TRUE(doc_->openVault->MakeFolder("/Music").ok());
  ASSERT_TRUE(doc_->openVault->MakeFolder("/Music/Live").ok());
  StoreFile("/Music/z.mp3", "zz");
  StoreFile("/b.txt", "bbbbb");
  StoreFile("/d.txt", "d");
  View(right)->Flow().ShowFolder("/");
  View(left)->Flow().ShowFolder("/Music");
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "b.txt", "d.txt"}));
  EXPECT_EQ(Names(left), (std::vector<wxString>{"..", "Live", "z.mp3"}));

  ContentsFlow& flow = View(right)->Flow();
  EXPECT_TRUE(flow.AddOneFile(HostFile("host/c.txt", "ccc")));
  EXPECT_TRUE(flow.AddOneFile(HostFile("host/a.txt", "aaaa")));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "a.txt", "b.txt", "c.txt", "d.txt"}));
  ASSERT_TRUE(flow.RenameRow(static_cast<int>(RowNamed(right, "a.txt")), "e.txt"));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "b.txt", "c.txt", "d.txt", "e.txt"}));
  ASSERT_TRUE(flow.RenameRow(static_cast<int>(RowNamed(right, "d.txt")), "Art"));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "Art", "b.txt", "c.txt", "e.txt"}))
      << "a file renamed stays among the files";
  // Moved in from the other pane's folder: among the folders or the files of the other one.
  flow.MoveInto("/", {"c.txt"}, "/Music");
  EXPECT_EQ(Names(left), (std::vector<wxString>{"..", "Live", "c.txt", "z.mp3"}));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "Art", "b.txt", "e.txt"}));

  // Sorted by size, largest first (two clicks on the heading): an added file and a renamed one
  // keep that order; the folders stay on top.
  ClickHeading(right, 2);
  ClickHeading(right, 2);
  ASSERT_EQ(View(right)->Rows().sortColumn(), SortColumn::kSize);
  ASSERT_FALSE(View(right)->Rows().ascending());
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "b.txt", "e.txt", "Art"}));
  EXPECT_TRUE(flow.AddOneFile(HostFile("host/f.txt", "ffffff")));
  EXPECT_TRUE(flow.AddOneFile(HostFile("host/g.txt", "gg")));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Music", "f.txt", "b.txt", "e.txt", "g.txt", "Art"}));
  ASSERT_TRUE(flow.RenameRow(static_cast<int>(RowNamed(right, "Music")), "Audio"));
  EXPECT_EQ(Names(right), (std::vector<wxString>{"Audio", "f.txt", "b.txt", "e.txt", "g.txt", "Art"}));
  // A file of 5 GiB shows its size whole and goes before the smaller ones.
  ContentsRow huge;
  huge.name = "huge.iso";
  huge.length = std::int64_t{5} << 30;
  View(right)->InsertEntryRow(huge);
  EXPECT_EQ(RowNamed(right, "huge.iso"), 1);
  EXPECT_EQ(frame_->PaneList(right)->GetItemText(1, 2), "5368709120");
  EXPECT_TRUE(ui_.shown.empty()) << ui_.shown[0].text;
  Idle();
  SaveScreenshot(frame_, "FolderRowsInOrder");
}

// A file a sealed vault dates after 2038 shows that date in Details and sorts after the files
// dated before it.
TEST_P(SealedFolderGuiTest, AFileDatedAfter2038ShowsItsDate) {
  const int right = CMainFrame::kRightPane;
  StoreFile("/early.txt", "e");  // 2023
  StoreFile("/late.txt", "l");
  ASSERT_TRUE(doc_->openVault->SetTime("/late.txt", 2223374400).ok());  // 2040-06-15 12:00 UTC
  View(right)->Flow().ShowFolder("/");
  ClickHeading(right, 1);
  ASSERT_EQ(View(right)->Rows().sortColumn(), SortColumn::kTime);
  const bool ascending = View(right)->Rows().ascending();
  EXPECT_EQ(Names(right), ascending ? (std::vector<wxString>{"early.txt", "late.txt"})
                                    : (std::vector<wxString>{"late.txt", "early.txt"}));
  const long late = RowNamed(right, "late.txt");
  ASSERT_NE(late, -1);
  EXPECT_EQ(frame_->PaneList(right)->GetItemText(late, 1), "06-15-2040");
  Idle();
  SaveScreenshot(frame_, "FolderDateAfter2038");
}

INSTANTIATE_TEST_SUITE_P(Sealed, SealedFolderGuiTest, ::testing::Values(vault::Format::kSealed));

using ClassicFolderGuiTest = FolderGuiTest;

// A classic vault: New folder and Rename are greyed; the keys do nothing but say why in the
// status bar; Backspace stays in the root.
TEST_P(ClassicFolderGuiTest, FolderCommandsAreGreyedAndTheStatusBarSaysWhy) {
  const int right = CMainFrame::kRightPane;
  frame_->ActivatePane(right);
  WaitFor([&] { return frame_->ActivePane() == right; }, 1000);
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "Ready");
  frame_->DoMenuUpdates();
  wxMenuBar* bar = frame_->GetMenuBar();
  EXPECT_FALSE(bar->IsEnabled(cmd::kNewFolder));
  EXPECT_FALSE(bar->IsEnabled(cmd::kRename));
  EXPECT_TRUE(bar->IsEnabled(cmd::kAddFiles));

  Key('N', wxMOD_CONTROL | wxMOD_SHIFT);  // no dialog: the catch-all hook would fail the test
  const wxString why =
      "Classic vaults hold no folders and cannot rename files: convert the vault to a sealed "
      "vault to use them.";
  EXPECT_TRUE(WaitFor([&] { return frame_->statusBar->GetStatusText(0) == why; }, 1000))
      << frame_->statusBar->GetStatusText(0);
  SaveScreenshot(frame_, "ClassicFolderCommandsGreyed");
  // The File menu, which holds them, says so while it is open; closed, the bar is ready again.
  frame_->SetStatusText("Ready", 0);
  wxMenuEvent open(wxEVT_MENU_OPEN, 0, bar->GetMenu(0));
  frame_->ProcessWindowEvent(open);
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), why);
  wxMenuEvent close(wxEVT_MENU_CLOSE, 0, bar->GetMenu(0));
  frame_->ProcessWindowEvent(close);
  EXPECT_TRUE(WaitFor([&] { return frame_->statusBar->GetStatusText(0) == "Ready"; }, 1000));
  // The View menu holds none of them: its first item's prompt shows, as always.
  wxMenuEvent openView(wxEVT_MENU_OPEN, 0, bar->GetMenu(3));
  frame_->ProcessWindowEvent(openView);
  EXPECT_EQ(frame_->statusBar->GetStatusText(0), "Show or hide the toolbar");
  EXPECT_TRUE(Stored("/").empty());
  EXPECT_EQ(frame_->PaneList(CMainFrame::kLeftPane)->GetDropTarget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Classic, ClassicFolderGuiTest, ::testing::Values(vault::Format::kClassic));

}  // namespace
