// ClassicVault: each vault operation carried out by VaultStore, its outcome read once, right
// after the call, into a vault::Status.
#include "vault/classic_vault.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/atomic_output_file.h"
#include "platform/file.h"
#include "store/vault_format.h"
#include "store/vault_io.h"
#include "vault/entry_name.h"

namespace vault {
namespace {

// The PUK code of a classic vault under `password`: the text of the key the password makes.
std::string PukOfPassword(std::string_view password) {
  VaultStore keys;
  keys.SetPassword(password);
  char code[17] = {};
  keys.GetPuk(code);
  return code;
}

// The name part of a path in the root ("/a", "a", "./a" alike); the store resolves the rest.
bool InRoot(std::string_view folder) { return folder.empty() || folder == "/" || folder == "."; }

Status FileOpenStatus(int error) {
  if (error == EBUSY) return Status(ErrorKind::kInUse, "the vault is in use by another program");
  return Status(ErrorKind::kIo, platform::ErrorText(error));
}

std::int32_t StoredTime(std::int64_t time) {
  // The classic format keeps the low 32 bits of the seconds.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(time));
}

bool Cancelled(const Work& work) { return work.cancel && work.cancel->load(); }

// The last name of a "/"-path: the whole path when it has no "/".
std::string_view LastName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

const Limits& ClassicLimits() {
  static const Limits limits = [] {
    Limits l;
    l.folders = false;
    l.rename = false;
    l.longestName = kMaxNameLength;
    l.largestFile = kMaxFileData;
    l.namesPerFolder = kRootEntries - 1;
    l.pukDigits = 16;
    l.fileOverhead = kEntrySize;
    return l;
  }();
  return limits;
}

Status StoreStatus(const VaultStore& store, ErrorKind fallback) {
  switch (store.LastError()) {
    case ERR_NONE:
      return Status(fallback);
    case ERR_VAULT_OPEN:
      return Status(ErrorKind::kIo, "the vault cannot be opened");
    case ERR_VAULT_FULL:
      return Status(ErrorKind::kFull);
    case ERR_VAULT_DAMAGED:
      return Status(ErrorKind::kDamaged);
    case ERR_HOST_FILE:
      return Status(ErrorKind::kHostFile);
    case ERR_BAD_ARGUMENT:
      return Status(ErrorKind::kBadName);
    case ERR_VAULT_JOURNAL:
      return Status(ErrorKind::kJournal, store.JournalProblem());
    case ERR_VAULT_IO:
      // A change that closed the vault names the vault and its journal and says what the next
      // open finds: written whole but not confirmed, or not rolled back.
      if (store.ChangeUnconfirmed()) return Status(ErrorKind::kUnconfirmed, store.JournalProblem());
      if (!store.JournalProblem().empty()) {
        return Status(ErrorKind::kJournal, store.JournalProblem());
      }
      // What the change met (a journal that cannot be created and why, a disk that is full).
      if (!store.IoProblem().empty()) return Status(ErrorKind::kIo, store.IoProblem());
      return Status(ErrorKind::kIo);
    default:
      return Status(ErrorKind::kIo);
  }
}

std::unique_ptr<ClassicVault> ClassicVault::Open(const std::string& path, Status& status,
                                                 bool forReading) {
  // Held from here on: through this file while it is locked, others may read it but not write
  // it; the store holds it without sharing once the password is right.
  std::unique_ptr<ClassicVault> vault(new ClassicVault(path));
  vault->forReading_ = forReading;
  platform::File& file = vault->held_;
  // Held for writing where it can be, so that wrong passwords can block it; a reader takes it
  // for reading where the medium or the file's permissions allow no more.
  bool opened = file.Open(path, platform::Access::ReadWrite, platform::Share::DenyWrite);
  if (!opened && forReading &&
      (file.Errno() == EROFS || file.Errno() == EACCES || file.Errno() == EPERM))
    opened = file.Open(path, platform::Access::Read, platform::Share::DenyWrite);
  if (!opened) {
    status = FileOpenStatus(file.Errno());
    return nullptr;
  }
  if (::IdentifyVaultFile(file) == 0) {
    status = Status(ErrorKind::kNotVault);
    return nullptr;
  }
  status = Status::Ok();
  return vault;
}

Status ClassicVault::OpenStore() {
  if (store_.IsOpen()) return Status::Ok();
  if (!held_.IsOpen()) return notOpen_;
  // Our hold ends here and the store takes its own at once. The store would create a fresh
  // vault where none is, so the file is looked for again first.
  held_.Close();
  if (!platform::Exists(path_)) return FileOpenStatus(ENOENT);
  store_.ClearLastError();
  if (!(forReading_ ? store_.OpenForReading(path_) : store_.Open(path_))) {
    platform::File probe;  // says why, when the file itself is the reason
    return probe.Open(path_, forReading_ ? platform::Access::Read : platform::Access::ReadWrite,
                      platform::Share::Exclusive)
               ? StoreStatus(store_)
               : FileOpenStatus(probe.Errno());
  }
  return Status::Ok();
}

std::unique_ptr<ClassicVault> ClassicVault::Create(const std::string& path,
                                                   std::string_view password, bool replace,
                                                   std::string& pukText, Status& status) {
  std::unique_ptr<ClassicVault> vault(new ClassicVault(path));
  VaultStore& store = vault->store_;
  store.SetPassword(password);
  const bool created = store.Create(path, replace);
  if (created || store.ChangeUnconfirmed()) pukText = PukOfPassword(password);
  if (!created) {
    const int cause = VaultIo::LastErrno();
    status = store.ChangeUnconfirmed()      ? StoreStatus(store)
             : cause == EEXIST && !replace ? Status(ErrorKind::kExists, path + ": the file exists")
                                           : Status(ErrorKind::kIo, platform::CreationErrorText(path, cause));
    return nullptr;
  }
  vault->unlocked_ = true;
  vault->password_ = std::string(password);
  status = Status::Ok();
  return vault;
}

ClassicVault::~ClassicVault() { Close(); }

void ClassicVault::Close() {
  held_.Close();
  store_.Close();
  unlocked_ = false;
  std::fill(password_.begin(), password_.end(), '\0');
  password_.clear();
}

Status ClassicVault::Failed(ErrorKind fallback) {
  Status status = StoreStatus(store_, fallback);
  if (ClosesVault(status.kind())) closedBy_ = status;
  return status;
}

bool ClassicVault::IsBlocked() const {
  if (held_.IsOpen()) return ::IdentifyVaultFile(const_cast<platform::File&>(held_)) == 2;
  return store_.IsOpen() && store_.IsBlocked();
}

const Status* ClassicVault::Unusable() {
  if (!closedBy_.ok()) return &closedBy_;
  if (held_.IsOpen()) return &locked_;
  if (!store_.IsOpen()) return &notOpen_;
  if (!unlocked_) return &locked_;
  store_.ClearLastError();
  return nullptr;
}

// ---- Keys ----

Status ClassicVault::Unlock(std::string_view password) {
  if (!closedBy_.ok()) return closedBy_;
  if (IsBlocked()) return Status(ErrorKind::kBlocked);
  if (!IsOpen()) return notOpen_;
  store_.ClearLastError();
  // Tested through the file held while locked, else through the store's own file.
  platform::File none;
  const bool right = store_.CheckPassword(password, held_.IsOpen() ? held_ : none);
  const bool failed = store_.LastError() != ERR_NONE;
  if (!right) {
    // The store keys itself with every password it tests: an unlocked vault keeps its own key.
    if (unlocked_) store_.SetPassword(password_);
    return failed ? Failed() : Status(ErrorKind::kWrongPassword);
  }
  if (held_.IsOpen()) {
    if (Status opened = OpenStore(); !opened.ok()) return opened;
    // Another program may have changed the vault between the two holds: it is tested once
    // more, through the store's own file.
    if (store_.IsBlocked()) {
      store_.Close();
      return Status(ErrorKind::kBlocked);
    }
    if (!store_.CheckPassword(password, none)) {
      store_.Close();
      return Status(ErrorKind::kIo, "the vault changed while it was being opened; try again");
    }
  }
  unlocked_ = true;
  password_ = std::string(password);
  return Status::Ok();
}

Status ClassicVault::Block() {
  if (!closedBy_.ok()) return closedBy_;
  if (held_.IsOpen()) {
    // Blocked through a handle that nobody shares, as a transaction of the file itself; the
    // vault is let go then. If it cannot be reopened it stays as it is.
    held_.Close();
    platform::File file;
    if (!file.Open(path_, platform::Access::ReadWrite, platform::Share::Exclusive) ||
        !BlockVaultFile(file) || !file.Sync()) {
      return Status(ErrorKind::kIo, "the vault could not be blocked");
    }
    return Status::Ok();
  }
  store_.ClearLastError();
  if (!store_.Block()) return Failed();
  unlocked_ = false;
  return Status::Ok();
}

Status ClassicVault::VerifyPuk(std::string_view puk) {
  if (!closedBy_.ok()) return closedBy_;
  if (Status opened = OpenStore(); !opened.ok()) return opened;
  store_.ClearLastError();
  if (store_.VerifyPuk(puk)) return Status::Ok();
  // The right code of a blocked vault lifts the block on disk, which may fail.
  if (store_.LastError() != ERR_NONE) return Failed();
  return Status(ErrorKind::kWrongPassword, "wrong PUK code");
}

Status ClassicVault::Unblock(std::string_view puk, std::string_view newPassword,
                             std::string& pukText) {
  if (!closedBy_.ok()) return closedBy_;
  if (Status opened = OpenStore(); !opened.ok()) return opened;
  store_.ClearLastError();
  const bool changed = store_.ChangePassword(puk, newPassword);
  if (!changed && !store_.ChangeUnconfirmed()) {
    // A wrong code has blocked the vault (the store's own rule); a right one changed nothing.
    if (store_.LastError() == ERR_NONE) return Status(ErrorKind::kWrongPassword, "wrong PUK code");
    return Failed();
  }
  // The PUK code follows the password: the old one no longer fits.
  pukText = PukOfPassword(newPassword);
  if (!changed) return Failed();
  unlocked_ = true;
  password_ = std::string(newPassword);
  return Status::Ok();
}

Status ClassicVault::ChangePassword(std::string_view newPassword, bool, std::string& pukText) {
  if (const Status* why = Unusable()) return *why;
  const bool changed = store_.ReKey(newPassword);
  if (changed || store_.ChangeUnconfirmed()) {
    // The classic PUK code is drawn from the password, so it always changes with it.
    pukText = PukOfPassword(newPassword);
  }
  if (!changed) return Failed();
  password_ = std::string(newPassword);
  return Status::Ok();
}

// ---- Contents ----

Status ClassicVault::List(std::string_view folder, std::vector<Entry>& out) {
  out.clear();
  if (const Status* why = Unusable()) return *why;
  if (!InRoot(folder)) return Status(ErrorKind::kNotFound, "a classic vault has no folders");
  // The listing buffer: slot 0 unused, up to 255 members, and the terminating slot.
  std::vector<VaultEntry> slots(kRootListSlots);
  std::memset(slots.data(), 0, slots.size() * sizeof(VaultEntry));
  if (!store_.ListDirectory(slots.data(), kRootListSlots)) return Failed();
  for (std::size_t i = 1; i < slots.size() && slots[i].name[0] != 0; ++i) {
    Entry e;
    e.name = EntryName(slots[i]);
    e.size = slots[i].length;
    e.time = slots[i].time;
    e.handle = slots[i].firstBlock;
    out.push_back(std::move(e));
  }
  return Status::Ok();
}

Status ClassicVault::FindId(std::string_view path, std::int32_t& id) {
  id = store_.FindPath(path);
  if (id > kRootId) return Status::Ok();
  if (store_.LastError() != ERR_NONE) return Failed();
  id = -1;
  return Status(ErrorKind::kNotFound, "no such file in the vault");
}

Status ClassicVault::Find(std::string_view path, Entry& out) {
  if (const Status* why = Unusable()) return *why;
  std::int32_t id = -1;
  if (Status s = FindId(path, id); !s.ok()) return s;
  const std::int32_t length = store_.GetDataLength(id);
  if (length < 0) return Failed(ErrorKind::kDamaged);
  const std::string_view name = LastName(path);
  out = Entry();
  out.name = std::string(name);
  out.size = length;
  out.time = store_.GetTime(id);
  out.handle = id;
  return Status::Ok();
}

Status ClassicVault::Add(std::string_view path, std::int64_t size, const Source& source,
                         std::int64_t time, const Work& work, Entry* added) {
  if (const Status* why = Unusable()) return *why;
  const std::string_view name = LastName(path);
  if (name.empty() || name.size() > static_cast<std::size_t>(kMaxNameLength) ||
      name.find('\0') != std::string_view::npos) {
    return Status(ErrorKind::kBadName);
  }
  if (store_.FindPath(path) != -1) return Status(ErrorKind::kDuplicate);
  if (store_.LastError() != ERR_NONE) return Failed();
  if (size < 0 || size > kMaxFileData || size > store_.FreeSpace() - kEntrySize) {
    return Status(ErrorKind::kFull);
  }
  if (Cancelled(work)) return Status(ErrorKind::kCancelled);
  bool cancelled = false;
  const VaultStore::FileSource pieces = [&](std::int64_t offset, std::uint8_t* out,
                                            std::size_t count) {
    if (Cancelled(work)) {
      cancelled = true;
      return false;
    }
    if (!source(offset, out, count)) return false;
    if (work.progress) work.progress(offset + static_cast<std::int64_t>(count), size);
    return true;
  };
  const std::int32_t id =
      store_.AddFile(path, static_cast<std::int32_t>(size), pieces, StoredTime(time));
  if (id == -1) {
    if (cancelled && store_.LastError() == ERR_HOST_FILE) return Status(ErrorKind::kCancelled);
    Status status = Failed();
    // The store says "full" for a full directory too; the space was tested above.
    if (status.kind() == ErrorKind::kFull) return Status(ErrorKind::kFolderFull);
    return status;
  }
  if (added) {
    *added = Entry();
    added->name = std::string(name);
    added->size = size;
    added->time = StoredTime(time);
    added->handle = id;
  }
  return Status::Ok();
}

Status ClassicVault::Extract(std::string_view path, const std::string& dest, bool replace,
                             const Work& work) {
  if (const Status* why = Unusable()) return *why;
  std::int32_t id = -1;
  if (Status s = FindId(path, id); !s.ok()) return s;
  std::error_code error;
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(dest, error))) {
    return Status(ErrorKind::kExists, dest + ": the file exists");
  }
  // Only a regular file is replaced: never a folder, a pipe or a device.
  const std::filesystem::file_status there = std::filesystem::status(dest, error);
  if (std::filesystem::exists(there) && !std::filesystem::is_regular_file(there)) {
    return Status(ErrorKind::kHostFile, dest + ": " + platform::ErrorText(platform::kNotRegularFile));
  }
  if (Cancelled(work)) return Status(ErrorKind::kCancelled);
  // The store writes the whole file to a temporary file beside `dest`, which takes its place
  // only once it is complete, and without `replace` never over anything that appeared at `dest`
  // meanwhile: a failure leaves `dest` as it was and nothing else behind (but for a folder flush
  // that failed after the rename: the file is then in place).
  if (!store_.ExtractObject(id, dest, replace)) {
    if (store_.LastError() != ERR_HOST_FILE) return Failed();
    const int cause = VaultIo::LastErrno();
    if (cause == EEXIST && !replace) return Status(ErrorKind::kExists, dest + ": the file exists");
    return Status(ErrorKind::kHostFile, dest + ": " + platform::ErrorText(cause));
  }
  if (work.progress) {
    const std::int32_t length = store_.GetDataLength(id);
    work.progress(length, length);
  }
  return Status::Ok();
}

