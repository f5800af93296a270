// The sealed engine through vault::Vault: contents round trips, folders, keys and blocking,
// locking, extraction that leaves nothing behind, and identification.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <functional>
#include <regex>

#include "platform/atomic_output_file.h"
#include "sealed_fixture.h"

namespace sealed_test {
namespace {

using vault::ErrorKind;

// An empty subclass, so these tests report under their own suite name.
class SealedVaultTest : public SealedFixture {};

TEST_F(SealedVaultTest, FilesOfEveryChunkShapeComeBackAfterReopening) {
  // Sizes around the 65536-byte piece: none, one byte, one short of a piece, exactly one, one
  // over, and three full pieces plus five bytes.
  const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 5};
  {
    // The vault closes at the end of this scope, so everything below is read back from disk.
    auto v = Create();
    ASSERT_TRUE(v);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      AddBytes(*v, "/f" + std::to_string(i), Pattern(sizes[i], static_cast<std::uint8_t>(i)),
               100 + static_cast<std::int64_t>(i));
    }
  }
  vault::Status status;
  auto v = Open(status);
  ASSERT_TRUE(v) << status.text();
  // Passwords are case-sensitive: the wrong case is refused, and the vault still unlocks with the
  // right one.
  EXPECT_EQ(v->Unlock("Secret").kind(), ErrorKind::kWrongPassword);
  ASSERT_TRUE(v->Unlock("secret").ok());
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(v->List("/", entries).ok());
  ASSERT_EQ(entries.size(), std::size(sizes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "f" + std::to_string(i);
    // Entries come back in the order f0 to f5, each with the size and time it was added with.
    EXPECT_EQ(entries[i].name, name);
    EXPECT_EQ(entries[i].size, static_cast<std::int64_t>(sizes[i]));
    EXPECT_EQ(entries[i].time, 100 + static_cast<std::int64_t>(i));
    const std::string dest = Path("out-" + name);
    ASSERT_TRUE(v->Extract("/" + name, dest, false, {}).ok());
    EXPECT_EQ(ReadFile(dest), Pattern(sizes[i], static_cast<std::uint8_t>(i))) << name;
    // An extracted file is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(dest).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  vault::CheckReport report;
  ASSERT_TRUE(v->Check(true, report).ok());
  // The message is streamed only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(report.faults.empty()) << report.faults.front();
  // -1 means SqlInt could not read, since the still open vault holds the file.
  EXPECT_EQ(SqlInt("SELECT count(*) FROM chunk"), -1) << "the vault is held exclusively";
}

TEST_F(SealedVaultTest, AddStreamsFromTheSourceInPiecesAndReportsProgress) {
  auto v = Create();
  const auto bytes = Pattern(5 * 65536 + 3, 7);
  std::vector<std::pair<std::int64_t, std::size_t>> reads;
  std::vector<std::int64_t> progress;
  vault::Work work;
  // Only the first argument, the bytes done so far, is kept; the last report must equal the whole
  // size.
  work.progress = [&](std::int64_t done, std::int64_t) { progress.push_back(done); };
  vault::Status s = v->Add(
      "/big", static_cast<std::int64_t>(bytes.size()),
      [&](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        reads.emplace_back(offset, size);
        return SourceOf(bytes)(offset, out, size);
      },
      5, work);
  ASSERT_TRUE(s.ok()) << s.text();
  // 5 * 65536 + 3 bytes make six reads: five of 65536 bytes at offsets 0 to 4 * 65536, then the
  // last three bytes at 5 * 65536.
  ASSERT_EQ(reads.size(), 6u);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].first, static_cast<std::int64_t>(i * 65536));
    EXPECT_LE(reads[i].second, 65536u);
  }
  EXPECT_EQ(progress.back(), static_cast<std::int64_t>(bytes.size()));
}

TEST_F(SealedVaultTest, AFailedOrCancelledAddLeavesNothing) {
  auto v = Create();
  const auto bytes = Pattern(4 * 65536, 1);
  vault::Status s = v->Add(
      "/x", static_cast<std::int64_t>(bytes.size()),
      [&](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        // The source fails from offset 131072 on, so the third piece cannot be read and the add
        // ends as a host file error.
        return offset < 2 * 65536 && SourceOf(bytes)(offset, out, size);
      },
      0, {});
  EXPECT_EQ(s.kind(), ErrorKind::kHostFile);
  std::atomic<bool> cancel{false};
  vault::Work work;
  work.cancel = &cancel;
  // Cancel is raised once the first 65536 bytes are reported, so the add stops partway.
  work.progress = [&](std::int64_t done, std::int64_t) { cancel = done >= 65536; };
  s = v->Add("/y", static_cast<std::int64_t>(bytes.size()), SourceOf(bytes), 0, work);
  EXPECT_EQ(s.kind(), ErrorKind::kCancelled);
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(v->List("/", entries).ok());
  EXPECT_TRUE(entries.empty());
  // The vault is closed first so the raw counts can read the file; no piece written before either
  // failure stays.
  v.reset();
  EXPECT_EQ(SqlInt("SELECT count(*) FROM chunk"), 0);
  EXPECT_EQ(SqlInt("SELECT count(*) FROM entry"), 0);
}

