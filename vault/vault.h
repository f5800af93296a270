// The format-neutral vault: what the access flows and both front ends ask of a vault file,
// whichever engine keeps it. ClassicVault (the fixed-size DES format) and SealedVault (a SQLite
// container with libsodium) implement it; OpenVaultFile and CreateVaultFile pick the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vault {

// What a file holds, told by its content alone (never by its name).
enum class FileKind { kNotVault, kClassic, kClassicBlocked, kSealed, kSealedBlocked };
enum class Format { kClassic, kSealed };

// Why an operation failed. The layers above map a kind to their words and exit statuses, each in
// one table; the text says what the failing layer knows (a path, the journal's reason, ...).
enum class ErrorKind {
  kNone,
  kWrongPassword,  // a wrong password or PUK code
  kBlocked,        // the vault is blocked
  kNotVault,       // the file is not a vault
  kNotFound,       // no entry at that path
  kDuplicate,      // an entry of that name is there already
  kFull,           // not enough room in the vault for the data
  kFolderFull,     // the folder holds the most names it can
  kBadName,        // a name the format cannot hold (empty, too long, a 0 byte, "/" ...)
  kUnsupported,    // the format cannot do this (folders or renaming in a classic vault)
  kDamaged,        // a damaged vault: nothing was changed, nothing returned
  kIo,             // the vault cannot be read or written
  kDiskFull,       // the host's disk is full
  kInUse,          // another program holds the vault
  kJournal,        // a change left a journal that cannot be rolled back; the vault is closed
  kUnconfirmed,    // a change was written whole but the device did not confirm it; closed
  kCancelled,      // the user cancelled; nothing of the unfinished item was kept
  kHostFile,       // a host file (a source or a destination) cannot be read or written
  kExists,         // the destination exists and may not be replaced
};

// A short English text for a kind, for a Status that has no more to say (never empty).
const char* ErrorKindText(ErrorKind kind);

// Whether a failure of this kind closed the vault (the vault says so again on every later call).
inline bool ClosesVault(ErrorKind kind) {
  return kind == ErrorKind::kJournal || kind == ErrorKind::kUnconfirmed;
}

// The outcome of one operation: ok, or a kind and the failing layer's own text.
class Status {
 public:
  Status() = default;
  Status(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  explicit Status(ErrorKind kind) : kind_(kind), text_(ErrorKindText(kind)) {}
  static Status Ok() { return Status(); }
  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  ErrorKind kind_ = ErrorKind::kNone;
  std::string text_;
};

// An engine's own id of an entry (a classic object's first block, a sealed row's id). Stable
// while the entry exists; -1 for none.
using Handle = std::int64_t;

enum class EntryType { kFile, kFolder };

struct Entry {
  std::string name;  // bytes as stored (UTF-8 for names this system writes)
  EntryType type = EntryType::kFile;
  std::int64_t size = 0;  // data bytes of a file; 0 for a folder
  std::int64_t time = 0;  // seconds since 1970-01-01 UTC
  Handle handle = -1;
};

// What an engine can hold, as data, so that front ends ask instead of knowing the numbers.
struct Limits {
  bool folders = false;             // nested folders
  bool rename = false;              // Move within the vault
  std::size_t longestName = 0;      // bytes
  std::int64_t largestFile = -1;    // data bytes; -1: no limit of ours
  std::int64_t namesPerFolder = -1; // -1: no limit of ours
  std::size_t pukDigits = 0;        // hexadecimal digits of a PUK code
  std::int64_t fileOverhead = 0;    // bytes a file takes from FreeSpace() beyond its data
};

// Puts `size` bytes of a source, from `offset` on, into `out`; false when they cannot be had.
using Source = std::function<bool(std::int64_t offset, std::uint8_t* out, std::size_t size)>;

// Long work: `progress` (may be empty) is told the bytes done of the current item; `cancel`
// (may be null) is polled between pieces; a cancelled item leaves nothing behind (kCancelled).
struct Work {
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct CheckReport {
  std::vector<std::string> faults;  // each names what it hurts
  std::vector<std::string> notes;   // what was repaired, re-linked, saved or left
};

// One vault file, held exclusively from OpenVaultFile/CreateVaultFile until Close or
// destruction. Paths are "/"-separated from the root ("/a/b", "a/b" alike). Every change is one
// transaction: a failure has changed nothing, a success is on disk. A failure of a kind that
// ClosesVault() closes the vault: every later call returns that same status again.
class Vault {
 public:
  virtual ~Vault() = default;

  virtual Format GetFormat() const = 0;
  virtual const Limits& GetLimits() const = 0;
  virtual const std::string& Path() const = 0;  // the full path it was opened at
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;

  // --- Keys (the counting of wrong attempts and blocking are the access flows') ---
  // Tests `password` and, when right, unlocks the contents. kWrongPassword, kBlocked, ...
  virtual Status Unlock(std::string_view password) = 0;
  virtual bool IsBlocked() const = 0;
  virtual Status Block() = 0;
  // Tests a PUK code without changing anything (kWrongPassword when it is wrong).
  virtual Status VerifyPuk(std::string_view puk) = 0;
  // With the PUK code: lifts a block and sets `newPassword`; `pukText` gets the PUK code to show
  // now (the classic format's changes with the password; a sealed vault's stays).
  virtual Status Unblock(std::string_view puk, std::string_view newPassword,
                         std::string& pukText) = 0;
  // Unlocked: sets `newPassword`; `newPuk` also draws a new PUK code where the format allows.
  // `pukText` gets the PUK code to show, or stays empty when the PUK code did not change.
  // For Unblock and ChangePassword alike, kUnconfirmed (the new key was written whole but the
  // device did not confirm it; the vault is closed) sets `pukText` all the same: should the new
  // password stand, that code is the only way to unblock the vault.
  virtual Status ChangePassword(std::string_view newPassword, bool newPuk,
                                std::string& pukText) = 0;

