// VaultStore life (open, create, deferred open, close) and the block layer: chains, reading and
// writing whole objects, freeing chains, free space.
#include "store/vault_store.h"

#include <algorithm>
#include <bitset>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "store/vault_chain.h"
#include "store/vault_change.h"
#include "store/vault_io.h"
#include "store/vault_runs.h"

VaultStore::VaultStore() { Reset(); }

VaultStore::VaultStore(const std::string& path) : VaultStore() { Open(path); }

VaultStore::~VaultStore() { CloseFile(); }

VaultStore& VaultStore::operator=(VaultStore&& other) noexcept {
  if (this == &other) return *this;
  CloseFile();
  file = std::move(other.file);
  lastError = std::exchange(other.lastError, ERR_NONE);
  table = other.table;
  currentDir = std::exchange(other.currentDir, kRootId);
  currentPath = std::exchange(other.currentPath, "/");
  keyText = std::move(other.keyText);
  keyMode = std::exchange(other.keyMode, true);
  openPending = std::exchange(other.openPending, false);
  pendingPath = std::move(other.pendingPath);
  image = std::move(other.image);
  journalProblem = std::move(other.journalProblem);
  ioProblem = std::move(other.ioProblem);
  readOnly = std::exchange(other.readOnly, false);
  changeUnconfirmed = std::exchange(other.changeUnconfirmed, false);
  other.table.fill(0);
  return *this;
}

bool VaultStore::Fail(std::int32_t error) {
  lastError = error;
  return false;
}

bool VaultStore::FailIo(const char* what) {
  const int error = VaultIo::LastErrno();
  return FailIoProblem(file.Path() + ": " + what + " (" +
                       (error != 0 ? std::strerror(error) : "unknown error") + ")");
}

bool VaultStore::FailIoProblem(const std::string& problem) {
  ioProblem = problem;
  return Fail(ERR_VAULT_IO);
}

void VaultStore::Attach(VaultChange* under) {
  assert(under == nullptr || change == nullptr);  // changes do not nest
  change = under;
  if (under != nullptr) ioProblem.clear();
}

const std::uint8_t* VaultStore::ImageSector(std::int32_t sector) const {
  if (!image || !image->dirty[static_cast<std::size_t>(sector)]) return nullptr;
  return image->bytes.data() + static_cast<std::size_t>(sector) * kBlockSize;
}

void VaultStore::CloseAfterChange(const std::string& problem, bool unconfirmed) {
  journalProblem = problem;
  changeUnconfirmed = unconfirmed;
  CloseFile();
}

// Every single read and write of the vault is checked: a failure makes the operation fail with
// ERR_VAULT_IO instead of going on as if the bytes had moved. A change's writes are held in
// memory until its journal is written (see Change), then go straight to the system (those into
// the image of a re-key at its commit); the commit flushes them to the device.
bool VaultStore::ReadAt(std::int64_t offset, void* data, std::size_t size) {
  if (!file.IsOpen()) return Fail(ERR_VAULT_IO);
  if (image) {
    if (offset < 0 || offset > kVaultFileSize ||
        size > static_cast<std::size_t>(kVaultFileSize - offset))
      return Fail(ERR_VAULT_IO);
    if (size > 0) std::memcpy(data, image->bytes.data() + offset, size);
    return true;
  }
  if (!VaultIo::ReadAt(file, offset, data, size)) return FailIo("the vault cannot be read");
  // Bytes a change holds in memory before its journal is written read as the change left them.
  if (change != nullptr) change->Overlay(offset, static_cast<std::uint8_t*>(data), size);
  return true;
}

