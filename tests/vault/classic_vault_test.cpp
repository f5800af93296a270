// The classic engine behind the vault interface: what each operation returns as a Status, the
// limits as data, the factory's verdicts, key changes and extraction through a temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_entries.h"
#include "store/vault_store.h"
#include "vault/classic_vault.h"
#include "vault/entry_name.h"
#include "vault/vault.h"

namespace fs = std::filesystem;
using vault::ErrorKind;
using vault::FileKind;
using vault::Status;

namespace {

// Each test gets its own empty directory, and a few helpers create, open and fill classic vaults
// in it. Syncs stay off unless a test turns them on. TearDown turns syncs back on and clears the
// fault hook, so neither setting carries into the next test.
class ClassicVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterized test names contain '/', which would turn the directory name into a nested
    // path.
    for (char& c : name) if (c == '/') c = '_';
    // The process id and the full test name keep the directories of parallel runs and of different
    // tests apart.
    dir_ = fs::temp_directory_path() / ("tessarel-vault-" + std::to_string(::getpid()) + "-" + name);
    // Clears anything left by an earlier run that had the same process id and test name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    VaultIo::SetSyncEnabled(false);
  }
  void TearDown() override {
    VaultIo::SetSyncEnabled(true);
    VaultIo::SetFaultHook(nullptr);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  static vault::Source FromString(const std::string& data) {
    // The returned Source refers to `data` rather than holding a copy, so the string must outlive
    // every read. It copies without a bounds check, so each read must stay within the size handed
    // to Add.
    return [&data](std::int64_t offset, std::uint8_t* out, std::size_t size) {
      std::memcpy(out, data.data() + offset, size);
      return true;
    };
  }

  // A new classic vault at `name` under `password`, open and unlocked.
  std::unique_ptr<vault::Vault> Create(const std::string& name, const std::string& password,
                                       std::string* puk = nullptr) {
    // Passes false for replacing an existing file, so a leftover file at `name` makes Create fail.
    // The failure is reported with EXPECT, so the caller gets a null pointer and must check it.
    Status status;
    std::string code;
    auto v = vault::CreateVaultFile(vault::Format::kClassic, Path(name), password, false, code,
                                    status);
    EXPECT_TRUE(status.ok()) << status.text();
    if (puk) *puk = code;
    return v;
  }

  std::unique_ptr<vault::Vault> Open(const std::string& name, Status& status) {
    return vault::OpenVaultFile(Path(name), status);
  }

  static Status AddText(vault::Vault& v, const std::string& name, const std::string& data,
                        std::int64_t time = 1700000000) {
    // The default time of 1700000000 is the value the listing test expects back in Entry::time.
    // The empty Work gives no progress callback and no cancel flag.
    return v.Add(name, static_cast<std::int64_t>(data.size()), FromString(data), time, {});
  }

  fs::path dir_;
};

// The kind list is written out by hand, so a new ErrorKind is checked only once it is added here.
// Each text must be non-empty and different from every other, and Status must report the same
// text. Only kNone is ok, and only kJournal and kUnconfirmed close the vault.
TEST(ErrorKindTextTest, EveryKindHasItsOwnText) {
  const ErrorKind kinds[] = {
      ErrorKind::kNone,        ErrorKind::kWrongPassword, ErrorKind::kBlocked,
      ErrorKind::kNotVault,    ErrorKind::kNotFound,      ErrorKind::kDuplicate,
      ErrorKind::kFull,        ErrorKind::kFolderFull,    ErrorKind::kBadName,
      ErrorKind::kUnsupported, ErrorKind::kDamaged,       ErrorKind::kIo,
      ErrorKind::kDiskFull,    ErrorKind::kInUse,         ErrorKind::kJournal,
      ErrorKind::kUnconfirmed, ErrorKind::kCancelled,     ErrorKind::kHostFile,
      ErrorKind::kExists,
  };
  std::set<std::string> texts;
  for (ErrorKind kind : kinds) {
    const std::string text = vault::ErrorKindText(kind);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(texts.insert(text).second) << text;
    EXPECT_EQ(Status(kind).text(), text);
    EXPECT_EQ(Status(kind).ok(), kind == ErrorKind::kNone);
    EXPECT_EQ(vault::ClosesVault(kind),
              kind == ErrorKind::kJournal || kind == ErrorKind::kUnconfirmed);
  }
}