  // --- Contents (unlocked) ---
  virtual Status List(std::string_view folder, std::vector<Entry>& out) = 0;
  virtual Status Find(std::string_view path, Entry& out) = 0;  // kNotFound
  // Adds a file of `size` bytes at `path` (its folder must exist; kDuplicate when the name is
  // taken) with `time`; `added` (may be null) gets its entry.
  virtual Status Add(std::string_view path, std::int64_t size, const Source& source,
                     std::int64_t time, const Work& work, Entry* added = nullptr) = 0;
  // Writes the file at `path` to `dest` through a 0600 temporary file beside it, renamed into
  // place only once every byte was read (and authenticated); without `replace` an existing
  // `dest` is never replaced (kExists). A failed or cancelled extraction leaves nothing behind,
  // except where the folder's flush failed after the rename (kHostFile): the file is then in
  // place, whole, but its name may not survive a power cut.
  virtual Status Extract(std::string_view path, const std::string& dest, bool replace,
                         const Work& work) = 0;
  // Hands the data of the file at `path` to `sink` in order, piece by piece (false from `sink`
  // stops it: kCancelled), for a reader that keeps no copy on disk (standard output). Only what
  // was read (and, for sealed vaults, authenticated) is handed out.
  virtual Status Read(std::string_view path,
                      const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                      const Work& work) {
    (void)path, (void)sink, (void)work;
    return Status(ErrorKind::kUnsupported);
  }
  // Deletes a file, or a folder with its tree when `recursive` (else a non-empty folder fails).
  virtual Status Delete(std::string_view path, bool recursive) = 0;
  virtual Status MakeFolder(std::string_view path) = 0;
  virtual Status Move(std::string_view from, std::string_view to) = 0;
  virtual Status SetTime(std::string_view path, std::int64_t time) = 0;
  // Bytes free in the vault, of which each added file takes its data and Limits::fileOverhead;
  // -1 when the engine sets no limit of its own.
  virtual std::int64_t FreeSpace() = 0;

  // --- Batches ---
  // Many small changes reach the disk together: between BeginBatch and EndBatch each change
  // still succeeds or fails whole on its own (a failed one leaves no trace), but none is on disk
  // before EndBatch returns ok; a crash or kill before then leaves the vault as before
  // BeginBatch. Only contents may change within a batch (no key operations). Engines that write
  // every change at once need no batches: the defaults do nothing.
  virtual Status BeginBatch() { return Status::Ok(); }
  virtual Status EndBatch() { return Status::Ok(); }
  // Whether the open batch is lost: a failed change (a failed write, say) made the engine give
  // the whole batch up, so none of its changes will reach the disk, every later change of it
  // fails, and EndBatch fails and ends it. A caller asks after a failed change, to stop there
  // rather than fail on each change after it.
  virtual bool BatchLost() const { return false; }

  // --- Integrity ---
  // Faults found (none: sound); `withKey` also checks what needs the key (unlocked).
  virtual Status Check(bool withKey, CheckReport& report) = 0;
};

// Tells what the file at `path` holds; kNotVault also for a file that cannot be read, and then
// `status` (may be null) says why (kInUse, kIo); ok otherwise.
FileKind IdentifyVaultFile(const std::string& path, Status* status = nullptr);

// Rolls back a change of the vault at `path` that a crash interrupted, before it is opened.
// Ok when there was nothing to do, or it was done (`rolledBack`, may be null, tells which);
// kJournal with the reason, naming the vault and its journal, when it cannot be done.
Status RollBackInterrupted(const std::string& path, bool* rolledBack = nullptr);

// Opens the vault at `path` with the engine its content asks for, held (others may read it,
// nobody may write it) and locked until Unlock. Null and `status` saying why (kNotVault, kInUse,
// kIo, kJournal, ...) otherwise.
// `forReading`: for a caller that only reads, so that a vault on a read-only medium (or a file
// not writable by the user) opens: it is held for writing where it can be (wrong passwords can
// then still block it) and for reading only where it cannot, and the classic engine opens it
// read-only once unlocked, so that every change fails.
std::unique_ptr<Vault> OpenVaultFile(const std::string& path, Status& status,
                                     bool forReading = false);

// Creates a new vault of `format` at `path` under `password`, unlocked; `pukText` gets the PUK
// code to show once. Without `replace` an existing file is never replaced (kExists). kUnconfirmed:
// the new vault was put in place but the device did not confirm it, so it may be there or not,
// whole either way: null, and `pukText` is set all the same (it is shown only this once).
std::unique_ptr<Vault> CreateVaultFile(Format format, const std::string& path,
                                       std::string_view password, bool replace,
                                       std::string& pukText, Status& status);

}  // namespace vault
