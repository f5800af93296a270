// The folder commands of a pane on a real sealed vault, with the user interface scripted: moving
// between folders, new folder, rename, deleting a folder, moving between the panes' folders,
// adding host folders and getting a folder's tree; and a classic vault, where they are off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "app/flows/contents_flow.h"
#include "app/flows/contents_vault.h"
#include "app/flows/folder_names.h"
#include "sealed/sealed_vault.h"
#include "tests/app/flow_fixture.h"
#include "tests/app/recording_work.h"
#include "vault/vault.h"

namespace fs = std::filesystem;

namespace {

// One pane: its list (row 0 on top, the ".." row first where the folder has one), its folder and
// its dialogs answered from a script. The changes meant for every pane come to this one when
// they are about its folder, and are recorded.
class FolderPane : public ScriptedPaneMessages {
 public:
  std::deque<std::string> names;  // answers of the name dialog; none left: Cancel
  std::vector<std::string> offered;  // the names the name dialog started with
  std::vector<std::string> chosenFiles;
  std::string getFolder;  // the folder chooser's answer; empty: Cancel
  std::vector<ContentsRow> rows;
  bool parentRow = false;
  std::string folder = "/";
  std::string selected;
  std::vector<std::pair<std::string, std::string>> moved;  // FolderMoved calls

  bool ChooseFilesToAdd(std::vector<std::string>* paths) override {
    *paths = chosenFiles;
    return true;
  }
  bool ChooseExtractPath(const std::string&, std::string*) override { return false; }
  std::vector<std::string> shorterAsked;  // the names the shorter-name question was asked for
  bool AskShorterName(std::string* name) override {
    shorterAsked.push_back(*name);
    return false;
  }
  int SelectionMark() override {
    for (int i = 0; i < RowCount(); ++i) {
      if (RowName(i) == selected) return i;
    }
    return -1;
  }
  int RowCount() const { return static_cast<int>(rows.size()) + (parentRow ? 1 : 0); }
  std::string RowName(int row) override {
    if (parentRow && row == 0) return "..";
    return rows.at(static_cast<std::size_t>(row - (parentRow ? 1 : 0))).name;
  }
  RowKind KindOfRow(int row) override {
    if (parentRow && row == 0) return RowKind::kParent;
    return rows.at(static_cast<std::size_t>(row - (parentRow ? 1 : 0))).folder ? RowKind::kFolder
                                                                                 : RowKind::kFile;
  }
  void InsertRow(const ContentsRow& row) override { rows.insert(rows.begin(), row); }
  void FileAdded(const ContentsRow& row) override { InsertRow(row); }
  void FileRemoved(const std::string& name) override {
    std::erase_if(rows, [&](const ContentsRow& row) { return row.name == name; });
  }
  void ClearRows() override { rows.clear(); }
  void FolderShown(const std::string& shownFolder) override {
    folder = shownFolder;
    parentRow = shownFolder != "/";
  }
  void SelectRowNamed(const std::string& name) override { selected = name; }
  bool AskName(const std::string&, const std::string&, std::string* name) override {
    offered.push_back(*name);
    if (names.empty()) return false;
    *name = names.front();
    names.pop_front();
    return true;
  }
  bool ChooseGetFolder(const std::string&, std::string* hostFolder) override {
    *hostFolder = getFolder;
    return !getFolder.empty();
  }
  void EntryAdded(const std::string& in, const ContentsRow& row) override {
    if (in == folder) InsertRow(row);
  }
  void EntryRemoved(const std::string& in, const std::string& name) override {
    if (in == folder) FileRemoved(name);
  }
  void EntryRenamed(const std::string& in, const std::string& from, const std::string& to) override {
    if (in != folder) return;
    for (ContentsRow& row : rows) {
      if (row.name == from) row.name = to;
    }
  }
  void FolderMoved(const std::string& from, const std::string& to) override {
    moved.emplace_back(from, to);
  }

  std::vector<std::string> Names() {
    std::vector<std::string> all;
    for (int i = 0; i < RowCount(); ++i) all.push_back(RowName(i));
    return all;
  }
};

// A vault whose ".iso" files report 5 GiB more data than they hold, so that the way of a size
// beyond 32 bits from the vault to the pane's rows is tried without storing gigabytes; and whose
// ".late" files report, when added, the time kLate (after 2038) and a handle beyond 32 bits, as
// a host file created then would be stored. Everything else goes to the vault underneath.
class LargeFilesVault : public ForwardingVault {
 public:
  static constexpr std::int64_t kExtra = std::int64_t{5} << 30;
  static constexpr std::int64_t kLate = 2223374400;  // 2040-06-15 12:00 UTC
  static constexpr std::int64_t kFarHandle = std::int64_t{1} << 32;
  using ForwardingVault::ForwardingVault;

  vault::Status List(std::string_view folder, std::vector<vault::Entry>& out) override {
    const vault::Status s = inner_.List(folder, out);
    for (vault::Entry& e : out) Enlarge(e);
    return s;
  }
  vault::Status Find(std::string_view path, vault::Entry& out) override {
    const vault::Status s = inner_.Find(path, out);
    Enlarge(out);
    return s;
  }
  vault::Status Add(std::string_view path, std::int64_t size, const vault::Source& source,
                    std::int64_t time, const vault::Work& work, vault::Entry* added) override {
    vault::Entry entry;
    const vault::Status s = inner_.Add(path, size, source, time, work, &entry);
    Enlarge(entry);
    if (entry.name.ends_with(".late")) {
      entry.time = kLate;
      entry.handle += kFarHandle;
    }
    if (added != nullptr) *added = entry;
    return s;
  }

