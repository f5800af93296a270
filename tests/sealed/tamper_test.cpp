// Tampering with a closed sealed vault: a flipped bit in every column kind; chunks swapped,
// reordered, truncated, added, moved to another file or replayed from an older write; entries
// replayed onto other ids or older versions; password parameters changed. Each one is refused as
// damage or as a wrong password, nothing is returned, nothing is left at the destination, and
// check names what it hurts.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "sealed_fixture.h"

namespace sealed_test {
namespace {

using vault::ErrorKind;

struct Case {
  const char* name;
  // Changes the closed vault (through the fixture's raw SQL helpers).
  std::function<void(class TamperTest&)> tamper;
  // The file whose extraction must fail, or null when unlocking must already fail.
  const char* target;
  std::set<ErrorKind> expected;
  // A text check must report (empty: any fault).
  const char* fault = "";
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TamperTest : public SealedFixture, public ::testing::WithParamInterface<Case> {
 public:
  // /a (3 chunks), /b (1 chunk), /d/c (2 chunks), and /r written twice: its first write's
  // chunk and entry are kept in oldChunk_ and oldEntry_.
  void SetUp() override {
    SealedFixture::SetUp();
    {
      auto v = Create();
      AddBytes(*v, "/a", Pattern(2 * 65536 + 100, 1));  // entry 1
      AddBytes(*v, "/b", Pattern(10, 2));               // entry 2
      ASSERT_TRUE(v->MakeFolder("/d").ok());            // entry 3
      AddBytes(*v, "/d/c", Pattern(65537, 3));          // entry 4
      AddBytes(*v, "/r", Pattern(500, 4));              // entry 5
    }
    oldChunk_ = Blob("SELECT sealed FROM chunk WHERE entry=5 AND idx=0");
    oldEntry_ = Blob("SELECT sealed FROM entry WHERE id=5");
    {
      auto v = OpenUnlocked();
      ASSERT_TRUE(v->Delete("/r", false).ok());
      AddBytes(*v, "/r", Pattern(500, 5));
      vault::Entry r;
      ASSERT_TRUE(v->Find("/r", r).ok());
      ASSERT_EQ(r.handle, 5);  // the same id again: only the version tells the writes apart
    }
  }

  std::vector<std::uint8_t> Blob(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::uint8_t> out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
      out.assign(p, p + sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  void SetBlob(const std::string& sql, const std::vector<std::uint8_t>& blob) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  std::vector<std::uint8_t> oldChunk_, oldEntry_;
};

// Bits in the nonce, the ciphertext and the tag of a sealed value.
constexpr std::size_t kNonceBit = 3, kCipherBit = 24 * 8 + 5;

const Case kCases[] = {
    // The clear key row.
    {"vault_id", [](TamperTest& t) { t.FlipBit("vault", "vault_id", "1", 0); }, nullptr,
     {ErrorKind::kWrongPassword}},
    {"salt", [](TamperTest& t) { t.FlipBit("vault", "password_salt", "1", 77); }, nullptr,
     {ErrorKind::kWrongPassword}},
    {"wrap_nonce", [](TamperTest& t) { t.FlipBit("vault", "password_wrap", "1", kNonceBit); },
     nullptr, {ErrorKind::kWrongPassword}},
    {"wrap_cipher", [](TamperTest& t) { t.FlipBit("vault", "password_wrap", "1", kCipherBit); },
     nullptr, {ErrorKind::kWrongPassword}},
    {"wrap_tag", [](TamperTest& t) { t.FlipBit("vault", "password_wrap", "1", 71 * 8); },
     nullptr, {ErrorKind::kWrongPassword}},
    {"wrap_is_puk_wrap", [](TamperTest& t) { t.Sql("UPDATE vault SET password_wrap=puk_wrap"); },
     nullptr, {ErrorKind::kWrongPassword}},
    {"ops_raised", [](TamperTest& t) { t.Sql("UPDATE vault SET kdf_ops=3"); }, nullptr,
     {ErrorKind::kWrongPassword}},
    {"mem_raised", [](TamperTest& t) { t.Sql("UPDATE vault SET kdf_mem=32768"); }, nullptr,
     {ErrorKind::kWrongPassword}},
    {"ops_lowered", [](TamperTest& t) { t.Sql("UPDATE vault SET kdf_ops=1"); }, nullptr,
     {ErrorKind::kDamaged}},
    {"mem_lowered", [](TamperTest& t) { t.Sql("UPDATE vault SET kdf_mem=8192"); }, nullptr,
     {ErrorKind::kDamaged}},
    // Entries.
    {"entry_nonce", [](TamperTest& t) { t.FlipBit("entry", "sealed", "id=1", kNonceBit); }, "/a",
     {ErrorKind::kDamaged}, "entry #1"},
    {"entry_cipher", [](TamperTest& t) { t.FlipBit("entry", "sealed", "id=1", kCipherBit); }, "/a",
     {ErrorKind::kDamaged}, "entry #1"},
    {"entry_tag", [](TamperTest& t) { t.FlipBit("entry", "sealed", "id=4", 8 * (24 + 33 + 1) + 1); },
     "/d/c", {ErrorKind::kDamaged}, "entry #4"},
    {"name_tag", [](TamperTest& t) { t.FlipBit("entry", "name_tag", "id=1", 9); }, "/a",
     {ErrorKind::kDamaged, ErrorKind::kNotFound}, "/a"},
    {"parent", [](TamperTest& t) { t.Sql("UPDATE entry SET parent=0 WHERE id=4"); }, "/d/c",
     {ErrorKind::kDamaged, ErrorKind::kNotFound}, "entry #4"},
    {"ids_swapped",
     [](TamperTest& t) {
       t.Sql("UPDATE entry SET id=100 WHERE id=1; UPDATE entry SET id=1 WHERE id=2; "
             "UPDATE entry SET id=2 WHERE id=100");
     },
     "/a", {ErrorKind::kDamaged}, "entry #"},
    {"entry_replayed_to_other_id",
     [](TamperTest& t) {
       t.SetBlob("UPDATE entry SET sealed=?1 WHERE id=2",
                 t.Blob("SELECT sealed FROM entry WHERE id=1"));
     },
     "/b", {ErrorKind::kDamaged}, "entry #2"},
    {"entry_older_version",
     [](TamperTest& t) { t.SetBlob("UPDATE entry SET sealed=?1 WHERE id=5", t.oldEntry_); }, "/r",
     {ErrorKind::kDamaged}, "/r: piece 0"},
    // Chunks.
    {"chunk_nonce", [](TamperTest& t) { t.FlipBit("chunk", "sealed", "entry=1 AND idx=1", 1); },
     "/a", {ErrorKind::kDamaged}, "/a: piece 1"},
    {"chunk_cipher",
     [](TamperTest& t) { t.FlipBit("chunk", "sealed", "entry=1 AND idx=0", 8000 * 8 + 2); }, "/a",
     {ErrorKind::kDamaged}, "/a: piece 0"},
    {"chunk_tag",
     [](TamperTest& t) { t.FlipBit("chunk", "sealed", "entry=1 AND idx=2", (24 + 100 + 15) * 8); },
     "/a", {ErrorKind::kDamaged}, "/a: piece 2"},
    {"chunks_swapped",
     [](TamperTest& t) {
       t.Sql("UPDATE chunk SET idx=100 WHERE entry=1 AND idx=0; "
             "UPDATE chunk SET idx=0 WHERE entry=1 AND idx=1; "
             "UPDATE chunk SET idx=1 WHERE entry=1 AND idx=100");
     },
     "/a", {ErrorKind::kDamaged}, "/a: piece 0"},
    {"chunks_reordered_by_row",
     [](TamperTest& t) {
       const auto first = t.Blob("SELECT sealed FROM chunk WHERE entry=4 AND idx=0");
       const auto second = t.Blob("SELECT sealed FROM chunk WHERE entry=4 AND idx=1");
       t.SetBlob("UPDATE chunk SET sealed=?1 WHERE entry=4 AND idx=0", second);
       t.SetBlob("UPDATE chunk SET sealed=?1 WHERE entry=4 AND idx=1", first);
     },
     "/d/c", {ErrorKind::kDamaged}, "/d/c: piece 0"},
    {"last_chunk_cut", [](TamperTest& t) { t.Sql("DELETE FROM chunk WHERE entry=1 AND idx=2"); },
     "/a", {ErrorKind::kDamaged}, "/a: has 2 pieces instead of 3"},
    {"chunk_added",
     [](TamperTest& t) {
       t.Sql("INSERT INTO chunk(entry, idx, sealed) SELECT entry, 3, sealed FROM chunk "
             "WHERE entry=1 AND idx=2");
     },
     "/a", {ErrorKind::kDamaged}, "/a: has 4 pieces instead of 3"},
    {"chunk_moved_to_another_file",
     [](TamperTest& t) {
       t.Sql("DELETE FROM chunk WHERE entry=1 AND idx=1; "
             "UPDATE chunk SET entry=1 WHERE entry=4 AND idx=1");
     },
     "/a", {ErrorKind::kDamaged}, "/a: piece 1"},
    {"chunk_of_older_write",
     [](TamperTest& t) { t.SetBlob("UPDATE chunk SET sealed=?1 WHERE entry=5", t.oldChunk_); },
     "/r", {ErrorKind::kDamaged}, "/r: piece 0"},
};

TEST_P(TamperTest, IsRefusedAndNothingIsReturnedOrLeftBehind) {
  const Case& c = GetParam();
  c.tamper(*this);
  vault::Status status;
  auto v = Open(status);
  if (v) status = v->Unlock("secret");
  if (!c.target) {
    EXPECT_TRUE(c.expected.count(status.kind())) << status.text();
    return;
  }
  ASSERT_TRUE(status.ok()) << status.text();
  const std::string dest = Path("out");
  status = v->Extract(c.target, dest, false, {});
  EXPECT_TRUE(c.expected.count(status.kind())) << static_cast<int>(status.kind()) << " "
                                               << status.text();
  EXPECT_FALSE(std::filesystem::exists(dest));
  vault::CheckReport report;
  ASSERT_TRUE(v->Check(true, report).ok());
  ASSERT_FALSE(report.faults.empty());
  bool named = false;
  for (const std::string& fault : report.faults) named |= fault.find(c.fault) != std::string::npos;
  EXPECT_TRUE(named) << "no fault names " << c.fault << "; first: " << report.faults.front();
  v.reset();
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Sealed, TamperTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// An add at the name of an entry that does not authenticate is refused as damage, not as a
// name taken, alone and in a batch (the insert finds the name taken; the entry is then opened to
// say why); other names are still added.
TEST_F(TamperTest, AnAddAtTheNameOfADamagedEntryIsRefusedAsDamage) {
  auto sealed = Blob("SELECT sealed FROM entry WHERE id=2");  // /b
  ASSERT_GT(sealed.size(), 30u);
  sealed[30] ^= 1;
  SetBlob("UPDATE entry SET sealed=?1 WHERE id=2", sealed);
  auto v = OpenUnlocked();
  ASSERT_TRUE(v);
  const auto bytes = Pattern(10, 6);
  for (const bool inBatch : {false, true}) {
    if (inBatch) {
      ASSERT_TRUE(v->BeginBatch().ok());
    }
    const std::string other = inBatch ? "/e2" : "/e1";
    EXPECT_EQ(v->Add("/b", 10, SourceOf(bytes), 0, {}).kind(), ErrorKind::kDamaged) << inBatch;
    EXPECT_TRUE(v->Add(other, 10, SourceOf(bytes), 0, {}).ok()) << inBatch;
    if (inBatch) {
      ASSERT_TRUE(v->EndBatch().ok());
    }
    vault::Entry e;
    EXPECT_TRUE(v->Find(other, e).ok()) << inBatch;
  }
}

// The untouched vault gives back every file and checks clean, so each refusal above is the
// tampering's.
TEST_F(TamperTest, UntouchedVaultGivesBackEveryFile) {
  auto v = OpenUnlocked();
  ASSERT_TRUE(v);
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"/a", Pattern(2 * 65536 + 100, 1)},
      {"/b", Pattern(10, 2)},
      {"/d/c", Pattern(65537, 3)},
      {"/r", Pattern(500, 5)},
  };
  for (const auto& [path, bytes] : files) {
    const std::string dest = Path("out");
    ASSERT_TRUE(v->Extract(path, dest, true, {}).ok()) << path;
    EXPECT_EQ(ReadFile(dest), bytes) << path;
  }
  vault::CheckReport report;
  ASSERT_TRUE(v->Check(true, report).ok());
  EXPECT_TRUE(report.faults.empty());
}

}  // namespace
}  // namespace sealed_test
