// A thin RAII layer over SQLite for the sealed engine: one connection, prepared statements, and
// the mapping of SQLite's result codes to vault::Status kinds in one table.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "sealed/sealed_crypto.h"
#include "vault/vault.h"

namespace sealed {

// SQLite's result code `rc` (extended) as a Status with `what` and SQLite's message.
vault::Status StatusFromSqlite(int rc, std::string_view what, sqlite3* db);

// One prepared statement. Bind* take 1-based parameter numbers; Step returns SQLITE_ROW,
// SQLITE_DONE or an error code. Column* read the current row; a column of another type reads
// as SQLite converts it, so callers check ColumnType where the value's kind matters.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepareResult() const { return prepareRc_; }
  void Reset();
  void Bind(int index, std::int64_t value);
  void Bind(int index, ByteView blob);
  int Step();
  int ColumnType(int column) const;
  std::int64_t ColumnInt(int column) const;
  ByteView ColumnBlob(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepareRc_ = SQLITE_MISUSE;
};

// A statement of the connection's cache for the span of one use: reset (and its bindings
// cleared) when the use ends, so that no read stays open and no bound bytes are referred to.
class Reused {
 public:
  explicit Reused(Statement& statement) : statement_(statement) {}
  ~Reused() { statement_.Reset(); }
  Reused(const Reused&) = delete;
  Reused& operator=(const Reused&) = delete;
  Statement* operator->() const { return &statement_; }

 private:
  Statement& statement_;
};

// An open database connection; closes itself.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens `path` read-write (creating it when `create`) with `vfs` (null: the default);
  // SQLite's result code.
  int Open(const std::string& path, bool create, bool readOnly = false);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // The statement of `sql`, prepared at its first use and kept until Close: the operations that
  // run for every file of a batch then parse no SQL. Not for statements that may be in use
  // already (a use within another use of the same text would reset it).
  Reused Prepared(std::string_view sql);

  // Runs statements without results; SQLite's result code.
  int Exec(const char* sql);
  vault::Status ExecStatus(const char* sql, std::string_view what);
  vault::Status Error(int rc, std::string_view what) const {
    return StatusFromSqlite(rc, what, db_);
  }

  // Within a batch (one open transaction) each Transaction is a savepoint of it.
  bool inBatch = false;
  // A batch is open but SQLite has rolled its transaction back (after a failed write, say).
  bool BatchLost() const { return inBatch && db_ != nullptr && sqlite3_get_autocommit(db_); }

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, Statement, std::less<>> prepared_;
};

// One transaction: BEGIN IMMEDIATE at Begin, COMMIT at Commit, ROLLBACK at destruction unless
// committed, so every early return of a change leaves the vault as it was. Within a batch the
// same as a savepoint of the batch's transaction (SAVEPOINT, RELEASE, ROLLBACK TO), unless the
// change undoes itself (UndoBy); Begin fails (kIo) once SQLite has rolled the batch back.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Within a batch, before Begin: no savepoint; at destruction unless committed `undo` takes
  // back what the change wrote (it returns SQLite's result code). For a change whose writes are
  // inserts it can delete again: a savepoint makes SQLite copy every page the change touches
  // first (64 KiB each, four per small file added), which took two fifths of the time of adding
  // many small files. When the undo fails, the whole batch is rolled back, so that no part of
  // the change can reach the disk (EndBatch then fails). Outside a batch, or when the batch's
  // transaction is gone (SQLite rolls it back after some errors), this is an ordinary
  // transaction or savepoint.
  void UndoBy(std::function<int()> undo) { undo_ = std::move(undo); }

  vault::Status Begin();
  vault::Status Commit();

 private:
  Database& db_;
  bool open_ = false;
  bool undoing_ = false;  // open, undone by undo_ rather than by SQLite
  std::function<int()> undo_;
};

}  // namespace sealed