 private:
  static void Enlarge(vault::Entry& e) {
    if (e.type == vault::EntryType::kFile && e.name.ends_with(".iso")) e.size += kExtra;
  }
};

// A pane and its flow on a vault seen through LargeFilesVault.
struct LargeFilesPane {
  explicit LargeFilesPane(vault::Vault& inner) : largeVault(inner) {}
  LargeFilesVault largeVault;
  StoreContents contents{[this] { return &largeVault; }, [] { return true; }};
  FolderPane pane;
  ContentsFlow flow{pane, contents, "OVT/Win32"};
};

// A sealed vault "sealed.vlt" under "secret" in the test's folder.
class FolderFlowTest : public VaultInFolderTest {
 public:  // the tables of cases below reach the fixture
  FolderFlowTest()
      : VaultInFolderTest(vault::Format::kSealed, "sealed.vlt", "secret",
                          "/tmp/tessarel-folders-XXXXXX") {}

  // For the next case of a table: a new folder and vault, and a new pane showing the root.
  void StartAfresh() {
    TearDown();
    SetUp();
    pane_ = FolderPane();
    flow_.ShowFolder("/");
  }
  // The names of a vault folder, "name/" for a folder, in listing (name) order.
  std::vector<std::string> Stored(const std::string& folder) {
    std::vector<vault::Entry> entries;
    EXPECT_TRUE(vault_->List(folder, entries).ok()) << folder;
    std::vector<std::string> names;
    for (const vault::Entry& e : entries) {
      names.push_back(e.name + (e.type == vault::EntryType::kFolder ? "/" : ""));
    }
    return names;
  }

  StoreContents contents_{[this] { return vault_.get(); }, [] { return true; }};
  FolderPane pane_;
  ContentsFlow flow_{pane_, contents_, "OVT/Win32"};
};

TEST_F(FolderFlowTest, NewFolderEnterAddAndGoUp) {
  ASSERT_TRUE(flow_.FoldersOn());
  EXPECT_EQ(flow_.FolderCommandsOff(), "");
  pane_.names = {"Letters"};
  flow_.NewFolder();
  EXPECT_TRUE(pane_.shown.empty());
  EXPECT_EQ(pane_.offered, (std::vector<std::string>{"New folder"}));
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Letters/"}));
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"Letters"}));
  EXPECT_EQ(pane_.selected, "Letters");

  // The offered name is the first free one.
  ASSERT_TRUE(vault_->MakeFolder("/New folder").ok());
  pane_.names = {};
  flow_.NewFolder();
  EXPECT_EQ(pane_.offered.back(), "New folder 2");

  // Enter on the folder row lists it; the added files go into it; the ".." row leads back up
  // and the folder left is the selected row.
  flow_.OpenRow(0);
  EXPECT_EQ(flow_.Folder(), "/Letters");
  EXPECT_EQ(pane_.folder, "/Letters");
  EXPECT_EQ(flow_.LocationText(), "Folder: /Letters");
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{".."}));
  pane_.chosenFiles = {HostFile("a.txt", "alpha"), HostFile("b.txt", "beta")};
  flow_.AddFiles();
  EXPECT_TRUE(pane_.shown.empty());
  EXPECT_EQ(Stored("/Letters"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"..", "b.txt", "a.txt"}));
  EXPECT_TRUE(Stored("/").size() == 2u);  // nothing of them in the root

  flow_.OpenRow(0);
  EXPECT_EQ(flow_.Folder(), "/");
  EXPECT_EQ(pane_.selected, "Letters");
  // Folders stand above the files.
  pane_.chosenFiles = {HostFile("c.txt", "gamma")};
  flow_.AddFiles();
  pane_.selected.clear();
  flow_.ShowFolder("/");
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"Letters", "New folder", "c.txt"}));
  // Up from the root stays there.
  flow_.GoUp();
  EXPECT_EQ(flow_.Folder(), "/");
}

// Names the dialog refuses, each with its message; the dialog comes back until a good name or
// Cancel.
TEST_F(FolderFlowTest, NewFolderRefusesBadAndTakenNamesAndAsksAgain) {
  ASSERT_TRUE(vault_->MakeFolder("/Taken").ok());
  const std::string tooLong(1025, 'x');
  pane_.names = {"", ".", "..", "a/b", tooLong, "Taken", "Good"};
  flow_.NewFolder();
  ASSERT_EQ(pane_.shown.size(), 6u);
  const char* texts[] = {
      "A name cannot be empty.",
      "A name cannot be \".\" or \"..\", and cannot hold a \"/\".",
      "A name cannot be \".\" or \"..\", and cannot hold a \"/\".",
      "A name cannot be \".\" or \"..\", and cannot hold a \"/\".",
      "The name is too long: the vault holds names of at most 1024 bytes.",
      "There is already a file or folder named Taken in /.",
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(pane_.shown[i].text, texts[i]) << i;
    EXPECT_EQ(pane_.shown[i].caption, "Error");
    EXPECT_EQ(pane_.shown[i].icon, MsgIcon::Error);
  }
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Good/", "Taken/"}));
  EXPECT_EQ(pane_.offered.size(), 7u);
}