bool VaultStore::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
  if (!file.IsOpen() || change == nullptr || !change->Covers(offset, size))
    return Fail(ERR_VAULT_IO);
  if (image) {
    // Covers() has checked the range against the file.
    std::memcpy(image->bytes.data() + offset, data, size);
    const auto last =
        static_cast<std::size_t>((offset + static_cast<std::int64_t>(size) - 1) / kBlockSize);
    for (auto s = static_cast<std::size_t>(offset / kBlockSize); s <= last; ++s)
      image->dirty[s] = true;
    return true;
  }
  if (change->Staging())
    return change->Stage(offset, static_cast<const std::uint8_t*>(data), size) ||
           Fail(ERR_VAULT_IO);
  if (!VaultIo::WriteAt(file, offset, data, size)) return FailIo("the vault cannot be written");
  return true;
}

bool VaultStore::LoadImage() {
  if (!file.IsOpen()) return Fail(ERR_VAULT_IO);
  auto held = std::make_unique<FileImage>();
  held->bytes.resize(static_cast<std::size_t>(kVaultFileSize));
  if (!VaultIo::ReadAt(file, 0, held->bytes.data(), held->bytes.size()))
    return FailIo("the vault cannot be read");
  image = std::move(held);
  return true;
}

bool VaultStore::FlushImage() {
  if (!image) return true;
  std::vector<std::int32_t> dirty;
  for (std::size_t s = 0; s < image->dirty.size(); ++s)
    if (image->dirty[s]) dirty.push_back(static_cast<std::int32_t>(s));
  const bool written = ForEachRun(dirty, [&](auto begin, auto, std::size_t count) {
    const auto offset = static_cast<std::int64_t>(*begin) * kBlockSize;
    return VaultIo::WriteAt(file, offset, image->bytes.data() + offset, count * kBlockSize) ||
           FailIo("the vault cannot be written");
  });
  if (!written) return false;
  image->dirty.reset();
  return true;
}

// ---- Life ----

void VaultStore::Reset() {
  lastError = ERR_NONE;
  table.fill(0);
  file.Close();
}

bool VaultStore::Open(const std::string& path) { return OpenPath(path, false); }

bool VaultStore::OpenForReading(const std::string& path) { return OpenPath(path, true); }

bool VaultStore::OpenPath(const std::string& path, bool forReading) {
  openPending = false;
  currentPath.assign(1, '/');
  CloseFile();
  journalProblem.clear();
  ioProblem.clear();
  changeUnconfirmed = false;
  bool created = false;
  if (!OpenFile(path, created, forReading)) return false;
  currentDir = kRootId;
  return true;
}

bool VaultStore::Create(const std::string& path, bool replace) {
  openPending = false;
  currentPath.assign(1, '/');
  CloseFile();
  journalProblem.clear();
  changeUnconfirmed = false;
  if (!CreateVaultFile(path, replace)) return false;
  currentDir = kRootId;
  return true;
}

void VaultStore::DeferOpen(const std::string& path) {
  openPending = true;
  pendingPath = path;
}

void VaultStore::Close() {
  if (openPending) {
    openPending = false;
    return;
  }
  CloseFile();
}

bool VaultStore::CarryOutDeferredOpen() {
  if (openPending) {
    openPending = false;
    Open(pendingPath);
  }
  if (!file.IsOpen()) return Fail(lastError != ERR_NONE ? lastError : ERR_VAULT_OPEN);
  return true;
}