Status ClassicVault::Read(std::string_view path,
                          const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                          const Work& work) {
  if (const Status* why = Unusable()) return *why;
  std::int32_t id = -1;
  if (Status s = FindId(path, id); !s.ok()) return s;
  // The object as stored, decrypted whole: a classic file is one chain under one CBC run.
  const std::int32_t length = store_.ObjectLength(id);
  if (length < kEntrySize || length > kMaxObjectLength) return Status(ErrorKind::kDamaged);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(length) + 8);
  if (store_.ReadObject(id, stored.data(), static_cast<std::int64_t>(stored.size())) != length) {
    return Failed();
  }
  std::vector<std::uint8_t> plain(stored.size());
  store_.DecryptObject(stored.data(), plain.data(), length);
  if (Cancelled(work)) return Status(ErrorKind::kCancelled);
  const std::size_t dataLength = static_cast<std::size_t>(length - kEntrySize);
  if (!sink(plain.data() + kEntrySize, dataLength)) return Status(ErrorKind::kCancelled);
  if (work.progress) work.progress(dataLength, dataLength);
  return Status::Ok();
}

Status ClassicVault::Delete(std::string_view path, bool) {
  if (const Status* why = Unusable()) return *why;
  std::int32_t id = -1;
  if (Status s = FindId(path, id); !s.ok()) return s;
  if (!store_.DeleteObject(id)) return Failed();
  return Status::Ok();
}

