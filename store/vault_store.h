// VaultStore: the engine of one vault file (block store, directories and paths, keys, blocking),
// and the free functions that recognise and block a vault file opened by the caller.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_change_target.h"
#include "store/vault_format.h"

// One vault file. A plain object with one owner; not copied. The vault is opened with
// platform::File for reading and writing without sharing, so no second store or program can
// open it while it is open here. The only cache is the allocation table.
//
// Every operation that changes the vault is one transaction (see vault_journal.h): it checks
// and plans all it will write first, journals the original bytes of every sector it will touch,
// writes, flushes and deletes the journal. An operation that reports failure has changed nothing
// (what it wrote is rolled back); one that reports success has all of its change on disk. Should
// even the rollback fail, the journal stays beside the vault, the vault is closed, and the next
// open rolls the change back.
//
// Results: bool for success, an id or a length with -1 for "none". Every failure leaves
// LastError() saying why (ERR_* in vault_format.h). A damaged vault file never makes an
// operation read or write outside its buffers or loop.
class VaultStore : private ChangeTarget {
 public:
  VaultStore();
  // As VaultStore(), then Open(path); a failed open leaves no file and LastError() 1001.
  explicit VaultStore(const std::string& path);
  ~VaultStore();
  VaultStore(const VaultStore&) = delete;
  VaultStore& operator=(const VaultStore&) = delete;
  // Takes over the vault of `other`, open or pending, with its key text and current directory;
  // the vault open here, if any, is closed first. `other` is left with no vault. Not while an
  // operation of either store runs.
  VaultStore& operator=(VaultStore&& other) noexcept;

  // --- Life (block store) ---

  // Opens the vault at `path`, creating a fresh vault when no file exists there (encrypted under
  // the current key text, so set the password first). A vault already open is closed first.
  // A journal that a crash left beside the vault is rolled back first; when that cannot be done
  // the open fails with ERR_VAULT_JOURNAL and JournalProblem() says why.
  bool Open(const std::string& path);
  // Opens the existing vault at `path` for reading only (so that it can be read on read-only
  // media): never creates one, and every change fails (ERR_VAULT_IO, IoProblem() says why). A
  // journal beside it is rolled back first, which needs write access: when the vault cannot be
  // opened for writing the open fails with ERR_VAULT_JOURNAL and JournalProblem() says so.
  bool OpenForReading(const std::string& path);
  // Creates a fresh vault at `path` under the current key text and opens it, replacing a file
  // that is there only once the new vault is whole: it is written to a temporary file in the
  // same folder, flushed and renamed into place. A journal of the file it replaces is rolled back
  // first and deleted after the rename; anything at the journal's name that is not this store's
  // journal fails the creation before anything is written (ERR_VAULT_JOURNAL, JournalProblem()). A
  // failure leaves no new file and the old one as it was (ERR_VAULT_OPEN; a file there that another
  // program holds is not replaced), except when the folder does not flush after the rename: then
  // the path holds the new vault or the old file, either whole, and the store says so
  // (ERR_VAULT_IO, ChangeUnconfirmed()). With `replace` false nothing at `path` is replaced, nor
  // touched: the rename into place fails when anything is there by then (ERR_VAULT_OPEN,
  // VaultIo::LastErrno() EEXIST), so of two creations at once only one succeeds.
  // VaultIo::LastErrno() says why any ERR_VAULT_OPEN failed.
  bool Create(const std::string& path, bool replace = true);
  // Remembers `path`; the first operation that needs the file opens it. The file is not touched.
  void DeferOpen(const std::string& path);
  // Forgets a pending open, or closes the open file.
  void Close();

  // --- Directories and files (operations on the current directory; each first carries out a
  //     deferred open) ---

