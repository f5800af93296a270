// The contents operations of a pane (list, add, drop, get, delete) on a real vault, with the user
// interface scripted: what the user sees, in order, and what the vault and the host hold after.
#include "app/flows/contents_flow.h"

#include "access/vault_access.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "app/flows/contents_vault.h"
#include "platform/file.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"
#include "tests/app/flow_fixture.h"
#include "vault/vault.h"

namespace fs = std::filesystem;

namespace {

// Checks one message box: text, caption, buttons and icon.
void ExpectMessage(const Shown& shown, const std::string& text, const std::string& caption,
                   MsgButtons buttons, MsgIcon icon) {
  EXPECT_EQ(shown.text, text);
  EXPECT_EQ(shown.caption, caption);
  EXPECT_EQ(shown.buttons, buttons);
  EXPECT_EQ(shown.icon, icon);
}

// A pane whose dialogs answer from a script and whose list is a vector (row 0 at the top).
class ScriptedPane : public ScriptedPaneMessages {
 public:
  bool chooseOk = true;
  std::vector<std::string> chosenFiles;
  int fileDialogs = 0;
  std::string extractPath;
  std::string extractInitialName;
  std::deque<std::string> shorterNames;  // "" = Cancel
  int nameDialogs = 0;
  std::vector<ContentsRow> rows;
  int selection = -1;

  bool ChooseFilesToAdd(std::vector<std::string>* paths) override {
    ++fileDialogs;
    *paths = chosenFiles;
    return chooseOk;
  }
  bool ChooseExtractPath(const std::string& name, std::string* path) override {
    ++fileDialogs;
    extractInitialName = name;
    *path = extractPath;
    return chooseOk;
  }
  bool AskShorterName(std::string* name) override {
    ++nameDialogs;
    if (shorterNames.empty() || shorterNames.front().empty()) return false;
    *name = shorterNames.front();
    shorterNames.pop_front();
    return true;
  }
  int SelectionMark() override { return selection; }
  std::string RowName(int row) override { return rows.at(static_cast<std::size_t>(row)).name; }
  void InsertRow(const ContentsRow& row) override { rows.insert(rows.begin(), row); }
  // One pane stands for all of them here.
  void FileAdded(const ContentsRow& row) override { InsertRow(row); }
  void FileRemoved(const std::string& name) override {
    std::erase_if(rows, [&](const ContentsRow& row) { return row.name == name; });
  }

  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (const ContentsRow& row : rows) names.push_back(row.name);
    return names;
  }
};

// Host files whose names the host file system cannot hold (over 255 bytes) are served from memory.
class FlowWithLongNames : public ContentsFlow {
 public:
  using ContentsFlow::ContentsFlow;
  std::map<std::string, std::string> longNamed;

 protected:
  bool ReadHostFile(const std::string& path, std::vector<unsigned char>* data,
                    bool* tooLarge) override {
    const auto found = longNamed.find(path);
    if (found == longNamed.end()) return ContentsFlow::ReadHostFile(path, data, tooLarge);
    data->assign(found->second.begin(), found->second.end());
    *tooLarge = false;
    return true;
  }
};

// A classic vault "test.vlt" under "secret" in the test's folder.
class ContentsFlowTest : public VaultInFolderTest {
 protected:
  ContentsFlowTest()
      : VaultInFolderTest(vault::Format::kClassic, "test.vlt", "secret",
                          "/tmp/tessarel-contents-XXXXXX") {}

  std::vector<std::string> VaultNames() {
    std::vector<std::string> names;
    for (const ContentsRow& row : contents_.List()) names.push_back(row.name);
    return names;
  }

  // The vault opened again after its file was changed behind its back.
  bool Reopen() {
    vault::Status status;
    vault_ = vault::OpenVaultFile(dir_ + "/test.vlt", status);
    return vault_ && vault_->Unlock("secret").ok();
  }
  // The entry of the stored file `name` (an empty one when there is none).
  vault::Entry Stored(const std::string& name) {
    vault::Entry entry;
    vault_->Find(name, entry);
    return entry;
  }
  bool Has(const std::string& name) {
    vault::Entry entry;
    return vault_->Find(name, entry).ok();
  }
  bool AddDirect(const std::string& name, const std::string& data) {
    return vault_
        ->Add(name, static_cast<std::int64_t>(data.size()),
              [&data](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                std::memcpy(out, data.data() + offset, size);
                return true;
              },
              0, {})
        .ok();
  }