TEST_F(FolderFlowTest, RenameAFileAndAFolderAndRefuseATakenName) {
  ASSERT_TRUE(vault_->MakeFolder("/Old").ok());
  pane_.chosenFiles = {HostFile("a.txt", "alpha"), HostFile("b.txt", "beta")};
  flow_.AddFiles();
  flow_.ShowFolder("/");
  ASSERT_EQ(pane_.Names(), (std::vector<std::string>{"Old", "a.txt", "b.txt"}));

  EXPECT_TRUE(flow_.RenameRow(1, "c.txt"));
  EXPECT_TRUE(flow_.RenameRow(0, "New"));
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"New", "c.txt", "b.txt"}));
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"New/", "b.txt", "c.txt"}));
  // A pane inside the renamed folder is told where it went.
  EXPECT_EQ(pane_.moved, (std::vector<std::pair<std::string, std::string>>{{"/Old", "/New"}}));

  EXPECT_FALSE(flow_.RenameRow(2, "c.txt"));
  ASSERT_EQ(pane_.shown.size(), 1u);
  EXPECT_EQ(pane_.shown[0].text, "There is already a file or folder named c.txt in /.");
  EXPECT_FALSE(flow_.RenameRow(2, "x/y"));
  EXPECT_TRUE(flow_.RenameRow(2, "b.txt"));  // unchanged: nothing to do
  EXPECT_EQ(pane_.shown.size(), 2u);
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"New", "c.txt", "b.txt"}));
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"New/", "b.txt", "c.txt"}));
}

TEST_F(FolderFlowTest, DeletingAFolderAsksOnceAndDeletesItsTree) {
  ASSERT_TRUE(vault_->MakeFolder("/Tree").ok());
  ASSERT_TRUE(vault_->MakeFolder("/Tree/Branch").ok());
  flow_.ShowFolder("/Tree/Branch");
  pane_.chosenFiles = {HostFile("leaf.txt", "leaf")};
  flow_.AddFiles();
  flow_.ShowFolder("/");
  pane_.selected = "Tree";

  pane_.answers = {MsgResult::No};
  flow_.Delete();
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Tree/"}));

  pane_.answers = {MsgResult::Yes};
  flow_.Delete();
  ASSERT_EQ(pane_.shown.size(), 2u);
  EXPECT_EQ(pane_.shown[1].text, "Do you really want to delete the folder Tree and everything in it?");
  EXPECT_EQ(pane_.shown[1].caption, "OVT/Win32");
  EXPECT_EQ(pane_.shown[1].buttons, MsgButtons::YesNo);
  EXPECT_EQ(pane_.shown[1].icon, MsgIcon::Question);
  EXPECT_TRUE(Stored("/").empty());
  EXPECT_TRUE(pane_.Names().empty());
  EXPECT_EQ(pane_.moved, (std::vector<std::pair<std::string, std::string>>{{"/Tree", ""}}));

  // The ".." row is no file: Delete and Get leave it alone.
  ASSERT_TRUE(vault_->MakeFolder("/Sub").ok());
  flow_.ShowFolder("/Sub");
  pane_.selected = "..";
  pane_.shown.clear();
  flow_.Delete();
  flow_.Get();
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Sub/"}));
  EXPECT_EQ(pane_.shown.size(), 2u);
  EXPECT_EQ(pane_.shown[0].text, "You must select one file");
}

// A delete of a folder runs file by file as long work: Cancel after the first file keeps the
// others and their folder, and the pane lists the folder as it now is.
TEST_F(FolderFlowTest, ACancelledFolderDeleteKeepsWhatItHadNotDeletedYet) {
  ASSERT_TRUE(vault_->MakeFolder("/Big").ok());
  flow_.ShowFolder("/Big");
  pane_.chosenFiles = {HostFile("1.txt", "1"), HostFile("2.txt", "2"), HostFile("3.txt", "3")};
  flow_.AddFiles();
  flow_.ShowFolder("/");
  pane_.selected = "Big";
  // Cancels once the first file has gone.
  class CancelAfterOne : public DirectWork {
   public:
    vault::Status RunItem(const std::string& name, std::int64_t bytes, const Body& body) override {
      const vault::Status s = DirectWork::RunItem(name, bytes, body);
      RequestCancel();
      return s;
    }
  } work;
  flow_.SetLongWork(&work);
  pane_.answers = {MsgResult::Yes};
  flow_.Delete();
  flow_.SetLongWork(nullptr);
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"Big/"}));
  EXPECT_EQ(Stored("/Big").size(), 2u);
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"Big"}));
  EXPECT_TRUE(pane_.moved.empty());  // no pane leaves the folder
  EXPECT_EQ(pane_.shown.size(), 1u);  // the question only: the user knows why it stopped
}