  // Fills listing slots laid out like VaultEntry (length = data length): slot 0 untouched, slots
  // 1..n the members, slot n + 1 a 0 first name byte. `slotCount` is the size of `out`; at most
  // slotCount - 2 members are listed. The root needs kRootListSlots slots.
  bool ListDirectory(VaultEntry* out, int slotCount = kRootListSlots);
  // The id named by `path` ("/a", "a", "./a", "../a", ...), or -1.
  std::int32_t FindPath(std::string_view path);
  // Stores a new file of `length` data bytes under `path` and returns its id; -1 when there is
  // not room for length + 512 bytes, the directory is full, or the name is empty, longer than
  // 255 bytes or holds a 0 byte. Text up to the last "/" names the directory; when that is not a
  // directory of the vault the file goes into the current one. A name already present is added
  // again; callers test FindPath first.
  std::int32_t AddFile(std::string_view path, const std::uint8_t* data, std::int32_t length);
  // As AddFile, with `time` as the file's time in its own entry and its directory entry,
  // written in the same transaction (AddFile alone stores the current time).
  std::int32_t AddFile(std::string_view path, const std::uint8_t* data, std::int32_t length,
                       std::int32_t time);
  // Puts `size` bytes of a file's data, from data byte `offset` on, into `out`; false when they
  // cannot be had (a read of the host file failed).
  using FileSource = std::function<bool(std::int64_t offset, std::uint8_t* out, std::size_t size)>;
  // As AddFile with `time`, the `length` data bytes taken from `source` piece by piece, in order,
  // as they are encrypted and written: the file is never held whole. When the source fails the
  // add fails with ERR_HOST_FILE and the vault is as it was.
  std::int32_t AddFile(std::string_view path, std::int32_t length, const FileSource& source,
                       std::int32_t time);
  // Sets `time` in the object's own entry and in its parent's entry for it.
  bool SetTime(std::int32_t id, std::int32_t time);
  // `time` of the object's own entry; 0 when it cannot be read (LastError() says so).
  std::int32_t GetTime(std::int32_t id);
  // Data bytes of a file: ObjectLength(id) - 512; -1 when that is not a valid length.
  std::int32_t GetDataLength(std::int32_t id);
  // Frees the object and removes its entry from its parent directory. The root is never deleted.
  bool DeleteObject(std::int32_t id);
  bool DeletePath(std::string_view path);
  // Frees and erases `blocks`, as one transaction: whole chains that no member of the root
  // directory starts (stray blocks that a check found). Fails with nothing written (1004) for a
  // block out of the file blocks, free or listed twice, a link from a listed block out of the
  // list, a link into the list from any other block, or a root member starting on a listed block.
  bool FreeStrayBlocks(const std::vector<std::int32_t>& blocks);
  // An object to list in the root again under `name` (RelinkObjects).
  struct Relink {
    std::int32_t id;
    std::string name;
  };
  // Lists objects that no member of the root lists, in the root again, as one transaction: each
  // gets an entry made from its own entry (length, flags, first block, parent, time) under
  // `name`, in the root's first free slots in order, and the slot after the last is made free so
  // that the list ends there. An object whose own name differs from `name` gets `name` in its own
  // entry too. Fails with nothing written for: a name that is empty, longer than 255 bytes, holds
  // a 0 byte or "/", or is a member's or given twice (1006); an object that a member lists, is
  // listed twice, whose own entry does not name it (first block) as a member of the root (parent
  // 0) or whose chain does not stand apart (1004); too few free slots (1002).
  bool RelinkObjects(const std::vector<Relink>& objects);
  // Writes the file's data to `hostPath`, whole or not at all: to a new temporary file beside it
  // (owner-only permissions) with the stored time as its modification time, flushed, then
  // renamed to `hostPath`. With `replace` a regular file or symbolic link there is replaced (a
  // link itself, never its target); without, nothing there is: ERR_HOST_FILE with
  // VaultIo::LastErrno() EEXIST when anything is at `hostPath` by the rename. Any failure
  // (ERR_HOST_FILE, VaultIo::LastErrno() saying why) leaves `hostPath` as it was and no
  // temporary file behind, except a failed flush of the folder after the rename: the file is
  // then in place, whole, but its name may not survive a power cut. A folder, pipe, device or
  // socket at `hostPath` is never replaced.
  bool ExtractObject(std::int32_t id, const std::string& hostPath, bool replace = true);
  bool ExtractPath(std::string_view path, const std::string& hostPath, bool replace = true);
  // Full path text of object `id` ("/" for the root, "/name" for a member of the root).
  bool GetDirectoryPath(std::int32_t id, std::string& out);
  bool SetCurrentDir(std::int32_t id);
  bool ChangeDir(std::string_view path);

  // --- Keys, password check and blocking ---