  bool open_ = true;
  StoreContents contents_{[this] { return vault_.get(); }, [this] { return open_; }};
  ScriptedPane pane_;
  FlowWithLongNames flow_{pane_, contents_, "OVT/Win32"};
};

TEST_F(ContentsFlowTest, AddedFilesGoOnTopAndAFullListingShowsReverseDirectoryOrder) {
  const std::string a = HostFile("a.txt", "alpha");
  const std::string b = HostFile("b.bin", "");
  const std::string c = HostFile("c.dat", std::string(1000, 'c'));
  pane_.chosenFiles = {a, b, c};
  flow_.AddFiles();
  EXPECT_TRUE(pane_.shown.empty());
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"c.dat", "b.bin", "a.txt"}));
  EXPECT_EQ(pane_.rows[0].length, 1000);
  EXPECT_EQ(pane_.rows[1].length, 0);
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"a.txt", "b.bin", "c.dat"}));

  // A full listing into an empty list: the last entry of the directory comes first.
  ScriptedPane other;
  ContentsFlow otherFlow(other, contents_, "OVT/Win32");
  otherFlow.FillList();
  EXPECT_EQ(other.RowNames(), (std::vector<std::string>{"c.dat", "b.bin", "a.txt"}));
  EXPECT_EQ(other.rows[2].length, 5);
}

TEST_F(ContentsFlowTest, TheVaultKeepsTheHostCreationTimeAndTheRowShowsIt) {
  const std::string path = HostFile("old.txt", "x", 1074772800);  // 2004-01-22 12:00 UTC
  const std::int32_t created = HostCreationTime(path);
  ASSERT_NE(created, 0);
  ASSERT_TRUE(flow_.AddOneFile(path));
  ASSERT_EQ(pane_.rows.size(), 1u);
  EXPECT_EQ(pane_.rows[0].time, created);
  EXPECT_EQ(Stored("old.txt").time, created);
  EXPECT_EQ(contents_.List().at(0).time, created);
}

// A classic vault keeps the low 32 bits of a time past 2038, as it always has, and the row of
// the added file shows what the vault keeps.
TEST_F(ContentsFlowTest, AClassicVaultKeepsTheLow32BitsOfATimePast2038) {
  const std::int64_t late = 2223374400;  // 2040-06-15 12:00 UTC
  const std::int64_t kept = static_cast<std::int32_t>(static_cast<std::uint32_t>(late));
  const std::int64_t id = contents_.AddFile("late.txt", {'l'}, late);
  ASSERT_NE(id, -1);
  EXPECT_EQ(contents_.GetStoredTime(id), kept);
  EXPECT_EQ(Stored("late.txt").time, kept);
  EXPECT_EQ(contents_.List().at(0).time, kept);
}

TEST_F(ContentsFlowTest, CancelledFileDialogAddsNothing) {
  pane_.chooseOk = false;
  pane_.chosenFiles = {HostFile("a.txt", "alpha")};
  flow_.AddFiles();
  EXPECT_EQ(pane_.fileDialogs, 1);
  EXPECT_TRUE(pane_.rows.empty());
  EXPECT_TRUE(VaultNames().empty());
}

TEST_F(ContentsFlowTest, DuplicateNameIsRefusedWithItsMessageAndTheOthersStillGoIn) {
  const std::string first = HostFile("same.txt", "one");
  ASSERT_TRUE(flow_.AddOneFile(first));
  const std::string second = HostFile("sub/same.txt", "two, longer");
  pane_.chosenFiles = {second, HostFile("other.txt", "3")};
  flow_.AddFiles();
  ASSERT_EQ(pane_.shown.size(), 1u);
  ExpectMessage(pane_.shown[0], "The file same.txt is already exist in the vault.",
                "Unable to add file", MsgButtons::Ok, MsgIcon::Error);
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"same.txt", "other.txt"}));
  EXPECT_EQ(Stored("same.txt").size, 3);
}

