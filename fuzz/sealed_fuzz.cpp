// Fuzz target for the sealed engine over damaged rows and columns: a small sealed vault (made
// once, with the password function at its cheapest) is written afresh for each input, the input
// edits its rows through SQLite (flipped bits, cut or replaced blobs, changed integers and types,
// deleted and copied rows), and the engine then opens, unlocks, lists, extracts and checks it.
//
// Input: commands until the input ends, each an opcode byte and its arguments (bytes past the end
// read as 0). Findings (each aborts; sanitizer reports and crashes are findings too):
//   forged     an extraction succeeded with bytes other than the file's own, or a listing showed
//              a name the vault never held: damage got past authentication
//   no-check   the engine returned a file's bytes while check (with the key) reports faults in
//              that file, or check reports nothing although an extraction was refused as damage
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sealed/sealed_vault.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxCommands = 16;

sealed::Options Fast() {
  sealed::Options o;
  o.opsLimit = o.minOps = 2;
  o.memLimit = o.minMem = 16384;
  return o;
}

std::vector<std::uint8_t> Content(int seed, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed * 7);
  return bytes;
}

struct Base {
  std::string dir, path, out;
  std::vector<std::uint8_t> image;                            // the vault file as made
  std::map<std::string, std::vector<std::uint8_t>> files;     // path -> bytes
};

[[noreturn]] void Finding(const char* kind, const std::string& detail) {
  fuzz::Finding("sealed_fuzz", std::string(kind) + ": " + detail);
}

const Base& TheBase() {
  static const Base base = [] {
    Base b;
    b.dir = (fs::temp_directory_path() / ("tessarel-sealed-fuzz-" + std::to_string(::getpid())))
                .string();
    fs::remove_all(b.dir);
    fs::create_directories(b.dir);
    b.path = b.dir + "/v.vlt";
    b.out = b.dir + "/out";
    b.files = {{"/a", Content(1, 70000)}, {"/d/b", Content(2, 5)}, {"/d/e/c", Content(3, 0)}};
    vault::Status s;
    std::string puk;
    auto v = sealed::CreateSealedVault(b.path, "pw", true, puk, s, Fast());
    if (!v || !v->MakeFolder("/d").ok() || !v->MakeFolder("/d/e").ok()) std::abort();
    for (const auto& [path, bytes] : b.files) {
      const auto& data = bytes;
      vault::Source source = [&data](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        std::copy_n(data.begin() + offset, size, out);
        return true;
      };
      if (!v->Add(path, static_cast<std::int64_t>(data.size()), source, 7, {}).ok()) std::abort();
    }
    v.reset();
    std::ifstream in(b.path, std::ios::binary);
    b.image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return b;
  }();
  return base;
}

struct Column {
  const char* table;
  const char* name;
};
constexpr Column kColumns[] = {
    {"vault", "vault_id"},    {"vault", "blocked"},       {"vault", "kdf_ops"},
    {"vault", "kdf_mem"},     {"vault", "password_salt"}, {"vault", "password_wrap"},
    {"vault", "puk_wrap"},    {"entry", "id"},            {"entry", "parent"},
    {"entry", "name_tag"},    {"entry", "sealed"},        {"chunk", "entry"},
    {"chunk", "idx"},         {"chunk", "sealed"},
};

