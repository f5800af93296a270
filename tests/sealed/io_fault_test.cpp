// I/O errors under the sealed engine: a SQLite VFS shim over the default one fails the n-th
// write, sync or delete of the vault or its journal, for every n an add, a delete and a password
// change make. Each failed change is reported (an I/O error, or a full disk), and the vault opens
// afterwards as before or as after the change, whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "sealed_fixture.h"
#include "sqlite_fault_shim.h"

namespace sealed_test {
namespace {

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
// them before (it would leave a file in no folder); no later change of the batch is stored, and
// the vault says the batch is lost until EndBatch ends it.
TEST_F(SealedIoFaultTest, AfterABatchIsRolledBackNothingOfItIsUsedOrStoredLater) {
  auto v = Create();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->BeginBatch().ok());
  ASSERT_TRUE(v->MakeFolder("/a").ok());
  const auto small = Pattern(100, 1);
  AddBytes(*v, "/a/first", small);
  // A change that fails on its own leaves the batch as it was.
  ASSERT_EQ(v->Add("/a/first", 100, SourceOf(small), 0, {}).kind(), vault::ErrorKind::kDuplicate);
  EXPECT_FALSE(v->BatchLost());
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
  EXPECT_TRUE(v->BatchLost());
  EXPECT_FALSE(v->Add("/a/after", 100, SourceOf(big), 0, {}).ok());
  // Nor does any later change of the batch reach the disk on its own: a kill before EndBatch
  // must leave the vault as before BeginBatch, and EndBatch says the batch was not stored.
  EXPECT_EQ(v->Add("/later", 100, SourceOf(big), 0, {}).kind(), vault::ErrorKind::kIo);
  EXPECT_EQ(v->MakeFolder("/later-folder").kind(), vault::ErrorKind::kIo);
  EXPECT_FALSE(v->EndBatch().ok());
  EXPECT_FALSE(v->BatchLost()) << "EndBatch ends a lost batch too";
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