TEST_F(ContentsFlowTest, NotEnoughSpaceIsReportedAndNothingIsStored) {
  // Fill most of the vault, then offer a file that does not fit and one larger than any vault.
  ASSERT_TRUE(flow_.AddOneFile(HostFile("big", std::string(800 * 1024, 'b'))));
  const std::int32_t freeBefore = vault_->FreeSpace();
  const std::string tooMuch = HostFile("more", std::string(static_cast<std::size_t>(freeBefore), 'm'));
  const std::string huge = HostFile("huge", std::string(3 * 1024 * 1024, 'h'));
  EXPECT_FALSE(flow_.AddOneFile(tooMuch));
  EXPECT_FALSE(flow_.AddOneFile(huge));
  ASSERT_EQ(pane_.shown.size(), 2u);
  for (const Shown& s : pane_.shown) {
    ExpectMessage(s, "There is not enough space in the vault.", "Error!", MsgButtons::Ok,
                  MsgIcon::Error);
  }
  EXPECT_EQ(vault_->FreeSpace(), freeBefore);
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"big"}));
  EXPECT_EQ(pane_.rows.size(), 1u);
}

// A root that holds 255 files takes no more, however much space is free: the user is told that,
// not that the vault lacks space.
TEST_F(ContentsFlowTest, AFullRootSaysItHoldsTheMostFilesItCan) {
  VaultIo::SetSyncEnabled(false);  // 255 changes, none of them under test
  for (int i = 0; i < 255; ++i) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(AddDirect(name, "x")) << i;
  }
  VaultIo::SetSyncEnabled(true);
  const std::int32_t freeBefore = vault_->FreeSpace();
  ASSERT_GT(freeBefore, 600 * 1024);
  EXPECT_FALSE(flow_.AddOneFile(HostFile("one.more", "tiny")));
  ASSERT_EQ(pane_.shown.size(), 1u);
  ExpectMessage(pane_.shown[0], "The vault holds the most files it can (255): there is no room for another one.",
                "Error!", MsgButtons::Ok, MsgIcon::Error);
  EXPECT_EQ(vault_->FreeSpace(), freeBefore);
  EXPECT_EQ(VaultNames().size(), 255u);
}

// When several files are added or dropped at once, each message names the file it is about.
TEST_F(ContentsFlowTest, EachMessageOfAnAddOfSeveralFilesNamesItsFile) {
  ASSERT_TRUE(flow_.AddOneFile(HostFile("big", std::string(800 * 1024, 'b'))));
  const std::string tooMuch =
      HostFile("more.bin", std::string(static_cast<std::size_t>(vault_->FreeSpace()), 'm'));
  const std::string huge = HostFile("huge.iso", std::string(3 * 1024 * 1024, 'h'));
  const std::string fits = HostFile("fits.txt", "fits");
  const std::string noSpace = "There is not enough space in the vault.";

  pane_.chosenFiles = {tooMuch, fits, huge};
  flow_.AddFiles();
  ASSERT_EQ(pane_.shown.size(), 2u);
  ExpectMessage(pane_.shown[0], "The file more.bin was not added.\n" + noSpace, "Error!",
                MsgButtons::Ok, MsgIcon::Error);
  ExpectMessage(pane_.shown[1], "The file huge.iso was not added.\n" + noSpace, "Error!",
                MsgButtons::Ok, MsgIcon::Error);
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"big", "fits.txt"}));

  // A drop of several files, answered No (keep the originals) for each.
  pane_.shown.clear();
  pane_.answers = {MsgResult::No, MsgResult::No};
  flow_.DropFiles({tooMuch, huge});
  ASSERT_EQ(pane_.shown.size(), 4u);  // question, message, question, message
  EXPECT_EQ(pane_.shown[1].text, "The file huge.iso was not added.\n" + noSpace);
  EXPECT_EQ(pane_.shown[3].text, "The file more.bin was not added.\n" + noSpace);

  // One file alone keeps the short message.
  pane_.shown.clear();
  pane_.chosenFiles = {huge};
  flow_.AddFiles();
  ASSERT_EQ(pane_.shown.size(), 1u);
  EXPECT_EQ(pane_.shown[0].text, noSpace);
}