TEST_F(FolderFlowTest, MovesGoIntoTheOtherFolderAndNeverIntoThemselves) {
  ASSERT_TRUE(vault_->MakeFolder("/A").ok());
  ASSERT_TRUE(vault_->MakeFolder("/A/Inner").ok());
  ASSERT_TRUE(vault_->MakeFolder("/B").ok());
  pane_.chosenFiles = {HostFile("f.txt", "file"), HostFile("g.txt", "gee")};
  flow_.AddFiles();
  ASSERT_TRUE(vault_->MakeFolder("/B/g.txt").ok());  // a name taken in the target folder
  flow_.ShowFolder("/B");

  flow_.MoveInto("/", {"f.txt", "A", "g.txt"}, "/B");
  EXPECT_EQ(Stored("/B"), (std::vector<std::string>{"A/", "f.txt", "g.txt/"}));
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"B/", "g.txt"}));
  ASSERT_EQ(pane_.shown.size(), 1u);
  EXPECT_EQ(pane_.shown[0].text, "There is already a file or folder named g.txt in /B.");
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"..", "A", "f.txt", "g.txt"}));
  EXPECT_EQ(pane_.moved, (std::vector<std::pair<std::string, std::string>>{{"/A", "/B/A"}}));

  flow_.MoveInto("/", {"B"}, "/B/A/Inner");
  ASSERT_EQ(pane_.shown.size(), 2u);
  EXPECT_EQ(pane_.shown[1].text,
            "The folder /B cannot be moved into itself or into a folder inside it.");
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"B/", "g.txt"}));
  // Within one folder a move does nothing.
  flow_.MoveInto("/B", {"f.txt"}, "/B");
  EXPECT_EQ(pane_.shown.size(), 2u);
}

// A file of more than 2 GiB keeps its size on each way into a pane's rows: listed, added, and
// moved in from the other pane's folder.
TEST_F(FolderFlowTest, SizesBeyondThirtyTwoBitsReachTheRowsWhole) {
  LargeFilesPane large(*vault_);
  FolderPane& pane = large.pane;
  ContentsFlow& flow = large.flow;
  ASSERT_TRUE(vault_->MakeFolder("/B").ok());
  pane.chosenFiles = {HostFile("disk.iso", "d")};
  flow.AddFiles();
  pane.chosenFiles = {HostFile("film.iso", "fff")};
  flow.AddFiles();
  ASSERT_TRUE(pane.shown.empty()) << pane.shown[0].text;
  ASSERT_EQ(pane.Names(), (std::vector<std::string>{"film.iso", "disk.iso"}));
  EXPECT_EQ(pane.rows[0].length, LargeFilesVault::kExtra + 3) << "added";

  flow.ShowFolder("/");
  ASSERT_EQ(pane.Names(), (std::vector<std::string>{"B", "disk.iso", "film.iso"}));
  EXPECT_EQ(pane.rows[1].length, LargeFilesVault::kExtra + 1) << "listed";

  flow.ShowFolder("/B");
  flow.MoveInto("/", {"disk.iso"}, "/B");
  ASSERT_EQ(pane.Names(), (std::vector<std::string>{"..", "disk.iso"}));
  EXPECT_EQ(pane.rows[0].length, LargeFilesVault::kExtra + 1) << "moved in";
}

// A sealed vault's times go past 2038: a file dated 2040 keeps its date on each way into a
// pane's rows (added, listed, moved in) and is shown with it.
TEST_F(FolderFlowTest, DatesAfter2038ReachTheRowsWhole) {
  LargeFilesPane large(*vault_);
  FolderPane& pane = large.pane;
  ContentsFlow& flow = large.flow;
  ASSERT_TRUE(vault_->MakeFolder("/B").ok());
  pane.chosenFiles = {HostFile("plan.late", "plan")};
  flow.AddFiles();
  ASSERT_TRUE(pane.shown.empty()) << pane.shown[0].text;
  ASSERT_EQ(pane.Names(), (std::vector<std::string>{"plan.late"}));
  EXPECT_EQ(pane.rows[0].time, LargeFilesVault::kLate) << "added";
  EXPECT_EQ(pane.rows[0].length, 4) << "added, its handle beyond 32 bits";
  EXPECT_EQ(FormatListDate(pane.rows[0].time), "06-15-2040");

  // What the vault holds is dated by the vault underneath; the listing shows its own date.
  ASSERT_TRUE(vault_->SetTime("/plan.late", LargeFilesVault::kLate).ok());
  flow.ShowFolder("/");
  ASSERT_EQ(pane.Names(), (std::vector<std::string>{"B", "plan.late"}));
  EXPECT_EQ(pane.rows[1].time, LargeFilesVault::kLate) << "listed";

  flow.ShowFolder("/B");
  flow.MoveInto("/", {"plan.late"}, "/B");
  ASSERT_EQ(pane.Names(), (std::vector<std::string>{"..", "plan.late"}));
  EXPECT_EQ(pane.rows[0].time, LargeFilesVault::kLate) << "moved in";
}