bool VaultStore::OpenFile(const std::string& path, bool& created, bool forReading) {
  created = false;
  readOnly = forReading;
  if (forReading) {
    // A journal is rolled back through a hold for writing, taken and let go by RecoverVault;
    // when there is none, the vault is never opened for writing. A journal found once the vault
    // is held belongs to a change that ended in between: it is recovered once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const JournalRecovery recovery = RecoverVault(path);
      if (!recovery.Ok()) {
        journalProblem = recovery.message;
        return Fail(ERR_VAULT_JOURNAL);
      }
      if (!file.Open(path, platform::Access::Read, platform::Share::Exclusive,
                     platform::Disposition::OpenExisting))
        return Fail(ERR_VAULT_OPEN);
      if (!JournalPresent(path)) return ReadTable();
      CloseFile();
    }
    journalProblem = path +
                     ": a journal keeps appearing beside the vault while it is opened "
                     "for reading; try again.";
    return Fail(ERR_VAULT_JOURNAL);
  }
  if (!file.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive,
                 platform::Disposition::OpenExisting)) {
    // Only a missing file is created; an existing file that cannot be opened (held by another
    // program, no permission) is never re-created.
    if (file.Errno() != ENOENT) return Fail(ERR_VAULT_OPEN);
    if (!CreateVaultFile(path)) return false;
    created = true;
    return true;
  }
  // Held without sharing, so no writer runs: a change that a crash interrupted is rolled back
  // before anything is read.
  const JournalRecovery recovery = RecoverVaultFile(file);
  if (!recovery.Ok()) {
    journalProblem = recovery.message;
    changeUnconfirmed = false;
    CloseFile();
    return Fail(ERR_VAULT_JOURNAL);
  }
  return ReadTable();
}

bool VaultStore::ReadTable() {
  // A file of another size is not a vault: refusing it here keeps the store from reading past
  // its end or growing it by writing blocks it does not have.
  if (file.Size() != kVaultFileSize ||
      !VaultIo::ReadAt(file, kTableOffset, table.data(), kTableBytes)) {
    CloseFile();
    return Fail(ERR_VAULT_OPEN);
  }
  return true;
}

namespace {

// Writes a whole vault file of `table`, then `root` in the first blocks, then zero bytes, to
// `out`, and flushes it.
bool WriteFreshVault(platform::File& out, const VaultTable& table,
                     const std::vector<std::uint8_t>& root) {
  constexpr std::int64_t kChunk = 65536;
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::int64_t offset = 0; offset < kVaultFileSize; offset += kChunk) {
    const std::int64_t size = std::min<std::int64_t>(kChunk, kVaultFileSize - offset);
    std::fill(chunk.begin(), chunk.end(), 0);
    // The parts of the table and of the root that fall into this chunk.
    auto copy = [&](std::int64_t start, const void* bytes, std::int64_t count) {
      const std::int64_t from = std::max(start, offset);
      const std::int64_t to = std::min(start + count, offset + size);
      if (from < to)
        std::memcpy(chunk.data() + (from - offset),
                    static_cast<const std::uint8_t*>(bytes) + (from - start),
                    static_cast<std::size_t>(to - from));
    };
    copy(kTableOffset, table.data(), kTableBytes);
    copy(kBlocksOffset, root.data(), static_cast<std::int64_t>(root.size()));
    if (!VaultIo::WriteAt(out, offset, chunk.data(), static_cast<std::size_t>(size))) return false;
  }
  return VaultIo::Sync(out);
}

// Deletes the journals of the file that a new vault replaced at `path` (stale now).
void RemoveStaleJournals(const std::string& path, const std::vector<std::string>& journals) {
  bool removed = false;
  for (const std::string& journal : journals)
    if (platform::Exists(journal) && VaultIo::Unlink(journal)) removed = true;
  if (removed) VaultIo::SyncFolder(FolderOf(path));
}

}  // namespace

bool VaultStore::CreateVaultFile(const std::string& path, bool replace) {
  CloseFile();
  platform::File old;
  std::vector<std::string> journals;
  if (!HoldReplacedFile(path, replace, old) || !JournalsReplaceable(path, journals)) return false;
  VaultTable fresh;
  std::vector<std::uint8_t> root;
  MakeFreshVault(fresh, root);
  // Written beside the vault under a new temporary name, flushed, and renamed into place.
  platform::AtomicOutputFile temp;
  if (!VaultIo::CreateBeside(temp, path)) return Fail(ERR_VAULT_OPEN);
  if (!WriteFreshVault(temp.Output(), fresh, root) || !VaultIo::RenameIntoPlace(temp, replace)) {
    VaultIo::Discard(temp);
    return Fail(ERR_VAULT_OPEN);
  }
  if (!RenameConfirmed(path)) return false;
  RemoveStaleJournals(path, journals);
  old.Close();
  if (!file.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive)) {
    VaultIo::SetLastErrno(file.Errno());
    return Fail(ERR_VAULT_OPEN);
  }
  table = fresh;
  return true;
}