TEST_F(ClassicVaultTest, LimitsAreTheClassicFormats) {
  auto v = Create("v.vlt", "secret");
  ASSERT_TRUE(v);
  const vault::Limits& l = v->GetLimits();
  EXPECT_EQ(v->GetFormat(), vault::Format::kClassic);
  EXPECT_FALSE(l.folders);
  EXPECT_FALSE(l.rename);
  EXPECT_EQ(l.longestName, 255u);
  // 916992 is the fresh vault's free space (1792 * 512 = 917504) less one fileOverhead of 512.
  EXPECT_EQ(l.largestFile, 916992);
  EXPECT_EQ(l.namesPerFolder, 255);
  EXPECT_EQ(l.pukDigits, 16u);
  EXPECT_EQ(l.fileOverhead, 512);
  EXPECT_EQ(v->FreeSpace(), 1792 * 512);
  // Folders and moves are rejected as kUnsupported instead of being emulated, which matches
  // folders and rename being false.
  EXPECT_EQ(v->MakeFolder("/a").kind(), ErrorKind::kUnsupported);
  EXPECT_EQ(v->Move("/a", "/b").kind(), ErrorKind::kUnsupported);
}

TEST_F(ClassicVaultTest, IdentifyTellsFilesByTheirContent) {
  std::string puk;
  auto v = Create("normal.vlt", "secret");
  auto b = Create("blocked.vlt", "secret");
  ASSERT_TRUE(v && b);
  ASSERT_TRUE(b->Block().ok());
  // Both vaults are closed before identification, after blocked.vlt has been blocked through its
  // open handle.
  v.reset();
  b.reset();
  WriteAll(Path("text.vlt"), "not a vault at all");
  struct Case {
    std::string name;
    FileKind kind;
    ErrorKind why;
  } cases[] = {
      {"normal.vlt", FileKind::kClassic, ErrorKind::kNone},
      {"blocked.vlt", FileKind::kClassicBlocked, ErrorKind::kNone},
      {"text.vlt", FileKind::kNotVault, ErrorKind::kNone},
      {"missing.vlt", FileKind::kNotVault, ErrorKind::kIo},
  };
  // A missing file is kNotVault with an kIo status, while readable non-vault bytes are kNotVault
  // with no error. A caller must check the status to tell the two apart.
  for (const Case& c : cases) {
    Status status;
    EXPECT_EQ(vault::IdentifyVaultFile(Path(c.name), &status), c.kind) << c.name;
    EXPECT_EQ(status.kind(), c.why) << c.name;
  }
}

TEST_F(ClassicVaultTest, OpenSaysWhyAFileCannotBeOpened) {
  // `held` stays open for the whole test, which is what makes the first case kInUse.
  auto held = Create("held.vlt", "secret");
  ASSERT_TRUE(held);
  WriteAll(Path("text.vlt"), "not a vault at all");
  struct Case {
    std::string name;
    ErrorKind kind;
  } cases[] = {
      {"held.vlt", ErrorKind::kInUse},
      {"text.vlt", ErrorKind::kNotVault},
      {"missing.vlt", ErrorKind::kIo},
  };
  for (const Case& c : cases) {
    Status status;
    EXPECT_EQ(Open(c.name, status), nullptr) << c.name;
    EXPECT_EQ(status.kind(), c.kind) << c.name;
  }
  EXPECT_FALSE(fs::exists(Path("missing.vlt")));  // no fresh vault made where none was
}

