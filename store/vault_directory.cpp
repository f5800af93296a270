// VaultStore directories and paths: listing, finding, adding, timing, deleting and extracting
// files, the current directory and path texts.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>

#include "platform/file_time.h"
#include "store/vault_change.h"
#include "store/vault_entries.h"
#include "store/vault_io.h"
#include "store/vault_store.h"

namespace {

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

// The entry functions of vault_entries.h for a directory held in a vector.
std::uint8_t* EntryAt(std::vector<std::uint8_t>& object, std::int32_t index) {
  return ::EntryAt(object.data(), index);
}
std::int32_t EntryCount(const std::vector<std::uint8_t>& object) {
  return ::EntryCount(object.size());
}
bool IsFree(const std::uint8_t* entry) { return IsFreeEntry(entry); }
std::int32_t FindMember(const std::vector<std::uint8_t>& dir, std::int32_t id) {
  return ::FindMember(dir.data(), dir.size(), id);
}

// Entry `index` of a directory as stored, made plaintext first: `plain` decrypts ahead eight
// entries at a time (512 cipher blocks, one run of the widest kernel), so a walk that stops
// early decrypts little beyond what it reads.
const std::uint8_t* DecryptedEntry(ObjectDecryption& plain, std::vector<std::uint8_t>& dir,
                                   std::int32_t index) {
  constexpr std::int32_t kAhead = 8 * kEntrySize;
  const std::int32_t end = (index + 1) * kEntrySize;
  if (plain.DecryptedTo() < end) plain.DecryptTo((end + kAhead - 1) / kAhead * kAhead);
  return EntryAt(dir, index);
}

// Removes a file's temporary file through the I/O layer when the scope ends before its rename
// (VaultIo::Discard; nothing once the file is in place).
class DiscardOnExit {
 public:
  explicit DiscardOnExit(platform::AtomicOutputFile& out) : out_(out) {}
  ~DiscardOnExit() { VaultIo::Discard(out_); }
  DiscardOnExit(const DiscardOnExit&) = delete;
  DiscardOnExit& operator=(const DiscardOnExit&) = delete;

 private:
  platform::AtomicOutputFile& out_;
};

// Puts a variable back to the value it had when this was made, however the scope is left.
template <typename T>
class RestoreOnExit {
 public:
  explicit RestoreOnExit(T& variable) : variable_(variable), saved_(variable) {}
  ~RestoreOnExit() { variable_ = std::move(saved_); }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  T& variable_;
  T saved_;
};

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= static_cast<std::size_t>(kMaxNameLength) &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// ---- Object access ----

bool VaultStore::ReadStored(std::int32_t id, std::vector<std::uint8_t>& stored) {
  std::int32_t length;
  if (!ReadLengthWord(id, length)) return false;
  if (length == 0 && id == kRootId) length = kRootLength;
  if (!ValidLength(id, length)) return Fail(ERR_VAULT_DAMAGED);
  stored.resize(static_cast<std::size_t>(length) + 8);
  if (ReadObject(id, stored.data(), static_cast<std::int64_t>(stored.size())) != length)
    return false;
  stored.resize(static_cast<std::size_t>(length));
  return true;
}

bool VaultStore::LoadObject(std::int32_t id, std::vector<std::uint8_t>& plain) {
  if (!ReadStored(id, plain)) return false;
  DecryptObject(plain.data(), plain.data(), static_cast<std::int32_t>(plain.size()));
  return true;
}

bool VaultStore::LoadObjects(const std::vector<std::int32_t>& ids, std::vector<std::uint8_t>& plain,
                             std::vector<std::size_t>& starts) {
  starts.clear();
  std::vector<std::int32_t> lengths;
  std::size_t total = 0;
  for (std::int32_t id : ids) {
    std::int32_t length;
    if (!ReadLengthWord(id, length)) return false;
    if (length == 0 && id == kRootId) length = kRootLength;
    if (!ValidLength(id, length)) return Fail(ERR_VAULT_DAMAGED);
    starts.push_back(total);
    lengths.push_back(length);
    total += static_cast<std::size_t>(length);
  }
  plain.resize(total);
  std::vector<CipherObject> objects;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::uint8_t* object = plain.data() + starts[i];
    if (ReadObject(ids[i], object, lengths[i]) != lengths[i]) return false;
    objects.push_back({object, object, lengths[i]});
  }
  DecryptObjects(DecryptionKey(), objects.data(), objects.size());
  return true;
}

