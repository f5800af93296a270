// The panes of a sealed vault with long work and many files, under the virtual display with real
// mouse events: an add of 200 MiB cancelled halfway through its progress dialog (the vault opens
// afterwards, tessarel-cli check finds it sound, the file is not in it), and a folder of 10,000
// files in Details, sorted by a click on a column's header. Screenshots of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/windows/command_ids.h"
#include "app/windows/file_dialog.h"
#include "app/windows/main_frame.h"
#include "app/windows/pane_list.h"
#include "app/windows/vault_app.h"
#include "app/windows/vault_doc.h"
#include "app/windows/vault_view.h"
#include "app/windows/progress_dialog.h"
#include "sealed/sealed_vault.h"
#include "support/testing.h"
#include "tests/app/gui_test_env.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/progress_dialog_steps.h"
#include "tests/app/scripted_ui.h"
#include "tests/cli/cli_runner.h"
#include "tests/sealed/cheap_keys.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// A number of the calling thread's own, different from any other thread's of the process (a
// thread's id is used again once it has ended).
int ThreadNumber() {
  static std::atomic<int> last{0};
  thread_local const int number = ++last;
  return number;
}

class SealedPaneGuiTest : public MainWindowTest {
 protected:
  void SetUp() override {
    ShowMainWindow(ui_, wxSize(900, 640));
    if (HasFatalFailure()) return;
    OpenNewVault(vault::Format::kSealed, "sealed.vlt", kPassword);
    Idle();
  }

  COvtVauldView* Right() { return frame_->PaneView(CMainFrame::kRightPane); }
  PaneListCtrl* RightList() { return frame_->PaneList(CMainFrame::kRightPane); }

  // Whether the right pane takes the keys, waiting a second for it.
  bool PaneHasFocus() {
    return WaitFor([this] { return wxWindow::FindFocus() == RightList(); }, 1000);
  }

  // Counts the right pane's paint events in `paints`.
  void CountPaints(int& paints) {
    RightList()->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
      ++paints;
      event.Skip();
    });
  }
  // Whether the right pane was drawn again since the progress dialog showed: the first call (with
  // `atDialog` below 0) notes the paints so far there and asks the pane to draw itself again.
  bool DrawnAgainSince(int paints, int& atDialog) {
    if (atDialog < 0) {
      atDialog = paints;
      RightList()->Refresh();
      return false;
    }
    return paints != atDialog;
  }
  // Lets the program run until `button` is greyed, a tenth of a second at most; whether it is.
  static bool GreyedSoon(wxButton* button) {
    for (int i = 0; i < 50 && button->IsEnabled(); ++i) {
      wxYield();
      wxMilliSleep(2);
    }
    return !button->IsEnabled();
  }

  // A host folder "Empty folders" of `count` empty folders dropped on the right pane, the
  // originals kept.
  void DropTreeOfEmptyFolders(int count) {
    const std::string tree = dir_ + "/Empty folders";
    for (int f = 0; f < count; ++f) fs::create_directories(tree + "/folder " + std::to_string(f));
    ui_.Press(MsgResult::No);  // keep the originals
    auto* target = dynamic_cast<wxFileDropTarget*>(RightList()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(10, 10, wxArrayString(1, wxString::FromUTF8(tree))));
  }

  // The Add command with the file dialog answered by `path`.
  void AddThroughDialog(const std::string& path) {
    wxTEST_DIALOG(EXPECT_TRUE(Command(cmd::kAddFiles)),
                  AnswerModal<VaultFileDialog>([&](VaultFileDialog* dialog) {
                    dialog->InjectPaths(wxArrayString(1, wxString::FromUTF8(path)));
                    return wxID_OK;
                  }));
  }

  static constexpr const char* kPassword = "long work";
  ScriptedUi ui_;
};