TEST_F(ContentsFlowTest, UnreadableHostFilesAddNothingAndSayNothing) {
  fs::create_directory(dir_ + "/folder");
  const std::string locked = HostFile("locked.txt", "in use");
  platform::File holder;  // another program holds it without sharing
  ASSERT_TRUE(holder.Open(locked, platform::Access::Read, platform::Share::Exclusive));
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_ + "/folder", dir_ + "/missing", locked, fifo}) {
    EXPECT_FALSE(flow_.AddOneFile(path)) << path;
  }
  EXPECT_TRUE(pane_.shown.empty());
  EXPECT_TRUE(VaultNames().empty());
  EXPECT_TRUE(pane_.rows.empty());
}

TEST_F(ContentsFlowTest, NamesUpTo255BytesGoInDirectlyLongerOnesAskForAShorterName) {
  const std::string exact(255, 'e');
  const std::string longer(256, 'l');
  ASSERT_TRUE(flow_.AddOneFile(HostFile(exact, "255")));
  EXPECT_EQ(pane_.nameDialogs, 0);

  const std::string longPath = dir_ + "/" + longer;
  flow_.longNamed[longPath] = "256";
  pane_.shorterNames = {""};  // Cancel
  EXPECT_FALSE(flow_.AddOneFile(longPath));
  EXPECT_EQ(pane_.nameDialogs, 1);
  EXPECT_TRUE(pane_.shown.empty());

  // A name typed there is checked for duplicates like any other, then stored under it.
  pane_.shorterNames = {exact};
  EXPECT_FALSE(flow_.AddOneFile(longPath));
  ASSERT_EQ(pane_.shown.size(), 1u);
  EXPECT_EQ(pane_.shown[0].caption, "Unable to add file");
  pane_.shorterNames = {"short.txt"};
  EXPECT_TRUE(flow_.AddOneFile(longPath));
  EXPECT_EQ(pane_.rows.front().name, "short.txt");
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{exact, "short.txt"}));
}

TEST_F(ContentsFlowTest, NameThatIsNotUtf8IsStoredByteForByte) {
  const std::string name = "caf\xE9.txt";
  ASSERT_TRUE(flow_.AddOneFile(HostFile(name, "latin-1")));
  EXPECT_EQ(pane_.rows.front().name, name);
  EXPECT_TRUE(Has(name));
  pane_.selection = 0;
  pane_.extractPath = dir_ + "/back.txt";
  flow_.Get();
  EXPECT_EQ(ReadAll(dir_ + "/back.txt"), "latin-1");
}

TEST_F(ContentsFlowTest, AddAndDropAreRefusedWhileNoVaultIsOpen) {
  open_ = false;
  const std::string path = HostFile("a.txt", "alpha");
  pane_.chosenFiles = {path};
  flow_.AddFiles();
  flow_.DropFiles({path});
  ASSERT_EQ(pane_.shown.size(), 2u);
  for (const Shown& s : pane_.shown) {
    ExpectMessage(s, "You should open vault before any operation", "Vault hasn't been opened",
                  MsgButtons::Ok, MsgIcon::None);
  }
  EXPECT_EQ(pane_.fileDialogs, 0);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(VaultNames().empty());

  // Nor does a full listing show anything.
  open_ = true;
  ASSERT_TRUE(flow_.AddOneFile(path));
  open_ = false;
  ScriptedPane other;
  ContentsFlow(other, contents_, "OVT/Win32").FillList();
  EXPECT_TRUE(other.rows.empty());
}

TEST_F(ContentsFlowTest, DropAsksForEachFileLastFirstAndCancelSkipsOne) {
  const std::string one = HostFile("one", "1");
  const std::string two = HostFile("two", "2");
  const std::string three = HostFile("three", "3");
  pane_.answers = {MsgResult::No, MsgResult::Cancel, MsgResult::No};
  flow_.DropFiles({one, two, three});
  ASSERT_EQ(pane_.shown.size(), 3u);
  const std::string before = "You are drag'n'dropping a file into the vault.\nDo you want to delete original file ";
  EXPECT_EQ(pane_.shown[0].text, before + three + "?");
  EXPECT_EQ(pane_.shown[1].text, before + two + "?");
  EXPECT_EQ(pane_.shown[2].text, before + one + "?");
  for (const Shown& s : pane_.shown) {
    EXPECT_EQ(s.caption, "OVT/Win32");
    EXPECT_EQ(s.buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(s.icon, MsgIcon::None);
  }
  // The third went in first, then the first; the second was left alone.
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"three", "one"}));
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"one", "three"}));
  for (const std::string& path : {one, two, three}) EXPECT_TRUE(fs::exists(path));
}