bool VaultStore::HoldReplacedFile(const std::string& path, bool replace, platform::File& old) {
  // A file already there is held while the new vault is written, so that nobody opens it
  // meanwhile; one that another program holds (or that cannot be opened) is not replaced.
  // Without `replace` nothing there is touched: the final rename refuses any name that is there
  // by then, so of two creations at once only the first stands.
  if (replace && !old.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive) &&
      old.Errno() != ENOENT) {
    VaultIo::SetLastErrno(old.Errno());
    return Fail(ERR_VAULT_OPEN);
  }
  // An interrupted change of that file is rolled back first, which removes its journal: left
  // there, a crash between the rename below and the journal's deletion would put the old
  // vault's journal beside the new vault, and keep the new vault closed. A journal that cannot
  // be rolled back (another vault's) is deleted after the rename, as before.
  if (old.IsOpen()) RecoverVaultFile(old);
  return true;
}

bool VaultStore::JournalsReplaceable(const std::string& path, std::vector<std::string>& journals) {
  // Only this store's journals are deleted after the rename; anything else at a journal's name
  // stays, and would keep the new vault closed: then nothing is created.
  journals = JournalPaths(path);
  for (const std::string& journal : journals) {
    if (!JournalReplaceable(path, journal, journalProblem)) return Fail(ERR_VAULT_JOURNAL);
  }
  return true;
}

void VaultStore::MakeFreshVault(VaultTable& fresh, std::vector<std::uint8_t>& root) const {
  // The table with the root chain; the root: length word, a self entry named "/" and 255 free
  // entries, encrypted under the key text.
  fresh.fill(0);
  for (std::int32_t i = 0; i < kRootBlocks - 1; ++i) fresh[i] = i + 1;
  fresh[kRootBlocks - 1] = kEndOfChain;
  root.assign(kRootLength, 0);
  VaultEntry self{};
  self.length = kRootLength;
  self.name[0] = '/';
  self.firstBlock = kRootId;
  self.parent = kNoObject;
  self.time = static_cast<std::int32_t>(std::time(nullptr));
  StoreEntry(root.data(), self);
  EncryptObject(root.data(), root.data(), kRootLength);
}

bool VaultStore::RenameConfirmed(const std::string& path) {
  // From here on the new vault is in place, as far as the device confirms it: until the folder
  // flushes, a power cut could bring the file it replaced back. A journal of that file is stale.
  if (VaultIo::SyncFolder(FolderOf(path))) return true;
  // Neither outcome is known, so the new vault is not reported made (a caller must not take
  // the file it replaced for gone) and not opened; the caller learns that it may be there.
  journalProblem = path +
                   ": a new vault was written and renamed into place, but the device "
                   "did not confirm the rename, so its creation is not confirmed on disk; " +
                   path + " is either the new vault, whole, or as it was before.";
  changeUnconfirmed = true;
  return Fail(ERR_VAULT_IO);
}

void VaultStore::CloseFile() {
  image.reset();
  table.fill(0);
  file.Close();
}

// ---- Block layer ----

bool VaultStore::CollectChain(std::int32_t id, std::int32_t count,
                              std::vector<std::int32_t>& blocks) {
  return WalkChain(table, id, count, blocks) || Fail(ERR_VAULT_DAMAGED);
}

bool VaultStore::ChainIsOwn(const std::vector<std::int32_t>& blocks) {
  // A block that two chains share (a damaged table) must not be freed or rewritten for one of
  // them.
  return LinksAreOwn(blocks, CountLinks(table)) || Fail(ERR_VAULT_DAMAGED);
}