TEST_F(SealedPaneGuiTest, CancelHalfwayThroughAnAddOf200MiBLeavesASoundVaultWithoutTheFile) {
  const std::string host = dir_ + "/large.bin";
  {
    std::ofstream out(host, std::ios::binary);
    std::string block(kMiB, '\0');
    for (int i = 0; i < 200; ++i) {
      for (std::size_t k = 0; k < block.size(); k += 4096) block[k] = static_cast<char>(i + k);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // While the add runs, a timer of the user interface looks for the progress dialog; once half
  // the bytes are stored it clicks Cancel with the mouse and takes a picture. The worker is paced
  // to about 100 MiB a second (this machine may store the whole file within the half second
  // before the dialog shows).
  ThreadedWork::SetProgressHookForTests(
      [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  bool clicked = false;
  bool windowAlive = false;
  bool cancelGreyed = false;
  std::int64_t doneAtClick = 0;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (clicked || work == nullptr) return;
    // The main window is still drawn meanwhile: its paint events come through.
    windowAlive = frame_->IsShownOnScreen();
    if (work->Progress()->BytesDone() < 100 * kMiB) return;
    clicked = true;
    doneAtClick = work->Progress()->BytesDone();
    wxButton* cancel = ClickCancel(*work);
    // The pictures once the click is in: the dialog then says it stops after the file.
    cancelGreyed = GreyedSoon(cancel);
    SaveScreenshot(frame_, "ProgressDialogOverTheFrame");
    SaveScreenshot(work->Dialog(), "ProgressDialog");
  });
  watcher.Start(10);
  AddThroughDialog(host);
  watcher.Stop();
  ThreadedWork::SetProgressHookForTests({});

  ASSERT_TRUE(clicked) << "the progress dialog did not show while half the file was stored";
  EXPECT_TRUE(windowAlive);
  EXPECT_TRUE(cancelGreyed);
  EXPECT_LT(doneAtClick, 200 * kMiB);
  EXPECT_EQ(ThreadedWork::Current(), nullptr);  // the work ended and its dialog went
  EXPECT_TRUE(frame_->IsEnabled());
  // Nothing was said (the user knows why the file is not there) and the pane lists no such file.
  EXPECT_TRUE(ui_.seen.empty()) << ui_.seen.front();
  EXPECT_EQ(RightList()->GetItemCount(), 0);
  vault::Entry entry;
  EXPECT_EQ(doc_->openVault->Find("large.bin", entry).kind(), vault::ErrorKind::kNotFound);

  // The vault opens again and the command line finds it sound, without the file.
  doc_->openVault.reset();
  vault::Status status;
  std::unique_ptr<vault::Vault> again = vault::OpenVaultFile(vaultPath_, status);
  ASSERT_TRUE(again) << status.text();
  ASSERT_TRUE(again->Unlock(kPassword).ok());
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(again->List("/", entries).ok());
  EXPECT_TRUE(entries.empty());
  again.reset();
  const cli_test::RunResult check = cli_test::RunInProcess(
      dir_, {"check", "--password-stdin", vaultPath_}, std::string(kPassword) + "\n",
      sealed_test::UseCheapKeys);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "sound vault\n");
}

// A host folder of 16 files of 4 MiB dropped to be moved: the progress dialog counts its files
// and bytes, and a Cancel clicked after the fourth file stops the work after the file under way.
// The vault holds whole files only, the host keeps exactly the others, and the pane lists the
// folder. Getting that folder back shows the dialog again and writes the files whole.
TEST_F(SealedPaneGuiTest, ALargeFolderMovedInAndGotOutShowsItsProgressAndStopsOnCancel) {
  constexpr int kFiles = 16;
  constexpr std::int64_t kFileBytes = 4 * kMiB;
  const std::string album = dir_ + "/Album";
  fs::create_directories(album + "/more");
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "photo " + std::to_string(10 + i) + ".bin";
    names.push_back(name);
    std::ofstream out(album + (i < 12 ? "/" : "/more/") + name, std::ios::binary);
    const std::string block(kFileBytes, static_cast<char>('a' + i));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // Paced on the worker, as in the add of one large file.
  ThreadedWork::SetProgressHookForTests(
      [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  bool clicked = false;
  std::string title, itemText, amountText;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (clicked || work == nullptr) return;
    if (work->Progress()->ItemsDone() < 4) return;
    clicked = true;
    work->Dialog()->Update();
    title = work->Progress()->Title();
    itemText = work->Progress()->ItemText();
    amountText = work->Progress()->AmountText();
    SaveScreenshot(frame_, "FolderMovedInWithProgress");
    ClickCancel(*work);
  });
  watcher.Start(10);
  ui_.Press(MsgResult::Yes);  // delete the originals
  auto* target = dynamic_cast<wxFileDropTarget*>(RightList()->GetDropTarget());
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->OnDropFiles(10, 10, wxArrayString(1, wxString::FromUTF8(album))));
  watcher.Stop();

  ASSERT_TRUE(clicked) << "the progress dialog did not show while the folder was added";
  EXPECT_EQ(title, "Adding files");
  EXPECT_NE(itemText.find(" of 16: photo "), std::string::npos) << itemText;
  EXPECT_NE(amountText.find(" of 64.0 MiB"), std::string::npos) << amountText;
  EXPECT_EQ(ThreadedWork::Current(), nullptr);
  EXPECT_TRUE(frame_->IsEnabled());
  ASSERT_EQ(ui_.seen.size(), 1u);  // the drop's question, nothing after the Cancel
  EXPECT_EQ(RightList()->GetItemCount(), 1);
  EXPECT_EQ(RightList()->GetItemText(0), "Album");
  // Each file is either whole in the vault and gone from the host, or on the host only.
  vault::Vault& v = *doc_->openVault;
  int inVault = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string relative = (i < 12 ? "" : "more/") + names[i];
    vault::Entry entry;
    const bool stored = v.Find("/Album/" + relative, entry).ok();
    if (stored) {
      ++inVault;
      EXPECT_EQ(entry.size, kFileBytes) << relative;
    }
    EXPECT_NE(stored, fs::exists(album + "/" + relative)) << relative;
  }
  EXPECT_GE(inVault, 4);
  EXPECT_LT(inVault, kFiles);
  EXPECT_TRUE(fs::is_directory(album));  // it still holds what was not stored
  Idle();
  SaveScreenshot(frame_, "FolderMovedInAfterCancel");

  // Got out again into a host folder: the dialog shows, and each file comes out whole. The get
  // is paced harder than the add: as few as four files come out, which at the add's pace could
  // all be written before the dialog is due.
  ThreadedWork::SetProgressHookForTests(
      [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  bool shown = false;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (shown || work == nullptr) return;
    shown = true;
    work->Dialog()->Update();
    SaveScreenshot(work->Dialog(), "GettingAFolder");
  });
  watcher.Start(10);
  fs::create_directories(dir_ + "/out");
  Right()->Activate(true);
  Right()->SelectRowNamed("Album");
  ASSERT_EQ(Right()->SelectionMark(), 0);
  wxTEST_DIALOG(EXPECT_TRUE(Command(cmd::kGet)),
                AnswerModal<VaultDirDialog>([&](VaultDirDialog* dialog) {
                  dialog->InjectPath(wxString::FromUTF8(dir_ + "/out"));
                  return wxID_OK;
                }));
  watcher.Stop();
  ThreadedWork::SetProgressHookForTests({});
  EXPECT_TRUE(shown) << "no progress dialog while the folder was got";
  EXPECT_EQ(ui_.seen.size(), 1u);
  int written = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir_ + "/out/Album")) {
    if (!item.is_regular_file()) continue;
    ++written;
    EXPECT_EQ(static_cast<std::int64_t>(item.file_size()), kFileBytes) << item.path();
  }
  EXPECT_EQ(written, inVault);
}