TEST_F(SealedVaultTest, FoldersNestMoveAndDeleteWithTheirTrees) {
  auto v = Create();
  ASSERT_TRUE(v->MakeFolder("/docs").ok());
  ASSERT_TRUE(v->MakeFolder("/docs/old").ok());
  AddBytes(*v, "/docs/old/a.txt", Pattern(70000, 1));
  // A path without its leading slash is taken from the root.
  AddBytes(*v, "docs/b.txt", Pattern(10, 2));

  // Each status is taken in order while the array is initialized; since every one is expected to
  // fail, none changes what the next one sees.
  struct Case {
    const char* what;
    vault::Status status;
    ErrorKind expected;
  } cases[] = {
      {"name taken", v->MakeFolder("/docs/old"), ErrorKind::kDuplicate},
      {"add over a name", v->Add("/docs/b.txt", 0, SourceOf({}), 0, {}), ErrorKind::kDuplicate},
      {"missing folder", v->MakeFolder("/none/x"), ErrorKind::kNotFound},
      {"file as folder", v->MakeFolder("/docs/b.txt/x"), ErrorKind::kNotFound},
      {"long name", v->MakeFolder("/" + std::string(1025, 'n')), ErrorKind::kBadName},
      {"dot name", v->MakeFolder("/docs/.."), ErrorKind::kBadName},
      {"into itself", v->Move("/docs", "/docs/old/docs"), ErrorKind::kBadName},
      {"not empty", v->Delete("/docs", false), ErrorKind::kUnsupported},
      {"root", v->Delete("/", true), ErrorKind::kBadName},
      {"missing", v->Delete("/docs/none", false), ErrorKind::kNotFound},
  };
  // A folder cannot move into its own tree, the root cannot be deleted even with its tree, and a
  // non-empty folder needs the recursive delete.
  for (const Case& c : cases) EXPECT_EQ(c.status.kind(), c.expected) << c.what;

  // 1024 characters is the longest name accepted, one less than the refused case; this folder
  // stays to the end.
  ASSERT_TRUE(v->MakeFolder("/" + std::string(1024, 'n')).ok());
  // Moving /docs/old out leaves /docs holding only b.txt, and the next move empties it.
  ASSERT_TRUE(v->Move("/docs/old", "/archive").ok());
  ASSERT_TRUE(v->Move("/docs/b.txt", "/archive/c.txt").ok());
  ASSERT_TRUE(v->SetTime("/archive/c.txt", 4242).ok());
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(v->List("/archive", entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[1].name, "c.txt");
  EXPECT_EQ(entries[1].time, 4242);
  EXPECT_EQ(entries[1].size, 10);
  // '.' and '..' are resolved inside the paths given to Extract and Find, while '..' as the final
  // name given to MakeFolder is refused.
  ASSERT_TRUE(v->Extract("/archive/./a.txt", Path("a"), false, {}).ok());
  EXPECT_EQ(ReadFile(Path("a")), Pattern(70000, 1));
  vault::Entry found;
  ASSERT_TRUE(v->Find("/docs/../archive", found).ok());
  EXPECT_EQ(found.type, vault::EntryType::kFolder);

  // /docs is empty now, so the plain delete succeeds.
  ASSERT_TRUE(v->Delete("/docs", false).ok());
  ASSERT_TRUE(v->Delete("/archive", true).ok());
  ASSERT_TRUE(v->List("/", entries).ok());
  ASSERT_EQ(entries.size(), 1u);  // the long-named folder
  v.reset();
  // No chunk of either file under /archive stays; the one entry left is the long-named folder, so
  // folders are entries too.
  EXPECT_EQ(SqlInt("SELECT count(*) FROM chunk"), 0);
  EXPECT_EQ(SqlInt("SELECT count(*) FROM entry"), 1);
}

TEST_F(SealedVaultTest, PasswordChangeRewrapsAndKeepsThePukCodeUnlessANewOneIsDrawn) {
  auto v = Create("one");
  // Eight groups of four upper-case hexadecimal digits joined by dashes, 39 characters in all.
  const std::regex pukShape("[0-9A-F]{4}(-[0-9A-F]{4}){7}");
  ASSERT_TRUE(std::regex_match(puk_, pukShape)) << puk_;
  const std::string firstPuk = puk_;
  AddBytes(*v, "/f", Pattern(100, 3));
  std::string pukText = "unchanged";
  // Without a new code, pukText is cleared, and the first code still verifies after reopening.
  ASSERT_TRUE(v->ChangePassword("two", false, pukText).ok());
  EXPECT_EQ(pukText, "");
  v.reset();

  v = OpenUnlocked("two");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->VerifyPuk(firstPuk).ok());
  // Drawing a new code replaces the old one, which then fails as a wrong password.
  ASSERT_TRUE(v->ChangePassword("three", true, pukText).ok());
  ASSERT_TRUE(std::regex_match(pukText, pukShape));
  EXPECT_NE(pukText, firstPuk);
  EXPECT_EQ(v->VerifyPuk(firstPuk).kind(), ErrorKind::kWrongPassword);
  // Any case, with or without separators.
  std::string bare;
  for (char c : pukText) {
    if (c != '-') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(v->VerifyPuk(bare).ok());
  EXPECT_TRUE(v->VerifyPuk(bare.substr(0, 8) + " " + bare.substr(8)).ok());
  // One character short or one too many is refused.
  EXPECT_EQ(v->VerifyPuk(bare.substr(1)).kind(), ErrorKind::kWrongPassword);
  EXPECT_EQ(v->VerifyPuk(bare + "0").kind(), ErrorKind::kWrongPassword);
  v.reset();
  vault::Status status;
  v = Open(status);
  // Only the latest password unlocks, and the file added under the first one is still readable.
  EXPECT_EQ(v->Unlock("two").kind(), ErrorKind::kWrongPassword);
  ASSERT_TRUE(v->Unlock("three").ok());
  ASSERT_TRUE(v->Extract("/f", Path("f"), false, {}).ok());
  EXPECT_EQ(ReadFile(Path("f")), Pattern(100, 3));
}

TEST_F(SealedVaultTest, BlockIsAMarkThatOnlyThePukCodeLifts) {
  // Created and closed at once; the mark is then set on a vault that is opened but not unlocked.
  Create("pw").reset();
  EXPECT_EQ(sealed::Identify(path_), vault::FileKind::kSealed);
  vault::Status status;
  auto v = Open(status);
  ASSERT_TRUE(v->Block().ok());
  EXPECT_TRUE(v->IsBlocked());
  EXPECT_EQ(v->Unlock("pw").kind(), ErrorKind::kBlocked);
  v.reset();
  // The mark is stored in the file, so identification tells a blocked vault without unlocking it.
  EXPECT_EQ(sealed::Identify(path_), vault::FileKind::kSealedBlocked);

  v = Open(status);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->IsBlocked());
  EXPECT_EQ(v->Unlock("pw").kind(), ErrorKind::kBlocked);
  std::string pukText;
  // A wrong code leaves the mark in place.
  EXPECT_EQ(v->Unblock("0000-0000-0000-0000-0000-0000-0000-0000", "new", pukText).kind(),
            ErrorKind::kWrongPassword);
  EXPECT_TRUE(v->IsBlocked());
  // The right code lifts the mark, sets the new password and hands back the same code, which stays
  // valid.
  ASSERT_TRUE(v->Unblock(puk_, "new", pukText).ok());
  EXPECT_EQ(pukText, puk_);
  EXPECT_FALSE(v->IsBlocked());
  v.reset();
  EXPECT_EQ(sealed::Identify(path_), vault::FileKind::kSealed);
  v = Open(status);
  // The password from before the block no longer unlocks.
  EXPECT_EQ(v->Unlock("pw").kind(), ErrorKind::kWrongPassword);
  EXPECT_TRUE(v->Unlock("new").ok());
}