bool VaultStore::LoadOwnEntry(std::int32_t id, VaultEntry& entry) {
  if (id < 0 || id >= kBlockCount || table[id] == kFreeBlock) return Fail(ERR_VAULT_DAMAGED);
  std::uint8_t block[kBlockSize];
  if (!ReadAt(BlockOffset(id), block, kBlockSize)) return false;
  std::int32_t length = LoadInt32(block);
  if (length == 0 && id == kRootId) length = kRootLength;
  if (!ValidLength(id, length)) return Fail(ERR_VAULT_DAMAGED);
  // Every object is at least one entry long, so bytes 4..275 (up to the end of `time`) lie in
  // its cipher text, and CBC decrypts them from these first 34 cipher blocks alone.
  CbcCrypt(block + 4, block + 4, 272, DesKeySchedule(DecryptionKey()), true);
  entry = LoadEntry(block);
  return true;
}

// The format has no directory flag. This system never creates a directory but the root; a
// directory is the root, or an object made of whole entries whose self entry names itself by a
// path (a name that begins with "/", as the root's "/"). File names never hold "/" (AddFile
// takes the text after the last "/"), so a file is never taken for a directory and never gets
// entries written into its data.
bool VaultStore::IsDirectory(std::int32_t id) {
  if (id == kRootId) return true;
  VaultEntry self;
  if (!LoadOwnEntry(id, self)) return false;
  return IsDirectoryEntry(self, id);
}

bool VaultStore::LookUp(std::int32_t dirId, std::string_view name, bool& found,
                        std::int32_t& target) {
  found = false;
  target = kNoObject;
  std::vector<std::uint8_t> dir;
  if (!ReadStored(dirId, dir)) return false;
  ObjectDecryption plain(DecryptionKey(), dir.data(), static_cast<std::int32_t>(dir.size()));
  found = FindMemberByName([&](std::int32_t i) { return DecryptedEntry(plain, dir, i); },
                           EntryCount(dir), name, target);
  return true;
}

// Walks the pieces of `steps` (names separated by "/"; empty pieces skipped) from `start`.
// "." stays, ".." moves to the parent (at the root, whose parent is -1, it stays at the root, as
// on the host), a name moves into the member directory of that name. A piece that names no
// entry, or an entry that is not a directory, fails the whole walk: a path that does not exist
// names nothing.
bool VaultStore::ResolveDirectory(std::int32_t start, std::string_view steps, std::int32_t& dir) {
  dir = start;
  while (!steps.empty()) {
    const std::size_t slash = steps.find('/');
    const std::string_view piece = steps.substr(0, slash);
    steps = slash == std::string_view::npos ? std::string_view() : steps.substr(slash + 1);
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      VaultEntry self;
      if (!LoadOwnEntry(dir, self)) return false;
      if (self.parent == kNoObject) continue;
      if (!IsDirectory(self.parent)) return Fail(ERR_VAULT_DAMAGED);
      dir = self.parent;
      continue;
    }
    bool found;
    std::int32_t next;
    if (!LookUp(dir, piece, found, next) || !found) return false;
    if (!IsDirectory(next)) return false;
    dir = next;
  }
  return true;
}

// ---- Operations ----

bool VaultStore::ListDirectory(VaultEntry* out, int slotCount) {
  if (!CarryOutDeferredOpen()) return false;
  if (slotCount < 2) return Fail(ERR_BAD_ARGUMENT);
  // The directory is decrypted only as far as its members reach.
  std::vector<std::uint8_t> dir;
  if (!ReadStored(currentDir, dir)) return false;
  ObjectDecryption plain(DecryptionKey(), dir.data(), static_cast<std::int32_t>(dir.size()));
  ListMembers([&](std::int32_t i) { return DecryptedEntry(plain, dir, i); }, EntryCount(dir), out,
              slotCount);
  return true;
}

