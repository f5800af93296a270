// The sealed vault engine: SealedVault (vault::Vault over SQLite and libsodium) and the calls
// that open, create and identify sealed vaults. docs/sealed-format.md is the format it writes;
// every byte layout and associated data below follows it.
//
// States: open (the file held exclusively, the clear `vault` row read and checked) → unlocked
// (master, content and name keys in guarded memory) → closed. Contents need the unlocked state;
// the key operations work from open. Every change is one SQLite transaction (Transaction rolls
// back on every early return), so a failure leaves the vault as it was.
#include "sealed/sealed_vault.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/atomic_output_file.h"
#include "platform/file_time.h"
#include "platform/host_paths.h"
#include "sealed/sealed_crypto.h"
#include "sealed/sealed_db.h"

namespace sealed {
namespace {

using vault::ErrorKind;
using vault::Status;

constexpr std::int32_t kApplicationId = 0x5453564C;
constexpr int kFormatVersion = 1;
constexpr std::size_t kVaultIdBytes = 16;
constexpr std::size_t kVersionBytes = 16;
constexpr std::size_t kWrapBytes = kKeyBytes + kSealOverhead;  // 72
constexpr std::size_t kRecordHeader = 33;                      // type, time, size, version
constexpr std::int64_t kRoot = 0;
constexpr std::uint8_t kTypeFile = 1;
constexpr std::uint8_t kTypeFolder = 2;

// The schema, statement by statement, exactly as created and as compared at every open.
constexpr const char* kCreateVault =
    "CREATE TABLE vault(singleton INTEGER PRIMARY KEY CHECK(singleton=1), vault_id BLOB NOT "
    "NULL, blocked INTEGER NOT NULL, kdf_ops INTEGER NOT NULL, kdf_mem INTEGER NOT NULL, "
    "password_salt BLOB NOT NULL, password_wrap BLOB NOT NULL, puk_wrap BLOB NOT NULL)";
constexpr const char* kCreateEntry =
    "CREATE TABLE entry(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name_tag BLOB NOT NULL, "
    "sealed BLOB NOT NULL, UNIQUE(parent, name_tag))";
constexpr const char* kCreateChunk =
    "CREATE TABLE chunk(id INTEGER PRIMARY KEY, entry INTEGER NOT NULL, idx INTEGER NOT NULL, "
    "sealed BLOB NOT NULL, UNIQUE(entry, idx))";

// Labels that begin every associated data and every derivation message.
constexpr std::string_view kLabelWrapPassword = "tessarel/sealed/v1/wrap-password";
constexpr std::string_view kLabelWrapPuk = "tessarel/sealed/v1/wrap-puk";
constexpr std::string_view kLabelEntry = "tessarel/sealed/v1/entry";
constexpr std::string_view kLabelChunk = "tessarel/sealed/v1/chunk";
constexpr std::string_view kLabelContent = "tessarel/sealed/v1/content";
constexpr std::string_view kLabelName = "tessarel/sealed/v1/name";
constexpr std::string_view kLabelPuk = "tessarel/sealed/v1/puk";

using VaultId = std::array<std::uint8_t, kVaultIdBytes>;
using Version = std::array<std::uint8_t, kVersionBytes>;

// Little-endian appends, the only integer encoding of the format.
void PutU64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutI64(Bytes& out, std::int64_t v) { PutU64(out, static_cast<std::uint64_t>(v)); }
void StoreU64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::int64_t GetI64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}
void Put(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes PasswordWrapAd(const VaultId& id, std::uint64_t ops, std::uint64_t mem, ByteView salt) {
  Bytes ad;
  Put(ad, AsBytes(kLabelWrapPassword));
  Put(ad, id);
  PutU64(ad, ops);
  PutU64(ad, mem);
  Put(ad, salt);
  return ad;
}

Bytes PukWrapAd(const VaultId& id) {
  Bytes ad;
  Put(ad, AsBytes(kLabelWrapPuk));
  Put(ad, id);
  return ad;
}

// The two below run for every file added: their bytes are reserved at once, one allocation
// instead of one for every doubling.
Bytes EntryAd(const VaultId& id, std::int64_t entry, std::int64_t parent) {
  Bytes ad;
  ad.reserve(kLabelEntry.size() + id.size() + 16);
  Put(ad, AsBytes(kLabelEntry));
  Put(ad, id);
  PutI64(ad, entry);
  PutI64(ad, parent);
  return ad;
}

Bytes ChunkAd(const VaultId& id, std::int64_t entry, const Version& version, std::uint64_t index,
              bool last) {
  Bytes ad;
  ad.reserve(kLabelChunk.size() + id.size() + 8 + version.size() + 9);
  Put(ad, AsBytes(kLabelChunk));
  Put(ad, id);
  PutI64(ad, entry);
  Put(ad, version);
  PutU64(ad, index);
  ad.push_back(last ? 1 : 0);
  return ad;
}

SecretKey PukKey(const std::uint8_t (&puk)[kPukBytes], const VaultId& id) {
  Bytes message;
  Put(message, AsBytes(kLabelPuk));
  Put(message, id);
  return DeriveKey({puk, kPukBytes}, message);
}

std::int64_t ChunkCount(std::int64_t size) { return (size + kChunkBytes - 1) / kChunkBytes; }

// The plaintext of an entry row.
struct Record {
  std::uint8_t type = kTypeFile;
  std::int64_t time = 0;
  std::int64_t size = 0;
  Version version{};
  std::string name;

  bool IsFolder() const { return type == kTypeFolder; }

  void Encode(WipedBytes& out) const {
    out.clear();
    out.push_back(type);
    PutI64(out, time);
    PutI64(out, size);
    Put(out, version);
    Put(out, AsBytes(name));
  }

  bool Decode(ByteView in) {
    if (in.size() <= kRecordHeader || in.size() > kRecordHeader + kLongestName) return false;
    type = in[0];
    time = GetI64(&in[1]);
    size = GetI64(&in[9]);
    std::copy(&in[17], &in[33], version.begin());
    name.assign(reinterpret_cast<const char*>(&in[kRecordHeader]), in.size() - kRecordHeader);
    if (type != kTypeFile && type != kTypeFolder) return false;
    if (type == kTypeFolder && size != 0) return false;
    return size >= 0;
  }
};

// One entry found: its row and its opened record.
struct Node {
  std::int64_t id = kRoot;
  std::int64_t parent = kRoot;
  Record record;
  bool IsRoot() const { return id == kRoot; }
  bool IsFolder() const { return IsRoot() || record.IsFolder(); }
};

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestName && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// "/a/b/c" → {"a", "b", "c"}; empty and "." components dropped, ".." kept for the walk.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

Status Fail(ErrorKind kind, std::string text) { return Status(kind, std::move(text)); }

Status Damaged(std::string text) { return Status(ErrorKind::kDamaged, std::move(text)); }

Status HostFailure(int error, const std::string& what) {
  const ErrorKind kind = (error == ENOSPC || error == EDQUOT) ? ErrorKind::kDiskFull
                         : (error == EEXIST)                 ? ErrorKind::kExists
                                                             : ErrorKind::kHostFile;
  return Status(kind, what + ": " + std::strerror(error));
}

// Reads the first 100 bytes of `path` through SQLite's own file layer, which knows the locks
// this process holds on the file and never drops them (a plain open and close of the file would
// release every POSIX lock the process has on it, SQLite's included).
bool ReadHeader(const std::string& path, std::uint8_t (&header)[100]) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs) return false;
  std::vector<std::uint8_t> storage(static_cast<std::size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
  int outFlags = 0;
  if (vfs->xOpen(vfs, path.c_str(), file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY,
                 &outFlags) != SQLITE_OK) {
    if (file->pMethods) file->pMethods->xClose(file);
    return false;
  }
  sqlite3_int64 size = 0;
  bool ok = file->pMethods->xFileSize(file, &size) == SQLITE_OK && size >= 100 &&
            file->pMethods->xRead(file, header, 100, 0) == SQLITE_OK;
  file->pMethods->xClose(file);
  return ok;
}

std::int32_t BigEndian32(const std::uint8_t* p) {
  return static_cast<std::int32_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                   (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
}

using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

class SealedVault final : public vault::Vault {
 public:
  SealedVault(std::string path, const Options& options) : path_(std::move(path)), options_(options) {
    limits_.folders = true;
    limits_.rename = true;
    limits_.longestName = kLongestName;
    limits_.largestFile = -1;
    limits_.namesPerFolder = -1;
    limits_.pukDigits = 2 * kPukBytes;
  }

  // Closed before the members go: the connection's rollback hook refers to batchCache_.
  ~SealedVault() override { Close(); }

  Status OpenFile();
  void InstallKeys(SecretKey master);

  // --- vault::Vault ---
  vault::Format GetFormat() const override { return vault::Format::kSealed; }
  const vault::Limits& GetLimits() const override { return limits_; }
  const std::string& Path() const override { return path_; }
  bool IsOpen() const override { return db_.IsOpen(); }
  void Close() override;

  Status Unlock(std::string_view password) override;
  bool IsBlocked() const override { return blocked_; }
  Status Block() override;
  Status VerifyPuk(std::string_view puk) override;
  Status Unblock(std::string_view puk, std::string_view newPassword,
                 std::string& pukText) override;
  Status ChangePassword(std::string_view newPassword, bool newPuk, std::string& pukText) override;

  Status List(std::string_view folder, std::vector<vault::Entry>& out) override;
  Status Find(std::string_view path, vault::Entry& out) override;
  Status Add(std::string_view path, std::int64_t size, const vault::Source& source,
             std::int64_t time, const vault::Work& work, vault::Entry* added) override;
  Status Extract(std::string_view path, const std::string& dest, bool replace,
                 const vault::Work& work) override;
  Status Read(std::string_view path, const Sink& sink, const vault::Work& work) override;
  Status Delete(std::string_view path, bool recursive) override;
  Status MakeFolder(std::string_view path) override;
  Status Move(std::string_view from, std::string_view to) override;
  Status SetTime(std::string_view path, std::int64_t time) override;
  std::int64_t FreeSpace() override { return -1; }
  Status BeginBatch() override;
  Status EndBatch() override;
  bool BatchLost() const override { return db_.BatchLost(); }
  Status Check(bool withKey, vault::CheckReport& report) override;

 private:
  Status AddFile(std::string_view path, std::int64_t size, const vault::Source& source,
                 std::int64_t time, const vault::Work& work, vault::Entry* added);
  Status MakeFolderEntry(std::string_view path);
  Status Configure();
  Status CheckSchema();
  Status ReadHeaderRow();
  Status Ready() const;
  Status OpenMaster(const SecretKey& wrapKey, ByteView ad, ByteView wrap, SecretKey& master);
  Status SealPassword(std::string_view password, const SecretKey& master, Bytes& salt,
                      Bytes& wrap);
  Status StoreKeys(const Bytes& salt, const Bytes& wrap, const Bytes& pukWrap,
                   std::string_view what);
  Status WithPuk(std::string_view puk, SecretKey& master, std::uint8_t (&pukBytes)[kPukBytes]);

  void NameTag(std::int64_t parent, std::string_view name, std::uint8_t (&tag)[32]) const;
  Status OpenRecord(std::int64_t id, std::int64_t parent, ByteView sealed, Record& record) const;
  // `nonce` (kNonceBytes), when given, was drawn by the caller for this seal alone.
  Bytes SealRecord(std::int64_t id, std::int64_t parent, const Record& record,
                   const std::uint8_t* nonce = nullptr) const;
  Status Child(const Node& folder, std::string_view name, Node& out, bool& found);
  Status Resolve(std::string_view path, Node& out);
  // The folder that is to hold `path`'s last part, which goes to `name`. `checkDuplicate`: a
  // name taken there already fails here (kDuplicate); otherwise the caller's insert finds it.
  Status ResolveParent(std::string_view path, Node& folder, std::string& name,
                       bool checkDuplicate = true);
  // The folder at `parts`, in a batch from batchCache_ when an add or a new folder found it
  // there before: only its id is set then.
  Status FolderAt(const std::vector<std::string_view>& parts, Node& folder);
  Status Walk(std::vector<std::string_view> parts, Node& out);
  Status ParentOf(std::int64_t id, Node& out);
  // A name taken in the folder already fails with the status the look-up before an insert
  // gives (kDuplicate, or kDamaged for a damaged entry there).
  Status InsertEntry(std::int64_t parent, const Record& record, std::int64_t& id,
                     const std::uint8_t* nonce = nullptr);
  // `firstNonce` (kNonceBytes), when given, seals the first chunk; the others draw their own.
  Status WriteChunks(std::int64_t id, const Record& record, const vault::Source& source,
                     const vault::Work& work, const std::uint8_t* firstNonce = nullptr);
  // Opens the file's chunks in order and hands each to `sink` once it authenticated.
  Status ReadChunks(const Node& node, const Sink& sink, const vault::Work& work);
  Status UpdateEntry(const Node& node, std::int64_t parent, const Record& record);
  void CheckEntries(vault::CheckReport& report);

  // Keeps the content and name keys readable for the span of one operation, so that the many
  // seals and tags within it do not each change the guarded pages' protection (two system calls
  // per use otherwise). Nested uses inside the operation find them readable already.
  struct KeysInUse {
    explicit KeysInUse(const SealedVault& v) : content(v.contentKey_), name(v.nameKey_) {}
    SecretKey::Reader content, name;
  };

  static vault::Entry ToEntry(const Node& node) {
    vault::Entry e;
    e.name = node.IsRoot() ? "/" : node.record.name;
    e.type = node.IsFolder() ? vault::EntryType::kFolder : vault::EntryType::kFile;
    e.size = node.IsFolder() ? 0 : node.record.size;
    e.time = node.record.time;
    e.handle = node.id;
    return e;
  }

  std::string path_;
  Options options_;
  vault::Limits limits_;
  Database db_;

  // The clear `vault` row.
  VaultId vaultId_{};
  bool blocked_ = false;
  std::uint64_t kdfOps_ = 0, kdfMem_ = 0;
  Bytes salt_, passwordWrap_, pukWrap_;

  // Unlocked: the keys, in guarded memory.
  bool unlocked_ = false;
  SecretKey master_, contentKey_, nameKey_;
  // Within a batch the content and name keys stay readable from BeginBatch to EndBatch, as
  // within one operation: on this kind of machine each change of the guarded pages' protection
  // costs a flush of the address translations, and four of them per file took a fifth of the
  // time of adding many small files.
  std::optional<KeysInUse> batchKeys_;
  void DropKeys();

  // Within a batch, what an add of many files would otherwise find again for every file: the
  // folders it added to (each a key, SQLite look-up and record opening per level of the path)
  // and the next free entry id (one more than the highest). Filled by adds and new folders
  // only, and cleared by everything else that may change what a path leads to or which ids are
  // taken: the start and end of a batch, a delete, a move, closing, and any transaction SQLite
  // rolls back (its rollback hook: after a failed write SQLite may roll the whole batch back,
  // and a folder made in it must not be used again). A failed add or new folder takes back only
  // its own row, and only the id is forgotten then.
  struct BatchCache {
    static constexpr std::size_t kMostFolders = 4096;
    std::unordered_map<std::string, std::int64_t> folders;  // path parts joined by "/" -> id
    std::int64_t nextId = 0;                                // 0: not known
    void Clear() {
      folders.clear();
      nextId = 0;
    }
  };
  BatchCache batchCache_;
  // For a change that may change what paths lead to: the cache is cleared when it ends, after
  // its own look-ups (which find the vault as it was before it).
  struct CacheClearedAtEnd {
    explicit CacheClearedAtEnd(BatchCache& cache) : cache(cache) {}
    ~CacheClearedAtEnd() { cache.Clear(); }
    BatchCache& cache;
  };
  static void OnRollback(void* self) { static_cast<SealedVault*>(self)->batchCache_.Clear(); }
};

Status SealedVault::Configure() {
  // Held exclusively from the first transaction to Close; every commit durable on return; no
  // temporary file of SQLite's (not even of ciphertext) outside the vault's own journal.
  static const char* const kPragmas =
      "PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; "
      "PRAGMA cell_size_check=ON; PRAGMA foreign_keys=OFF; PRAGMA journal_mode=DELETE;";
  return db_.ExecStatus(kPragmas, "the vault cannot be set up");
}

Status SealedVault::OpenFile() {
  if (!InitCrypto()) return Fail(ErrorKind::kIo, "no source of random numbers");
  const int rc = db_.Open(path_, /*create=*/false);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc, "the vault cannot be opened", nullptr);
  sqlite3_rollback_hook(db_.handle(), &SealedVault::OnRollback, this);
  Status s = Configure();
  // The exclusive lock is taken here and kept (exclusive locking mode) until the connection
  // closes; a hot journal left by an interrupted change is rolled back here first.
  if (s.ok()) s = db_.ExecStatus("BEGIN EXCLUSIVE", "the vault cannot be held");
  if (!s.ok()) {
    if ((s.kind() == ErrorKind::kDamaged) && !IsSealedFile(path_)) {
      s = Fail(ErrorKind::kNotVault, "not a vault");
    }
    db_.Close();
    return s;
  }
  s = CheckSchema();
  if (s.ok()) s = ReadHeaderRow();
  if (s.ok()) s = db_.ExecStatus("COMMIT", "the vault cannot be read");
  if (!s.ok()) db_.Close();
  return s;
}

Status SealedVault::CheckSchema() {
  {
    Statement app(db_.handle(), "PRAGMA application_id");
    if (app.Step() != SQLITE_ROW) return db_.Error(app.Step(), "the vault cannot be read");
    if (app.ColumnInt(0) != kApplicationId) return Fail(ErrorKind::kNotVault, "not a vault");
    Statement version(db_.handle(), "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW) return Damaged("the format version cannot be read");
    if (version.ColumnInt(0) != kFormatVersion) {
      return Damaged("format version " + std::to_string(version.ColumnInt(0)) + " is not known");
    }
  }
  struct Expected {
    const char* type;
    const char* name;
    const char* sql;  // null: an index SQLite made for a UNIQUE constraint
  } const expected[] = {
      {"table", "chunk", kCreateChunk},  // in the order of their names
      {"table", "entry", kCreateEntry},
      {"index", "sqlite_autoindex_chunk_1", nullptr},
      {"index", "sqlite_autoindex_entry_1", nullptr},
      {"table", "vault", kCreateVault},
  };
  Statement schema(db_.handle(), "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
  std::size_t seen = 0;
  int rc;
  while ((rc = schema.Step()) == SQLITE_ROW) {
    auto text = [&](int column) {
      ByteView b = schema.ColumnBlob(column);
      return std::string(b.begin(), b.end());
    };
    if (seen >= std::size(expected)) return Damaged("the vault holds objects of another program");
    const Expected& e = expected[seen++];
    const bool sqlMatches = e.sql ? (schema.ColumnType(2) == SQLITE_TEXT && text(2) == e.sql)
                                  : schema.ColumnType(2) == SQLITE_NULL;
    if (text(0) != e.type || text(1) != e.name || !sqlMatches) {
      return Damaged("the vault's tables are not those of a sealed vault");
    }
  }
  if (rc != SQLITE_DONE) return db_.Error(rc, "the vault's tables cannot be read");
  if (seen != std::size(expected)) return Damaged("the vault's tables are not complete");
  return Status::Ok();
}

Status SealedVault::ReadHeaderRow() {
  Statement row(db_.handle(),
                "SELECT vault_id, blocked, kdf_ops, kdf_mem, password_salt, password_wrap, "
                "puk_wrap FROM vault WHERE singleton=1");
  const int rc = row.Step();
  if (rc == SQLITE_DONE) return Damaged("the vault's key row is missing");
  if (rc != SQLITE_ROW) return db_.Error(rc, "the vault's key row cannot be read");
  auto blobOf = [&](int column, std::size_t size, Bytes& out) {
    if (row.ColumnType(column) != SQLITE_BLOB) return false;
    ByteView b = row.ColumnBlob(column);
    out.assign(b.begin(), b.end());
    return out.size() == size;
  };
  Bytes id;
  for (int column : {1, 2, 3}) {
    if (row.ColumnType(column) != SQLITE_INTEGER) return Damaged("the vault's key row is damaged");
  }
  if (!blobOf(0, kVaultIdBytes, id) || !blobOf(4, kSaltBytes, salt_) ||
      !blobOf(5, kWrapBytes, passwordWrap_) || !blobOf(6, kWrapBytes, pukWrap_)) {
    return Damaged("the vault's key row is damaged");
  }
  std::copy(id.begin(), id.end(), vaultId_.begin());
  const std::int64_t blocked = row.ColumnInt(1), ops = row.ColumnInt(2), mem = row.ColumnInt(3);
  if (blocked != 0 && blocked != 1) return Damaged("the vault's blocking mark is damaged");
  blocked_ = blocked == 1;
  // The floor: a vault never asks for less work than this program sets, and never for so much
  // that a hostile file could hold the machine for hours.
  if (ops < 0 || mem < 0 || static_cast<std::uint64_t>(ops) < options_.minOps ||
      static_cast<std::uint64_t>(mem) < options_.minMem ||
      static_cast<std::uint64_t>(ops) > options_.maxOps ||
      static_cast<std::uint64_t>(mem) > options_.maxMem) {
    return Damaged("the vault's password parameters are outside the permitted range");
  }
  kdfOps_ = static_cast<std::uint64_t>(ops);
  kdfMem_ = static_cast<std::uint64_t>(mem);
  return Status::Ok();
}

void SealedVault::Close() {
  db_.inBatch = false;  // closing rolls an unfinished batch back
  // SQLite rolls an open batch back as the connection closes, and may tell the hook then.
  if (db_.IsOpen()) sqlite3_rollback_hook(db_.handle(), nullptr, nullptr);
  batchCache_.Clear();
  DropKeys();
  db_.Close();
}

void SealedVault::DropKeys() {
  batchKeys_.reset();  // before the keys it reads go
  master_ = SecretKey();
  contentKey_ = SecretKey();
  nameKey_ = SecretKey();
  unlocked_ = false;
}

void SealedVault::InstallKeys(SecretKey master) {
  const bool held = batchKeys_.has_value();
  batchKeys_.reset();
  master_ = std::move(master);
  SecretKey::Reader r(master_);
  contentKey_ = DeriveKey(r.bytes(), AsBytes(kLabelContent));
  nameKey_ = DeriveKey(r.bytes(), AsBytes(kLabelName));
  unlocked_ = true;
  if (held) batchKeys_.emplace(*this);
}

Status SealedVault::Ready() const {
  if (!db_.IsOpen()) return Fail(ErrorKind::kIo, "the vault is not open");
  if (!unlocked_) return Fail(ErrorKind::kWrongPassword, "the vault is not unlocked");
  return Status::Ok();
}

Status SealedVault::OpenMaster(const SecretKey& wrapKey, ByteView ad, ByteView wrap,
                               SecretKey& master) {
  WipedBytes plain;
  if (!Open(wrapKey, ad, wrap, plain)) return Fail(ErrorKind::kWrongPassword, "wrong password");
  if (plain.size() != kKeyBytes) return Damaged("the vault's master key is damaged");
  if (!master.ok()) return Fail(ErrorKind::kIo, "no guarded memory for the key");
  SecretKey::Writer w(master);
  std::memcpy(w.data(), plain.data(), kKeyBytes);
  return Status::Ok();
}

Status SealedVault::Unlock(std::string_view password) {
  if (!db_.IsOpen()) return Fail(ErrorKind::kIo, "the vault is not open");
  if (blocked_) return Fail(ErrorKind::kBlocked, "the vault is blocked");
  SecretKey passwordKey;
  if (!DerivePasswordKey(password, salt_, kdfOps_, kdfMem_, passwordKey)) {
    return Fail(ErrorKind::kIo, "not enough memory for the password function");
  }
  SecretKey master;
  Status s = OpenMaster(passwordKey, PasswordWrapAd(vaultId_, kdfOps_, kdfMem_, salt_),
                        passwordWrap_, master);
  if (s.ok()) InstallKeys(std::move(master));
  return s;
}

Status SealedVault::Block() {
  if (!db_.IsOpen()) return Fail(ErrorKind::kIo, "the vault is not open");
  Transaction t(db_);
  Status s = t.Begin();
  if (s.ok()) s = db_.ExecStatus("UPDATE vault SET blocked=1", "the vault cannot be blocked");
  if (s.ok()) s = t.Commit();
  if (s.ok()) {
    blocked_ = true;
    // Nothing more is read in a blocked vault until the PUK code lifts the block.
    DropKeys();
  }
  return s;
}

Status SealedVault::WithPuk(std::string_view puk, SecretKey& master,
                            std::uint8_t (&pukBytes)[kPukBytes]) {
  if (!db_.IsOpen()) return Fail(ErrorKind::kIo, "the vault is not open");
  if (!ParsePuk(puk, pukBytes)) return Fail(ErrorKind::kWrongPassword, "wrong PUK code");
  Status s = OpenMaster(PukKey(pukBytes, vaultId_), PukWrapAd(vaultId_), pukWrap_, master);
  if (s.kind() == ErrorKind::kWrongPassword) s = Fail(ErrorKind::kWrongPassword, "wrong PUK code");
  return s;
}

Status SealedVault::VerifyPuk(std::string_view puk) {
  SecretKey master;
  std::uint8_t pukBytes[kPukBytes];
  Status s = WithPuk(puk, master, pukBytes);
  Wipe(pukBytes, sizeof pukBytes);
  return s;
}

Status SealedVault::SealPassword(std::string_view password, const SecretKey& master, Bytes& salt,
                                 Bytes& wrap) {
  salt.resize(kSaltBytes);
  RandomBytes(salt.data(), salt.size());
  SecretKey passwordKey;
  if (!DerivePasswordKey(password, salt, options_.opsLimit, options_.memLimit, passwordKey)) {
    return Fail(ErrorKind::kIo, "not enough memory for the password function");
  }
  SecretKey::Reader r(master);
  wrap = Seal(passwordKey, PasswordWrapAd(vaultId_, options_.opsLimit, options_.memLimit, salt),
              r.bytes());
  return Status::Ok();
}

Status SealedVault::Unblock(std::string_view puk, std::string_view newPassword,
                            std::string& pukText) {
  SecretKey master;
  std::uint8_t pukBytes[kPukBytes];
  Status s = WithPuk(puk, master, pukBytes);
  if (s.ok()) pukText = FormatPuk(pukBytes);
  Wipe(pukBytes, sizeof pukBytes);
  if (!s.ok()) return s;
  Bytes salt, wrap;
  s = SealPassword(newPassword, master, salt, wrap);
  if (s.ok()) s = StoreKeys(salt, wrap, pukWrap_, "the vault cannot be unblocked");
  if (s.ok()) InstallKeys(std::move(master));
  return s;
}

Status SealedVault::ChangePassword(std::string_view newPassword, bool newPuk,
                                   std::string& pukText) {
  Status s = Ready();
  if (!s.ok()) return s;
  Bytes salt, wrap, pukWrap = pukWrap_;
  s = SealPassword(newPassword, master_, salt, wrap);
  if (!s.ok()) return s;
  std::string newPukText;
  if (newPuk) {
    std::uint8_t pukBytes[kPukBytes];
    RandomBytes(pukBytes, sizeof pukBytes);
    SecretKey::Reader r(master_);
    pukWrap = Seal(PukKey(pukBytes, vaultId_), PukWrapAd(vaultId_), r.bytes());
    newPukText = FormatPuk(pukBytes);
    Wipe(pukBytes, sizeof pukBytes);
  }
  s = StoreKeys(salt, wrap, pukWrap, "the password cannot be changed");
  if (s.ok()) pukText = newPukText;
  return s;
}

Status SealedVault::StoreKeys(const Bytes& salt, const Bytes& wrap, const Bytes& pukWrap,
                              std::string_view what) {
  if (db_.inBatch) return Fail(ErrorKind::kIo, "keys do not change within a batch");
  Transaction t(db_);
  Status s = t.Begin();
  if (!s.ok()) return s;
  // One row, one statement: the block lifted (a no-op when there was none), the new password's
  // parameters, salt and wrap, and the PUK wrap (the old one unless a new code was drawn).
  Statement update(db_.handle(),
                   "UPDATE vault SET blocked=0, kdf_ops=?1, kdf_mem=?2, password_salt=?3, "
                   "password_wrap=?4, puk_wrap=?5");
  update.Bind(1, static_cast<std::int64_t>(options_.opsLimit));
  update.Bind(2, static_cast<std::int64_t>(options_.memLimit));
  update.Bind(3, salt);
  update.Bind(4, wrap);
  update.Bind(5, pukWrap);
  const int rc = update.Step();
  if (rc != SQLITE_DONE) return db_.Error(rc, what);
  s = t.Commit();
  if (!s.ok()) return s;
  blocked_ = false;
  kdfOps_ = options_.opsLimit;
  kdfMem_ = options_.memLimit;
  salt_ = salt;
  passwordWrap_ = wrap;
  pukWrap_ = pukWrap;
  return Status::Ok();
}

// --- Entries and paths ---

void SealedVault::NameTag(std::int64_t parent, std::string_view name,
                          std::uint8_t (&tag)[32]) const {
  // On the stack for every name this engine takes (ValidName): this runs for every file added.
  std::uint8_t onStack[8 + kLongestName];
  Bytes longer;
  std::uint8_t* message = onStack;
  if (name.size() > kLongestName) {
    longer.resize(8 + name.size());
    message = longer.data();
  }
  StoreU64(message, static_cast<std::uint64_t>(parent));
  std::copy_n(name.data(), name.size(), message + 8);
  SecretKey::Reader r(nameKey_);
  Hash(r.bytes(), {message, 8 + name.size()}, tag);
}

Status SealedVault::OpenRecord(std::int64_t id, std::int64_t parent, ByteView sealed,
                               Record& record) const {
  WipedBytes plain;
  if (!Open(contentKey_, EntryAd(vaultId_, id, parent), sealed, plain) || !record.Decode(plain)) {
    return Damaged("entry #" + std::to_string(id) + " cannot be authenticated");
  }
  return Status::Ok();
}

Bytes SealedVault::SealRecord(std::int64_t id, std::int64_t parent, const Record& record,
                              const std::uint8_t* nonce) const {
  WipedBytes plain;
  record.Encode(plain);
  if (nonce) return Seal(contentKey_, EntryAd(vaultId_, id, parent), plain, nonce);
  return Seal(contentKey_, EntryAd(vaultId_, id, parent), plain);
}

Status SealedVault::Child(const Node& folder, std::string_view name, Node& out, bool& found) {
  found = false;
  if (!ValidName(name)) return Status::Ok();
  std::uint8_t tag[32];
  NameTag(folder.id, name, tag);
  const Reused q = db_.Prepared("SELECT id, sealed FROM entry WHERE parent=?1 AND name_tag=?2");
  q->Bind(1, folder.id);
  q->Bind(2, ByteView(tag));
  const int rc = q->Step();
  if (rc == SQLITE_DONE) return Status::Ok();
  if (rc != SQLITE_ROW) return db_.Error(rc, "the vault cannot be read");
  out.id = q->ColumnInt(0);
  out.parent = folder.id;
  Status s = OpenRecord(out.id, folder.id, q->ColumnBlob(1), out.record);
  if (!s.ok()) return s;
  // The tag led here, so the sealed name must be the one asked for.
  if (out.record.name != name) return Damaged("entry #" + std::to_string(out.id) + " is misfiled");
  found = true;
  return Status::Ok();
}

Status SealedVault::ParentOf(std::int64_t id, Node& out) {
  const Reused q = db_.Prepared("SELECT parent, sealed FROM entry WHERE id=?1");
  q->Bind(1, id);
  const int rc = q->Step();
  if (rc == SQLITE_DONE) return Damaged("entry #" + std::to_string(id) + " is missing");
  if (rc != SQLITE_ROW) return db_.Error(rc, "the vault cannot be read");
  out.id = id;
  out.parent = q->ColumnInt(0);
  return OpenRecord(id, out.parent, q->ColumnBlob(1), out.record);
}

Status SealedVault::Walk(std::vector<std::string_view> parts, Node& out) {
  std::vector<Node> trail{Node{}};  // the root
  for (std::string_view part : parts) {
    if (part == "..") {
      if (trail.size() > 1) trail.pop_back();
      continue;
    }
    if (!trail.back().IsFolder()) return Fail(ErrorKind::kNotFound, "not a folder");
    Node child;
    bool found = false;
    Status s = Child(trail.back(), part, child, found);
    if (!s.ok()) return s;
    if (!found) return Fail(ErrorKind::kNotFound, std::string(part) + ": no such file or folder");
    trail.push_back(std::move(child));
  }
  out = std::move(trail.back());
  return Status::Ok();
}

Status SealedVault::Resolve(std::string_view path, Node& out) {
  return Walk(SplitPath(path), out);
}

Status SealedVault::ResolveParent(std::string_view path, Node& folder, std::string& name,
                                  bool checkDuplicate) {
  std::vector<std::string_view> parts = SplitPath(path);
  if (parts.empty() || parts.back() == "..") {
    return Fail(ErrorKind::kBadName, "a name is needed");
  }
  name = std::string(parts.back());
  if (!ValidName(name)) {
    return Fail(ErrorKind::kBadName,
                name.size() > kLongestName ? "the name is longer than 1024 bytes"
                                           : "the name cannot be held");
  }
  parts.pop_back();
  Status s = FolderAt(parts, folder);
  if (!s.ok() || !checkDuplicate) return s;
  Node existing;
  bool found = false;
  s = Child(folder, name, existing, found);
  if (!s.ok()) return s;
  if (found) return Fail(ErrorKind::kDuplicate, name + ": an entry of that name is there already");
  return Status::Ok();
}

Status SealedVault::FolderAt(const std::vector<std::string_view>& parts, Node& folder) {
  std::string key;
  if (db_.inBatch) {
    for (std::string_view part : parts) {
      key += '/';
      key += part;
    }
    auto it = batchCache_.folders.find(key);
    if (it != batchCache_.folders.end()) {
      folder = Node{};
      folder.id = it->second;
      folder.record.type = kTypeFolder;
      return Status::Ok();
    }
  }
  Status s = Walk(parts, folder);
  if (!s.ok()) return s;
  if (!folder.IsFolder()) return Fail(ErrorKind::kNotFound, "not a folder");
  if (db_.inBatch) {
    if (batchCache_.folders.size() >= BatchCache::kMostFolders) batchCache_.folders.clear();
    batchCache_.folders.emplace(std::move(key), folder.id);
  }
  return Status::Ok();
}

Status SealedVault::InsertEntry(std::int64_t parent, const Record& record, std::int64_t& id,
                                const std::uint8_t* nonce) {
  // `id` is set once the row is there: a failed add's undo deletes by it.
  std::int64_t newId = batchCache_.nextId;
  if (!db_.inBatch || newId <= 0) {
    const Reused next = db_.Prepared("SELECT coalesce(max(id), 0) + 1 FROM entry");
    const int rc = next->Step();
    if (rc != SQLITE_ROW) return db_.Error(rc, "the vault cannot be read");
    newId = next->ColumnInt(0);
  }
  std::uint8_t tag[32];
  NameTag(parent, record.name, tag);
  const Bytes sealed = SealRecord(newId, parent, record, nonce);
  const Reused insert =
      db_.Prepared("INSERT INTO entry(id, parent, name_tag, sealed) VALUES(?1, ?2, ?3, ?4)");
  insert->Bind(1, newId);
  insert->Bind(2, parent);
  insert->Bind(3, ByteView(tag));
  insert->Bind(4, sealed);
  const int rc = insert->Step();
  if (rc == SQLITE_DONE) {
    id = newId;
    if (db_.inBatch) batchCache_.nextId = newId + 1;
    return Status::Ok();
  }
  if ((rc & 0xff) == SQLITE_CONSTRAINT) {
    // The folder's (parent, tag) pair is taken: the entry there says why, as a look-up first
    // would have (a duplicate, or a damaged entry). The index is searched once for a new name
    // this way, by the insert, instead of once more before it.
    Node folder;
    folder.id = parent;
    Node existing;
    bool found = false;
    const Status s = Child(folder, record.name, existing, found);
    if (!s.ok()) return s;
    if (found) {
      return Fail(ErrorKind::kDuplicate, record.name + ": an entry of that name is there already");
    }
  }
  return db_.Error(rc, "the entry cannot be written");
}

Status SealedVault::WriteChunks(std::int64_t id, const Record& record, const vault::Source& source,
                                const vault::Work& work, const std::uint8_t* firstNonce) {
  const std::int64_t count = ChunkCount(record.size);
  const Reused insert = db_.Prepared("INSERT INTO chunk(entry, idx, sealed) VALUES(?1, ?2, ?3)");
  // Only as much as the file's largest chunk: the buffer is wiped whole when it goes, and 64 KiB
  // wiped for a file of 1 KiB was a twentieth of the time of adding many small files.
  WipedBytes plain;
  plain.reserve(static_cast<std::size_t>(std::min(kChunkBytes, record.size)));
  Bytes sealed;
  for (std::int64_t i = 0; i < count; ++i) {
    if (work.cancel && work.cancel->load()) return Fail(ErrorKind::kCancelled, "cancelled");
    const std::int64_t offset = i * kChunkBytes;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::int64_t>(kChunkBytes, record.size - offset));
    plain.resize(length);
    if (!source(offset, plain.data(), length)) {
      return Fail(ErrorKind::kHostFile, "the file to add cannot be read");
    }
    const Bytes ad =
        ChunkAd(vaultId_, id, record.version, static_cast<std::uint64_t>(i), i == count - 1);
    if (i == 0 && firstNonce) {
      SealInto(contentKey_, ad, plain, sealed, firstNonce);
    } else {
      SealInto(contentKey_, ad, plain, sealed);
    }
    insert->Reset();
    insert->Bind(1, id);
    insert->Bind(2, i);
    insert->Bind(3, sealed);
    const int rc = insert->Step();
    if (rc != SQLITE_DONE) return db_.Error(rc, "the file cannot be written to the vault");
    if (work.progress) work.progress(offset + static_cast<std::int64_t>(length), record.size);
  }
  return Status::Ok();
}

Status SealedVault::List(std::string_view folder, std::vector<vault::Entry>& out) {
  out.clear();
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(folder, node);
  if (!s.ok()) return s;
  if (!node.IsFolder()) return Fail(ErrorKind::kNotFound, "not a folder");
  Statement q(db_.handle(), "SELECT id, name_tag, sealed FROM entry WHERE parent=?1");
  q.Bind(1, node.id);
  std::vector<vault::Entry> entries;
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    Node child;
    child.id = q.ColumnInt(0);
    child.parent = node.id;
    s = OpenRecord(child.id, node.id, q.ColumnBlob(2), child.record);
    if (!s.ok()) return s;
    std::uint8_t tag[32];
    NameTag(node.id, child.record.name, tag);
    ByteView stored = q.ColumnBlob(1);
    if (stored.size() != sizeof tag || std::memcmp(stored.data(), tag, sizeof tag) != 0) {
      return Damaged("entry #" + std::to_string(child.id) + " is misfiled");
    }
    entries.push_back(ToEntry(child));
  }
  if (rc != SQLITE_DONE) return db_.Error(rc, "the folder cannot be read");
  std::sort(entries.begin(), entries.end(),
            [](const vault::Entry& a, const vault::Entry& b) { return a.name < b.name; });
  out = std::move(entries);
  return Status::Ok();
}

Status SealedVault::Find(std::string_view path, vault::Entry& out) {
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(path, node);
  if (s.ok()) out = ToEntry(node);
  return s;
}

Status SealedVault::Add(std::string_view path, std::int64_t size, const vault::Source& source,
                        std::int64_t time, const vault::Work& work, vault::Entry* added) {
  const Status s = AddFile(path, size, source, time, work, added);
  // Whatever it inserted was taken back: the highest id may be lower again.
  if (!s.ok()) batchCache_.nextId = 0;
  return s;
}

Status SealedVault::AddFile(std::string_view path, std::int64_t size, const vault::Source& source,
                            std::int64_t time, const vault::Work& work, vault::Entry* added) {
  Status s = Ready();
  if (!s.ok()) return s;
  if (size < 0) return Fail(ErrorKind::kHostFile, "the file to add has no size");
  const KeysInUse keys(*this);
  Node folder;
  Node node;
  Transaction t(db_);
  // Within a batch a failed add deletes what it inserted: its entry and its chunks.
  t.UndoBy([this, &node] {
    if (node.id == kRoot) return SQLITE_OK;  // nothing inserted yet
    for (const char* sql : {"DELETE FROM chunk WHERE entry=?1", "DELETE FROM entry WHERE id=?1"}) {
      const Reused del = db_.Prepared(sql);
      del->Bind(1, node.id);
      const int rc = del->Step();
      if (rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
  });
  s = t.Begin();
  // A name taken already is found by the insert (InsertEntry says kDuplicate).
  if (s.ok()) s = ResolveParent(path, folder, node.record.name, /*checkDuplicate=*/false);
  if (!s.ok()) return s;
  node.parent = folder.id;
  node.record.type = kTypeFile;
  node.record.time = time;
  node.record.size = size;
  // The version and the nonces of the entry and of the first chunk in one draw: a system call
  // each was about a sixth of the time of storing a small file.
  std::uint8_t fresh[kVersionBytes + 2 * kNonceBytes];
  RandomBytes(fresh, sizeof fresh);
  std::copy_n(fresh, kVersionBytes, node.record.version.begin());
  s = InsertEntry(folder.id, node.record, node.id, fresh + kVersionBytes);
  if (s.ok()) {
    s = WriteChunks(node.id, node.record, source, work, fresh + kVersionBytes + kNonceBytes);
  }
  if (s.ok()) s = t.Commit();
  if (s.ok() && added) *added = ToEntry(node);
  return s;
}

Status SealedVault::ReadChunks(const Node& node, const Sink& sink, const vault::Work& work) {
  const std::int64_t count = ChunkCount(node.record.size);
  const std::string what = "\"" + node.record.name + "\"";
  {
    const Reused all = db_.Prepared("SELECT count(*) FROM chunk WHERE entry=?1");
    all->Bind(1, node.id);
    const int rc = all->Step();
    if (rc != SQLITE_ROW) return db_.Error(rc, "the vault cannot be read");
    if (all->ColumnInt(0) != count) return Damaged(what + " has lost or gained pieces");
  }
  const Reused q = db_.Prepared("SELECT sealed FROM chunk WHERE entry=?1 AND idx=?2");
  WipedBytes plain;
  plain.reserve(static_cast<std::size_t>(std::min(kChunkBytes, node.record.size)));
  for (std::int64_t i = 0; i < count; ++i) {
    if (work.cancel && work.cancel->load()) return Fail(ErrorKind::kCancelled, "cancelled");
    q->Reset();
    q->Bind(1, node.id);
    q->Bind(2, i);
    const int rc = q->Step();
    if (rc == SQLITE_DONE) return Damaged(what + " has lost a piece");
    if (rc != SQLITE_ROW) return db_.Error(rc, "the vault cannot be read");
    const std::int64_t offset = i * kChunkBytes;
    const std::int64_t length = std::min<std::int64_t>(kChunkBytes, node.record.size - offset);
    if (!Open(contentKey_,
              ChunkAd(vaultId_, node.id, node.record.version, static_cast<std::uint64_t>(i),
                      i == count - 1),
              q->ColumnBlob(0), plain) ||
        static_cast<std::int64_t>(plain.size()) != length) {
      return Damaged(what + " cannot be authenticated");
    }
    if (!sink(plain.data(), plain.size())) return Fail(ErrorKind::kCancelled, "stopped");
    if (work.progress) work.progress(offset + length, node.record.size);
  }
  return Status::Ok();
}

Status SealedVault::Extract(std::string_view path, const std::string& dest, bool replace,
                            const vault::Work& work) {
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(path, node);
  if (!s.ok()) return s;
  if (node.IsFolder()) return Fail(ErrorKind::kNotFound, "a folder, not a file");
  if (!replace && platform::ExistsNoFollow(dest)) {
    return Fail(ErrorKind::kExists, dest + " exists");
  }
  // Written beside `dest` and renamed into place once whole; removed on every early return.
  platform::AtomicOutputFile temp;
  if (!temp.Create(dest)) return HostFailure(temp.Errno(), "the file cannot be created");
  std::int64_t offset = 0;
  bool written = true;
  s = ReadChunks(node,
                 [&](const std::uint8_t* data, std::size_t size) {
                   written = temp.Output().WriteAt(offset, data, size);
                   offset += static_cast<std::int64_t>(size);
                   return written;
                 },
                 work);
  if (!written) return HostFailure(temp.Output().Errno(), "the extracted file cannot be written");
  if (!s.ok()) return s;
  if (!platform::SetModificationTime(temp.Output().Descriptor(), node.record.time)) {
    return HostFailure(errno, "the extracted file cannot be written");
  }
  if (!temp.Commit(replace)) {
    if (temp.InPlace()) {
      return HostFailure(temp.Errno(), dest + ": written, but its name is not confirmed on disk");
    }
    return HostFailure(temp.Errno(), dest + " cannot be written");
  }
  return Status::Ok();
}

Status SealedVault::Read(std::string_view path, const Sink& sink, const vault::Work& work) {
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(path, node);
  if (!s.ok()) return s;
  if (node.IsFolder()) return Fail(ErrorKind::kNotFound, "a folder, not a file");
  return ReadChunks(node, sink, work);
}

Status SealedVault::Delete(std::string_view path, bool recursive) {
  const CacheClearedAtEnd cleared(batchCache_);
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(path, node);
  if (!s.ok()) return s;
  if (node.IsRoot()) return Fail(ErrorKind::kBadName, "the root folder cannot be deleted");
  Transaction t(db_);
  s = t.Begin();
  if (!s.ok()) return s;
  if (node.IsFolder() && !recursive) {
    Statement q(db_.handle(), "SELECT 1 FROM entry WHERE parent=?1 LIMIT 1");
    q.Bind(1, node.id);
    const int rc = q.Step();
    if (rc == SQLITE_ROW) return Fail(ErrorKind::kUnsupported, "the folder is not empty");
    if (rc != SQLITE_DONE) return db_.Error(rc, "the vault cannot be read");
  }
  // The entry and everything below it (UNION ends even on a damaged tree that loops).
  static const char* const kTree =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT entry.id FROM entry JOIN tree ON "
      "entry.parent = tree.id) ";
  for (const char* tail : {"DELETE FROM chunk WHERE entry IN tree", "DELETE FROM entry WHERE id IN tree"}) {
    Statement del(db_.handle(), std::string(kTree) + tail);
    del.Bind(1, node.id);
    const int rc = del.Step();
    if (rc != SQLITE_DONE) return db_.Error(rc, "the entry cannot be deleted");
  }
  return t.Commit();
}

Status SealedVault::MakeFolder(std::string_view path) {
  const Status s = MakeFolderEntry(path);
  // Whatever it inserted was taken back: the highest id may be lower again.
  if (!s.ok()) batchCache_.nextId = 0;
  return s;
}

Status SealedVault::MakeFolderEntry(std::string_view path) {
  Status s = Ready();
  if (!s.ok()) return s;
  const KeysInUse keys(*this);
  Transaction t(db_);
  s = t.Begin();
  Node folder;
  Record record;
  if (s.ok()) s = ResolveParent(path, folder, record.name);
  if (!s.ok()) return s;
  record.type = kTypeFolder;
  record.time = Now();
  std::int64_t id = 0;
  s = InsertEntry(folder.id, record, id);
  return s.ok() ? t.Commit() : s;
}

Status SealedVault::UpdateEntry(const Node& node, std::int64_t parent, const Record& record) {
  std::uint8_t tag[32];
  NameTag(parent, record.name, tag);
  const Bytes sealed = SealRecord(node.id, parent, record);
  const Reused update =
      db_.Prepared("UPDATE entry SET parent=?2, name_tag=?3, sealed=?4 WHERE id=?1");
  update->Bind(1, node.id);
  update->Bind(2, parent);
  update->Bind(3, ByteView(tag));
  update->Bind(4, sealed);
  const int rc = update->Step();
  return rc == SQLITE_DONE ? Status::Ok() : db_.Error(rc, "the entry cannot be written");
}

Status SealedVault::Move(std::string_view from, std::string_view to) {
  const CacheClearedAtEnd cleared(batchCache_);
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(from, node);
  if (!s.ok()) return s;
  if (node.IsRoot()) return Fail(ErrorKind::kBadName, "the root folder cannot be moved");
  Transaction t(db_);
  s = t.Begin();
  Node folder;
  Record record = node.record;
  if (s.ok()) s = ResolveParent(to, folder, record.name);
  if (!s.ok()) return s;
  if (node.IsFolder()) {
    // A folder may not move into its own tree: walk up from the new folder to the root.
    std::int64_t up = folder.id;
    for (int steps = 0; up != kRoot; ++steps) {
      if (up == node.id) return Fail(ErrorKind::kBadName, "a folder cannot move into itself");
      Node above;
      s = ParentOf(up, above);
      if (!s.ok()) return s;
      if (steps > 1 << 20) return Damaged("the folder tree loops");
      up = above.parent;
    }
  }
  s = UpdateEntry(node, folder.id, record);
  return s.ok() ? t.Commit() : s;
}

Status SealedVault::SetTime(std::string_view path, std::int64_t time) {
  Status s = Ready();
  const KeysInUse keys(*this);
  Node node;
  if (s.ok()) s = Resolve(path, node);
  if (!s.ok()) return s;
  if (node.IsRoot()) return Fail(ErrorKind::kBadName, "the root folder has no time");
  Transaction t(db_);
  s = t.Begin();
  if (!s.ok()) return s;
  Record record = node.record;
  record.time = time;
  s = UpdateEntry(node, node.parent, record);
  return s.ok() ? t.Commit() : s;
}

// --- Batches ---

Status SealedVault::BeginBatch() {
  Status s = Ready();
  if (!s.ok()) return s;
  if (db_.inBatch) return Fail(ErrorKind::kIo, "a batch is open already");
  batchCache_.Clear();
  s = db_.ExecStatus("BEGIN IMMEDIATE", "cannot start a change");
  db_.inBatch = s.ok();
  if (s.ok()) batchKeys_.emplace(*this);
  return s;
}

Status SealedVault::EndBatch() {
  if (!db_.inBatch) return Status::Ok();
  db_.inBatch = false;
  batchKeys_.reset();
  batchCache_.Clear();
  const int rc = db_.Exec("COMMIT");
  if (rc == SQLITE_OK) return Status::Ok();
  const Status s = db_.Error(rc, "the changes cannot be written");
  db_.Exec("ROLLBACK");
  return s;
}

// --- Check ---

Status SealedVault::Check(bool withKey, vault::CheckReport& report) {
  if (!db_.IsOpen()) return Fail(ErrorKind::kIo, "the vault is not open");
  if (withKey && !unlocked_) return Fail(ErrorKind::kWrongPassword, "the vault is not unlocked");
  {
    Statement q(db_.handle(), "PRAGMA integrity_check");
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
      ByteView line = q.ColumnBlob(0);
      std::string text(line.begin(), line.end());
      if (text != "ok") report.faults.push_back("SQLite: " + text);
    }
    if (rc != SQLITE_DONE) report.faults.push_back(db_.Error(rc, "SQLite's check").text());
  }
  if (withKey) CheckEntries(report);
  return Status::Ok();
}

void SealedVault::CheckEntries(vault::CheckReport& report) {
  const KeysInUse keys(*this);
  struct Row {
    std::int64_t parent = 0;
    bool opened = false;
    bool tagMatches = false;
    Record record;
  };
  std::unordered_map<std::int64_t, Row> rows;
  std::vector<std::int64_t> order;
  Statement q(db_.handle(), "SELECT id, parent, name_tag, sealed FROM entry ORDER BY id");
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    const std::int64_t id = q.ColumnInt(0);
    Row row;
    row.parent = q.ColumnInt(1);
    row.opened = OpenRecord(id, row.parent, q.ColumnBlob(3), row.record).ok();
    if (row.opened) {
      std::uint8_t tag[32];
      NameTag(row.parent, row.record.name, tag);
      ByteView stored = q.ColumnBlob(2);
      row.tagMatches =
          stored.size() == sizeof tag && std::memcmp(stored.data(), tag, sizeof tag) == 0;
    } else {
      report.faults.push_back("entry #" + std::to_string(id) + ": cannot be authenticated");
    }
    rows.emplace(id, std::move(row));
    order.push_back(id);
  }
  if (rc != SQLITE_DONE) {
    report.faults.push_back(db_.Error(rc, "the entries cannot be read").text());
    return;
  }
  // A path for the report: names up to the root, or the entry's number where a name is lost.
  auto pathOf = [&](std::int64_t id) {
    std::string path;
    for (std::size_t steps = 0; id != kRoot && steps <= rows.size(); ++steps) {
      auto it = rows.find(id);
      if (it == rows.end() || !it->second.opened) {
        return "entry #" + std::to_string(id) + path;
      }
      path = "/" + it->second.record.name + path;
      id = it->second.parent;
    }
    return id == kRoot ? path : "(a loop of folders)" + path;
  };
  Statement chunk(db_.handle(), "SELECT sealed FROM chunk WHERE entry=?1 AND idx=?2");
  Statement count(db_.handle(), "SELECT count(*) FROM chunk WHERE entry=?1");
  WipedBytes plain;
  for (std::int64_t id : order) {
    const Row& row = rows[id];
    if (row.opened && !row.tagMatches) {
      report.faults.push_back(pathOf(id) + ": its name tag does not match (it cannot be found)");
    }
    if (row.parent != kRoot) {
      auto up = rows.find(row.parent);
      if (up == rows.end() || (up->second.opened && !up->second.record.IsFolder())) {
        report.faults.push_back(pathOf(id) + ": its folder is missing");
      }
    }
    if (!row.opened || row.record.IsFolder()) continue;
    const std::int64_t n = ChunkCount(row.record.size);
    count.Reset();
    count.Bind(1, id);
    if (count.Step() == SQLITE_ROW && count.ColumnInt(0) != n) {
      report.faults.push_back(pathOf(id) + ": has " + std::to_string(count.ColumnInt(0)) +
                              " pieces instead of " + std::to_string(n));
    }
    for (std::int64_t i = 0; i < n; ++i) {
      chunk.Reset();
      chunk.Bind(1, id);
      chunk.Bind(2, i);
      const int crc = chunk.Step();
      const std::int64_t length = std::min<std::int64_t>(kChunkBytes, row.record.size - i * kChunkBytes);
      if (crc != SQLITE_ROW) {
        report.faults.push_back(pathOf(id) + ": piece " + std::to_string(i) + " is missing");
      } else if (!Open(contentKey_,
                       ChunkAd(vaultId_, id, row.record.version, static_cast<std::uint64_t>(i),
                               i == n - 1),
                       chunk.ColumnBlob(0), plain) ||
                 static_cast<std::int64_t>(plain.size()) != length) {
        report.faults.push_back(pathOf(id) + ": piece " + std::to_string(i) +
                                " cannot be authenticated");
      }
    }
  }
  // Pieces of no entry, or of a folder.
  Statement orphans(db_.handle(), "SELECT DISTINCT entry FROM chunk");
  while ((rc = orphans.Step()) == SQLITE_ROW) {
    const std::int64_t id = orphans.ColumnInt(0);
    auto it = rows.find(id);
    if (it == rows.end()) {
      report.faults.push_back("pieces of a missing entry #" + std::to_string(id));
    } else if (it->second.opened && it->second.record.IsFolder()) {
      report.faults.push_back(pathOf(id) + ": a folder holding pieces of a file");
    }
  }
}

}  // namespace