TEST_F(SealedVaultTest, AVaultIsHeldExclusivelyWhileOpen) {
  auto v = Create();
  vault::Status status;
  // A second open of the same file fails as in use while the first Vault is alive.
  EXPECT_FALSE(Open(status));
  EXPECT_EQ(status.kind(), ErrorKind::kInUse);
  // Identifying the open vault reads through SQLite and leaves its locks alone.
  EXPECT_TRUE(sealed::IsSealedFile(path_));
  // After identification the hold is unchanged: the second open still fails, and it succeeds once
  // the first is released.
  EXPECT_FALSE(Open(status));
  EXPECT_EQ(status.kind(), ErrorKind::kInUse);
  v.reset();
  EXPECT_TRUE(Open(status)) << status.text();
}

TEST_F(SealedVaultTest, CreateNeverReplacesUnlessAskedAndLeavesNoTemporaryFile) {
  // Nine bytes that are not a vault.
  std::ofstream(path_) << "something";
  vault::Status status;
  std::string pukText;
  EXPECT_FALSE(sealed::CreateSealedVault(path_, "pw", false, pukText, status, options_));
  EXPECT_EQ(status.kind(), ErrorKind::kExists);
  // Without replace, the file keeps its nine bytes.
  EXPECT_EQ(ReadFile(path_).size(), 9u);
  auto v = sealed::CreateSealedVault(path_, "pw", true, pukText, status, options_);
  ASSERT_TRUE(v) << status.text();
  EXPECT_EQ(pukText.size(), 39u);
  // Replacing leaves no temporary file beside the vault, and the new vault is readable and
  // writable by its owner only.
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(sealed::CreateSealedVault(Path("no/such/folder.vlt"), "pw", false, pukText, status,
                                         options_));
  // A missing parent folder is a host file error.
  EXPECT_EQ(status.kind(), ErrorKind::kHostFile);
}

