// Whole trees as long work on a real sealed vault: deleting, writing out and adding a folder's
// tree file by file, and what a Cancel leaves (the files before it done, the one under way whole
// or absent, nothing after it), with a check of the vault after each.
#include "app/flows/tree_work.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

#include "sealed/sealed_vault.h"
#include "tests/app/flow_fixture.h"

namespace fs = std::filesystem;

namespace {

// Sets a flag for as long as it lives.
class Within {
 public:
  explicit Within(bool& flag) : flag_(flag) { flag_ = true; }
  ~Within() { flag_ = false; }
  Within(const Within&) = delete;
  Within& operator=(const Within&) = delete;

 private:
  bool& flag_;
};

// Runs the items at once and presses Cancel when `cancelAt` says so: before an item (by its
// number) or once an item has done a number of its bytes (the vault is then told mid-file).
class ScriptedWork : public LongWork {
 public:
  int cancelBeforeItem = -1;         // 0-based
  std::int64_t cancelAfterBytes = -1;  // of the item under way
  std::vector<std::string> items;
  std::function<void(std::size_t)> beforeItem;  // with the item's 0-based number
  std::string title;
  std::int64_t totalItems = 0, totalBytes = 0;
  int sessions = 0;

  void Begin(const std::string& t, std::int64_t n, std::int64_t bytes) override {
    title = t;
    totalItems = n;
    totalBytes = bytes;
    ++sessions;
  }
  bool inBody = false;  // a body of the work runs
  int uncounted = 0;     // bodies run as RunUncounted

  vault::Status Walk(const std::string&, const Body& body) override {
    const Within within(inBody);
    return body(vault::Work{});
  }
  int cancelAtUncounted = -1;  // 1-based: Cancel is pressed as that uncounted body begins

  // What the uncounted bodies reported of their folders: done, total.
  std::vector<std::pair<std::int64_t, std::int64_t>> folderReports;

  vault::Status RunUncounted(const Body& body) override {
    const Within within(inBody);
    if (++uncounted == cancelAtUncounted) cancel_ = true;
    vault::Work work;
    work.cancel = &cancel_;
    work.progress = [this](std::int64_t done, std::int64_t total) {
      folderReports.emplace_back(done, total);
    };
    return body(work);
  }
  vault::Status RunItem(const std::string& name, std::int64_t, const Body& body) override {
    const Within within(inBody);
    if (beforeItem) beforeItem(items.size());
    if (static_cast<int>(items.size()) == cancelBeforeItem) cancel_ = true;
    items.push_back(name);
    vault::Work work;
    work.cancel = &cancel_;
    work.progress = [this](std::int64_t done, std::int64_t) {
      if (cancelAfterBytes >= 0 && done >= cancelAfterBytes) cancel_ = true;
    };
    return body(work);
  }
  bool Cancelled() const override { return cancel_; }
  void End() override { --sessions; }

 private:
  std::atomic<bool> cancel_{false};
};

// The vault of a test, with every call noted that comes while no body of `work` runs: a tree's
// work touches the vault only within its bodies, which the vault program runs on its worker
// thread.
class WatchedVault : public ForwardingVault {
 public:
  WatchedVault(vault::Vault& v, const bool& inBody) : ForwardingVault(v), inBody_(inBody) {}
  std::vector<std::string> outside;

  vault::Status List(std::string_view folder, std::vector<vault::Entry>& out) override {
    Note("List");
    return inner_.List(folder, out);
  }
  vault::Status Find(std::string_view path, vault::Entry& out) override {
    Note("Find");
    return inner_.Find(path, out);
  }
  vault::Status Add(std::string_view path, std::int64_t size, const vault::Source& source,
                    std::int64_t time, const vault::Work& work, vault::Entry* added) override {
    Note("Add");
    return inner_.Add(path, size, source, time, work, added);
  }
  vault::Status Extract(std::string_view path, const std::string& dest, bool replace,
                        const vault::Work& work) override {
    Note("Extract");
    return inner_.Extract(path, dest, replace, work);
  }
  vault::Status Delete(std::string_view path, bool recursive) override {
    Note("Delete");
    return inner_.Delete(path, recursive);
  }
  vault::Status MakeFolder(std::string_view path) override {
    Note("MakeFolder");
    return inner_.MakeFolder(path);
  }
  vault::Status Move(std::string_view from, std::string_view to) override {
    Note("Move");
    return inner_.Move(from, to);
  }
  vault::Status SetTime(std::string_view path, std::int64_t time) override {
    Note("SetTime");
    return inner_.SetTime(path, time);
  }
  vault::Status BeginBatch() override {
    Note("BeginBatch");
    return inner_.BeginBatch();
  }
  vault::Status EndBatch() override {
    Note("EndBatch");
    return inner_.EndBatch();
  }