TEST_F(ContentsFlowTest, DropWithYesDeletesTheOriginalOnlyOnceItIsStored) {
  const std::string stored = HostFile("stored", "keep me");
  ASSERT_TRUE(flow_.AddOneFile(stored));
  const std::string duplicate = HostFile("again/stored", "dup");
  const std::string fresh = HostFile("fresh", "fresh bytes");
  fs::create_directory(dir_ + "/folder");
  pane_.answers = {MsgResult::Yes, MsgResult::Yes, MsgResult::Yes};
  flow_.DropFiles({dir_ + "/folder", duplicate, fresh});
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(duplicate));
  EXPECT_TRUE(fs::is_directory(dir_ + "/folder"));
  ASSERT_EQ(pane_.shown.size(), 4u);  // three questions and the duplicate message
  EXPECT_EQ(pane_.shown[2].caption, "Unable to add file");
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"stored", "fresh"}));
  pane_.selection = 0;
  pane_.extractPath = dir_ + "/out";
  flow_.Get();
  EXPECT_EQ(ReadAll(dir_ + "/out"), "fresh bytes");
}

TEST_F(ContentsFlowTest, GetWritesTheSameBytesWithTheStoredTime) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(flow_.AddOneFile(HostFile("data.bin", bytes, 1000000000)));
  ASSERT_TRUE(flow_.AddOneFile(HostFile("other", "x")));
  pane_.selection = 1;  // data.bin, below the newer row
  pane_.extractPath = dir_ + "/copy.bin";
  flow_.Get();
  EXPECT_EQ(pane_.extractInitialName, "data.bin");
  EXPECT_EQ(ReadAll(dir_ + "/copy.bin"), bytes);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, Stored("data.bin").time);
  EXPECT_TRUE(pane_.shown.empty());

  // Cancel in the save dialog writes nothing.
  pane_.chooseOk = false;
  pane_.extractPath = dir_ + "/never";
  flow_.Get();
  EXPECT_FALSE(fs::exists(dir_ + "/never"));
}

TEST_F(ContentsFlowTest, GetAndDeleteWithoutASelectionAskForOne) {
  ASSERT_TRUE(flow_.AddOneFile(HostFile("a", "a")));
  flow_.Get();
  flow_.Delete();
  ASSERT_EQ(pane_.shown.size(), 2u);
  for (const Shown& s : pane_.shown) {
    ExpectMessage(s, "You must select one file", "Warning", MsgButtons::Ok, MsgIcon::None);
  }
  EXPECT_EQ(pane_.fileDialogs, 0);
  EXPECT_EQ(VaultNames().size(), 1u);
}

TEST_F(ContentsFlowTest, DeleteAsksAndNoKeepsYesRemovesBoth) {
  ASSERT_TRUE(flow_.AddOneFile(HostFile("first", "1")));
  ASSERT_TRUE(flow_.AddOneFile(HostFile("second", "2")));
  pane_.selection = 1;  // "first"
  pane_.answers = {MsgResult::No};
  flow_.Delete();
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(pane_.rows.size(), 2u);
  pane_.answers = {MsgResult::Yes};
  flow_.Delete();
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"second"}));
  ASSERT_EQ(pane_.shown.size(), 2u);
  ExpectMessage(pane_.shown[0], "Do you really want to delete this file(s)?", "OVT/Win32",
                MsgButtons::YesNo, MsgIcon::Question);
}