TEST_F(SealedVaultTest, ReadHandsOutEachPieceOnlyOnceItAuthenticated) {
  {
    auto v = Create();
    AddBytes(*v, "/f", Pattern(3 * 65536 + 10, 6));
  }
  {
    auto v = OpenUnlocked();
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(v->Read("/f",
                        [&](const std::uint8_t* data, std::size_t size) {
                          got.insert(got.end(), data, data + size);
                          return true;
                        },
                        {})
                    .ok());
    EXPECT_EQ(got, Pattern(3 * 65536 + 10, 6));
    // A sink that returns false stops the read as cancelled.
    EXPECT_EQ(v->Read("/f", [](const std::uint8_t*, std::size_t) { return false; }, {}).kind(),
              ErrorKind::kCancelled);
  }
  // With the vault closed, flips bit 3 of byte 24 in the sealed value of the chunk with entry=1
  // and idx=2, the first byte after the 24 that the nonce test reads as the nonce.
  FlipBit("chunk", "sealed", "entry=1 AND idx=2", 24 * 8 + 3);
  auto v = OpenUnlocked();
  std::size_t handed = 0;
  // Each piece is handed out only after it authenticates, so the read stops at the damaged piece
  // as damaged.
  EXPECT_EQ(v->Read("/f",
                    [&](const std::uint8_t*, std::size_t size) {
                      handed += size;
                      return true;
                    },
                    {})
                .kind(),
            ErrorKind::kDamaged);
  EXPECT_EQ(handed, 2u * 65536) << "the two sound pieces before the damaged one, nothing of it";
}

TEST_F(SealedVaultTest, ExtractNeverReplacesUnlessAskedAndACancelLeavesNothing) {
  auto v = Create();
  AddBytes(*v, "/f", Pattern(3 * 65536, 9));
  // Four bytes of the caller's own.
  std::ofstream(Path("dest")) << "mine";
  EXPECT_EQ(v->Extract("/f", Path("dest"), false, {}).kind(), ErrorKind::kExists);
  EXPECT_EQ(ReadFile(Path("dest")).size(), 4u);
  std::atomic<bool> cancel{false};
  vault::Work work;
  work.cancel = &cancel;
  // The first progress report raises cancel.
  work.progress = [&](std::int64_t, std::int64_t) { cancel = true; };
  EXPECT_EQ(v->Extract("/f", Path("other"), false, work).kind(), ErrorKind::kCancelled);
  // The cancelled extract leaves no file at its destination.
  EXPECT_FALSE(std::filesystem::exists(Path("other")));
  ASSERT_TRUE(v->Extract("/f", Path("dest"), true, {}).ok());
  EXPECT_EQ(ReadFile(Path("dest")), Pattern(3 * 65536, 9));
  // A missing folder at the destination is a host file error.
  EXPECT_EQ(v->Extract("/f", Path("none/dest"), false, {}).kind(), ErrorKind::kHostFile);
  v.reset();  // SQLite keeps its journal file while it holds the vault, and removes it at close
  std::vector<std::string> left = Leftovers();
  std::sort(left.begin(), left.end());
  // Only the replaced destination remains: the cancelled and failed extracts left no temporary
  // file.
  EXPECT_EQ(left, std::vector<std::string>{"dest"});
}