 private:
  void Note(const char* call) {
    if (!inBody_) outside.push_back(call);
  }
  const bool& inBody_;
};

// A sealed vault "t.vlt" under "pw" in the test's folder.
class TreeWorkTest : public VaultInFolderTest {
 protected:
  TreeWorkTest()
      : VaultInFolderTest(vault::Format::kSealed, "t.vlt", "pw", "/tmp/tessarel-tree-XXXXXX") {}

  void Store(const std::string& path, const std::string& data) {
    const vault::Source source = [&data](std::int64_t offset, std::uint8_t* out, std::size_t n) {
      std::copy_n(data.data() + offset, n, out);
      return true;
    };
    ASSERT_TRUE(vault_->Add(path, static_cast<std::int64_t>(data.size()), source, 1000, {}).ok())
        << path;
  }
  // a/ with one.txt, two.txt, b/ with three.txt, and top.txt beside a/.
  void MakeTree() {
    ASSERT_TRUE(vault_->MakeFolder("/a").ok());
    ASSERT_TRUE(vault_->MakeFolder("/a/b").ok());
    Store("/a/one.txt", "1");
    Store("/a/two.txt", "22");
    Store("/a/b/three.txt", "333");
    Store("/top.txt", "top");
  }
  bool Exists(const std::string& path) {
    vault::Entry entry;
    return vault_->Find(path, entry).ok();
  }
  void ExpectSound() {
    vault::CheckReport report;
    ASSERT_TRUE(vault_->Check(true, report).ok());
    EXPECT_TRUE(report.faults.empty()) << report.faults.front();
  }

};

TEST_F(TreeWorkTest, DeletesATreeFileByFileAndCancelStopsAfterTheCurrentFile) {
  MakeTree();
  {
    ScriptedWork work;
    work.cancelBeforeItem = 1;  // Cancel while the second file is under way: it ends first
    const TreeOutcome outcome = DeleteTree(*vault_, "/a", work);
    EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
    EXPECT_EQ(work.title, "Deleting");
    EXPECT_EQ(work.totalItems, 3);
    EXPECT_EQ(work.totalBytes, 0);  // deletions count files
    EXPECT_EQ(work.sessions, 0);
    // The two files before the cancel are gone; the rest of the tree is there.
    EXPECT_EQ(outcome.files, 2);
    EXPECT_TRUE(Exists("/a"));
    EXPECT_TRUE(Exists("/a/b"));
    int left = 0;
    for (const char* p : {"/a/one.txt", "/a/two.txt", "/a/b/three.txt"}) left += Exists(p);
    EXPECT_EQ(left, 1);
    ExpectSound();
  }
  ScriptedWork work;
  const TreeOutcome outcome = DeleteTree(*vault_, "/a", work);
  EXPECT_TRUE(outcome.status.ok()) << outcome.status.text();
  EXPECT_FALSE(Exists("/a"));
  EXPECT_TRUE(Exists("/top.txt"));
  ExpectSound();
}

TEST_F(TreeWorkTest, WritesATreeToTheHostAndACancelledFileIsNotWritten) {
  MakeTree();
  ScriptedWork all;
  TreeOutcome outcome = ExtractTree(*vault_, "/a", dir_ + "/out", all);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.text();
  EXPECT_EQ(all.title, "Getting files");
  EXPECT_EQ(all.totalBytes, 6);
  std::ifstream in(dir_ + "/out/b/three.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "333");
  EXPECT_EQ(fs::file_size(dir_ + "/out/one.txt"), 1u);

  // A large file cancelled in its middle leaves no file behind.
  ASSERT_TRUE(vault_->MakeFolder("/big").ok());
  Store("/big/large.bin", std::string(5 * sealed::kChunkBytes, 'x'));
  ScriptedWork cancelled;
  cancelled.cancelAfterBytes = 2 * sealed::kChunkBytes;
  outcome = ExtractTree(*vault_, "/big", dir_ + "/big", cancelled);
  EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
  EXPECT_TRUE(fs::exists(dir_ + "/big"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/big"));
}

TEST_F(TreeWorkTest, AddsAHostTreeAndAFileCancelledMidwayIsAbsent) {
  const std::string host = dir_ + "/host";
  fs::create_directories(host + "/sub");
  std::ofstream(host + "/a.txt") << "alpha";
  std::ofstream(host + "/sub/b.txt") << "beta";
  std::ofstream(host + "/z.bin") << std::string(4 * sealed::kChunkBytes, 'z');
  ScriptedWork work;
  // a.txt, z.bin (cancelled within its second piece), then nothing more.
  work.cancelAfterBytes = sealed::kChunkBytes + 1;
  const TreeOutcome outcome = AddHostTree(*vault_, host, "/in", work);
  EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
  EXPECT_EQ(work.totalItems, 3);
  EXPECT_EQ(work.totalBytes, 9 + 4 * sealed::kChunkBytes);
  EXPECT_TRUE(Exists("/in/a.txt"));
  EXPECT_TRUE(Exists("/in/sub"));
  EXPECT_FALSE(Exists("/in/z.bin"));
  EXPECT_FALSE(Exists("/in/sub/b.txt"));
  ExpectSound();

  // Again into a new folder, to the end.
  ScriptedWork whole;
  ASSERT_TRUE(AddHostTree(*vault_, host, "/again", whole).status.ok());
  vault::Entry entry;
  ASSERT_TRUE(vault_->Find("/again/z.bin", entry).ok());
  EXPECT_EQ(entry.size, 4 * sealed::kChunkBytes);
  EXPECT_TRUE(Exists("/again/sub/b.txt"));
  ExpectSound();
}

// A move takes each host file away only once the vault holds it on disk, and each host folder
// once it is empty: a file cancelled midway and everything after it stay on the host.
TEST_F(TreeWorkTest, AMoveDeletesWhatWasStoredAndACancelKeepsTheRestOnTheHost) {
  const std::string host = dir_ + "/host";
  fs::create_directories(host + "/sub/deeper");
  std::ofstream(host + "/a.txt") << "alpha";
  std::ofstream(host + "/sub/b.txt") << "beta";
  std::ofstream(host + "/sub/deeper/c.bin") << std::string(3 * sealed::kChunkBytes, 'c');
  fs::create_directories(host + "/sub/empty");
  ScriptedWork cancelled;
  cancelled.cancelAfterBytes = sealed::kChunkBytes + 1;  // within c.bin, the third file
  TreeOutcome outcome = AddHostTree(*vault_, host, "/in", cancelled, AddMode::kMove);
  EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
  EXPECT_EQ(outcome.files, 2);
  EXPECT_TRUE(Exists("/in/a.txt"));
  EXPECT_TRUE(Exists("/in/sub/b.txt"));
  EXPECT_FALSE(Exists("/in/sub/deeper/c.bin"));
  EXPECT_FALSE(fs::exists(host + "/a.txt"));
  EXPECT_FALSE(fs::exists(host + "/sub/b.txt"));
  EXPECT_FALSE(fs::exists(host + "/sub/empty"));  // made in the vault, and empty: gone
  EXPECT_EQ(fs::file_size(host + "/sub/deeper/c.bin"), 3u * sealed::kChunkBytes);
  EXPECT_TRUE(fs::is_directory(host + "/sub/deeper"));
  ExpectSound();

  // The rest, moved to the end: the host tree is gone, the vault holds it whole.
  ScriptedWork whole;
  outcome = AddHostTree(*vault_, host + "/sub/deeper", "/rest", whole, AddMode::kMove);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.text();
  vault::Entry entry;
  ASSERT_TRUE(vault_->Find("/rest/c.bin", entry).ok());
  EXPECT_EQ(entry.size, 3 * sealed::kChunkBytes);
  EXPECT_FALSE(fs::exists(host + "/sub/deeper"));
  EXPECT_TRUE(fs::exists(host + "/sub"));  // not this work's folder
  // A copy leaves the originals.
  std::ofstream(host + "/sub/d.txt") << "d";
  ASSERT_TRUE(AddHostTree(*vault_, host + "/sub", "/copy", whole).status.ok());
  EXPECT_TRUE(fs::exists(host + "/sub/d.txt"));
  EXPECT_TRUE(Exists("/copy/d.txt"));
  ExpectSound();
}

// A move of more than one batch (64 MiB, each file counted with 4 KiB more) deletes the host
// files of each batch as soon as that batch is on disk, not only at the end.
TEST_F(TreeWorkTest, AMoveDeletesTheFilesOfEachBatchOnceItIsOnDisk) {
  const std::string host = dir_ + "/many";
  fs::create_directories(host);
  constexpr int kFiles = 17;  // 16 fill the first batch
  const std::string data(4 * 1024 * 1024 - 4096, 'm');
  char name[16];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "/f%02d", i);
    std::ofstream(host + name, std::ios::binary) << data;
  }
  ScriptedWork work;
  int leftBeforeLast = -1;
  work.beforeItem = [&](std::size_t item) {
    if (item + 1 != kFiles) return;
    leftBeforeLast = 0;
    for ([[maybe_unused]] const auto& file : fs::directory_iterator(host)) ++leftBeforeLast;
  };
  const TreeOutcome outcome = AddHostTree(*vault_, host, "/many", work, AddMode::kMove);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.text();
  EXPECT_EQ(outcome.files, kFiles);
  EXPECT_EQ(leftBeforeLast, 1);  // the first 16 went with their batch
  EXPECT_FALSE(fs::exists(host));
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(vault_->List("/many", entries).ok());
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kFiles));
  ExpectSound();
}