// A dropped host folder of 20,000 empty files in 200 folders: its walk runs as part of the work,
// so the window is still drawn while it runs and the progress dialog shows what it found. A
// Cancel during the walk stops the drop there: no question, nothing stored, the host tree as it
// was. Dropped again and left to its walk, the dialog counts the 20,000 files it then stores.
TEST_F(SealedPaneGuiTest, TheWalkOfAHugeDroppedFolderRunsWithTheWindowDrawnAndStopsOnCancel) {
  constexpr int kFolders = 200, kPerFolder = 100;
  const std::string huge = dir_ + "/Huge";
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = huge + "/folder " + std::to_string(f);
    fs::create_directories(folder);
    for (int i = 0; i < kPerFolder; ++i) std::ofstream(folder + "/empty " + std::to_string(i));
  }
  const auto hostFiles = [&] {
    int files = 0;
    for (const auto& item : fs::recursive_directory_iterator(huge)) files += item.is_regular_file();
    return files;
  };
  // The walk reports after each folder; paced there, it lasts about a second on any machine.
  ThreadedWork::SetProgressHookForTests(
      [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  int paints = 0;
  CountPaints(paints);

  // The first drop: a picture of the dialog over the window while it walks, then Cancel.
  bool clicked = false;
  int paintsAtDialog = -1, paintsAtClick = -1;
  std::string itemText, amountText, stopping;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (clicked || work == nullptr) return;
    if (!work->Progress()->walking()) return;
    // The pane is asked to draw itself again: while the walk runs, that comes through.
    if (!DrawnAgainSince(paints, paintsAtDialog)) return;
    clicked = true;
    paintsAtClick = paints;
    work->Dialog()->Update();
    itemText = work->Progress()->ItemText();
    amountText = work->Progress()->AmountText();
    SaveScreenshot(frame_, "WalkingAHugeFolder");
    GreyedSoon(ClickCancel(*work));
    stopping = work->Progress()->TimeLeftText();
  });
  // The keys go to the pane before the work and again after it.
  RightList()->SetFocus();
  ASSERT_TRUE(PaneHasFocus());
  watcher.Start(10);
  auto* target = dynamic_cast<wxFileDropTarget*>(RightList()->GetDropTarget());
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->OnDropFiles(10, 10, wxArrayString(1, wxString::FromUTF8(huge))));
  watcher.Stop();
  EXPECT_TRUE(PaneHasFocus());

  ASSERT_TRUE(clicked) << "the progress dialog did not show while the folder was walked";
  EXPECT_GT(paintsAtClick, paintsAtDialog);
  EXPECT_EQ(itemText, "Looking at the folders...");
  EXPECT_NE(amountText.find("Files and folders found: "), std::string::npos) << amountText;
  EXPECT_NE(amountText, "Files and folders found: 0");
  EXPECT_EQ(stopping, "Stopping...");
  EXPECT_EQ(ThreadedWork::Current(), nullptr);
  EXPECT_TRUE(frame_->IsEnabled());
  EXPECT_TRUE(ui_.seen.empty()) << ui_.seen.front();  // not even the drop's question
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(doc_->openVault->List("/", entries).ok());
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(RightList()->GetItemCount(), 0);
  EXPECT_EQ(hostFiles(), kFolders * kPerFolder);

  // The second drop is walked to its end: the dialog then counts the files it stores, and a
  // Cancel stops after the file under way.
  bool counted = false;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (counted || work == nullptr) return;
    if (work->Progress()->walking() || work->Progress()->ItemsDone() < 1) return;
    counted = true;
    work->Dialog()->Update();
    amountText = work->Progress()->AmountText();
    SaveScreenshot(work->Dialog(), "AddingTheHugeFolder");
    ClickCancel(*work);
  });
  watcher.Start(10);
  ui_.Press(MsgResult::No);  // keep the originals
  EXPECT_TRUE(target->OnDropFiles(10, 10, wxArrayString(1, wxString::FromUTF8(huge))));
  watcher.Stop();
  ThreadedWork::SetProgressHookForTests({});
  ASSERT_TRUE(counted) << "no progress dialog while the folder's files were stored";
  EXPECT_NE(amountText.find(" of 20000 files"), std::string::npos) << amountText;
  EXPECT_EQ(ui_.seen.size(), 1u);
  EXPECT_EQ(RightList()->GetItemCount(), 1);
  EXPECT_EQ(hostFiles(), kFolders * kPerFolder);
}