TEST_F(FolderFlowTest, DroppedHostFoldersAddTheirTreesAndYesDeletesThem) {
  HostFile("drop/top.txt", "top");
  HostFile("drop/sub/deep.txt", "deep");
  fs::create_directories(fs::path(dir_) / "drop/empty");
  HostFile("moved/m.txt", "m");
  pane_.answers = {MsgResult::Yes, MsgResult::No};
  flow_.DropFiles({dir_ + "/drop", dir_ + "/moved"});  // the last one is asked first
  EXPECT_TRUE(pane_.shown.size() == 2u);
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"drop/", "moved/"}));
  EXPECT_EQ(Stored("/drop"), (std::vector<std::string>{"empty/", "sub/", "top.txt"}));
  EXPECT_EQ(Stored("/drop/sub"), (std::vector<std::string>{"deep.txt"}));
  EXPECT_TRUE(fs::exists(dir_ + "/drop/sub/deep.txt"));  // No: the originals stay
  EXPECT_FALSE(fs::exists(dir_ + "/moved"));             // Yes: stored, then deleted
  EXPECT_EQ(Stored("/moved"), (std::vector<std::string>{"m.txt"}));
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"drop", "moved"}));

  // A folder already in the vault is not added twice.
  pane_.shown.clear();
  pane_.answers = {MsgResult::No};
  flow_.DropFiles({dir_ + "/drop"});
  ASSERT_EQ(pane_.shown.size(), 2u);
  EXPECT_EQ(pane_.shown[1].text, "There is already a file or folder named drop in /.");
}

// A tree added into a batch that the vault then loses: the message says why the add failed and
// that the files added just before it in that batch are not in the vault either (one or more).
TEST_F(FolderFlowTest, AnAddWhoseBatchIsLostSaysTheFilesAddedWithItWereNotStored) {
  const struct {
    int lostAt;
    const char* lostLine;
  } cases[] = {
      {1, ""},
      {2, "\n\nThe file added just before was undone with it: it is not in the vault either."},
      {3, "\n\nThe 2 files added just before were undone with it: they are not in the vault "
          "either."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lostAt);
    StartAfresh();
    HostFile("tree/a.txt", "a");
    HostFile("tree/b.txt", "b");
    HostFile("tree/c.txt", "c");
    BatchLosingVault losing(*vault_, c.lostAt);
    StoreContents contents([&losing] { return &losing; }, [] { return true; });
    ContentsFlow flow(pane_, contents, "OVT/Win32");
    flow.ShowFolder("/");
    pane_.answers = {MsgResult::No};
    flow.DropFiles({dir_ + "/tree"});
    ASSERT_EQ(pane_.shown.size(), 2u);
    const std::string& text = pane_.shown[1].text;
    const std::string line = c.lostLine;
    EXPECT_TRUE(text.size() >= line.size() &&
                text.compare(text.size() - line.size(), line.size(), line) == 0)
        << text;
    if (c.lostAt == 1) EXPECT_EQ(text.find("undone"), std::string::npos) << text;
  }
}

TEST_F(FolderFlowTest, GetOfAFolderWritesItsTreeAndReplacesNothing) {
  HostFile("src/one.txt", "1");
  HostFile("src/two/three.txt", "3");
  pane_.answers = {MsgResult::No};
  flow_.DropFiles({dir_ + "/src"});
  flow_.ShowFolder("/");
  pane_.selected = "src";
  fs::create_directories(dir_ + "/out/src");
  HostFile("out/src/one.txt", "mine");
  pane_.getFolder = dir_ + "/out";
  pane_.shown.clear();
  flow_.Get();
  EXPECT_EQ(ReadAll(dir_ + "/out/src/two/three.txt"), "3");
  EXPECT_EQ(ReadAll(dir_ + "/out/src/one.txt"), "mine");
  ASSERT_EQ(pane_.shown.size(), 1u);
  EXPECT_EQ(pane_.shown[0].text,
            "These files were not written, because files of those names are there already:\n" +
                dir_ + "/out/src/one.txt\n");
  EXPECT_EQ(pane_.shown[0].icon, MsgIcon::Warning);
}

// A drop of a file and a folder to be moved, cancelled after the second file: one work counts
// both; the vault holds the two files stored, the host keeps everything else, and the pane lists
// the folder as far as it went. No question after the Cancel, no message.
TEST_F(FolderFlowTest, ACancelledDropOfAFolderKeepsOnTheHostWhatTheVaultDoesNotHold) {
  HostFile("src/a.txt", "aa");
  HostFile("src/b.txt", "bbb");
  HostFile("src/sub/c.txt", "cccc");
  HostFile("later.txt", "later");
  const std::string loose = HostFile("loose.txt", "l");
  RecordingWork work;
  work.cancelAfter = 2;
  flow_.SetLongWork(&work);
  pane_.answers = {MsgResult::Yes, MsgResult::Yes};  // the last path is asked first
  flow_.DropFiles({dir_ + "/later.txt", dir_ + "/src", loose});
  flow_.SetLongWork(nullptr);

  EXPECT_EQ(work.title, "Adding files");
  EXPECT_EQ(work.items, 5);
  EXPECT_EQ(work.bytes, 1 + 2 + 3 + 4 + 5);
  EXPECT_EQ(work.names, (std::vector<std::string>{"loose.txt", "a.txt"}));
  EXPECT_EQ(pane_.shown.size(), 2u);  // the two questions only
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"loose.txt", "src/"}));
  EXPECT_EQ(Stored("/src"), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(ReadAll(dir_ + "/src/b.txt"), "bbb");
  EXPECT_EQ(ReadAll(dir_ + "/src/sub/c.txt"), "cccc");
  EXPECT_FALSE(fs::exists(dir_ + "/src/a.txt"));
  EXPECT_FALSE(fs::exists(loose));
  EXPECT_TRUE(fs::exists(dir_ + "/later.txt"));
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"src", "loose.txt"}));
}