// An add of a tree whose batch is lost stops at the file that lost it, with that failure, and
// tries no file after it (each would fail again).
TEST_F(TreeWorkTest, AnAddWhoseBatchIsLostStopsAtTheFileThatLostIt) {
  const std::string host = dir_ + "/src";
  fs::create_directories(host + "/sub");
  for (const char* name : {"/a", "/b", "/sub/c", "/sub/d", "/z"}) {
    std::ofstream(host + name) << name;
  }
  BatchLosingVault losing(*vault_, 3);
  ScriptedWork work;
  const TreeOutcome outcome = AddHostTree(losing, host, "/src", work);
  EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kIo) << outcome.status.text();
  EXPECT_EQ(outcome.failed, "z");  // the walk takes a folder's files before its folders' files
  EXPECT_EQ(losing.adds, 3);
  EXPECT_EQ(work.items.size(), 3u);
  EXPECT_EQ(outcome.lostFiles, 2);  // a and b went into the batch the vault lost
  EXPECT_FALSE(losing.BatchLost());
}

// Writing into a host folder that is there already: a file of the same name stays as it was
// and is named; the others are written.
TEST_F(TreeWorkTest, WritingIntoAnExistingFolderReplacesNoFile) {
  MakeTree();
  fs::create_directories(dir_ + "/out/b");
  std::ofstream(dir_ + "/out/two.txt") << "mine";
  ScriptedWork work;
  const TreeOutcome outcome = ExtractTree(*vault_, "/a", dir_ + "/out", work);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.text();
  EXPECT_EQ(outcome.files, 2);
  EXPECT_EQ(outcome.notDone, std::vector<std::string>{dir_ + "/out/two.txt"});
  std::ifstream kept(dir_ + "/out/two.txt");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "mine");
  EXPECT_EQ(fs::file_size(dir_ + "/out/b/three.txt"), 3u);

  // A file where a folder of the tree goes stops the work with the host path.
  std::ofstream(dir_ + "/clash") << "x";
  ASSERT_TRUE(vault_->MakeFolder("/clash").ok());
  ASSERT_TRUE(vault_->MakeFolder("/clash/inner").ok());
  const TreeOutcome clash = ExtractTree(*vault_, "/clash", dir_ + "/clash", work);
  EXPECT_EQ(clash.status.kind(), vault::ErrorKind::kHostFile);
  EXPECT_EQ(clash.failed, dir_ + "/clash");
}

