// The SQLite layer of the sealed engine; see sealed_db.h.
#include "sealed/sealed_db.h"

#include <utility>

namespace sealed {

vault::Status StatusFromSqlite(int rc, std::string_view what, sqlite3* db) {
  using vault::ErrorKind;
  ErrorKind kind = ErrorKind::kIo;
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return vault::Status::Ok();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      kind = ErrorKind::kInUse;
      break;
    case SQLITE_FULL:
      kind = ErrorKind::kDiskFull;
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_FORMAT:
      kind = ErrorKind::kDamaged;
      break;
    case SQLITE_TOOBIG:
      kind = ErrorKind::kFull;
      break;
    case SQLITE_CONSTRAINT:
      kind = ErrorKind::kDuplicate;
      break;
    default:  // CANTOPEN, READONLY, PERM, NOMEM, ...
      kind = ErrorKind::kIo;
      break;
  }
  std::string text(what);
  text += ": ";
  text += (db && sqlite3_errcode(db) == rc) ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return vault::Status(kind, std::move(text));
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  prepareRc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), prepareRc_(other.prepareRc_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    prepareRc_ = other.prepareRc_;
  }
  return *this;
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::Bind(int index, ByteView blob) {
  // SQLITE_STATIC: every caller keeps the bytes alive until the statement has been stepped.
  sqlite3_bind_blob64(stmt_, index, blob.empty() ? "" : static_cast<const void*>(blob.data()),
                      blob.size(), SQLITE_STATIC);
}

int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : prepareRc_; }

int Statement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }

std::int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

ByteView Statement::ColumnBlob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

Database::~Database() { Close(); }

int Database::Open(const std::string& path, bool create, bool readOnly) {
  Close();
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // No URI names: a path is a path, whatever characters it holds.
  flags |= SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    Close();
    return rc;
  }
  // A vault is outside input: no schema may run functions or triggers of its choosing, and
  // nothing may write the file except through the statements of the engine.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  return SQLITE_OK;
}

void Database::Close() {
  prepared_.clear();  // finalized before the connection closes
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Reused Database::Prepared(std::string_view sql) {
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) it = prepared_.emplace(std::string(sql), Statement(db_, sql)).first;
  return Reused(it->second);
}

int Database::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

vault::Status Database::ExecStatus(const char* sql, std::string_view what) {
  const int rc = Exec(sql);
  return rc == SQLITE_OK ? vault::Status::Ok() : Error(rc, what);
}

Transaction::~Transaction() {
  if (!open_) return;
  if (undoing_) {
    // Nothing to take back when SQLite has rolled the batch's transaction back already.
    if (sqlite3_get_autocommit(db_.handle()) || undo_() == SQLITE_OK) return;
    db_.Exec("ROLLBACK");
    return;
  }
  db_.Exec(db_.inBatch ? "ROLLBACK TO change; RELEASE change" : "ROLLBACK");
}

vault::Status Transaction::Begin() {
  // A batch whose transaction SQLite rolled back (after a failed write, say) takes no more
  // changes: a savepoint would begin a transaction of its own and its release commit it at
  // once, before EndBatch, and a kill then would leave part of the batch on disk.
  if (db_.BatchLost()) {
    return vault::Status(vault::ErrorKind::kIo,
                         "cannot change the vault: the batch's changes were rolled back after "
                         "an earlier failure");
  }
  if (db_.inBatch && undo_) {
    open_ = undoing_ = true;
    return vault::Status::Ok();
  }
  const int rc = db_.Prepared(db_.inBatch ? "SAVEPOINT change" : "BEGIN IMMEDIATE")->Step();
  open_ = rc == SQLITE_DONE;
  return open_ ? vault::Status::Ok() : db_.Error(rc, "cannot start a change");
}

vault::Status Transaction::Commit() {
  if (undoing_) {
    open_ = false;
    return vault::Status::Ok();
  }
  int rc = db_.Prepared(db_.inBatch ? "RELEASE change" : "COMMIT")->Step();
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  if (rc == SQLITE_OK) {
    open_ = false;
    return vault::Status::Ok();
  }
  // A failed COMMIT may leave the transaction open (SQLITE_BUSY) or rolled back; the destructor
  // rolls back whatever is left.
  return db_.Error(rc, "the change cannot be written");
}

}  // namespace sealed