// A folder the add dialog hands over comes with its tree, in one work with the files beside it;
// the originals stay.
TEST_F(FolderFlowTest, AFolderFromTheAddDialogComesWithItsTree) {
  HostFile("pick/x.txt", "xx");
  HostFile("pick/y/z.txt", "zzz");
  pane_.chosenFiles = {dir_ + "/pick", HostFile("solo.txt", "s")};
  RecordingWork work;
  flow_.SetLongWork(&work);
  flow_.AddFiles();
  flow_.SetLongWork(nullptr);
  EXPECT_EQ(work.items, 3);
  EXPECT_EQ(work.bytes, 6);
  EXPECT_EQ(work.names, (std::vector<std::string>{"x.txt", "z.txt", "solo.txt"}));
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{"pick/", "solo.txt"}));
  EXPECT_EQ(Stored("/pick/y"), (std::vector<std::string>{"z.txt"}));
  EXPECT_TRUE(fs::exists(dir_ + "/pick/y/z.txt"));
  EXPECT_TRUE(pane_.shown.empty());
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"solo.txt", "pick"}));
}

// A get of a folder into a host folder holding one of its files, cancelled after the second
// file: the first stays as it was and is named, the second is written whole, nothing after it.
TEST_F(FolderFlowTest, ACancelledGetOfAFolderWritesNothingAfterTheFileUnderWay) {
  HostFile("get/1.txt", "one");
  HostFile("get/2.txt", "two");
  HostFile("get/3/4.txt", "four");
  pane_.answers = {MsgResult::No};
  flow_.DropFiles({dir_ + "/get"});
  HostFile("out/get/1.txt", "mine");
  pane_.selected = "get";
  pane_.getFolder = dir_ + "/out";
  pane_.shown.clear();
  RecordingWork work;
  work.cancelAfter = 2;
  flow_.SetLongWork(&work);
  flow_.Get();
  flow_.SetLongWork(nullptr);

  EXPECT_EQ(work.title, "Getting files");
  EXPECT_EQ(work.items, 3);
  EXPECT_EQ(work.bytes, 3 + 3 + 4);
  EXPECT_EQ(ReadAll(dir_ + "/out/get/1.txt"), "mine");
  EXPECT_EQ(ReadAll(dir_ + "/out/get/2.txt"), "two");
  EXPECT_FALSE(fs::exists(dir_ + "/out/get/3"));
  ASSERT_EQ(pane_.shown.size(), 1u);
  EXPECT_EQ(pane_.shown[0].text,
            "These files were not written, because files of those names are there already:\n" +
                dir_ + "/out/get/1.txt\n");
}

// Records the walk of a work as it runs: its title, the entries it reported found, and what
// came before and after it; `beforeWalk` runs as the walk begins (a tree changed then shows
// whether the tree was walked inside the work or before it), and with `cancelInWalk` the user
// presses Cancel at the walk's first report.
class WalkWatchingWork : public RecordingWork {
 public:
  std::vector<std::string> events;  // "walk <title>", "begin <title>", then each item's name
  std::int64_t found = 0;
  bool cancelInWalk = false;
  std::function<void()> beforeWalk;

  vault::Status Walk(const std::string& t, const Body& body) override {
    events.push_back("walk " + t);
    if (beforeWalk) beforeWalk();
    return RecordingWork::Walk(t, [&](const vault::Work& w) {
      vault::Work watched = w;
      watched.progress = [&](std::int64_t done, std::int64_t) {
        found = done;
        if (cancelInWalk) RequestCancel();
      };
      return body(watched);
    });
  }
  void Begin(const std::string& t, std::int64_t n, std::int64_t b) override {
    events.push_back("begin " + t);
    RecordingWork::Begin(t, n, b);
  }
  vault::Status RunItem(const std::string& name, std::int64_t size, const Body& body) override {
    events.push_back(name);
    return RecordingWork::RunItem(name, size, body);
  }
};

// The commands that go through whole trees, each with a tree of two files and one folder set
// up, the tree changed as its walk begins, and what it leaves behind when it ran whole.
struct TreeCommand {
  const char* title;
  std::function<void(FolderFlowTest&)> setUp;
  std::function<void(FolderFlowTest&)> run;
  std::function<void(FolderFlowTest&)> changeTree;
  std::function<void(FolderFlowTest&)> checkWhole;
};

// Every path below `root` on the host with its bytes ("name/" for a folder), and every path in
// the vault with its size: what a cancelled walk must leave as it was.
std::map<std::string, std::string> HostSnapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.path().filename().string().rfind("sealed.vlt", 0) == 0) continue;  // the vault
    const std::string relative = fs::relative(item.path(), root).string();
    if (item.is_directory()) {
      all[relative + "/"] = "";
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      all[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return all;
}

std::map<std::string, std::int64_t> VaultSnapshot(vault::Vault& v) {
  std::map<std::string, std::int64_t> all;
  std::vector<std::string> pending = {"/"};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    std::vector<vault::Entry> entries;
    EXPECT_TRUE(v.List(folder, entries).ok()) << folder;
    for (const vault::Entry& e : entries) {
      const std::string path = JoinVaultPath(folder, e.name);
      if (e.type == vault::EntryType::kFolder) {
        all[path + "/"] = 0;
        pending.push_back(path);
      } else {
        all[path] = e.size;
      }
    }
  }
  return all;
}