Status ClassicVault::MakeFolder(std::string_view) {
  if (const Status* why = Unusable()) return *why;
  return Status(ErrorKind::kUnsupported, "a classic vault has no folders");
}

Status ClassicVault::Move(std::string_view, std::string_view) {
  if (const Status* why = Unusable()) return *why;
  return Status(ErrorKind::kUnsupported, "a classic vault cannot rename its files");
}

Status ClassicVault::SetTime(std::string_view path, std::int64_t time) {
  if (const Status* why = Unusable()) return *why;
  std::int32_t id = -1;
  if (Status s = FindId(path, id); !s.ok()) return s;
  return SetTimeOf(id, time);
}

std::int64_t ClassicVault::FreeSpace() {
  if (Unusable()) return 0;
  return store_.FreeSpace();
}

Status ClassicVault::Check(bool, CheckReport&) {
  if (const Status* why = Unusable()) return *why;
  return Status(ErrorKind::kUnsupported, "the classic vault is checked over its file's bytes");
}

// ---- Repairs ----

Status ClassicVault::ReadImage(std::vector<std::uint8_t>& image, std::int64_t& size) {
  image.clear();
  size = -1;
  if (!held_.IsOpen()) return Status(ErrorKind::kIo, "the vault is not held as a file");
  size = held_.Size();
  if (size < 0) return Status(ErrorKind::kIo, platform::ErrorText(held_.Errno()));
  if (size != kVaultFileSize) return Status::Ok();  // a fault of its own, for the checker
  image.resize(static_cast<std::size_t>(size));
  if (!held_.ReadAt(0, image.data(), image.size())) {
    image.clear();
    return Status(ErrorKind::kIo, platform::ErrorText(held_.Errno()));
  }
  return Status::Ok();
}