static Options& CurrentDefaults() {
  static Options options;
  return options;
}

const Options& DefaultOptions() { return CurrentDefaults(); }

void SetDefaultOptionsForTests(const Options& options) { CurrentDefaults() = options; }

bool IsSealedFile(const std::string& path) {
  std::uint8_t header[100];
  if (!ReadHeader(path, header)) return false;
  return std::memcmp(header, "SQLite format 3", 16) == 0 &&
         BigEndian32(&header[68]) == kApplicationId;
}

vault::FileKind Identify(const std::string& path) {
  if (!IsSealedFile(path)) return vault::FileKind::kNotVault;
  Database db;
  if (db.Open(path, /*create=*/false, /*readOnly=*/true) != SQLITE_OK) {
    return vault::FileKind::kSealed;
  }
  // A vault held by another program cannot be read: it is a sealed vault all the same, and its
  // blocking mark is for that program to respect.
  Statement q(db.handle(), "SELECT blocked FROM vault WHERE singleton=1");
  if (q.Step() == SQLITE_ROW && q.ColumnType(0) == SQLITE_INTEGER && q.ColumnInt(0) == 1) {
    return vault::FileKind::kSealedBlocked;
  }
  return vault::FileKind::kSealed;
}

std::unique_ptr<vault::Vault> OpenSealedVault(const std::string& path, vault::Status& status,
                                              const Options& options) {
  auto vault = std::make_unique<SealedVault>(path, options);
  status = vault->OpenFile();
  if (!status.ok()) return nullptr;
  return vault;
}