// A dropped host tree of empty folders: the vault's folders are made where the items run, so the
// window is drawn meanwhile and the dialog says what goes on; the tree arrives whole.
TEST_F(SealedPaneGuiTest, TheFoldersOfADroppedTreeAreMadeWithTheWindowDrawn) {
  constexpr int kFolders = 300;
  int paints = 0;
  CountPaints(paints);
  bool seen = false;
  int paintsAtDialog = -1, paintsSeen = -1;
  std::string itemText;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (seen || work == nullptr) return;
    if (work->Progress()->walking()) return;
    if (!DrawnAgainSince(paints, paintsAtDialog)) return;
    seen = true;
    paintsSeen = paints;
    work->Dialog()->Update();
    itemText = work->Progress()->ItemText();
    SaveScreenshot(frame_, "MakingTheFoldersOfATree");
  });
  watcher.Start(10);
  // The work on the folders is paced to last longer than the half second before the dialog.
  ThreadedWork::SetProgressHookForTests([](std::int64_t done) {
    if (done < 0) std::this_thread::sleep_for(std::chrono::milliseconds(700));
  });
  DropTreeOfEmptyFolders(kFolders);
  watcher.Stop();
  ThreadedWork::SetProgressHookForTests({});
  ASSERT_TRUE(seen) << "no progress dialog while the folders were made";
  EXPECT_GT(paintsSeen, paintsAtDialog);
  EXPECT_EQ(itemText, "Working on the folders...");
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(doc_->openVault->List("/Empty folders", entries).ok());
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kFolders));
  EXPECT_EQ(RightList()->GetItemCount(), 1);
  EXPECT_TRUE(ui_.seen.size() == 1u);  // the drop's question only
}