  // Key text of any length: a password, or a PUK code in PUK mode. Always true.
  bool SetPassword(std::string_view text);
  // Tests `password` against the vault readable through `file` (the caller's open file); when
  // `file` is not open, through the store's own open file. Never accepts untested: with no file
  // to read, false. The key text becomes `password` either way. Writes nothing.
  bool CheckPassword(std::string_view password, platform::File& file);
  // KeyToHex(StringToKey(key text)) into `out` (17 bytes). Always true.
  bool GetPuk(char out[17]);
  // Tests a PUK code on the open vault, lifting a block in memory for the test; a right code
  // leaves the vault not blocked (on disk), a wrong one leaves it as it was (nothing written).
  // The key text is kept.
  bool VerifyPuk(std::string_view puk);
  // Verifies `puk`; right: re-keys the vault under `newPassword` (true when that succeeded),
  // lifting a block in the same transaction; wrong: blocks the vault (false).
  bool ChangePassword(std::string_view puk, std::string_view newPassword);
  // Re-encrypts the current directory's files and the directory under `newPassword`, as one
  // transaction. Checks every object first and writes nothing when one is damaged.
  bool ReKey(std::string_view newPassword);
  bool IsBlocked() const;
  // Blocks the vault (nothing to do when it is blocked already).
  bool Block();
  bool RestoreRootChain();

  // --- Block store (internal operations, public for the other layers and their tests) ---

  void Reset();
  // Opens the vault at `path` (for reading only with `readOnly`, which never creates one).
  bool OpenFile(const std::string& path, bool& created, bool readOnly = false);
  // Writes a fresh vault under the current key text to a temporary file beside `path`, renames
  // it into place (over a file there only with `replace`, as Create says) and leaves it open.
  bool CreateVaultFile(const std::string& path, bool replace = true);
  void CloseFile();
  // Copies object `id` into `out` (room for `capacity` bytes) and returns its length, or -1 for
  // an invalid id, length word or chain, a length beyond `capacity`, or a failed read.
  std::int32_t ReadObject(std::int32_t id, std::uint8_t* out, std::int64_t capacity);
  // The length word at the start of block `id` as stored; -1 for an invalid id or a failed read.
  std::int32_t ObjectLength(std::int32_t id);
  // Writes an object (id -1: a new one) of `length` bytes, reusing, extending or cutting the
  // chain at `id`, as one transaction. Returns the first block, or 0 when nothing was written
  // (length 0, not enough free blocks: 1002, damaged chain: 1004) or the write failed (1003). For
  // the root the result is 0 either way; use LastError() there.
  std::int32_t WriteObject(std::int32_t id, const std::uint8_t* data, std::int32_t length);
  // Erases the chain at `id` and frees its blocks, as one transaction.
  bool FreeChain(std::int32_t id);
  // Bytes of the free blocks (block 0, the root's first, never counts; see vault_chain.h).
  std::int32_t FreeSpace() const;
  // Lowest free block, or -1 when none is free.
  std::int32_t FindFreeBlock() const;

  // The object transform under the store's key: encryption always under StringToKey(key text);
  // decryption under StringToKey in password mode, HexToKey in PUK mode. `in` may equal `out`.
  void EncryptObject(const std::uint8_t* in, std::uint8_t* out, std::int32_t length) const;
  void DecryptObject(const std::uint8_t* in, std::uint8_t* out, std::int32_t length) const;

  // --- State ---
  std::int32_t LastError() const { return lastError; }
  // Why the last open failed with ERR_VAULT_JOURNAL, or why a change closed the vault, naming
  // the vault and its journal (a creation: the vault).
  const std::string& JournalProblem() const { return journalProblem; }
  // Whether the last change closed the vault written whole but not confirmed by the device (its
  // folder did not flush), or a new vault was renamed into place unconfirmed: it may stand or
  // not, whole either way, as JournalProblem() says. False for a change that the next open rolls
  // back.
  bool ChangeUnconfirmed() const { return changeUnconfirmed; }
  // What the last failed change met, naming the file and the cause (a journal that cannot be
  // created, a write that failed and why); empty when not known. The vault program shows its own
  // texts; the command line adds this one.
  const std::string& IoProblem() const { return ioProblem; }
  // Forgets the last error, so that a caller can tell what its next operation failed of.
  void ClearLastError() {
    lastError = ERR_NONE;
    ioProblem.clear();
  }
  bool IsOpen() const { return file.IsOpen(); }
  bool IsReadOnly() const override { return readOnly; }
  bool IsOpenPending() const { return openPending; }
  std::int32_t CurrentDir() const { return currentDir; }
  const std::string& CurrentPath() const { return currentPath; }
  bool KeyModeIsPassword() const { return keyMode; }
  const VaultTable& Table() const { return table; }