// A new vault and an extracted file are renamed into place, then their folder is flushed. A file
// system that cannot flush folders has done what it can. Any other failure is reported, for the
// name may not survive a power cut, and what was renamed stays whole in place: a new vault is then
// not confirmed, and its PUK code is given all the same (it is shown only this once); an
// extracted file is there and the caller hears that its name is not confirmed.
TEST_F(SealedVaultTest, AFolderFlushThatFailsAfterTheRenameIsReportedAndKeepsWhatWasRenamed) {
  // Installs a hook that answers every folder flush with a fixed error, and removes it on
  // destruction, so the hook covers only its own scope.
  struct FlushAnswer {
    explicit FlushAnswer(int error) {
      platform::SetFolderFlushForTests([error](const std::string&) { return error; });
    }
    ~FlushAnswer() { platform::SetFolderFlushForTests({}); }
  };
  const struct {
    const char* name;
    int flushError;
    bool ok;
  } cases[] = {{"flushed", 0, true}, {"cannot flush folders", EINVAL, true}, {"i/o error", EIO, false}};
  // The EINVAL case is taken as success and the EIO case as a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the vault and without the extracted file.
    std::filesystem::remove(path_);
    std::filesystem::remove(Path("out"));
    std::unique_ptr<vault::Vault> v;
    {
      const FlushAnswer answer(c.flushError);
      vault::Status status;
      std::string pukText;
      v = sealed::CreateSealedVault(path_, "pw", false, pukText, status, options_);
      // When the flush fails, the vault file is in place but not confirmed, and no Vault is
      // returned.
      EXPECT_EQ(status.kind(), c.ok ? ErrorKind::kNone : ErrorKind::kUnconfirmed) << status.text();
      EXPECT_EQ(v != nullptr, c.ok);
      EXPECT_EQ(pukText.size(), 39u) << "the PUK code, given whether or not the name is confirmed";
    }
    // An unconfirmed vault is opened afresh from the renamed file, outside the hook.
    if (!v) v = OpenUnlocked("pw");
    ASSERT_TRUE(v);
    AddBytes(*v, "/f", Pattern(70000, 4));
    {
      const FlushAnswer answer(c.flushError);
      const vault::Status status = v->Extract("/f", Path("out"), false, {});
      EXPECT_EQ(status.kind(), c.ok ? ErrorKind::kNone : ErrorKind::kHostFile) << status.text();
    }
    // The extracted bytes are in place in every case.
    EXPECT_EQ(ReadFile(Path("out")), Pattern(70000, 4));
    v.reset();
    // Nothing but the extracted file stays beside the vault.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"out"});
  }
}