// A dropped tree of folders only has no files to count: the dialog counts the folders made of
// all of them instead, and its bar follows them (it said "0 of 0 files").
TEST_F(SealedPaneGuiTest, ADroppedTreeOfFoldersOnlyIsCountedInFolders) {
  constexpr int kFolders = 300;
  bool seen = false;
  std::string itemText, amountText;
  int percent = -1;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ThreadedWork* work = WorkWithDialogShown();
    if (seen || work == nullptr || !work->Progress()->uncounted()) return;
    if (work->Progress()->Percent() < 1) return;
    seen = true;
    work->Dialog()->Update();
    itemText = work->Progress()->ItemText();
    amountText = work->Progress()->AmountText();
    percent = work->Progress()->Percent();
    SaveScreenshot(work->Dialog(), "FoldersOnlyTree");
  });
  watcher.Start(10);
  // The walk and the making of the folders are paced, to last about a second each.
  ThreadedWork::SetProgressHookForTests([](std::int64_t done) {
    if (done >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  });
  DropTreeOfEmptyFolders(kFolders);
  watcher.Stop();
  ThreadedWork::SetProgressHookForTests({});
  ASSERT_TRUE(seen) << "no progress dialog while the folders were made";
  EXPECT_EQ(itemText, "Working on the folders...");
  const std::string ofAll = " of 300 folders";
  ASSERT_GT(amountText.size(), ofAll.size()) << amountText;
  EXPECT_EQ(amountText.substr(amountText.size() - ofAll.size()), ofAll);
  const int made = std::stoi(amountText);
  EXPECT_GE(made, 3);
  EXPECT_EQ(percent, made * 100 / kFolders);
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(doc_->openVault->List("/Empty folders", entries).ok());
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kFolders));
}