// Each of the three works on trees touches the vault only within the bodies it hands the work
// (its walk, its items, and the rest as uncounted work: the folders made and deleted, the
// batches begun and ended), never on the thread that waits for them; folders that come together
// are made in one body. A tree of many folders (here 40, one file deep in them) thus never
// holds up the user interface.
TEST_F(TreeWorkTest, TheWorksOnTreesTouchTheVaultOnlyWithinTheirBodies) {
  const std::string host = dir_ + "/host";
  for (int i = 0; i < 40; ++i) fs::create_directories(host + "/folder " + std::to_string(i));
  std::ofstream(host + "/folder 7/file.txt") << "seven";
  std::ofstream(host + "/top.txt") << "top";
  ScriptedWork work;
  WatchedVault watched(*vault_, work.inBody);
  struct Step {
    const char* what;
    std::function<TreeOutcome()> run;
    int mostUncounted;
  } steps[] = {
      {"add", [&] { return AddHostTree(watched, host, "/in", work, AddMode::kMove); }, 4},
      {"get", [&] { return ExtractTree(watched, "/in", dir_ + "/out", work); }, 2},
      {"delete", [&] { return DeleteTree(watched, "/in", work); }, 2},
  };
  for (const Step& step : steps) {
    work.uncounted = 0;
    const TreeOutcome outcome = step.run();
    ASSERT_TRUE(outcome.status.ok()) << step.what << ": " << outcome.status.text();
    EXPECT_TRUE(watched.outside.empty()) << step.what << ": " << watched.outside.front();
    EXPECT_GE(work.uncounted, 1) << step.what;
    EXPECT_LE(work.uncounted, step.mostUncounted) << step.what;
    watched.outside.clear();
  }
  EXPECT_FALSE(fs::exists(host));  // moved, folders and all
  EXPECT_EQ(fs::file_size(dir_ + "/out/folder 7/file.txt"), 5u);
  EXPECT_TRUE(fs::is_directory(dir_ + "/out/folder 39"));
  EXPECT_FALSE(Exists("/in"));
  ExpectSound();
}