std::unique_ptr<vault::Vault> CreateSealedVault(const std::string& path, std::string_view password,
                                                bool replace, std::string& pukText,
                                                vault::Status& status, const Options& options) {
  pukText.clear();
  if (!InitCrypto()) {
    status = Fail(ErrorKind::kIo, "no source of random numbers");
    return nullptr;
  }
  if (!replace && platform::ExistsNoFollow(path)) {
    status = Fail(ErrorKind::kExists, path + " exists");
    return nullptr;
  }
  // An empty 0600 file beside `path` that SQLite makes a database; removed unless renamed. It is
  // let go at once: SQLite opens it under its own locks.
  platform::AtomicOutputFile temp;
  if (!temp.Create(path)) {
    status = HostFailure(temp.Errno(), "the vault cannot be created");
    return nullptr;
  }
  temp.Output().Close();
  SecretKey master = RandomKey();
  std::uint8_t puk[kPukBytes];
  RandomBytes(puk, sizeof puk);
  VaultId vaultId;
  RandomBytes(vaultId.data(), vaultId.size());
  Bytes salt(kSaltBytes);
  RandomBytes(salt.data(), salt.size());
  SecretKey passwordKey;
  if (!DerivePasswordKey(password, salt, options.opsLimit, options.memLimit, passwordKey)) {
    status = Fail(ErrorKind::kIo, "not enough memory for the password function");
    return nullptr;
  }
  Bytes passwordWrap, pukWrap;
  {
    SecretKey::Reader r(master);
    passwordWrap = Seal(passwordKey,
                        PasswordWrapAd(vaultId, options.opsLimit, options.memLimit, salt),
                        r.bytes());
    pukWrap = Seal(PukKey(puk, vaultId), PukWrapAd(vaultId), r.bytes());
  }
  {
    Database db;
    int rc = db.Open(temp.TempPath(), /*create=*/false);
    status = rc == SQLITE_OK ? Status::Ok() : StatusFromSqlite(rc, "the vault cannot be created", nullptr);
    // 64 KiB pages, set before the first table makes the file a database: a 64 KiB chunk then
    // takes one leaf cell and one overflow page, two writes, where SQLite's default 4 KiB pages
    // take seventeen (the large add ran at half the speed). The cost is space: about 14% of a
    // large file's size, since a sealed chunk is 40 bytes more than a page.
    const std::string schema = "PRAGMA page_size=65536; PRAGMA synchronous=FULL; "
                               "PRAGMA journal_mode=DELETE; BEGIN; " +
                               std::string(kCreateVault) + "; " + kCreateEntry + "; " +
                               kCreateChunk + "; PRAGMA application_id=" +
                               std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kFormatVersion) + ";";
    if (status.ok()) status = db.ExecStatus(schema.c_str(), "the vault cannot be created");
    if (status.ok()) {
      Statement insert(db.handle(), "INSERT INTO vault VALUES(1, ?1, 0, ?2, ?3, ?4, ?5, ?6)");
      insert.Bind(1, ByteView(vaultId));
      insert.Bind(2, static_cast<std::int64_t>(options.opsLimit));
      insert.Bind(3, static_cast<std::int64_t>(options.memLimit));
      insert.Bind(4, salt);
      insert.Bind(5, passwordWrap);
      insert.Bind(6, pukWrap);
      rc = insert.Step();
      if (rc != SQLITE_DONE) status = db.Error(rc, "the vault cannot be created");
    }
    if (status.ok()) status = db.ExecStatus("COMMIT", "the vault cannot be created");
    if (!status.ok()) {
      db.Close();
      platform::DeleteFile(temp.TempPath() + "-journal");
      return nullptr;
    }
  }
  // Closed before the rename: SQLite names its journal after the path it opened. SQLite has
  // flushed the data at its commit.
  if (!temp.CommitFlushed(replace)) {
    if (!temp.InPlace()) {
      status = HostFailure(temp.Errno(), "the vault cannot be created");
      return nullptr;
    }
    // The new vault is in place, whole, but its name may not survive a power cut: said, and its
    // PUK code given all the same, for it is shown only this once.
    status = Status(ErrorKind::kUnconfirmed,
                    path + ": the new vault's name is not confirmed on disk: " +
                        std::strerror(temp.Errno()));
    pukText = FormatPuk(puk);
    Wipe(puk, sizeof puk);
    return nullptr;
  }
  auto vault = std::make_unique<SealedVault>(path, options);
  status = vault->OpenFile();
  if (!status.ok()) return nullptr;
  vault->InstallKeys(std::move(master));
  pukText = FormatPuk(puk);
  Wipe(puk, sizeof puk);
  return vault;
}

std::string FormatPuk(const std::uint8_t (&puk)[kPukBytes]) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < kPukBytes; ++i) {
    if (i > 0 && i % 2 == 0) text += '-';
    text += digits[puk[i] >> 4];
    text += digits[puk[i] & 15];
  }
  return text;
}

bool ParsePuk(std::string_view text, std::uint8_t (&puk)[kPukBytes]) {
  std::size_t digits = 0;
  for (char c : text) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c == '-' || c == ' ') {
      continue;
    } else {
      return false;
    }
    if (digits >= 2 * kPukBytes) return false;
    if (digits % 2 == 0) {
      puk[digits / 2] = static_cast<std::uint8_t>(value << 4);
    } else {
      puk[digits / 2] |= static_cast<std::uint8_t>(value);
    }
    ++digits;
  }
  return digits == 2 * kPukBytes;
}

}  // namespace sealed