 private:
  // The objects of one directory as ReKey rewrites them: each member's chain, then the
  // directory's own.
  struct ReKeyPlan {
    std::vector<std::int32_t> ids;
    std::vector<std::vector<std::int32_t>> chains;
  };

  class HeldImage;  // holds the vault file in memory for one operation (vault_keys.cpp)
  // The whole vault file in memory while an operation that reads and rewrites nearly all of it
  // runs (a re-key): reads come from it, writes go into it and reach the file as runs of
  // changed sectors, one call per run, when the change commits.
  struct FileImage {
    std::vector<std::uint8_t> bytes;                 // kVaultFileSize bytes, as the file holds them
    std::bitset<kVaultFileSize / kBlockSize> dirty;  // 512-byte sectors written since
  };

  bool CarryOutDeferredOpen();
  // The steps of CreateVaultFile. Holds the file at `path` that a new vault replaces (none
  // without `replace`) in `old`, with an interrupted change of it rolled back; false (1001) when
  // another program holds it or it cannot be opened.
  bool HoldReplacedFile(const std::string& path, bool replace, platform::File& old);
  // The journal names of `path` into `journals`; false (ERR_VAULT_JOURNAL) when one holds
  // anything but this store's journal.
  bool JournalsReplaceable(const std::string& path, std::vector<std::string>& journals);
  // The table and the root (encrypted under the key text) of a new vault.
  void MakeFreshVault(VaultTable& fresh, std::vector<std::uint8_t>& root) const;
  // Whether the folder of `path` confirms the rename of a new vault into place; false
  // (ERR_VAULT_IO, ChangeUnconfirmed()) otherwise.
  bool RenameConfirmed(const std::string& path);
  // Open or OpenForReading.
  bool OpenPath(const std::string& path, bool forReading);
  // Reads the table of the file just opened; false (ERR_VAULT_OPEN, file closed) for a file that
  // is not a vault's size.
  bool ReadTable();
  bool Fail(std::int32_t error);
  // Fail(ERR_VAULT_IO), with IoProblem() saying `what` failed and the system's reason.
  bool FailIo(const char* what) override;
  bool FailIoProblem(const std::string& problem) override;
  bool ReadAt(std::int64_t offset, void* data, std::size_t size);
  // Writes to the vault, which only a begun transaction does, and only within the sectors its
  // journal holds; any other write fails.
  bool WriteAt(std::int64_t offset, const void* data, std::size_t size) override;
  // Reads the whole vault file into `image`; false (1003) when it cannot be read.
  bool LoadImage();
  // Writes the sectors changed in `image` to the file, each run of them with one call.
  bool FlushImage() override;
  // The rest of what a change needs of the store (ChangeTarget).
  platform::File& Vault() override { return file; }
  VaultTable& TableInMemory() override { return table; }
  void Attach(VaultChange* under) override;
  const std::uint8_t* ImageSector(std::int32_t sector) const override;
  void CloseAfterChange(const std::string& problem, bool unconfirmed) override;