TEST_F(ClassicVaultTest, ALockedVaultListsNothingUntilThePasswordIsRight) {
  {
    // The inner scope closes the vault before it is reopened. Otherwise the Open below would fail
    // with kInUse.
    auto v = Create("v.vlt", "secret");
    ASSERT_TRUE(AddText(*v, "note.txt", "hello").ok());
  }
  Status status;
  auto v = Open("v.vlt", status);
  ASSERT_TRUE(v) << status.text();
  std::vector<vault::Entry> entries;
  // Opening does not unlock: List fails with kWrongPassword until Unlock succeeds.
  EXPECT_EQ(v->List("/", entries).kind(), ErrorKind::kWrongPassword);
  EXPECT_EQ(v->Unlock("wrong").kind(), ErrorKind::kWrongPassword);
  ASSERT_TRUE(v->Unlock("secret").ok());
  ASSERT_TRUE(v->List("/", entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  // A wrong password tested on the unlocked vault leaves it unlocked under its own key.
  EXPECT_EQ(v->Unlock("wrong again").kind(), ErrorKind::kWrongPassword);
  ASSERT_TRUE(v->Extract("note.txt", Path("note.out"), false, {}).ok());
  EXPECT_EQ(ReadAll(Path("note.out")), "hello");
  EXPECT_EQ(entries[0].name, "note.txt");
  EXPECT_EQ(entries[0].size, 5);
  EXPECT_EQ(entries[0].time, 1700000000);
  EXPECT_EQ(entries[0].type, vault::EntryType::kFile);
  EXPECT_GT(entries[0].handle, 0);
  // While it is open nobody else can open it.
  Status second;
  EXPECT_EQ(Open("v.vlt", second), nullptr);
  EXPECT_EQ(second.kind(), ErrorKind::kInUse);
}

// Until its password is right the vault is held as a file: its bytes can be read for a check,
// and a block (after wrong passwords) goes through that file and lets the vault go.
TEST_F(ClassicVaultTest, ALockedVaultIsReadAndBlockedThroughItsFile) {
  { auto v = Create("v.vlt", "secret"); }
  const std::string before = ReadAll(Path("v.vlt"));
  Status status;
  auto opened = Open("v.vlt", status);
  ASSERT_TRUE(opened);
  // ReadImage belongs to ClassicVault, not to the Vault interface, hence the cast.
  auto* classic = dynamic_cast<vault::ClassicVault*>(opened.get());
  ASSERT_NE(classic, nullptr);
  std::vector<std::uint8_t> image;
  std::int64_t size = 0;
  ASSERT_TRUE(classic->ReadImage(image, size).ok());
  // The image is the whole file, the same 1056768 bytes that a fresh classic vault file occupies.
  EXPECT_EQ(size, 1056768);
  EXPECT_EQ(std::string(image.begin(), image.end()), before);
  EXPECT_FALSE(opened->IsBlocked());
  // Blocking a vault that is still locked also closes it, and the file itself now identifies as
  // blocked.
  ASSERT_TRUE(opened->Block().ok());
  EXPECT_FALSE(opened->IsOpen());
  EXPECT_EQ(vault::IdentifyVaultFile(Path("v.vlt")), FileKind::kClassicBlocked);
  opened.reset();
  opened = Open("v.vlt", status);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->IsBlocked());
  // Once blocked, even the right password is refused with kBlocked.
  EXPECT_EQ(opened->Unlock("secret").kind(), ErrorKind::kBlocked);
}

TEST_F(ClassicVaultTest, ContentsOperationsAndTheirFailures) {
  auto v = Create("v.vlt", "secret");
  ASSERT_TRUE(v);
  std::string data(70000, '\0');
  // Varying bytes (i * 7 + 3) make a misplaced offset or a dropped chunk show up as a content
  // mismatch after extraction.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  vault::Entry added;
  std::int64_t lastDone = 0;
  vault::Work work;
  // Progress must report 70000 as the total on every call and must never go backwards. The last
  // value it reports must be the full 70000.
  work.progress = [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 70000);
    EXPECT_GE(done, lastDone);
    lastDone = done;
  };
  ASSERT_TRUE(v->Add("data.bin", 70000, FromString(data), 1234567, work, &added).ok());
  EXPECT_EQ(lastDone, 70000);
  EXPECT_EQ(added.name, "data.bin");
  EXPECT_EQ(added.size, 70000);

  vault::Entry found;
  ASSERT_TRUE(v->Find("/data.bin", found).ok());
  EXPECT_EQ(found.size, 70000);
  EXPECT_EQ(found.time, 1234567);
  EXPECT_EQ(found.handle, added.handle);

  // Each Status is produced while the array is built, in the order written, before the loop checks
  // any of them. "duplicate" depends on data.bin being added above.
  struct Case {
    const char* what;
    Status status;
    ErrorKind kind;
  } cases[] = {
      {"duplicate", AddText(*v, "data.bin", "x"), ErrorKind::kDuplicate},
      {"empty name", AddText(*v, "", "x"), ErrorKind::kBadName},
      {"long name", AddText(*v, std::string(256, 'n'), "x"), ErrorKind::kBadName},
      {"too large", v->Add("big", 916993, FromString(data), 0, {}), ErrorKind::kFull},
      {"find missing", v->Find("nothing", found), ErrorKind::kNotFound},
      {"delete missing", v->Delete("nothing", false), ErrorKind::kNotFound},
      {"set time missing", v->SetTime("nothing", 5), ErrorKind::kNotFound},
      {"extract missing", v->Extract("nothing", Path("out"), false, {}), ErrorKind::kNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.kind(), c.kind) << c.what;
  // 255 bytes is the longest accepted name, one below the 256-byte name rejected above.
  EXPECT_TRUE(AddText(*v, std::string(255, 'n'), "x").ok());

  ASSERT_TRUE(v->SetTime("data.bin", 42).ok());
  ASSERT_TRUE(v->Find("data.bin", found).ok());
  EXPECT_EQ(found.time, 42);

  ASSERT_TRUE(v->Extract("data.bin", Path("out.bin"), false, {}).ok());
  EXPECT_EQ(ReadAll(Path("out.bin")), data);
  // Extracted files are created owner read/write only (0600), with no group or other bits.
  EXPECT_EQ(fs::status(Path("out.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(v->Delete("data.bin", false).ok());
  EXPECT_EQ(v->Find("data.bin", found).kind(), ErrorKind::kNotFound);
  // After the delete, the one file still stored (the 255-byte name holding "x") accounts for the
  // 1024 bytes. None of the rejected adds above kept any space.
  EXPECT_EQ(v->FreeSpace(), 1792 * 512 - 1024);
}

TEST_F(ClassicVaultTest, TheRootFillsUpWith255Names) {
  auto v = Create("v.vlt", "secret");
  ASSERT_TRUE(v);
  // The files are empty, so the root runs out of its 255 names long before space runs out. That is
  // why the next add reports kFolderFull rather than kFull.
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(AddText(*v, "f" + std::to_string(i), "").ok()) << i;
  const Status full = AddText(*v, "one more", "");
  EXPECT_EQ(full.kind(), ErrorKind::kFolderFull) << full.text();
}

// An extraction goes through a temporary file beside the destination: an existing file is
// replaced only when asked, and a failed or cancelled one leaves nothing behind.
TEST_F(ClassicVaultTest, ExtractionIsWholeOrNothing) {
  auto v = Create("v.vlt", "secret");
  ASSERT_TRUE(AddText(*v, "note.txt", "new text").ok());
  WriteAll(Path("dest"), "old text");

  // Without the replace flag, an existing destination gives kExists and is left untouched.
  EXPECT_EQ(v->Extract("note.txt", Path("dest"), false, {}).kind(), ErrorKind::kExists);
  EXPECT_EQ(ReadAll(Path("dest")), "old text");

  // The flag is already set when the call starts, so the extraction is cancelled before anything
  // can replace "dest".
  std::atomic<bool> cancel{true};
  vault::Work cancelled;
  cancelled.cancel = &cancel;
  EXPECT_EQ(v->Extract("note.txt", Path("dest"), true, cancelled).kind(), ErrorKind::kCancelled);
  EXPECT_EQ(ReadAll(Path("dest")), "old text");

  // A destination whose folder does not exist is a host-file failure, not kIo.
  EXPECT_EQ(v->Extract("note.txt", Path("no folder/dest"), true, {}).kind(),
            ErrorKind::kHostFile);
  // Only a regular file is replaced, never a pipe (nor a folder).
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(v->Extract("note.txt", Path("pipe"), true, {}).kind(), ErrorKind::kHostFile);
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  fs::remove(Path("pipe"));

  ASSERT_TRUE(v->Extract("note.txt", Path("dest"), true, {}).ok());
  EXPECT_EQ(ReadAll(Path("dest")), "new text");
  std::vector<std::string> left;
  // Only the destination and the vault remain, so the failed and cancelled extractions left no
  // temporary file beside "dest".
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dest", "v.vlt"}));
}

TEST_F(ClassicVaultTest, ACancelledAddKeepsNothing) {
  auto v = Create("v.vlt", "secret");
  const std::string data(200000, 'd');
  std::atomic<bool> cancel{false};
  vault::Work work;
  work.cancel = &cancel;
  // The flag is raised at the first progress report with bytes done, so the add stops partway
  // through the 200000 bytes.
  work.progress = [&](std::int64_t done, std::int64_t) {
    if (done > 0) cancel = true;
  };
  EXPECT_EQ(v->Add("big", 200000, FromString(data), 0, work).kind(), ErrorKind::kCancelled);
  vault::Entry e;
  EXPECT_EQ(v->Find("big", e).kind(), ErrorKind::kNotFound);
  // Free space is back to the fresh vault's full amount, so the partial add released everything it
  // had taken.
  EXPECT_EQ(v->FreeSpace(), 1792 * 512);
}

// A password change: the new password opens, the old one does not, the new PUK code (16 hex
// digits, shown as after creation) unblocks the vault, and every file stays byte for byte.
TEST_F(ClassicVaultTest, ChangePasswordReKeysAndGivesTheNewPuk) {
  std::string oldPuk;
  const std::string data(30000, 'z');
  {
    auto v = Create("v.vlt", "old password", &oldPuk);
    ASSERT_TRUE(AddText(*v, "a", data).ok());
    ASSERT_TRUE(AddText(*v, "b", "bee").ok());
    std::string newPuk;
    ASSERT_TRUE(v->ChangePassword("new password", true, newPuk).ok());
    EXPECT_EQ(newPuk.size(), 16u);
    EXPECT_NE(newPuk, oldPuk);
    // The same open vault keeps working under the new key without being reopened.
    ASSERT_TRUE(v->Extract("a", Path("a.out"), false, {}).ok());
    EXPECT_EQ(ReadAll(Path("a.out")), data);
  }
  Status status;
  auto v = Open("v.vlt", status);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Unlock("old password").kind(), ErrorKind::kWrongPassword);
  ASSERT_TRUE(v->Unlock("new password").ok());
  ASSERT_TRUE(v->Extract("b", Path("b.out"), false, {}).ok());
  EXPECT_EQ(ReadAll(Path("b.out")), "bee");
  // Blocking the unlocked vault here is what lets the PUK path be tested below.
  ASSERT_TRUE(v->Block().ok());
  v.reset();

  EXPECT_EQ(vault::IdentifyVaultFile(Path("v.vlt")), FileKind::kClassicBlocked);
  v = Open("v.vlt", status);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->IsBlocked());
  EXPECT_EQ(v->Unlock("new password").kind(), ErrorKind::kBlocked);
  std::string newPuk;
  {
    // The PUK code of the new password, as the interface reported it after the change.
    VaultStore keys;
    keys.SetPassword("new password");
    // 17 bytes leave room for the 16 digits plus the 0 byte that ends the string for the
    // assignment below.
    char code[17] = {};
    keys.GetPuk(code);
    newPuk = code;
  }
  std::string shown;
  // The PUK issued before the change is rejected with kWrongPassword, and no new code is handed
  // out.
  EXPECT_EQ(v->Unblock(oldPuk, "third password", shown).kind(), ErrorKind::kWrongPassword);
  EXPECT_TRUE(shown.empty());
  // A successful unblock sets "third password" and hands back a fresh 16-digit code.
  ASSERT_TRUE(v->Unblock(newPuk, "third password", shown).ok());
  EXPECT_EQ(shown.size(), 16u);
  v.reset();
  v = Open("v.vlt", status);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->IsBlocked());
  ASSERT_TRUE(v->Unlock("third password").ok());
  ASSERT_TRUE(v->Extract("a", Path("a2.out"), false, {}).ok());
  EXPECT_EQ(ReadAll(Path("a2.out")), data);
}

// A change whose flush the device refuses closes the vault; every later call says the same, so
// no front end takes a closed vault for a full one.
TEST_F(ClassicVaultTest, AChangeThatClosedTheVaultIsReportedAgain) {
  auto v = Create("v.vlt", "secret");
  ASSERT_TRUE(AddText(*v, "keep", "kept").ok());
  // Syncs must be enabled here, or the hook would never see a Sync operation to fail.
  VaultIo::SetSyncEnabled(true);
  const std::string journal = JournalPath(Path("v.vlt"));
  // Shared, so that every copy of the hook made when it is stored sees the same flag.
  auto unlinked = std::make_shared<bool>(false);
  VaultIo::SetFaultHook([journal, unlinked](VaultIo::Op op, const std::string& file, std::int64_t,
                                            std::size_t) {
    // Syncs pass until the journal has been unlinked; every sync after that fails with EIO. The
    // add therefore gets as far as dropping its journal before the flush fails.
    if (op == VaultIo::Op::Unlink && file == journal) *unlinked = true;
    return *unlinked && op == VaultIo::Op::Sync ? VaultIo::Fault::Error(EIO) : VaultIo::Fault();
  });
  const Status first = AddText(*v, "new", "data");
  // The hook is cleared before the later calls. Their kUnconfirmed therefore comes from the vault
  // having closed, not from further injected faults.
  VaultIo::SetFaultHook(nullptr);
  ASSERT_EQ(first.kind(), ErrorKind::kUnconfirmed) << first.text();
  EXPECT_FALSE(first.text().empty());
  EXPECT_FALSE(v->IsOpen());
  std::vector<vault::Entry> entries;
  // The three calls run in order while the array is built, all after the vault has closed.
  const Status calls[] = {AddText(*v, "other", "x"), v->Delete("keep", false),
                          v->List("/", entries)};
  for (const Status& s : calls) {
    EXPECT_EQ(s.kind(), ErrorKind::kUnconfirmed);
    EXPECT_EQ(s.text(), first.text());
  }
}

TEST_F(ClassicVaultTest, CreateNeverReplacesUnlessAsked) {
  WriteAll(Path("there.vlt"), "keep me");
  Status status;
  std::string puk;
  // Without the replace flag, an existing file of any content gives kExists and keeps its bytes.
  EXPECT_EQ(vault::CreateVaultFile(vault::Format::kClassic, Path("there.vlt"), "secret", false,
                                   puk, status),
            nullptr);
  EXPECT_EQ(status.kind(), ErrorKind::kExists);
  EXPECT_EQ(ReadAll(Path("there.vlt")), "keep me");
  auto v = vault::CreateVaultFile(vault::Format::kClassic, Path("there.vlt"), "secret", true, puk,
                                  status);
  ASSERT_TRUE(v) << status.text();
  EXPECT_EQ(puk.size(), 16u);
  EXPECT_EQ(fs::file_size(Path("there.vlt")), 1056768u);
  // With replace allowed, a destination in a missing folder still fails, this time as kIo.
  EXPECT_EQ(vault::CreateVaultFile(vault::Format::kClassic, Path("no folder/v.vlt"), "secret",
                                   true, puk, status),
            nullptr);
  EXPECT_EQ(status.kind(), ErrorKind::kIo);
}

TEST_F(ClassicVaultTest, RollBackInterruptedSaysWhatItFound) {
  { auto v = Create("v.vlt", "secret"); }
  // Starting from true shows that RollBackInterrupted itself writes false when there is no
  // journal.
  bool rolledBack = true;
  EXPECT_TRUE(vault::RollBackInterrupted(Path("v.vlt"), &rolledBack).ok());
  EXPECT_FALSE(rolledBack);
  // Garbage in the journal's place exercises how an unreadable journal is handled.
  WriteAll(JournalPath(Path("v.vlt")), "a journal that is no journal");
  const Status s = vault::RollBackInterrupted(Path("v.vlt"), &rolledBack);
  // A broken journal is either discarded as incomplete or reported; it never passes unseen as
  // a rollback.
  EXPECT_FALSE(rolledBack);
  // Success is allowed, but any failure must be kJournal.
  if (!s.ok()) {
    EXPECT_EQ(s.kind(), ErrorKind::kJournal);
  }
}

// Every reader of a classic entry takes the same name from it as the store does, a damaged name
// field without a 0 byte included (the store keeps at most 255 bytes of it, as a name holds), and
// only such a field counts as not ended.
TEST(EntryNameTest, TakesTheNameTheStoreTakes) {
  struct Case {
    const char* what;
    std::size_t length;  // bytes of 'n' from the start of the field; the rest 0
    std::size_t taken;
    bool ended;
  };
  const Case cases[] = {
      {"a short name", 5, 5, true},
      {"the longest name", 255, 255, true},
      {"no 0 byte in the field", 256, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zero-initialized, so every byte of the name past the first `length` is 0.
    VaultEntry entry{};
    std::memset(entry.name, 'n', c.length);
    entry.flags = 0x41414141;  // bytes after the field never join the name
    // Starting from the opposite of the expected value proves that EntryName sets the flag in
    // every case.
    bool ended = !c.ended;
    const std::string name =
        vault::EntryName(reinterpret_cast<const std::uint8_t*>(&entry), &ended);
    // NameOf is the store's own reading of the same entry. The reader must match it byte for byte,
    // including the 255-byte cut when no 0 byte is found.
    EXPECT_EQ(name, std::string(NameOf(entry)));
    EXPECT_EQ(name, std::string(c.taken, 'n'));
    // The VaultEntry overload must give the same name as the raw-bytes reader.
    EXPECT_EQ(vault::EntryName(entry), name);
    EXPECT_EQ(ended, c.ended);
  }
}

}  // namespace