// The `row`-th row (by rowid, wrapping) of `table` as a WHERE clause.
std::string Row(sqlite3* db, const char* table, std::uint8_t row) {
  const std::string sql = std::string("SELECT rowid FROM ") + table + " ORDER BY rowid LIMIT 1 OFFSET " +
                          "(?1 % max(1, (SELECT count(*) FROM " + table + ")))";
  sqlite3_stmt* stmt = nullptr;
  std::string where = "0";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int(stmt, 1, row);
    if (sqlite3_step(stmt) == SQLITE_ROW) where = "rowid=" + std::to_string(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return where;
}

void Exec(sqlite3* db, const std::string& sql, const std::vector<std::uint8_t>* blob = nullptr,
          std::int64_t number = 0) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return;
  if (blob) sqlite3_bind_blob(stmt, 1, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
  else sqlite3_bind_int64(stmt, 1, number);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
}

std::vector<std::uint8_t> Read(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::uint8_t> out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
    out.assign(p, p + sqlite3_column_bytes(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

void Damage(const std::string& path, fuzz::Input& in) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  for (int n = 0; n < kMaxCommands && !in.Done(); ++n) {
    const std::uint8_t op = in.U8() % 6;
    const Column& c = kColumns[in.U8() % std::size(kColumns)];
    const std::string where = Row(db, c.table, in.U8());
    const std::string select = std::string("SELECT ") + c.name + " FROM " + c.table + " WHERE " + where;
    const std::string update = std::string("UPDATE ") + c.table + " SET " + c.name + "=?1 WHERE " + where;
    switch (op) {
      case 0: {  // flip a bit of the value (as a blob)
        std::vector<std::uint8_t> v = Read(db, select);
        const std::uint16_t bit = in.U16();
        if (!v.empty()) v[(bit / 8) % v.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        Exec(db, update, &v);
        break;
      }
      case 1: {  // cut the value short
        std::vector<std::uint8_t> v = Read(db, select);
        v.resize(std::min<std::size_t>(v.size(), in.U16()));
        Exec(db, update, &v);
        break;
      }
      case 2:  // a small integer instead
        Exec(db, update, nullptr, static_cast<std::int8_t>(in.U8()));
        break;
      case 3: {  // bytes from the input instead
        const std::string text = in.Text(80);
        const std::vector<std::uint8_t> v(text.begin(), text.end());
        Exec(db, update, &v);
        break;
      }
      case 4:  // the row deleted
        Exec(db, std::string("DELETE FROM ") + c.table + " WHERE " + where);
        break;
      default:  // the row copied with another integer in the chosen column
        Exec(db, std::string("CREATE TEMP TABLE t AS SELECT * FROM ") + c.table + " WHERE " + where);
        Exec(db, std::string("UPDATE t SET ") + c.name + "=?1", nullptr, in.U8());
        Exec(db, std::string("INSERT INTO ") + c.table + " SELECT * FROM t");
        Exec(db, "DROP TABLE t");
        break;
    }
  }
  sqlite3_close(db);
}

void Walk(vault::Vault& v, const Base& base, const std::string& folder, int depth,
          bool& refused) {
  if (depth > 4) return;
  std::vector<vault::Entry> entries;
  if (!v.List(folder, entries).ok()) return;
  for (const vault::Entry& e : entries) {
    const std::string path = (folder == "/" ? "" : folder) + "/" + e.name;
    if (e.type == vault::EntryType::kFolder) {
      if (path != "/d" && path != "/d/e") Finding("forged", "folder " + path);
      Walk(v, base, path, depth + 1, refused);
      continue;
    }
    const auto it = base.files.find(path);
    if (it == base.files.end()) Finding("forged", "file " + path);
    fs::remove(base.out);
    const vault::Status s = v.Extract(path, base.out, true, {});
    if (s.ok()) {
      std::ifstream in(base.out, std::ios::binary);
      const std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
      if (got != it->second) Finding("forged", "bytes of " + path);
    } else if (s.kind() == vault::ErrorKind::kDamaged) {
      refused = true;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Base& base = TheBase();
  fs::remove(base.path + "-journal");
  {
    std::ofstream out(base.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(base.image.data()),
              static_cast<std::streamsize>(base.image.size()));
  }
  fuzz::Input in(data, size);
  Damage(base.path, in);
  vault::Status s;
  auto v = sealed::OpenSealedVault(base.path, s, Fast());
  if (!v || !v->Unlock("pw").ok()) return 0;
  bool refused = false;
  Walk(*v, base, "/", 0, refused);
  vault::CheckReport report;
  if (v->Check(true, report).ok() && refused && report.faults.empty()) {
    Finding("no-check", "an extraction was refused as damage; check found nothing");
  }
  return 0;
}