std::int32_t VaultStore::FindPath(std::string_view path) {
  if (!CarryOutDeferredOpen()) return -1;
  std::int32_t start = currentDir;
  if (!path.empty() && path.front() == '/') {
    start = kRootId;
    path.remove_prefix(1);
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view steps =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::int32_t dir;
  if (last.empty() || !ResolveDirectory(start, steps, dir)) return -1;
  bool found;
  std::int32_t id;
  if (!LookUp(dir, last, found, id) || !found) return -1;
  // An entry that points outside the vault, or at the root, names nothing.
  if (id <= kRootId || id >= kBlockCount) {
    Fail(ERR_VAULT_DAMAGED);
    return -1;
  }
  return id;
}

std::int32_t VaultStore::AddFile(std::string_view path, const std::uint8_t* data,
                                 std::int32_t length) {
  return AddFile(path, data, length, Now());
}

std::int32_t VaultStore::AddFile(std::string_view path, const std::uint8_t* data,
                                 std::int32_t length, std::int32_t time) {
  if (length > 0 && data == nullptr) {
    if (!CarryOutDeferredOpen()) return -1;
    return Fail(ERR_BAD_ARGUMENT), -1;
  }
  return AddFile(
      path, length,
      [data](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        std::memcpy(out, data + offset, size);
        return true;
      },
      time);
}

std::int32_t VaultStore::AddFile(std::string_view path, std::int32_t length,
                                 const FileSource& source, std::int32_t time) {
  if (!CarryOutDeferredOpen()) return -1;
  if (length < 0 || (length > 0 && !source)) return Fail(ERR_BAD_ARGUMENT), -1;
  if (FreeSpace() < static_cast<std::int64_t>(length) + kEntrySize) return Fail(ERR_VAULT_FULL), -1;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ValidName(name)) return Fail(ERR_BAD_ARGUMENT), -1;

  // The current directory is put back however this returns.
  const RestoreOnExit keepDir(currentDir);
  const RestoreOnExit keepPath(currentPath);
  // The text up to the last "/" names the directory. When it names none (a user typed "a/b"
  // and the vault has no directory "a"), the file goes into the current directory.
  if (slash != std::string_view::npos) ChangeDir(path.substr(0, slash + 1));
  const std::int32_t dirId = currentDir;

  // The directory must have a free entry before anything is written: a full directory (a root
  // with 255 members) leaves the vault unchanged.
  std::vector<std::uint8_t> dir;
  if (!LoadObject(dirId, dir)) return -1;
  const std::int32_t slot = FirstFreeEntry(dir.data(), dir.size());
  if (slot < 0) return Fail(ERR_VAULT_FULL), -1;
  // The free blocks the new object takes must be free indeed, and the directory's chain its own.
  const std::int32_t objectLength = length + kEntrySize;
  if (!ChainsStandApart(dir, dirId, {dirId}, (objectLength + kBlockSize - 1) / kBlockSize))
    return -1;

  const std::int32_t id = FindFreeBlock();
  // New entries carry zero bytes in `reserved` and in `name` after its end. The object's own
  // entry and the directory's entry for it get the same time.
  VaultEntry entry{};
  entry.length = objectLength;
  std::memcpy(entry.name, name.data(), name.size());
  entry.flags = 0;
  entry.firstBlock = id;
  entry.parent = dirId;
  entry.time = time;
  StoreEntry(EntryAt(dir, slot), entry);

  // The object and the directory are one change: either both are written or neither. Both
  // chains are planned first; the object is then encrypted and written piece by piece.
  VaultChange change(*this);
  auto plan = [&](std::int32_t at, std::int32_t bytes, std::vector<std::int32_t>& blocks) {
    if (!PlanChain(at, bytes, blocks)) return false;
    change.Note(blocks);
    return true;
  };
  const auto dirLength = static_cast<std::int32_t>(dir.size());
  std::vector<std::int32_t> objectBlocks, dirBlocks;
  const bool done =
      plan(id, objectLength, objectBlocks) && plan(dirId, dirLength, dirBlocks) && change.Begin() &&
      WriteNewObject(objectBlocks, entry, length, source, dir, dirBlocks) && change.Commit();
  return done ? id : -1;
}

