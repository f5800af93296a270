// A SQLite VFS shim over the default one that fails chosen writes, syncs, truncates or deletes
// of a vault or its journal with I/O errors, for the tests of what the sealed engine and the
// programs over it do then. Installed as the default VFS, so every connection opened after
// Install goes through it.
#pragma once

#include <sqlite3.h>

namespace sealed_test {

// The shim: every method forwards to the real VFS and file, except that the `failAt`-th counted
// call (a write, sync, truncate or delete) fails with an I/O error, and so does every write to a
// main database file (not its journal) that reaches `failWritesFrom` bytes or beyond.
struct Shim {
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline int calls = 0;
  static inline int failAt = -1;
  static inline sqlite3_int64 failWritesFrom = -1;

  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool mainDb;
  };
  static inline sqlite3_io_methods methods{};

  static bool Fail() { return ++calls == failAt; }
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
    file->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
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
    if (failWritesFrom >= 0 && reinterpret_cast<File*>(f)->mainDb && o + n > failWritesFrom) {
      return SQLITE_IOERR_WRITE;
    }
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

}  // namespace sealed_test