// Work of many short items, as a tree of small files makes: once the progress dialog shows, the
// items still run one after another on one worker thread (not the user interface's, nor a thread
// each), the window and the dialog are drawn meanwhile, and a Cancel clicked in the dialog stops
// the work after the item under way.
TEST_F(SealedPaneGuiTest, ManyShortItemsRunOnOneWorkerWhileTheWindowIsDrawnAndStopOnCancel) {
  // Far more than run before the Cancel: about ten seconds of items.
  constexpr int kItems = 50000;
  ThreadedWork work(frame_);
  // The threads the items ran on. Written by the items only, read once the work has ended.
  std::set<int> workers;
  int paints = 0;
  CountPaints(paints);
  bool clicked = false;
  int paintsAtDialog = -1;
  std::int64_t doneAtClick = 0;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (clicked || WorkWithDialogShown() != &work) return;
    if (!DrawnAgainSince(paints, paintsAtDialog) || work.Progress()->ItemsDone() < 100) return;
    clicked = true;
    doneAtClick = work.Progress()->ItemsDone();
    work.Dialog()->Update();
    SaveScreenshot(work.Dialog(), "ManyShortItems");
    ClickCancel(work);
  });
  watcher.Start(10);
  work.Begin("Adding files", kItems, 0);
  int ran = 0;
  for (int i = 0; i < kItems && !work.Cancelled(); ++i) {
    const vault::Status s = work.RunItem("file " + std::to_string(i), 0, [&](const vault::Work&) {
      workers.insert(ThreadNumber());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return vault::Status::Ok();
    });
    ASSERT_TRUE(s.ok());
    ++ran;
  }
  work.End();
  watcher.Stop();

  ASSERT_TRUE(clicked) << "the progress dialog did not show while the items ran";
  EXPECT_TRUE(work.Cancelled());
  EXPECT_GE(ran, doneAtClick);
  EXPECT_LT(ran, kItems);
  EXPECT_EQ(workers.size(), 1u);
  EXPECT_EQ(workers.count(ThreadNumber()), 0u);
  EXPECT_EQ(work.Dialog(), nullptr);
  EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(SealedPaneGuiTest, TenThousandFilesShowInDetailsAndAClickOnSizeSortsThem) {
  constexpr int kFiles = 10000;
  {
    vault::Vault& v = *doc_->openVault;
    const std::string data(4096, 'd');
    const vault::Source source = [&data](std::int64_t offset, std::uint8_t* out, std::size_t n) {
      std::copy_n(data.data() + offset, n, out);
      return true;
    };
    const char* types[] = {".txt", ".png", ".pdf", ""};
    ASSERT_TRUE(v.BeginBatch().ok());
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "file " + std::to_string(i) + types[i % 4];
      ASSERT_TRUE(v.Add(name, (i * 7919) % 4096, source, 1700000000 + i, {}).ok()) << name;
    }
    ASSERT_TRUE(v.EndBatch().ok());
  }
  COvtVauldView* right = Right();
  right->OnInitialUpdate();
  PaneListCtrl* list = RightList();
  ASSERT_EQ(list->GetItemCount(), kFiles);
  ASSERT_EQ(list->GetColumnCount(), 4);
  // The Type column names each row's type: "file 9999" has none.
  const long plain = right->Rows().Find("file 9999");
  ASSERT_GE(plain, 0);
  EXPECT_EQ(list->GetItemText(plain, 3), "File");
  EXPECT_EQ(list->GetItemText(right->Rows().Find("file 9998.pdf"), 3), "PDF file");
  Idle();
  SaveScreenshot(frame_, "TenThousandRowsInDetails");

  // A real click on the Size header: the smallest first, folders (none here) before them.
  wxWindow* header = list->HeaderWindow();
  ASSERT_NE(header, nullptr);
  const int x = list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2) / 2;
  wxUIActionSimulator mouse;
  mouse.MouseMove(header->ClientToScreen(wxPoint(x, header->GetClientSize().y / 2)));
  mouse.MouseClick();
  WaitFor([&] { return right->Rows().sortColumn() == SortColumn::kSize; }, 2000);
  ASSERT_EQ(right->Rows().sortColumn(), SortColumn::kSize);
  EXPECT_TRUE(right->Rows().ascending());
  for (long row = 1; row < kFiles; ++row) {
    ASSERT_LE(right->Row(row - 1).size, right->Row(row).size) << row;
  }
  EXPECT_EQ(list->GetItemText(0, 2), "0");
  // The control draws what the rows say.
  EXPECT_EQ(list->GetItemText(kFiles - 1, 0), wxString::FromUTF8(right->Row(kFiles - 1).name));
  Idle();
  SaveScreenshot(frame_, "TenThousandRowsSortedBySize");
  // The same header again, long enough after the first click not to make a double click: the
  // largest first.
  WaitFor([] { return false; }, 800);
  mouse.MouseClick();
  WaitFor([&] { return !right->Rows().ascending(); }, 2000);
  EXPECT_FALSE(right->Rows().ascending());
  EXPECT_EQ(right->Row(0).size, 4095);

  // The drawn modes lay the 10,000 rows out in a grid: the last one lies beyond the window, in
  // the same order as the table.
  for (int mode : {cmd::kViewList, cmd::kViewLargeIcons}) {
    right->Activate(true);
    ASSERT_TRUE(Command(mode));
    Idle();
    PaneIconWindow* icons = list->IconWindow();
    ASSERT_TRUE(icons->IsShown());
    const PaneItemRects last = icons->ItemRects(kFiles - 1);
    EXPECT_TRUE(mode == cmd::kViewList ? last.icon.x > icons->GetClientSize().x
                                       : last.icon.y > icons->GetClientSize().y);
    EXPECT_EQ(icons->HitTest(icons->ItemRects(3).label.GetPosition() + wxSize(1, 1)), 3);
    SaveScreenshot(frame_, mode == cmd::kViewList ? "TenThousandRowsInList" : "TenThousandRowsInLargeIcons");
  }
}

}  // namespace