namespace {

// Bytes [at, end) of a new object into `piece`: its own entry `own` first, then the data, which
// `source` gives from data byte 0 on. False when the source fails.
bool FillPiece(std::uint8_t* piece, const std::uint8_t (&own)[kEntrySize], std::int32_t at,
               std::int32_t end, const VaultStore::FileSource& source) {
  const std::int32_t dataFrom = std::max(at, kEntrySize);
  if (at < kEntrySize)
    std::memcpy(piece, own + at, static_cast<std::size_t>(std::min(end, kEntrySize) - at));
  return end <= dataFrom || source(dataFrom - kEntrySize, piece + (dataFrom - at),
                                   static_cast<std::size_t>(end - dataFrom));
}

// Encrypts the object's next piece `mine` (ending at object byte `end`) and, beside it, the
// plaintext directory `dir` as far as the same bytes reach: the directory's rounds fill the time
// the object's chain waits for its table look-ups. The object's last piece may end inside a
// block of the directory: the directory stops short of it, at the block boundary before, and its
// rest (its clear tail, or what lies beyond a smaller object) is encrypted alone.
bool EncryptBeside(ObjectEncryption& object, const ObjectEncryption::Piece& mine, std::int32_t end,
                   std::int32_t objectLength, ObjectEncryption& directory,
                   std::vector<std::uint8_t>& dir) {
  const auto dirLength = static_cast<std::int32_t>(dir.size());
  auto dirPiece = [&](std::int32_t to) {
    return ObjectEncryption::Piece{dir.data() + directory.Done(), dir.data() + directory.Done(),
                                   to - directory.Done()};
  };
  std::int32_t dirEnd = std::min(dirLength, end);
  if (!directory.CanEndAt(dirEnd)) dirEnd = 4 + (dirEnd - 4) / 8 * 8;
  const bool encrypted = directory.Done() < dirEnd ? ObjectEncryption::EncryptPair(
                                                         object, mine, directory, dirPiece(dirEnd))
                                                   : object.Encrypt(mine);
  if (!encrypted) return false;
  if (directory.Done() < dirLength &&
      (object.Done() == objectLength || dirLength - directory.Done() < 8))
    return directory.Encrypt(dirPiece(dirLength));
  return true;
}

// Tells `change` the new bytes of the whole blocks among bytes [start, start + size) of an
// object on `chain` (a block the object fills only in part keeps older bytes after its end).
void NoteWholeBlocks(VaultChange& change, const std::vector<std::int32_t>& chain,
                     std::int32_t start, const std::uint8_t* bytes, std::int32_t size) {
  for (std::int32_t b = (start + kBlockSize - 1) / kBlockSize;
       b < static_cast<std::int32_t>(chain.size()) && (b + 1) * kBlockSize <= start + size; ++b)
    change.NoteNewContent(kTableSectors + chain[static_cast<std::size_t>(b)],
                          bytes + (b * kBlockSize - start));
}

}  // namespace