// A row whose file the vault no longer holds: Get and Delete say so instead of doing nothing
// silently, ask no further question, and the row leaves the panes.
TEST_F(ContentsFlowTest, GetAndDeleteOfAFileTheVaultNoLongerHoldsSaySo) {
  struct Case {
    const char* name;
    void (ContentsFlow::*command)();
  };
  for (const Case c : {Case{"Get", &ContentsFlow::Get}, Case{"Delete", &ContentsFlow::Delete}}) {
    SCOPED_TRACE(c.name);
    pane_ = ScriptedPane();
    ASSERT_TRUE(flow_.AddOneFile(HostFile("kept", "1")));
    ASSERT_TRUE(flow_.AddOneFile(HostFile("gone", "2")));
    ASSERT_TRUE(vault_->Delete("gone", false).ok());  // deleted behind the pane's back
    pane_.selection = 0;
    pane_.extractPath = dir_ + "/out";
    (flow_.*c.command)();
    ASSERT_EQ(pane_.shown.size(), 1u);
    ExpectMessage(pane_.shown[0], "The file gone is not in the vault any more.", "Warning",
                  MsgButtons::Ok, MsgIcon::Warning);
    EXPECT_EQ(pane_.fileDialogs, 0);
    EXPECT_FALSE(fs::exists(dir_ + "/out"));
    EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(VaultNames(), (std::vector<std::string>{"kept"}));
    ASSERT_TRUE(vault_->Delete("kept", false).ok());
  }
}

// A vault file that cannot be written (the disk fails) is not "full": the user is told what
// happened, a file that could not be deleted keeps its row, and nothing was changed.
TEST_F(ContentsFlowTest, AVaultThatCannotBeWrittenIsReportedAsSuch) {
  ASSERT_TRUE(flow_.AddOneFile(HostFile("a", "alpha")));
  const std::string vault = dir_ + "/test.vlt";
  const std::string before = ReadAll(vault);
  VaultIo::SetFaultHook([](VaultIo::Op op, const std::string&, std::int64_t, std::size_t) {
    return op == VaultIo::Op::Write ? VaultIo::Fault::Error(EIO) : VaultIo::Fault();
  });
  const bool added = flow_.AddOneFile(HostFile("b", "beta"));
  pane_.selection = 0;  // "a"
  pane_.answers = {MsgResult::Yes};
  flow_.Delete();
  VaultIo::SetFaultHook(nullptr);
  EXPECT_FALSE(added);
  ASSERT_EQ(pane_.shown.size(), 3u);  // the add's message, the question, the delete's message
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(pane_.shown[i].text.find("not enough space"), std::string::npos) << pane_.shown[i].text;
    EXPECT_NE(pane_.shown[i].text.find("cannot be written"), std::string::npos) << pane_.shown[i].text;
    EXPECT_EQ(pane_.shown[i].icon, MsgIcon::Error);
  }
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ReadAll(vault), before);
  EXPECT_EQ(VaultNames(), (std::vector<std::string>{"a"}));
}

// A change that the device did not confirm closes the vault. Every later Add and Delete says
// so, with the same text that named the vault and its journal, instead of "not enough space" or
// "not in the vault any more", and no row goes that the vault may still hold.
TEST_F(ContentsFlowTest, AfterAChangeClosedTheVaultAddAndDeleteSaySoAndKeepTheRows) {
  ASSERT_TRUE(flow_.AddOneFile(HostFile("a", "alpha")));
  const std::string journal = JournalPath(dir_ + "/test.vlt");
  auto unlinked = std::make_shared<bool>(false);
  VaultIo::SetFaultHook([journal, unlinked](VaultIo::Op op, const std::string& file, std::int64_t,
                                            std::size_t) {
    if (op == VaultIo::Op::Unlink && file == journal) *unlinked = true;
    return *unlinked && op == VaultIo::Op::Sync ? VaultIo::Fault::Error(EIO) : VaultIo::Fault();
  });
  EXPECT_FALSE(flow_.AddOneFile(HostFile("b", "beta")));
  VaultIo::SetFaultHook(nullptr);
  ASSERT_EQ(pane_.shown.size(), 1u);
  const std::string closed = pane_.shown[0].text;
  EXPECT_NE(closed.find("not confirmed"), std::string::npos) << closed;

  EXPECT_FALSE(flow_.AddOneFile(HostFile("c", "gamma")));
  pane_.selection = 0;  // "a"
  pane_.answers = {MsgResult::Yes};
  flow_.Delete();
  ASSERT_GE(pane_.shown.size(), 3u);
  for (std::size_t i = 1; i < pane_.shown.size(); ++i) {
    EXPECT_EQ(pane_.shown[i].text.find("not enough space"), std::string::npos) << pane_.shown[i].text;
    EXPECT_EQ(pane_.shown[i].text.find("not in the vault any more"), std::string::npos)
        << pane_.shown[i].text;
  }
  EXPECT_NE(pane_.shown[1].text.find(closed), std::string::npos) << pane_.shown[1].text;
  EXPECT_NE(pane_.shown.back().text.find(closed), std::string::npos) << pane_.shown.back().text;
  EXPECT_EQ(pane_.shown.back().icon, MsgIcon::Error);
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"a"}));
}