bool VaultStore::ChainsStandApart(const std::vector<std::uint8_t>& dir, std::int32_t dirId,
                                  const std::vector<std::int32_t>& ids, std::int32_t newBlocks) {
  const std::int32_t error = ::ChainsStandApart(
      table, dir.data(), dir.size(), dirId, ids, newBlocks,
      [this](std::int32_t id, std::int32_t& length) { return ReadLengthWord(id, length); });
  // A failed read of a length word has said why already.
  return error == ERR_NONE || Fail(error);
}

bool VaultStore::ValidLength(std::int32_t id, std::int32_t length) const {
  return ValidObjectLength(id, length);
}

bool VaultStore::ReadLengthWord(std::int32_t id, std::int32_t& length) {
  if (id < 0 || id >= kBlockCount) return Fail(ERR_VAULT_DAMAGED);
  std::uint8_t word[4];
  if (!ReadAt(BlockOffset(id), word, 4)) return false;
  length = LoadInt32(word);
  return true;
}

std::int32_t VaultStore::ObjectLength(std::int32_t id) {
  std::int32_t length;
  return ReadLengthWord(id, length) ? length : -1;
}

std::int32_t VaultStore::ReadObject(std::int32_t id, std::uint8_t* out, std::int64_t capacity) {
  std::int32_t length;
  if (!ReadLengthWord(id, length)) return -1;
  // A cleared length word at block 0 is the root of a vault whose block was lifted.
  if (length == 0 && id == kRootId) length = kRootLength;
  if (!ValidLength(id, length) || length > capacity) {
    Fail(ERR_VAULT_DAMAGED);
    return -1;
  }
  // The chain is checked as a change checks it before rewriting it: one that ends, loops or runs
  // into a free block before the length word's end, or goes on past it, fails; so does a file's
  // chain that another links into (two chains that share blocks: which bytes are whose is not
  // known). The root's chain is fixed, blocks 0..255: a stray link into it is a fault of the
  // chain it comes from, not of the root.
  std::vector<std::int32_t> blocks;
  if (!CollectChain(id, (length + kBlockSize - 1) / kBlockSize, blocks)) return -1;
  if (table[blocks.back()] != kEndOfChain || (id != kRootId && !ChainIsOwn(blocks))) {
    Fail(ERR_VAULT_DAMAGED);
    return -1;
  }
  StoreInt32(out, length);
  // Bytes [4, length): the chain holds exactly the blocks they take, and runs of consecutive
  // blocks are read with one call each.
  const bool read = ForEachRun(blocks, [&](auto begin, auto end, std::size_t) {
    const auto from =
        std::max<std::int32_t>(4, static_cast<std::int32_t>(begin - blocks.begin()) * kBlockSize);
    const auto to = std::min<std::int32_t>(
        length, static_cast<std::int32_t>(end - blocks.begin()) * kBlockSize);
    return ReadAt(BlockOffset(*begin) + from % kBlockSize, out + from,
                  static_cast<std::size_t>(to - from));
  });
  return read ? length : -1;
}

bool VaultStore::WriteRuns(const std::vector<std::int32_t>& blocks, const std::uint8_t* data,
                           std::int32_t length) {
  std::uint8_t word[4];
  StoreInt32(word, length);
  return WriteAt(BlockOffset(blocks[0]), word, 4) &&
         (length <= 4 || WriteRange(blocks, 4, data + 4, length - 4));
}