bool VaultStore::WriteNewObject(const std::vector<std::int32_t>& blocks, const VaultEntry& entry,
                                std::int32_t length, const FileSource& source,
                                std::vector<std::uint8_t>& dir,
                                const std::vector<std::int32_t>& dirBlocks) {
  // Pieces of 64 KiB, one buffer for all; each piece but the last ends on the cipher's block grid
  // (4 + 8k): the first 4 bytes short of 64 KiB, the others 64 KiB on. The directory's chain runs
  // beside the object's, a piece of the same bytes at a time, until it is done. The change's
  // journal, which learns the new bytes of what the first piece finished, is written after the
  // first piece; from then on every piece, and the part of the directory encrypted beside it, is
  // written as soon as it is encrypted, so nothing waits in memory.
  constexpr std::int32_t kPiece = 65536;
  const std::int32_t objectLength = length + kEntrySize;
  const auto dirLength = static_cast<std::int32_t>(dir.size());
  const DesKey key = EncryptionKey();
  ObjectEncryption object(key, objectLength), directory(key, dirLength);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(kPiece, objectLength)));
  std::uint8_t own[kEntrySize];
  StoreEntry(own, entry);
  // The directory's length word goes to the file as it stands in the buffer (the clear bytes 0-3).
  StoreInt32(dir.data(), dirLength);
  std::int32_t dirWritten = 0;  // bytes of the directory written to the file so far
  while (object.Done() < objectLength) {
    const std::int32_t at = object.Done();
    const std::int32_t end = std::min(objectLength, at == 0 ? kPiece - 4 : at + kPiece);
    const auto size = end - at;
    if (!FillPiece(piece.data(), own, at, end, source)) return Fail(ERR_HOST_FILE);
    if (!EncryptBeside(object, {piece.data(), piece.data(), size}, end, objectLength, directory,
                       dir))
      return Fail(ERR_VAULT_IO);
    if (change->Staging()) {
      NoteWholeBlocks(*change, blocks, at, piece.data(), size);
      NoteWholeBlocks(*change, dirBlocks, 0, dir.data(), directory.Done());
      if (!change->WriteJournal()) return false;
    }
    if (directory.Done() > dirWritten &&
        !WriteRange(dirBlocks, dirWritten, dir.data() + dirWritten, directory.Done() - dirWritten))
      return false;
    dirWritten = directory.Done();
    if (!WriteRange(blocks, at, piece.data(), size)) return false;
  }
  // The object's end brings the directory's (its rest is encrypted alone above).
  return dirWritten == dirLength || Fail(ERR_VAULT_IO);
}

bool VaultStore::SetTime(std::int32_t id, std::int32_t time) {
  if (!CarryOutDeferredOpen()) return false;
  std::vector<std::uint8_t> object, dir;
  if (!LoadObject(id, object)) return false;
  VaultEntry own = LoadEntry(object.data());
  // The parent's entry is found first: when the parent holds none for the object (a damaged
  // vault), nothing is written.
  std::int32_t index = -1;
  if (own.parent != kNoObject) {
    if (own.parent == id || !LoadObject(own.parent, dir)) return Fail(ERR_VAULT_DAMAGED);
    index = FindMember(dir, id);
    if (index < 0 || !ChainsStandApart(dir, own.parent, {id, own.parent}))
      return Fail(ERR_VAULT_DAMAGED);
  } else if (!ChainsStandApart(object, id, {id})) {
    return false;  // a directory without a parent: the root
  }
  own.time = time;
  StoreEntry(object.data(), own);
  if (index >= 0) {
    VaultEntry member = LoadEntry(EntryAt(dir, index));
    member.time = time;
    StoreEntry(EntryAt(dir, index), member);
  }
  // Both entries in one change; both chains are checked before either is written.
  VaultChange change(*this);
  std::vector<std::int32_t> objectBlocks, dirBlocks;
  if (!PlanObject(change, id, object, objectBlocks)) return false;
  if (index >= 0 && !PlanObject(change, own.parent, dir, dirBlocks)) return false;
  return change.Begin() &&
         WriteRuns(objectBlocks, object.data(), static_cast<std::int32_t>(object.size())) &&
         (index < 0 || WriteRuns(dirBlocks, dir.data(), static_cast<std::int32_t>(dir.size()))) &&
         change.Commit();
}

std::int32_t VaultStore::GetTime(std::int32_t id) {
  VaultEntry own;
  if (!CarryOutDeferredOpen() || !LoadOwnEntry(id, own)) return 0;
  return own.time;
}