TEST_F(SealedVaultTest, IdentifyTellsSealedVaultsFromOtherFiles) {
  Create().reset();
  EXPECT_EQ(sealed::Identify(path_), vault::FileKind::kSealed);
  // Text that nearly begins like an SQLite header and runs past its first 100 bytes must not pass
  // as a vault.
  std::ofstream(Path("text")) << "SQLite format 2 and more than a hundred bytes of text follow "
                                 "here, which is not a database at all, nor a vault of any kind.";
  EXPECT_EQ(sealed::Identify(Path("text")), vault::FileKind::kNotVault);
  EXPECT_EQ(sealed::Identify(Path("missing")), vault::FileKind::kNotVault);
  {
    sqlite3* db = nullptr;
    // A real SQLite database without the vault's marks.
    sqlite3_open(Path("other.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  EXPECT_EQ(sealed::Identify(Path("other.db")), vault::FileKind::kNotVault);
  vault::Status status;
  // Opening refuses both files as not a vault.
  EXPECT_FALSE(sealed::OpenSealedVault(Path("other.db"), status, options_));
  EXPECT_EQ(status.kind(), ErrorKind::kNotVault);
  EXPECT_FALSE(sealed::OpenSealedVault(Path("text"), status, options_));
  EXPECT_EQ(status.kind(), ErrorKind::kNotVault);
}

TEST_F(SealedVaultTest, AVaultOutsideThePermittedPasswordParametersIsDamaged) {
  Create().reset();
  struct Case {
    const char* sql;
    ErrorKind expected;
  } cases[] = {
      {"UPDATE vault SET kdf_ops=1", ErrorKind::kDamaged},
      {"UPDATE vault SET kdf_mem=8192", ErrorKind::kDamaged},
      {"UPDATE vault SET kdf_ops=33", ErrorKind::kDamaged},
      {"UPDATE vault SET kdf_mem=8589934592", ErrorKind::kDamaged},
      {"UPDATE vault SET kdf_ops=2.5", ErrorKind::kDamaged},
      {"UPDATE vault SET blocked=2", ErrorKind::kDamaged},
      {"CREATE TRIGGER t AFTER INSERT ON entry BEGIN DELETE FROM chunk; END", ErrorKind::kDamaged},
      {"CREATE INDEX i ON chunk(idx)", ErrorKind::kDamaged},
      {"PRAGMA user_version=2", ErrorKind::kDamaged},
      {"PRAGMA application_id=1", ErrorKind::kNotVault},
  };
  // Each case starts from these bytes again, so the edits never add up.
  const auto original = ReadFile(path_);
  for (const Case& c : cases) {
    // Each edit goes into the closed file: password parameters too low, too high or not whole
    // numbers, a blocked flag of 2, schema objects the vault does not have, another user_version,
    // and another application_id, which alone makes the file not a vault.
    Sql(c.sql);
    vault::Status status;
    EXPECT_FALSE(Open(status)) << c.sql;
    EXPECT_EQ(status.kind(), c.expected) << c.sql << ": " << status.text();
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(original.data()),
               static_cast<std::streamsize>(original.size()));
  }
  // The floor belongs to the program: a vault made with stronger parameters opens under it, and
  // a program with a higher floor refuses a vault below it.
  vault::Status status;
  // The restored vault opens under the fast options.
  EXPECT_TRUE(Open(status)) << status.text();
  // 32768 is above the memory parameter the fast options gave this vault, so the vault is then
  // refused as damaged.
  options_.minMem = 32768;
  EXPECT_FALSE(Open(status));
  EXPECT_EQ(status.kind(), ErrorKind::kDamaged);
}

TEST_F(SealedVaultTest, ABatchReachesTheDiskWholeAtItsEndAndEachFailedChangeLeavesNoTrace) {
  {
    auto v = Create();
    // Begun and never ended, so the add stays out of the file.
    ASSERT_TRUE(v->BeginBatch().ok());
    AddBytes(*v, "/lost", Pattern(100, 1));
    // Closed without EndBatch, as a kill would: nothing of the batch is there.
  }
  auto v = OpenUnlocked();
  vault::Entry e;
  EXPECT_EQ(v->Find("/lost", e).kind(), ErrorKind::kNotFound);
  ASSERT_TRUE(v->BeginBatch().ok());
  AddBytes(*v, "/a", Pattern(70000, 2));
  const auto bytes = Pattern(200000, 3);
  // The source answers only offset 0, so the 200000-byte add fails on its second piece, and only
  // its own pieces go, not the rest of the batch.
  EXPECT_EQ(v->Add("/broken", static_cast<std::int64_t>(bytes.size()),
                   [&](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                     return offset == 0 && SourceOf(bytes)(offset, out, size);
                   },
                   0, {})
                .kind(),
            ErrorKind::kHostFile);
  EXPECT_EQ(v->Add("/a", 0, SourceOf({}), 0, {}).kind(), ErrorKind::kDuplicate);
  ASSERT_TRUE(v->MakeFolder("/c").ok());
  std::string puk;
  // The batch goes on after this refusal, and EndBatch below commits it.
  EXPECT_FALSE(v->ChangePassword("other", false, puk).ok()) << "no key changes within a batch";
  ASSERT_TRUE(v->EndBatch().ok());
  v.reset();
  v = OpenUnlocked();
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(v->List("/", entries).ok());
  // Only a and c remain; the two chunks are those of the 70000-byte file, 65536 bytes and 4464
  // bytes.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[1].name, "c");
  vault::CheckReport report;
  ASSERT_TRUE(v->Check(true, report).ok());
  EXPECT_TRUE(report.faults.empty());
  v.reset();
  EXPECT_EQ(SqlInt("SELECT count(*) FROM chunk"), 2) << "the broken add's pieces are gone";
}

// Within a batch the engine keeps the folders it added to, so that the files of one folder do
// not each find it again from the root. Each case changes what "/a" leads to between two adds
// into it, through the same open vault, within one batch or between two: the second add must go
// where the path leads now, or fail where it leads to no folder, and no entry may be left in a
// folder that is gone (Check reports those).
TEST_F(SealedVaultTest, AnAddGoesWhereItsPathLeadsAfterTheFolderWasMovedOrDeleted) {
  // `change` uses ASSERT, which ends only the lambda, not the test.
  struct Case {
    const char* name;
    std::function<void(vault::Vault&)> change;
    ErrorKind second;     // the second add into /a
    const char* landsIn;  // where the second file then is (null: nowhere)
  } const cases[] = {
      {"moved away and made again",
       [](vault::Vault& v) {
         ASSERT_TRUE(v.Move("/a", "/b").ok());
         ASSERT_TRUE(v.MakeFolder("/a").ok());
       },
       ErrorKind::kNone, "/a/second"},
      {"deleted and made again",
       [](vault::Vault& v) {
         ASSERT_TRUE(v.Delete("/a", true).ok());
         ASSERT_TRUE(v.MakeFolder("/a").ok());
       },
       ErrorKind::kNone, "/a/second"},
      {"deleted", [](vault::Vault& v) { ASSERT_TRUE(v.Delete("/a", true).ok()); },
       ErrorKind::kNotFound, nullptr},
      {"moved into another folder",
       [](vault::Vault& v) {
         ASSERT_TRUE(v.MakeFolder("/c").ok());
         ASSERT_TRUE(v.Move("/a", "/c/a").ok());
       },
       ErrorKind::kNotFound, nullptr},
      {"replaced by a file",
       [](vault::Vault& v) {
         ASSERT_TRUE(v.Delete("/a", true).ok());
         ASSERT_TRUE(v.Add("/a", 0, SourceOf({}), 0, {}).ok());
       },
       ErrorKind::kNotFound, nullptr},
      {"a folder moved in under its name",
       [](vault::Vault& v) {
         ASSERT_TRUE(v.Move("/a", "/old").ok());
         ASSERT_TRUE(v.MakeFolder("/other").ok());
         ASSERT_TRUE(v.Move("/other", "/a").ok());
       },
       ErrorKind::kNone, "/a/second"},
  };
  const auto bytes = Pattern(100, 5);
  for (const Case& c : cases) {
    // Each case runs twice: all in one batch, or with the batch ended before the change and a new
    // one begun after it.
    for (const bool betweenBatches : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (betweenBatches ? ", between batches" : ", in a batch"));
      // A fresh vault for each run.
      std::filesystem::remove(path_);
      auto v = Create();
      ASSERT_TRUE(v);
      ASSERT_TRUE(v->BeginBatch().ok());
      ASSERT_TRUE(v->MakeFolder("/a").ok());
      AddBytes(*v, "/a/first", bytes);
      if (betweenBatches) {
        ASSERT_TRUE(v->EndBatch().ok());
      }
      c.change(*v);
      if (betweenBatches) {
        ASSERT_TRUE(v->BeginBatch().ok());
      }
      EXPECT_EQ(v->Add("/a/second", 100, SourceOf(bytes), 0, {}).kind(), c.second);
      // Ends the single batch, or the second one.
      ASSERT_TRUE(v->EndBatch().ok());
      v.reset();
      v = OpenUnlocked();
      ASSERT_TRUE(v);
      vault::Entry e;
      if (c.landsIn) {
        // A case with a null landsIn checks only that Check finds no fault.
        EXPECT_TRUE(v->Find(c.landsIn, e).ok()) << c.landsIn;
      }
      vault::CheckReport report;
      ASSERT_TRUE(v->Check(true, report).ok());
      // front() is reached only when the expectation fails, that is, when faults is not empty.
      EXPECT_TRUE(report.faults.empty()) << report.faults.front();
    }
  }
}

// A new vault is made with 64 KiB pages (a 64 KiB chunk then takes two page writes instead of
// seventeen); a vault made with SQLite's default 4 KiB pages, as older ones were, keeps them and
// works as before.
// Every sealed value in the file carries a nonce of its own: entries and chunks, files added in
// a batch and alone, the chunks of a file of several and of a file of one.
TEST_F(SealedVaultTest, NoTwoSealedValuesShareANonce) {
  {
    auto v = Create();
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->MakeFolder("/d").ok());
    AddBytes(*v, "/alone", Pattern(1000, 1));
    AddBytes(*v, "/long", Pattern(3 * 65536 + 5, 2));
    ASSERT_TRUE(v->BeginBatch().ok());
    for (int i = 0; i < 20; ++i) AddBytes(*v, "/d/f" + std::to_string(i), Pattern(100, 3));
    ASSERT_TRUE(v->EndBatch().ok());
  }
  // The first 24 bytes of every sealed value in both tables; UNION ALL keeps duplicates.
  const std::string all =
      "(SELECT substr(sealed, 1, 24) AS nonce FROM entry UNION ALL "
      "SELECT substr(sealed, 1, 24) FROM chunk)";
  // 23 entries: /d, /alone, /long and the 20 files. 25 chunks: one for /alone, four for /long
  // (three full pieces and 5 bytes), and one for each of the 20 files.
  EXPECT_EQ(SqlInt("SELECT count(*) FROM " + all), 23 + 25);  // entries, chunks
  // As many distinct nonces as values means no two repeat.
  EXPECT_EQ(SqlInt("SELECT count(DISTINCT nonce) FROM " + all), 23 + 25);
}

