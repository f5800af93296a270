// I/O errors under the sealed engine: a SQLite VFS shim over the default one fails the n-th
// write, sync or delete of the vault or its journal, for every n an add, a delete and a password
// change make. Each failed change is reported (an I/O error, or a full disk), and the vault opens
// afterwards as before or as after the change, whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "sealed_fixture.h"

namespace sealed_test {
namespace {

// The shim: every method forwards to the real VFS and file, except that the `failAt`-th counted
// call (a write, sync, truncate or delete) fails with an I/O error.
struct Shim {
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline int calls = 0;
  static inline int failAt = -1;

  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };
  static inline sqlite3_io_methods methods{};

  static bool Fail() { return ++calls == failAt; }
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
    const int rc = real->xOpen(real, name, file->real, flags, out);
    file->base.pMethods = file->real->pMethods ? &methods : nullptr;
    return rc;
  }
  static int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    if (Fail()) return SQLITE_IOERR_DELETE;
    return real->xDelete(real, name, syncDir);
  }
  static int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
  static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), p, n, o);
  }
  static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    if (Fail()) return SQLITE_IOERR_WRITE;
    return Real(f)->pMethods->xWrite(Real(f), p, n, o);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (Fail()) return SQLITE_IOERR_TRUNCATE;
    return Real(f)->pMethods->xTruncate(Real(f), size);
  }
  static int Sync(sqlite3_file* f, int flags) {
    if (Fail()) return SQLITE_IOERR_FSYNC;
    return Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
  }
  static int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
  static int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
  static int CheckReserved(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
  }
  static int Control(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
  }
  static int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
  static int Characteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
  }

  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "tessarel-fault-shim";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    methods = sqlite3_io_methods{};
    methods.iVersion = 1;  // no shared memory or memory mapping: the engine uses neither
    methods.xClose = Close;
    methods.xRead = Read;
    methods.xWrite = Write;
    methods.xTruncate = Truncate;
    methods.xSync = Sync;
    methods.xFileSize = FileSize;
    methods.xLock = Lock;
    methods.xUnlock = Unlock;
    methods.xCheckReservedLock = CheckReserved;
    methods.xFileControl = Control;
    methods.xSectorSize = SectorSize;
    methods.xDeviceCharacteristics = Characteristics;
    sqlite3_vfs_register(&vfs, /*makeDefault=*/1);
  }
  static void Remove() {
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real, 1);
  }
};

class SealedIoFaultTest : public SealedFixture {
 protected:
  void SetUp() override {
    SealedFixture::SetUp();
    Shim::Install();
  }
  void TearDown() override {
    Shim::failAt = -1;
    Shim::Remove();
    SealedFixture::TearDown();
  }
};