std::int32_t VaultStore::GetDataLength(std::int32_t id) {
  if (!CarryOutDeferredOpen()) return -1;
  const std::int32_t length = ObjectLength(id);
  if (length < 0) return -1;
  if (!ValidLength(id, length)) return Fail(ERR_VAULT_DAMAGED), -1;
  return length - kEntrySize;
}

bool VaultStore::DeleteObject(std::int32_t id) {
  if (!CarryOutDeferredOpen()) return false;
  if (id == kRootId) return Fail(ERR_BAD_ARGUMENT);
  VaultEntry own;
  if (!LoadOwnEntry(id, own)) return false;
  std::vector<std::int32_t> chain;
  if (!CollectChain(id, -1, chain) || !ChainIsOwn(chain)) return false;
  std::vector<std::uint8_t> dir;
  if (own.parent == id || own.parent == kNoObject || !LoadObject(own.parent, dir))
    return Fail(ERR_VAULT_DAMAGED);
  const std::int32_t index = FindMember(dir, id);
  // A parent without an entry for the object (a damaged vault), or a chain that runs into
  // another's: nothing is freed.
  if (index < 0) return Fail(ERR_VAULT_DAMAGED);
  if (!ChainsStandApart(dir, own.parent, {id, own.parent})) return false;

  // Later entries move down one slot, up to and including the first free one; with no free
  // entry the last one becomes free.
  RemoveEntry(dir.data(), dir.size(), index);

  // The directory without the entry and the freed, erased chain are one change.
  VaultChange change(*this);
  std::vector<std::int32_t> dirBlocks;
  if (!PlanObject(change, own.parent, dir, dirBlocks)) return false;
  for (std::int32_t b : chain) table[b] = kFreeBlock;
  change.Note(chain);
  return change.Begin() &&
         WriteRuns(dirBlocks, dir.data(), static_cast<std::int32_t>(dir.size())) &&
         ZeroRuns(chain) && change.Commit();
}

bool VaultStore::FreeStrayBlocks(const std::vector<std::int32_t>& blocks) {
  if (!CarryOutDeferredOpen()) return false;
  std::vector<bool> listed(kBlockCount, false);
  for (std::int32_t b : blocks) {
    if (b < kRootBlocks || b >= kBlockCount || listed[b] || table[b] == kFreeBlock)
      return Fail(ERR_VAULT_DAMAGED);
    listed[b] = true;
  }
  // The listed blocks are whole chains of their own: each links to the end mark or to another
  // listed block, and no other block links to one of them.
  for (std::int32_t b = 0; b < kBlockCount; ++b) {
    const std::int32_t next = table[b];
    const bool intoList = next >= 0 && next < kBlockCount && listed[next];
    if (listed[b] ? next != kEndOfChain && !intoList : intoList) return Fail(ERR_VAULT_DAMAGED);
  }
  // No file of the root starts on them.
  std::vector<std::uint8_t> root;
  if (!LoadObject(kRootId, root)) return false;
  for (std::int32_t i = 1; i < EntryCount(root) && !IsFree(EntryAt(root, i)); ++i) {
    const std::int32_t first = LoadEntry(EntryAt(root, i)).firstBlock;
    if (first >= 0 && first < kBlockCount && listed[first]) return Fail(ERR_VAULT_DAMAGED);
  }
  if (blocks.empty()) return true;
  VaultChange change(*this);
  for (std::int32_t b : blocks) table[b] = kFreeBlock;
  change.Note(blocks);
  return change.Begin() && ZeroRuns(blocks) && change.Commit();
}