bool VaultStore::WriteRange(const std::vector<std::int32_t>& blocks, std::int32_t start,
                            const std::uint8_t* bytes, std::int32_t size) {
  const std::int64_t end = static_cast<std::int64_t>(start) + size;
  if (start < 0 || size < 0 || end > static_cast<std::int64_t>(blocks.size()) * kBlockSize)
    return Fail(ERR_VAULT_IO);
  if (size == 0) return true;
  // The blocks that bytes [start, end) fall into; runs of consecutive ones take one call each.
  const auto first = blocks.begin() + start / kBlockSize;
  const auto last = blocks.begin() + (end + kBlockSize - 1) / kBlockSize;
  return ForEachRun(
      first, last, [](std::int32_t b) { return b; },
      [&](auto begin, auto stop, std::size_t) {
        const std::int64_t from = std::max<std::int64_t>(
            start, static_cast<std::int64_t>(begin - blocks.begin()) * kBlockSize);
        const std::int64_t to = std::min<std::int64_t>(
            end, static_cast<std::int64_t>(stop - blocks.begin()) * kBlockSize);
        return WriteAt(BlockOffset(*begin) + from % kBlockSize, bytes + (from - start),
                       static_cast<std::size_t>(to - from));
      });
}

std::int32_t VaultStore::WriteObject(std::int32_t id, const std::uint8_t* data,
                                     std::int32_t length) {
  if (length <= 0) return 0;  // nothing to write
  VaultChange change(*this);
  std::vector<std::int32_t> blocks;
  if (!PlanChain(id, length, blocks)) return 0;
  change.Note(blocks);
  if (!change.Begin() || !WriteRuns(blocks, data, length) || !change.Commit()) return 0;
  return blocks.front();
}

bool VaultStore::PlanChain(std::int32_t id, std::int32_t length,
                           std::vector<std::int32_t>& blocks) {
  if (!file.IsOpen()) return Fail(ERR_VAULT_IO);
  const std::int32_t error = PlanChainInTable(table, id, length, blocks);
  return error == ERR_NONE || Fail(error);
}

bool VaultStore::ZeroRuns(const std::vector<std::int32_t>& blocks) {
  // Runs of consecutive blocks (up to 64 KiB) are erased with one write each.
  constexpr std::size_t kRunBlocks = 128;
  static const std::vector<std::uint8_t> zeros(kRunBlocks * kBlockSize, 0);
  return ForEachRun(
      blocks,
      [&](auto begin, auto, std::size_t count) {
        return WriteAt(BlockOffset(*begin), zeros.data(), count * kBlockSize);
      },
      kRunBlocks);
}

bool VaultStore::FreeChain(std::int32_t id) {
  VaultChange change(*this);
  // The chain is checked whole first: a damaged one fails with nothing erased or freed.
  std::vector<std::int32_t> blocks;
  if (!CollectChain(id, -1, blocks) || !ChainIsOwn(blocks)) return false;
  for (std::int32_t b : blocks) table[b] = kFreeBlock;
  change.Note(blocks);
  return change.Begin() && ZeroRuns(blocks) && change.Commit();
}

bool VaultStore::PlanObject(VaultChange& change, std::int32_t id, std::vector<std::uint8_t>& plain,
                            std::vector<std::int32_t>& blocks) {
  EncryptObject(plain.data(), plain.data(), static_cast<std::int32_t>(plain.size()));
  if (!PlanChain(id, static_cast<std::int32_t>(plain.size()), blocks)) return false;
  change.Note(blocks);
  return true;
}

std::int32_t VaultStore::FreeSpace() const { return FreeBlockCount(table) * kBlockSize; }

std::int32_t VaultStore::FindFreeBlock() const { return LowestFreeBlock(table); }

// ---- Keys of the object transform ----

DesKey VaultStore::EncryptionKey() const { return StringToKey(keyText); }

DesKey VaultStore::DecryptionKey() const {
  if (keyMode) return StringToKey(keyText);
  DesKey key;
  HexToKey(keyText, key);  // a malformed code gives a key that fails the key check
  return key;
}

void VaultStore::EncryptObject(const std::uint8_t* in, std::uint8_t* out,
                               std::int32_t length) const {
  ::EncryptObject(EncryptionKey(), in, out, length);
}

void VaultStore::DecryptObject(const std::uint8_t* in, std::uint8_t* out,
                               std::int32_t length) const {
  ::DecryptObject(DecryptionKey(), in, out, length);
}