// A file whose chain runs into another file's blocks (one damaged table word) is not deleted:
// that would erase the other file. The user is told, and the file and its row stay.
TEST_F(ContentsFlowTest, DeletingAFileWithADamagedChainIsRefused) {
  ASSERT_TRUE(flow_.AddOneFile(HostFile("a", std::string(1000, 'a'))));  // blocks 256..258
  ASSERT_TRUE(flow_.AddOneFile(HostFile("b", std::string(600, 'b'))));   // blocks 259..261
  vault_.reset();
  const std::string vault = dir_ + "/test.vlt";
  std::string bytes = ReadAll(vault);
  const std::int32_t link = 259;
  std::memcpy(&bytes[257 * 4], &link, 4);
  std::ofstream(vault, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(Reopen());

  pane_.selection = 1;  // "a"
  pane_.answers = {MsgResult::Yes};
  flow_.Delete();
  ASSERT_EQ(pane_.shown.size(), 2u);
  ExpectMessage(pane_.shown[1], access_text::kDamaged, "Error", MsgButtons::Ok, MsgIcon::Error);
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ReadAll(vault), bytes);
  // A later failure for another reason is not taken for damage.
  EXPECT_FALSE(vault_->Delete("b", false).ok());  // damaged too
  pane_.selection = 0;
  pane_.answers = {MsgResult::Yes};
  pane_.rows.insert(pane_.rows.begin(), ContentsRow{"missing", 0, 0});
  flow_.Delete();
  EXPECT_EQ(pane_.RowNames(), (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(pane_.shown.size(), 3u);
  EXPECT_EQ(pane_.shown[2].text, "The file missing is not in the vault any more.");
}

TEST_F(ContentsFlowTest, PlaceholderShowsItsMessage) {
  flow_.NotYetAvailable();
  ASSERT_EQ(pane_.shown.size(), 1u);
  ExpectMessage(pane_.shown[0], "Sorry, but this function will be added later :)", "Sorry!",
                MsgButtons::Ok, MsgIcon::None);
}

TEST(ListCells, DateIsLocalMonthDayYearAndSizeIsDecimal) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  std::tm day {};
  day.tm_year = 2004 - 1900;
  day.tm_mon = 0;
  day.tm_mday = 22;
  day.tm_hour = 23;  // late evening local time is already the 23rd in UTC
  day.tm_isdst = -1;
  const std::time_t late = std::mktime(&day);
  EXPECT_EQ(FormatListDate(static_cast<std::int32_t>(late)), "01-22-2004");
  EXPECT_EQ(FormatListDate(0), "12-31-1969");
  EXPECT_EQ(FormatListDate(-86400 * 365), "12-31-1968");
  ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(FormatListSize(0), "0");
  EXPECT_EQ(FormatListSize(1048064), "1048064");
  EXPECT_EQ(FormatListSize(-1), "-1");
  EXPECT_EQ(FormatListSize(std::int64_t{5} << 30), "5368709120");  // beyond 32 bits
}

TEST(NameLimit, CutsAtACharacterBoundary) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a\xC3\xA9", 2, "a"},            // é does not fit whole
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},
      {"ab\xFF\xFE", 3, "ab\xFF"},      // stray bytes count one each
  };
  for (const Case& c : cases) EXPECT_EQ(LimitNameBytes(c.in, c.limit), c.out) << c.in;
}

}  // namespace