bool VaultStore::RelinkObjects(const std::vector<Relink>& objects) {
  if (!CarryOutDeferredOpen()) return false;
  if (objects.empty()) return true;
  std::vector<std::uint8_t> root;
  if (!LoadObject(kRootId, root)) return false;
  const std::int32_t firstFree = FirstFreeEntry(root.data(), root.size());
  if (firstFree < 1 || firstFree + static_cast<std::int32_t>(objects.size()) > EntryCount(root))
    return Fail(ERR_VAULT_FULL);
  // Every request is checked, and the new root and renamed objects prepared, before anything is
  // written.
  std::vector<std::string> names;
  std::vector<std::int32_t> members;
  for (std::int32_t i = 1; i < firstFree; ++i) {
    const VaultEntry member = LoadEntry(EntryAt(root, i));
    names.emplace_back(NameOf(member));
    members.push_back(member.firstBlock);
  }
  std::vector<std::int32_t> ids = {kRootId};
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> renamed;
  std::int32_t slot = firstFree;
  for (const Relink& o : objects) {
    if (!ValidName(o.name) || o.name.find('/') != std::string::npos ||
        std::find(names.begin(), names.end(), o.name) != names.end())
      return Fail(ERR_BAD_ARGUMENT);
    names.push_back(o.name);
    if (o.id < kRootBlocks || o.id >= kBlockCount ||
        std::find(members.begin(), members.end(), o.id) != members.end() ||
        std::find(ids.begin(), ids.end(), o.id) != ids.end())
      return Fail(ERR_VAULT_DAMAGED);
    std::vector<std::uint8_t> object;
    if (!LoadObject(o.id, object)) return false;
    VaultEntry own = LoadEntry(object.data());
    if (own.firstBlock != o.id || own.parent != kRootId ||
        own.length != static_cast<std::int32_t>(object.size()))
      return Fail(ERR_VAULT_DAMAGED);
    if (NameOf(own) != o.name) {
      std::memset(own.name, 0, sizeof own.name);
      std::memcpy(own.name, o.name.data(), o.name.size());
      StoreEntry(object.data(), own);
      renamed.emplace_back(o.id, std::move(object));
    }
    StoreEntry(EntryAt(root, slot++), own);
    ids.push_back(o.id);
  }
  if (slot < EntryCount(root)) EntryAt(root, slot)[4] = 0;
  // The root's chain and each object's stand apart from every member's, the new ones included.
  if (!ChainsStandApart(root, kRootId, ids)) return false;

  VaultChange change(*this);
  std::vector<std::int32_t> rootBlocks;
  std::vector<std::vector<std::int32_t>> objectBlocks(renamed.size());
  if (!PlanObject(change, kRootId, root, rootBlocks)) return false;
  for (std::size_t i = 0; i < renamed.size(); ++i)
    if (!PlanObject(change, renamed[i].first, renamed[i].second, objectBlocks[i])) return false;
  if (!change.Begin() ||
      !WriteRuns(rootBlocks, root.data(), static_cast<std::int32_t>(root.size())))
    return false;
  for (std::size_t i = 0; i < renamed.size(); ++i)
    if (!WriteRuns(objectBlocks[i], renamed[i].second.data(),
                   static_cast<std::int32_t>(renamed[i].second.size())))
      return false;
  return change.Commit();
}

bool VaultStore::DeletePath(std::string_view path) {
  const std::int32_t id = FindPath(path);
  if (id <= kRootId) return false;
  return DeleteObject(id);
}