std::vector<TreeCommand> TreeCommands() {
  // A folder "t" in the vault with 1.txt and sub/2.txt, stored through a drop.
  const auto storeTree = [](FolderFlowTest& t) {
    t.HostFile("t/1.txt", "one");
    t.HostFile("t/sub/2.txt", "two");
    t.pane_.answers = {MsgResult::No};
    t.flow_.DropFiles({t.dir_ + "/t"});
    t.pane_.shown.clear();
    t.pane_.selected = "t";
    fs::create_directories(t.dir_ + "/out");  // where a get writes
  };
  const auto hostTree = [](FolderFlowTest& t) {
    t.HostFile("t/1.txt", "one");
    t.HostFile("t/sub/2.txt", "two");
  };
  const auto storeLate = [](FolderFlowTest& t) {
    const std::string late = "late";
    const vault::Source source = [&late](std::int64_t offset, std::uint8_t* out, std::size_t n) {
      std::copy_n(late.data() + offset, n, out);
      return true;
    };
    ASSERT_TRUE(t.vault_->Add("/t/sub/late.txt", 4, source, 1000, {}).ok());
  };
  return {
      {"Adding files", hostTree,
       [](FolderFlowTest& t) {
         t.pane_.answers = {MsgResult::Yes};
         t.flow_.DropFiles({t.dir_ + "/t"});
       },
       [](FolderFlowTest& t) { t.HostFile("t/sub/late.txt", "late"); },
       [](FolderFlowTest& t) {
         EXPECT_EQ(t.Stored("/t/sub"), (std::vector<std::string>{"2.txt", "late.txt"}));
         EXPECT_FALSE(fs::exists(t.dir_ + "/t"));  // moved whole
       }},
      {"Adding files", hostTree,
       [](FolderFlowTest& t) {
         t.pane_.chosenFiles = {t.dir_ + "/t"};
         t.flow_.AddFiles();
       },
       [](FolderFlowTest& t) { t.HostFile("t/sub/late.txt", "late"); },
       [](FolderFlowTest& t) {
         EXPECT_EQ(t.Stored("/t/sub"), (std::vector<std::string>{"2.txt", "late.txt"}));
       }},
      {"Getting files", storeTree,
       [](FolderFlowTest& t) {
         t.pane_.getFolder = t.dir_ + "/out";
         t.flow_.Get();
       },
       storeLate,
       [](FolderFlowTest& t) {
         EXPECT_EQ(FolderFlowTest::ReadAll(t.dir_ + "/out/t/sub/late.txt"), "late");
       }},
      {"Deleting", storeTree,
       [](FolderFlowTest& t) {
         t.pane_.answers = {MsgResult::Yes};
         t.flow_.Delete();
       },
       storeLate,
       [](FolderFlowTest& t) { EXPECT_TRUE(t.Stored("/").empty()); }},
  };
}

// Walking a tree is part of its work (where the work runs, with its dialog and Cancel): the walk
// comes first, reports the entries it finds, and sees the tree as it is when the walk begins;
// the work then begins with what the walk counted.
TEST_F(FolderFlowTest, TheTreesOfAWorkAreWalkedAsPartOfIt) {
  const std::vector<TreeCommand> commands = TreeCommands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    StartAfresh();
    const TreeCommand& command = commands[i];
    command.setUp(*this);
    WalkWatchingWork work;
    work.beforeWalk = [&] { command.changeTree(*this); };
    flow_.SetLongWork(&work);
    command.run(*this);
    flow_.SetLongWork(nullptr);
    ASSERT_GE(work.events.size(), 2u);
    EXPECT_EQ(work.events[0], std::string("walk ") + command.title);
    EXPECT_EQ(work.events[1], std::string("begin ") + command.title);
    EXPECT_EQ(work.found, 4);  // 1.txt, sub, sub/2.txt, sub/late.txt
    EXPECT_EQ(work.items, 3);  // the file that came as the walk began counts
    EXPECT_EQ(work.events.size(), 5u);
    command.checkWhole(*this);
    EXPECT_TRUE(pane_.shown.size() <= 1u) << pane_.shown.back().text;  // a question at most
  }
}

// A Cancel while the trees are walked ends the work there: no question after it, nothing added,
// written or deleted, on the host or in the vault.
TEST_F(FolderFlowTest, ACancelWhileTheTreesAreWalkedChangesNothing) {
  const std::vector<TreeCommand> commands = TreeCommands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    StartAfresh();
    commands[i].setUp(*this);
    const auto host = HostSnapshot(dir_);
    const auto stored = VaultSnapshot(*vault_);
    WalkWatchingWork work;
    work.cancelInWalk = true;
    flow_.SetLongWork(&work);
    commands[i].run(*this);
    flow_.SetLongWork(nullptr);
    EXPECT_EQ(work.events, (std::vector<std::string>{std::string("walk ") + commands[i].title}));
    EXPECT_EQ(HostSnapshot(dir_), host);
    EXPECT_EQ(VaultSnapshot(*vault_), stored);
    // Only a delete asks before its walk; nothing else is said.
    const std::size_t questions = std::string(commands[i].title) == "Deleting" ? 1 : 0;
    EXPECT_EQ(pane_.shown.size(), questions);
  }
}