// A tree of folders only: the work on them reports each folder done of all of them, from none
// on, when it is added, got and deleted (the progress dialog shows "3 of 6 folders" where it had
// no files to count).
TEST_F(TreeWorkTest, TheWorkOnTheFoldersOfATreeReportsThemDoneOfAll) {
  const std::string host = dir_ + "/host";
  for (int i = 0; i < 5; ++i) fs::create_directories(host + "/f" + std::to_string(i));
  fs::create_directories(host + "/f0/inner");
  std::vector<std::pair<std::int64_t, std::int64_t>> eachOfSix;
  for (int done = 0; done <= 6; ++done) eachOfSix.emplace_back(done, 6);
  ScriptedWork work;
  const struct {
    const char* what;
    std::function<TreeOutcome()> run;
  } steps[] = {
      {"add", [&] { return AddHostTree(*vault_, host, "/in", work); }},
      {"get", [&] { return ExtractTree(*vault_, "/in", dir_ + "/out", work); }},
      {"delete", [&] { return DeleteTree(*vault_, "/in", work); }},
  };
  for (const auto& step : steps) {
    work.folderReports.clear();
    const TreeOutcome outcome = step.run();
    ASSERT_TRUE(outcome.status.ok()) << step.what << ": " << outcome.status.text();
    EXPECT_EQ(work.folderReports, eachOfSix) << step.what;
  }
  EXPECT_TRUE(fs::is_directory(dir_ + "/out/f0/inner"));
  EXPECT_FALSE(Exists("/in"));
  ExpectSound();
}

// A Cancel while the folders of a tree are made or deleted stops there too: an add makes no
// further folder (nor stores the file below them), a get writes none, and a delete keeps the
// folders it had not deleted yet. The vault stays sound.
TEST_F(TreeWorkTest, ACancelWhileTheFoldersAreWorkedOnStopsThere) {
  const std::string host = dir_ + "/host";
  for (int i = 0; i < 5; ++i) fs::create_directories(host + "/f" + std::to_string(i));
  std::ofstream(host + "/f3/file.txt") << "three";
  {
    ScriptedWork work;
    work.cancelAtUncounted = 2;  // the first makes the tree's own folder
    const TreeOutcome outcome = AddHostTree(*vault_, host, "/in", work);
    EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
    EXPECT_TRUE(Exists("/in"));
    EXPECT_FALSE(Exists("/in/f0"));
    EXPECT_TRUE(work.items.empty());
  }
  ScriptedWork whole;
  ASSERT_TRUE(AddHostTree(*vault_, host, "/all", whole).status.ok());
  {
    ScriptedWork work;
    work.cancelAtUncounted = 1;
    const TreeOutcome outcome = ExtractTree(*vault_, "/all", dir_ + "/out", work);
    EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
    EXPECT_TRUE(fs::is_empty(dir_ + "/out"));
  }
  {
    ScriptedWork work;
    work.cancelAtUncounted = 2;  // the first begins the batch; the second deletes the folders
    const TreeOutcome outcome = DeleteTree(*vault_, "/all", work);
    EXPECT_EQ(outcome.status.kind(), vault::ErrorKind::kCancelled);
    EXPECT_EQ(outcome.files, 1);
    EXPECT_FALSE(Exists("/all/f3/file.txt"));
    EXPECT_TRUE(Exists("/all/f3"));
    EXPECT_TRUE(Exists("/all/f0"));
  }
  ExpectSound();
}

}  // namespace