TEST_F(SealedVaultTest, NewVaultsHave64KiBPagesAndVaultsOfSmallerPagesStillWork) {
  const auto bytes = Pattern(3 * 65536 + 11, 4);
  {
    auto v = Create();
    ASSERT_TRUE(v);
    AddBytes(*v, "/a", bytes);
  }
  // Read from the closed file.
  EXPECT_EQ(SqlInt("PRAGMA page_size"), 65536);
  // VACUUM rebuilds the file with the page size just set.
  Sql("PRAGMA page_size=4096; VACUUM");
  ASSERT_EQ(SqlInt("PRAGMA page_size"), 4096);
  auto v = OpenUnlocked();
  ASSERT_TRUE(v);
  // The engine writes a new file into the 4 KiB vault and then reads both files back.
  AddBytes(*v, "/b", bytes);
  for (const char* name : {"/a", "/b"}) {
    // name + 1 drops the leading slash, so /a goes to outa.
    const std::string dest = Path(std::string("out") + (name + 1));
    ASSERT_TRUE(v->Extract(name, dest, false, {}).ok()) << name;
    EXPECT_EQ(ReadFile(dest), bytes) << name;
  }
  vault::CheckReport report;
  ASSERT_TRUE(v->Check(true, report).ok());
  EXPECT_TRUE(report.faults.empty());
  v.reset();
  // Writing into the vault did not change its page size.
  EXPECT_EQ(SqlInt("PRAGMA page_size"), 4096) << "an existing vault keeps its page size";
}