bool VaultStore::ExtractObject(std::int32_t id, const std::string& hostPath, bool replace) {
  if (!CarryOutDeferredOpen()) return false;
  if (id == kRootId) return Fail(ERR_BAD_ARGUMENT);  // a directory, not a file
  // Only a regular file or a link takes the file's place; a folder, pipe, device or socket there
  // is the wrong name given, not something to replace. A regular file is replaced only where it
  // could be written, and it is held until then: one that another program holds (the vault
  // itself, say) or that its owner made read-only stays as it is.
  using Kind = VaultIo::FileStatus::Kind;
  VaultIo::FileStatus there;
  int absent = 0;
  platform::File old;
  if (replace && VaultIo::StatName(hostPath, there, absent) && there.kind != Kind::kSymlink) {
    if (there.kind != Kind::kRegular) {
      VaultIo::SetLastErrno(there.kind == Kind::kFolder ? EISDIR : platform::kNotRegularFile);
      return Fail(ERR_HOST_FILE);
    }
    if (!old.Open(hostPath, platform::Access::Write, platform::Share::DenyNone) &&
        old.Errno() != ENOENT) {
      VaultIo::SetLastErrno(old.Errno());
      return Fail(ERR_HOST_FILE);
    }
  }
  std::vector<std::uint8_t> object;
  if (!LoadObject(id, object)) return false;
  const VaultEntry own = LoadEntry(object.data());
  const std::size_t dataLength = object.size() - kEntrySize;

  // Extracted files, like vaults, are created readable and writable by their owner only. The
  // temporary file is removed (through the I/O layer) whenever this returns before its rename.
  platform::AtomicOutputFile host;
  if (!VaultIo::CreateBeside(host, hostPath)) return Fail(ERR_HOST_FILE);
  const DiscardOnExit discard(host);
  if (dataLength > 0 && !VaultIo::WriteAt(host.Output(), 0, object.data() + kEntrySize, dataLength))
    return Fail(ERR_HOST_FILE);
  // The stored time becomes the host file's modification time: this host has no settable
  // creation time. The access time stays as the writing left it; a failure here is ignored.
  platform::SetModificationTime(host.Output().Descriptor(), own.time);
  if (!VaultIo::Sync(host.Output()) || !VaultIo::RenameIntoPlace(host, replace))
    return Fail(ERR_HOST_FILE);
  // The folder is flushed so that the name stays. Should that fail, the file is in place, whole,
  // and stays there, but the caller hears that its name may not survive a power cut.
  if (!VaultIo::SyncFolder(FolderOf(hostPath))) return Fail(ERR_HOST_FILE);
  return true;
}

bool VaultStore::ExtractPath(std::string_view path, const std::string& hostPath, bool replace) {
  const std::int32_t id = FindPath(path);
  if (id < 0) return false;
  return ExtractObject(id, hostPath, replace);
}

// Path texts hold at most 255 bytes; a longer one, or a parent chain that loops, fails. A
// directory's self entry holds its own path (see IsDirectory), which ends the walk up.
bool VaultStore::GetDirectoryPath(std::int32_t id, std::string& out) {
  if (!CarryOutDeferredOpen()) return false;
  std::deque<std::string> names;
  std::string prefix;
  std::size_t size = 0;
  std::int32_t current = id;
  for (std::int32_t depth = 0; current != kRootId; ++depth) {
    VaultEntry own;
    if (depth >= kBlockCount || !LoadOwnEntry(current, own)) return Fail(ERR_VAULT_DAMAGED);
    const std::string_view name = NameOf(own);
    size += name.size() + 1;
    if (size > static_cast<std::size_t>(kMaxNameLength) + 1) return Fail(ERR_VAULT_DAMAGED);
    if (!name.empty() && name.front() == '/') {
      prefix = std::string(name);
      break;
    }
    names.emplace_front(name);
    if (own.parent == kNoObject) return Fail(ERR_VAULT_DAMAGED);
    current = own.parent;
  }
  out = prefix;
  for (const auto& name : names) {
    out.push_back('/');
    out.append(name);
  }
  if (out.empty()) out.push_back('/');
  return out.size() <= static_cast<std::size_t>(kMaxNameLength) || Fail(ERR_VAULT_DAMAGED);
}

bool VaultStore::SetCurrentDir(std::int32_t id) {
  if (!CarryOutDeferredOpen()) return false;
  std::string path;
  if (!IsDirectory(id) || !GetDirectoryPath(id, path)) return false;
  currentPath = path;
  currentDir = id;
  return true;
}

// A directory path is a list of steps: "/" alone is the root, "a/" or "/a/b" (the trailing "/"
// optional) name member directories, "." and ".." work as in FindPath. Nothing changes when the
// path names no directory.
bool VaultStore::ChangeDir(std::string_view path) {
  if (!CarryOutDeferredOpen()) return false;
  std::int32_t start = currentDir;
  if (!path.empty() && path.front() == '/') {
    start = kRootId;
    path.remove_prefix(1);
  }
  std::int32_t dir;
  if (!ResolveDirectory(start, path, dir)) return false;
  return SetCurrentDir(dir);
}