Status ClassicVault::TableMatches(const std::vector<std::uint8_t>& image, bool& same) {
  same = false;
  if (const Status* why = Unusable()) return *why;
  // Listing the root reads the table's state as the store holds it now.
  std::vector<VaultEntry> slots(kRootListSlots);
  if (!store_.ListDirectory(slots.data(), kRootListSlots)) return Failed();
  same = image.size() >= static_cast<std::size_t>(kTableBytes) &&
         std::memcmp(store_.Table().data(), image.data(), static_cast<std::size_t>(kTableBytes)) == 0;
  return Status::Ok();
}

Status ClassicVault::FreeStrayBlocks(const std::vector<std::int32_t>& blocks) {
  if (const Status* why = Unusable()) return *why;
  return store_.FreeStrayBlocks(blocks) ? Status::Ok() : Failed();
}

Status ClassicVault::RelinkObjects(const std::vector<Relink>& objects) {
  if (const Status* why = Unusable()) return *why;
  std::vector<VaultStore::Relink> relinks;
  relinks.reserve(objects.size());
  for (const Relink& r : objects) relinks.push_back({r.id, r.name});
  return store_.RelinkObjects(relinks) ? Status::Ok() : Failed();
}

Status ClassicVault::SetTimeOf(Handle handle, std::int64_t time) {
  if (const Status* why = Unusable()) return *why;
  if (handle <= kRootId || handle >= kBlockCount) return Status(ErrorKind::kNotFound);
  return store_.SetTime(static_cast<std::int32_t>(handle), StoredTime(time)) ? Status::Ok()
                                                                             : Failed();
}

}  // namespace vault