// Runs `body` in a child process that sees the test's folder mounted read-only (in a mount
// namespace of its own); the child's exit status, 77 when this system lets it make none.
int OnReadOnlyFolder(const std::string& dir, const std::function<int()>& body) {
  // The parent only waits below; the child alone changes its mounts.
  const pid_t pid = ::fork();
  // _exit ends the child without running exit handlers or flushing output the parent buffered
  // before the fork.
  if (pid == 0) {
    // A mount namespace of its own, with mounts made private so the read-only remount does not
    // reach the parent, then the folder bound onto itself and remounted read-only. Any refused
    // step, as without the privilege for it, exits 77.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::_exit(77);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 when the child did not exit normally, such as when a signal killed it; body must return
  // something other than 77 to be told apart from a skip.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A vault on a read-only medium opens: SQLite falls back to reading only, and the engine's
// exclusive hold becomes a read transaction whose shared lock it keeps until Close. Every file can
// be read and checked; every change fails and leaves the file as it was.
TEST_F(SealedVaultTest, AVaultOnAReadOnlyMediumOpensForReading) {
  const auto bytes = Pattern(70000, 5);
  {
    auto v = Create();
    ASSERT_TRUE(v);
    AddBytes(*v, "/a", bytes);
  }
  const auto before = ReadFile(path_);
  // Each failing step in the child returns its own code, 2 to 7.
  const int status = OnReadOnlyFolder(dir_.string(), [&] {
    vault::Status s;
    auto v = sealed::OpenSealedVault(path_, s, options_);
    if (!v) return 2;
    if (!v->Unlock("secret").ok()) return 3;
    std::vector<std::uint8_t> read;
    const vault::Status r = v->Read("/a", [&](const std::uint8_t* data, std::size_t size) {
      read.insert(read.end(), data, data + size);
      return true;
    }, {});
    if (!r.ok() || read != bytes) return 4;
    std::vector<vault::Entry> entries;
    if (!v->List("/", entries).ok() || entries.size() != 1) return 5;
    // Every change must fail on the read-only folder.
    if (v->Add("/b", 3, SourceOf({1, 2, 3}), 0, {}).ok() || v->MakeFolder("/c").ok() ||
        v->Delete("/a", false).ok()) {
      return 6;
    }
    vault::CheckReport report;
    if (!v->Check(true, report).ok() || !report.faults.empty()) return 7;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace for a read-only folder here";
  EXPECT_EQ(status, 0) << "the step that failed (see the child's returns)";
  // The file is byte for byte as before, and no journal or temporary file was made.
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SealedVaultTest, ProductionOptionsKeepTheFloor) {
  const sealed::Options o;
  // The defaults: at least 3 passes and 256 MiB (256 << 20 bytes), both for the parameters used
  // and for the floor.
  EXPECT_GE(o.opsLimit, 3u);
  EXPECT_GE(o.memLimit, 256u << 20);
  EXPECT_GE(o.minOps, 3u);
  EXPECT_GE(o.minMem, 256u << 20);
}

}  // namespace
}  // namespace sealed_test