// The contents of a vault that takes names of at most 8 bytes.
class ShortNames : public StoreContents {
 public:
  using StoreContents::StoreContents;
  std::size_t LongestName() override { return 8; }
};

// Names the vault cannot take are said once each before the work and left out with their trees;
// in a move they stay on the host, and so do the folders holding them.
TEST_F(FolderFlowTest, NamesTheVaultCannotTakeAreLeftOutWithWhatIsBelowThem) {
  ShortNames contents([this] { return vault_.get(); }, [] { return true; });
  ContentsFlow flow(pane_, contents, "OVT/Win32");
  HostFile("tree/ok.txt", "o");
  HostFile("tree/much-too-long/in.txt", "i");
  HostFile("tree/sub/toolong.txt", "t");
  HostFile("tree/sub/s.txt", "s");
  pane_.answers = {MsgResult::Yes};
  flow.DropFiles({dir_ + "/tree"});

  EXPECT_EQ(Stored("/tree"), (std::vector<std::string>{"ok.txt", "sub/"}));
  EXPECT_EQ(Stored("/tree/sub"), (std::vector<std::string>{"s.txt"}));
  EXPECT_FALSE(fs::exists(dir_ + "/tree/ok.txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/tree/sub/s.txt"));
  EXPECT_TRUE(fs::exists(dir_ + "/tree/much-too-long/in.txt"));
  EXPECT_TRUE(fs::exists(dir_ + "/tree/sub/toolong.txt"));
  ASSERT_EQ(pane_.shown.size(), 3u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(pane_.shown[i].text, "The name is too long: the vault holds names of at most 8 bytes.");
  }
  EXPECT_EQ(pane_.Names(), (std::vector<std::string>{"tree"}));
}

// A host file whose name is longer than the vault takes is not added under it: the user is
// asked for a shorter one (here declined), whatever the classic format's own limit.
TEST_F(FolderFlowTest, AFileNamedLongerThanTheVaultTakesAsksForAShorterName) {
  ShortNames contents([this] { return vault_.get(); }, [] { return true; });
  ContentsFlow flow(pane_, contents, "OVT/Win32");
  HostFile("a-long-name.txt", "x");
  pane_.answers = {MsgResult::No};
  flow.DropFiles({dir_ + "/a-long-name.txt"});

  EXPECT_EQ(pane_.shorterAsked, (std::vector<std::string>{"a-long-name.txt"}));
  EXPECT_EQ(Stored("/"), (std::vector<std::string>{}));
  EXPECT_TRUE(fs::exists(dir_ + "/a-long-name.txt"));
}

TEST(FolderPathsTest, PanesFollowAMovedOrDeletedFolder) {
  struct Case {
    const char* folder;
    const char* from;
    const char* to;
    const char* after;
  } cases[] = {
      {"/a", "/a", "/b/a", "/b/a"},       {"/a/x/y", "/a", "/b/a", "/b/a/x/y"},
      {"/ab", "/a", "/b/a", "/ab"},       {"/", "/a", "/b", "/"},
      {"/a/x", "/a", "", "/"},            {"/p/a/x", "/p/a", "", "/p"},
      {"/p/q", "/p/a", "", "/p/q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderAfterMove(c.folder, c.from, c.to), c.after) << c.folder << " " << c.from;
  }
  EXPECT_EQ(JoinVaultPath("/", "a"), "/a");
  EXPECT_EQ(JoinVaultPath("/a", "b"), "/a/b");
  EXPECT_EQ(ParentFolder("/a/b"), "/a");
  EXPECT_EQ(ParentFolder("/a"), "/");
  EXPECT_EQ(LastName("/a/b"), "b");
}

// A classic vault: the folder and rename commands are off, with the reason; everything else
// goes on in the root as it always has.
class ClassicFolderFlowTest : public VaultInFolderTest {
 protected:
  ClassicFolderFlowTest()
      : VaultInFolderTest(vault::Format::kClassic, "classic.vlt", "secret",
                          "/tmp/tessarel-classic-folders-XXXXXX") {}
};

TEST_F(ClassicFolderFlowTest, FolderCommandsAreOffWithTheReason) {
  StoreContents contents([&] { return vault_.get(); }, [] { return true; });
  FolderPane pane;
  ContentsFlow flow(pane, contents, "OVT/Win32");
  EXPECT_FALSE(flow.FoldersOn());
  EXPECT_EQ(flow.FolderCommandsOff(),
            "Classic vaults hold no folders and cannot rename files: convert the vault to a "
            "sealed vault to use them.");
  EXPECT_EQ(flow.LocationText(), "");
  pane.names = {"Never"};
  flow.NewFolder();
  EXPECT_EQ(pane.offered.size(), 0u);
  pane.chosenFiles = {HostFile("host/a.txt", "a")};
  flow.AddFiles();
  EXPECT_FALSE(flow.CanRename(0));
  EXPECT_FALSE(flow.RenameRow(0, "b.txt"));
  // A dropped folder adds nothing and deletes nothing.
  pane.answers = {MsgResult::Yes};
  flow.DropFiles({dir_ + "/host"});
  EXPECT_TRUE(fs::exists(dir_ + "/host/a.txt"));
  EXPECT_EQ(pane.Names(), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(pane.shown.size() == 1u);
}

}  // namespace
