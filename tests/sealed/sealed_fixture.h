// Shared helpers of the sealed engine's tests: a temporary folder per test, fast key-derivation
// options (the floor lowered with them), byte sources and raw SQL on a closed vault.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sealed/sealed_vault.h"
#include "tests/sealed/cheap_keys.h"

namespace sealed_test {

// Deterministic bytes from a xorshift generator: the same size and seed always give the same
// bytes, and a longer run with a seed starts with the shorter run of that seed. The state starts
// at the constant times seed + 1, which is never zero for seeds 0 to 255; a zero state would stay
// zero and give only zero bytes.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 0x9e3779b9u * (seed + 1u);
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low eight bits of the state after one step.
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

inline vault::Source SourceOf(const std::vector<std::uint8_t>& bytes) {
  // The source keeps a reference to `bytes`, so the vector must outlive every call to it.
  return [&bytes](std::int64_t offset, std::uint8_t* out, std::size_t size) {
    // Reads outside the vector fail: with 10 bytes, offset 8 and size 4 reach byte 12 and return
    // false.
    if (offset < 0 || static_cast<std::size_t>(offset) + size > bytes.size()) return false;
    std::copy_n(bytes.begin() + offset, size, out);
    return true;
  };
}

class SealedFixture : public ::testing::Test {
 public:  // the tampering cases reach the raw helpers from outside the fixture
  void SetUp() override {
    // Each test gets its own folder named after the process and the test, so concurrent processes
    // and tests never share files; '/' from parameterized names is replaced so the name stays one
    // path element.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("tessarel-sealed-" + std::to_string(::getpid()) + "-" + name);
    // A folder of the same name left from before is cleared first, so every test starts empty.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = Path("v.vlt");
  }
  // Removes the vault, extracted files and anything else the test left.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The PUK code given at creation lands in puk_, and false keeps an existing file at path_ from
  // being replaced. A failed creation records a test failure and returns what the engine returned,
  // which may be null.
  std::unique_ptr<vault::Vault> Create(const std::string& password = "secret") {
    vault::Status status;
    auto v = sealed::CreateSealedVault(path_, password, false, puk_, status, options_);
    EXPECT_TRUE(status.ok()) << status.text();
    return v;
  }

  // The vault comes back still locked; callers unlock it or test what a locked vault does.
  std::unique_ptr<vault::Vault> Open(vault::Status& status) {
    return sealed::OpenSealedVault(path_, status, options_);
  }

  // Opened and unlocked, or null with a test failure.
  std::unique_ptr<vault::Vault> OpenUnlocked(const std::string& password = "secret") {
    vault::Status status;
    auto v = Open(status);
    EXPECT_TRUE(status.ok()) << status.text();
    if (!v) return nullptr;
    status = v->Unlock(password);
    EXPECT_TRUE(status.ok()) << status.text();
    return status.ok() ? std::move(v) : nullptr;
  }

  void AddBytes(vault::Vault& v, const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::int64_t time = 1000) {
    vault::Status s =
        v.Add(path, static_cast<std::int64_t>(bytes.size()), SourceOf(bytes), time, {});
    // ASSERT here ends only this helper, not the calling test, so the caller goes on with the
    // failure recorded.
    ASSERT_TRUE(s.ok()) << path << ": " << s.text();
  }

  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Names in the test folder other than the vault itself.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      // Directory order is unspecified, so callers that expect several names sort them first.
      if (n != "v.vlt") names.push_back(n);
    }
    return names;
  }

  // Raw SQL on the closed vault file, as someone editing it would.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // The first column of the first row, or -1 when the statement cannot be prepared or yields no
  // row, as when an open vault holds the file exclusively.
  std::int64_t SqlInt(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
  }

  // Flips bit `bit` of the blob in `column` of the row of `table` that `where` picks.
  void FlipBit(const std::string& table, const std::string& column, const std::string& where,
               std::size_t bit) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* read = nullptr;
    const std::string select = "SELECT " + column + " FROM " + table + " WHERE " + where;
    ASSERT_EQ(sqlite3_prepare_v2(db, select.c_str(), -1, &read, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW) << select;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(read, 0));
    // The blob is copied before finalizing, since SQLite's pointer to it is valid only until then.
    std::vector<std::uint8_t> blob(data, data + sqlite3_column_bytes(read, 0));
    sqlite3_finalize(read);
    ASSERT_LT(bit / 8, blob.size());
    // Bits count from the low end of each byte: bit 195 (24 * 8 + 3) flips byte 24 with mask 0x08.
    blob[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    sqlite3_stmt* write = nullptr;
    const std::string update = "UPDATE " + table + " SET " + column + "=?1 WHERE " + where;
    ASSERT_EQ(sqlite3_prepare_v2(db, update.c_str(), -1, &write, nullptr), SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite copy the buffer; the same `where` must still pick the row read
    // above.
    sqlite3_bind_blob(write, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(write), SQLITE_DONE);
    sqlite3_finalize(write);
    sqlite3_close(db);
  }

  // Per-test folder, made in SetUp and removed in TearDown.
  std::filesystem::path dir_;
  // The vault file, v.vlt in dir_, which Leftovers leaves out.
  std::string path_;
  // Filled by Create with the code the engine gives.
  std::string puk_;
  // Tests may change these before opening, as the raised minMem does.
  sealed::Options options_ = FastOptions();
};

}  // namespace sealed_test