TEST_F(SealedIoFaultTest, EveryFailedWriteSyncOrDeleteLeavesTheVaultBeforeOrAfter) {
  const auto big = Pattern(3 * 65536 + 9, 4);
  struct Change {
    const char* name;
    std::function<vault::Status(vault::Vault&)> run;
    std::function<bool(vault::Vault&)> after;  // the change is there
    const char* never = nullptr;                // a path no outcome may hold
  } changes[] = {
      {"add",
       [&](vault::Vault& v) { return v.Add("/big", static_cast<std::int64_t>(big.size()), SourceOf(big), 1, {}); },
       [](vault::Vault& v) {
         vault::Entry e;
         return v.Find("/big", e).ok();
       }},
      {"delete", [](vault::Vault& v) { return v.Delete("/d", true); },
       [](vault::Vault& v) {
         vault::Entry e;
         return !v.Find("/d", e).ok();
       }},
      {"passwd",
       [](vault::Vault& v) {
         std::string puk;
         return v.ChangePassword("other", true, puk);
       },
       nullptr},
      // A batch: one add, one add whose source fails after its first chunk (it takes back what
      // it wrote), committed at the end.
      {"batch",
       [&](vault::Vault& v) {
         vault::Status s = v.BeginBatch();
         if (s.ok()) s = v.Add("/big", static_cast<std::int64_t>(big.size()), SourceOf(big), 1, {});
         if (!s.ok()) return s;
         const vault::Status broken =
             v.Add("/broken", static_cast<std::int64_t>(big.size()),
                   [&](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                     return offset == 0 && SourceOf(big)(offset, out, size);
                   },
                   1, {});
         if (broken.kind() != vault::ErrorKind::kHostFile) return broken;
         return v.EndBatch();
       },
       [](vault::Vault& v) {
         vault::Entry e;
         return v.Find("/big", e).ok();
       },
       "/broken"},
  };
  {
    auto v = Create();
    ASSERT_TRUE(v->MakeFolder("/d").ok());
    AddBytes(*v, "/d/f", Pattern(70000, 1));
  }
  const auto base = ReadFile(path_);
  for (const Change& c : changes) {
    // How many counted calls the change makes when nothing fails.
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(base.data()), static_cast<std::streamsize>(base.size()));
    int total = 0;
    {
      auto v = OpenUnlocked();
      Shim::calls = 0;
      ASSERT_TRUE(c.run(*v).ok()) << c.name;
      total = Shim::calls;
    }
    ASSERT_GT(total, 2) << c.name;
    int failures = 0;
    for (int n = 1; n <= total; ++n) {
      std::filesystem::remove(path_ + "-journal");
      std::ofstream(path_, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(base.data()), static_cast<std::streamsize>(base.size()));
      {
        auto v = OpenUnlocked();
        ASSERT_TRUE(v);
        Shim::calls = 0;
        Shim::failAt = n;
        const vault::Status s = c.run(*v);
        Shim::failAt = -1;
        if (!s.ok()) {
          ++failures;
          EXPECT_TRUE(s.kind() == vault::ErrorKind::kIo || s.kind() == vault::ErrorKind::kDiskFull)
              << c.name << " call " << n << ": " << s.text();
        }
      }
      // Opened again (rolling back a journal left behind): before or after, and whole.
      vault::Status s;
      auto v = Open(s);
      ASSERT_TRUE(v) << c.name << " call " << n << ": " << s.text();
      const bool oldPassword = v->Unlock("secret").ok();
      const bool newPassword = !oldPassword && v->Unlock("other").ok();
      ASSERT_TRUE(oldPassword || newPassword) << c.name << " call " << n;
      vault::CheckReport report;
      ASSERT_TRUE(v->Check(true, report).ok());
      EXPECT_TRUE(report.faults.empty()) << c.name << " call " << n << ": " << report.faults.front();
      if (c.after) {
        vault::Entry e;
        EXPECT_TRUE(v->Find("/d/f", e).ok() || c.after(*v)) << c.name << " call " << n;
      }
      if (c.never) {
        vault::Entry e;
        EXPECT_EQ(v->Find(c.never, e).kind(), vault::ErrorKind::kNotFound) << c.name << " call " << n;
      }
    }
    EXPECT_GT(failures, 0) << c.name << ": no injected failure was reported";
  }
}

// A failed write within a batch can make SQLite roll the whole batch back. The folders made in
// it are gone then, and an add into one of them must not go by what the engine found out about
// them before (it would leave a file in no folder); no later change of the batch is stored.
TEST_F(SealedIoFaultTest, AfterABatchIsRolledBackNothingOfItIsUsedOrStoredLater) {
  auto v = Create();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->BeginBatch().ok());
  ASSERT_TRUE(v->MakeFolder("/a").ok());
  AddBytes(*v, "/a/first", Pattern(100, 1));
  // 64 KiB files until SQLite writes to the file before the commit (its page cache full); that
  // write fails.
  const auto big = Pattern(65536, 2);
  Shim::calls = 0;
  Shim::failAt = 1;
  vault::Status s;
  for (int i = 0; i < 1000 && s.ok(); ++i) {
    s = v->Add("/a/big" + std::to_string(i), 65536, SourceOf(big), 0, {});
  }
  Shim::failAt = -1;
  ASSERT_EQ(s.kind(), vault::ErrorKind::kIo) << s.text();
  vault::Entry e;
  const bool rolledBack = v->Find("/a", e).kind() == vault::ErrorKind::kNotFound;
  ASSERT_TRUE(rolledBack) << "the failed write did not roll the batch back: nothing shown here";
  EXPECT_FALSE(v->Add("/a/after", 100, SourceOf(big), 0, {}).ok());
  // Nor does any later change of the batch reach the disk on its own: a kill before EndBatch
  // must leave the vault as before BeginBatch, and EndBatch says the batch was not stored.
  EXPECT_EQ(v->Add("/later", 100, SourceOf(big), 0, {}).kind(), vault::ErrorKind::kIo);
  EXPECT_EQ(v->MakeFolder("/later-folder").kind(), vault::ErrorKind::kIo);
  EXPECT_FALSE(v->EndBatch().ok());
  v.reset();
  v = OpenUnlocked();
  ASSERT_TRUE(v);
  for (const char* path : {"/a", "/later", "/later-folder"}) {
    EXPECT_EQ(v->Find(path, e).kind(), vault::ErrorKind::kNotFound) << path;
  }
  vault::CheckReport report;
  ASSERT_TRUE(v->Check(true, report).ok());
  EXPECT_TRUE(report.faults.empty()) << report.faults.front();
}

}  // namespace
}  // namespace sealed_test