  bool ReadLengthWord(std::int32_t id, std::int32_t& length);
  // Plans the chain of an object of `length` bytes at `id` (-1: a new one) in the table in
  // memory: the chain there as far as it goes, then the lowest free blocks; blocks cut off its
  // end become free. Every check comes first: on failure the table is unchanged.
  bool PlanChain(std::int32_t id, std::int32_t length, std::vector<std::int32_t>& blocks);
  // Writes zero bytes over `blocks`.
  bool ZeroRuns(const std::vector<std::int32_t>& blocks);
  // Encrypts `plain` in place and plans its chain at `id` within `change`.
  bool PlanObject(VaultChange& change, std::int32_t id, std::vector<std::uint8_t>& plain,
                  std::vector<std::int32_t>& blocks);
  // The root chain words of the normal or blocked state, in the table in memory.
  void SetRootChain(bool blocked);
  bool PukOpensRoot(std::string_view puk);
  bool PlanReKey(VaultChange& change, ReKeyPlan& plan);
  bool RunReKey(const ReKeyPlan& plan, std::string_view newPassword);
  // Walks the first `count` blocks of the chain from `id` into `blocks`; false (1004) for a block
  // out of range or free, a link that is not 1..2047, a chain that ends early or loops. With
  // count -1 the whole chain up to its -1 is walked.
  bool CollectChain(std::int32_t id, std::int32_t count, std::vector<std::int32_t>& blocks);
  // False (1004) when another chain links into `blocks` (a whole chain from CollectChain).
  bool ChainIsOwn(const std::vector<std::int32_t>& blocks);
  // The owner test before chains of a directory are freed or rewritten. `dir` is the plaintext of
  // directory `dirId`; every id of `ids` (the directory or one of its members) must have a chain
  // of exactly the blocks its length word asks for, none of them on the chain of another member
  // or of the directory (each walked as linked). With `newBlocks` > 0, the lowest free blocks that
  // a new object of that many blocks takes must lie on no chain either (a table word that a
  // damage cleared). False (1004) otherwise; nothing is written.
  bool ChainsStandApart(const std::vector<std::uint8_t>& dir, std::int32_t dirId,
                        const std::vector<std::int32_t>& ids, std::int32_t newBlocks = 0);
  bool WriteRuns(const std::vector<std::int32_t>& blocks, const std::uint8_t* data,
                 std::int32_t length);
  // Writes bytes [start, start + size) of an object whose chain is `blocks`, each run of
  // consecutive blocks with one call.
  bool WriteRange(const std::vector<std::int32_t>& blocks, std::int32_t start,
                  const std::uint8_t* bytes, std::int32_t size);
  // Encrypts and writes a new object (its entry `entry`, then `length` data bytes from `source`)
  // to `blocks` in pieces, and encrypts the plaintext directory `dir` beside it in place and
  // writes it to `dirBlocks`. The directory is encrypted beside the first pieces; the change's
  // journal (told the new bytes the first piece finished) is written after the first piece, and
  // every write goes to the vault at once.
  bool WriteNewObject(const std::vector<std::int32_t>& blocks, const VaultEntry& entry,
                      std::int32_t length, const FileSource& source, std::vector<std::uint8_t>& dir,
                      const std::vector<std::int32_t>& dirBlocks);
  bool ValidLength(std::int32_t id, std::int32_t length) const;
  // Reads and decrypts object `id` whole into `plain` (sized to its length).
  bool LoadObject(std::int32_t id, std::vector<std::uint8_t>& plain);
  // Reads object `id` whole as stored into `stored` (sized to its length), for a caller that
  // decrypts only part of it.
  bool ReadStored(std::int32_t id, std::vector<std::uint8_t>& stored);
  // Reads and decrypts the objects `ids` whole, one after the other, into `plain` (sized to
  // their lengths together); `starts` gets where each begins. For a caller that encrypts them
  // all at once again.
  bool LoadObjects(const std::vector<std::int32_t>& ids, std::vector<std::uint8_t>& plain,
                   std::vector<std::size_t>& starts);
  // Reads and decrypts only the object's own entry (the first block).
  bool LoadOwnEntry(std::int32_t id, VaultEntry& entry);
  bool IsDirectory(std::int32_t id);
  // Whether directory `dirId` has a member named `name` and, when it has, the id in its entry;
  // false when the directory cannot be read. The directory is decrypted only as far as the
  // search goes.
  bool LookUp(std::int32_t dirId, std::string_view name, bool& found, std::int32_t& target);
  bool ResolveDirectory(std::int32_t start, std::string_view steps, std::int32_t& dir);
  DesKey EncryptionKey() const;
  DesKey DecryptionKey() const;

  platform::File file;  // the vault, open for reading and writing without sharing, or closed
  std::int32_t lastError = 0;
  VaultTable table{};  // authority while open; the file follows it
  std::int32_t currentDir = 0;
  std::string currentPath = "/";  // at most 255 bytes
  // Key text: a password or a PUK code of any length. It is widened from the 31 bytes of the
  // fixed buffer so that a key is always derived from every byte the user typed.
  std::string keyText;
  bool keyMode = true;  // true: keyText is a password; false: a PUK code
  bool openPending = false;
  std::string pendingPath;
  bool readOnly = false;             // opened by OpenForReading: every change fails
  VaultChange* change = nullptr;     // the transaction under way, if any
  std::unique_ptr<FileImage> image;  // the vault file in memory, during a re-key only
  std::string journalProblem;
  std::string ioProblem;
  bool changeUnconfirmed = false;
};

// Classifies a file the caller opened: 0 not a vault, 1 a vault, 2 a blocked vault. Only the size
// and table entries 0 and 255 are examined.
int IdentifyVaultFile(platform::File& file);
// Puts a vault into the blocked state through a file the caller opened for reading and writing
// without sharing, as one transaction. Refuses (false, nothing written) unless the file is a
// vault that is not blocked, so a second call never lifts the block again.
bool BlockVaultFile(platform::File& file);
