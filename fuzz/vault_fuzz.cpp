// libFuzzer target for everything that reads a vault: a fuzz input picks one of a few vaults made
// by the store, damages it (table words, raw bytes, length words, and decrypted entries and object
// bytes that are encrypted again under the vault's key, so the damage gets past the key test),
// and runs store operations on it between the edits, with oracles that abort on a finding.
//
// Input: byte 0 chooses the base vault; then commands until the input ends, each an opcode byte
// and its arguments (bytes past the end read as 0). Findings (each aborts, so libFuzzer keeps the
// input):
//   write-before-damaged  an operation that failed with ERR_VAULT_DAMAGED changed the vault file
//   read-only-wrote       identify, key test, check, list, find, extract or a query changed it
//   sound-left-damaged    an operation that succeeded on a vault `check` found sound left faults
//   sound-called-damaged  an operation failed with ERR_VAULT_DAMAGED on a vault `check` found sound
//   table-differs         the store's table in memory differs from the file's after an operation
//   wrong-key-accepted    the key test took a password whose key is not the vault's
// TESSAREL_FUZZ_ALLOW="name,name" turns named findings into notes (for runs past a known one);
// TESSAREL_FUZZ_TRACE=1 prints the commands of each input.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/vault_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/file.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"
#include "store/vault_io.h"
#include "store/vault_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kFileSize = static_cast<std::size_t>(kVaultFileSize);
constexpr int kMaxCommands = 12;

// ---------------------------------------------------------------- input

using Reader = fuzz::Input;

// ---------------------------------------------------------------- vault image helpers

std::int32_t Word(const Bytes& image, std::size_t offset) { return LoadInt32(image.data() + offset); }
void SetWord(Bytes& image, std::size_t offset, std::int32_t v) { StoreInt32(image.data() + offset, v); }
std::int32_t TableAt(const Bytes& image, std::int32_t block) { return Word(image, 4 * static_cast<std::size_t>(block)); }
std::size_t BlockStart(std::int32_t block) { return static_cast<std::size_t>(BlockOffset(block)); }

// The blocks of object `id` as the table links them (the root: blocks 0..255 in file order, as
// the key test reads it), or nothing when the length word or the chain does not allow it.
bool ObjectBlocks(const Bytes& image, std::int32_t id, std::int32_t& length,
                  std::vector<std::int32_t>& blocks) {
  blocks.clear();
  if (id < 0 || id >= kBlockCount) return false;
  length = Word(image, BlockStart(id));
  if (id == kRootId) {
    length = kRootLength;
    for (std::int32_t b = 0; b < kRootBlocks; ++b) blocks.push_back(b);
    return true;
  }
  if (length < 4 || length > kMaxObjectLength) return false;
  const std::int32_t count = (length + kBlockSize - 1) / kBlockSize;
  std::vector<bool> seen(kBlockCount);
  std::int32_t b = id;
  for (std::int32_t i = 0; i < count; ++i) {
    if (b < 0 || b >= kBlockCount || seen[b]) return false;
    seen[b] = true;
    blocks.push_back(b);
    b = TableAt(image, b);
  }
  return true;
}

bool LoadPlain(const Bytes& image, const DesKey& key, std::int32_t id, Bytes& plain,
               std::vector<std::int32_t>& blocks) {
  std::int32_t length;
  if (!ObjectBlocks(image, id, length, blocks)) return false;
  plain.assign(static_cast<std::size_t>(length), 0);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t at = i * kBlockSize;
    const std::size_t n = std::min<std::size_t>(kBlockSize, plain.size() - at);
    std::memcpy(plain.data() + at, image.data() + BlockStart(blocks[i]), n);
  }
  if (id == kRootId) StoreInt32(plain.data(), Word(image, BlockStart(0)));
  DecryptObject(key, plain.data(), plain.data(), length);
  return true;
}

void StorePlain(Bytes& image, const DesKey& key, const std::vector<std::int32_t>& blocks, Bytes plain) {
  EncryptObject(key, plain.data(), plain.data(), static_cast<std::int32_t>(plain.size()));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t at = i * kBlockSize;
    const std::size_t n = std::min<std::size_t>(kBlockSize, plain.size() - at);
    // The root's length word stays as it is (0 in a blocked vault).
    const std::size_t skip = (i == 0 && blocks[0] == kRootId) ? 4 : 0;
    std::memcpy(image.data() + BlockStart(blocks[i]) + skip, plain.data() + at + skip, n - skip);
  }
}

struct Member {
  std::string name;
  std::int32_t firstBlock;
};

// The root's members (up to the first free entry), decrypted from blocks 0..255.
std::vector<Member> RootMembers(const Bytes& image, const DesKey& key) {
  Bytes root;
  std::vector<std::int32_t> blocks;
  std::vector<Member> members;
  if (!LoadPlain(image, key, kRootId, root, blocks)) return members;
  for (std::int32_t i = 1; i < kRootEntries; ++i) {
    const std::uint8_t* e = root.data() + static_cast<std::size_t>(i) * kEntrySize;
    if (e[4] == 0) break;
    const auto* name = reinterpret_cast<const char*>(e + 4);
    members.push_back({std::string(name, strnlen(name, 255)), LoadInt32(e + 264)});
  }
  return members;
}

// Used blocks outside the root that no table word links to: the heads of the chains.
std::vector<std::int32_t> ChainHeads(const Bytes& image) {
  std::vector<bool> linked(kBlockCount);
  for (std::int32_t b = 0; b < kBlockCount; ++b) {
    const std::int32_t v = TableAt(image, b);
    if (v >= 1 && v < kBlockCount) linked[v] = true;
  }
  std::vector<std::int32_t> heads;
  for (std::int32_t b = kRootBlocks; b < kBlockCount; ++b)
    if (TableAt(image, b) != kFreeBlock && !linked[b]) heads.push_back(b);
  return heads;
}

std::string Puk(const std::string& password) {
  char out[17];
  KeyToHex(StringToKey(password), out);
  return out;
}

// Faults `check` finds: the layout, and for a normal vault the contents under `password`.
std::vector<std::string> CheckFaults(const Bytes& image, const std::string& password, bool& normal) {
  cli::VaultCheck check(image);
  normal = false;
  if (!check.CheckLayout()) return check.Faults();
  normal = check.GetState() == cli::VaultCheck::State::kNormal;
  if (normal) {
    const DesKey key = StringToKey(password);
    check.CheckContents([&key](const std::uint8_t* in, std::uint8_t* out, std::int32_t length) {
      DecryptObject(key, in, out, length);
    });
  }
  return check.Faults();
}

// ---------------------------------------------------------------- the process's vaults

struct Base {
  std::string name;
  Bytes image;
  std::string password;
};

struct Context {
  std::string dir;    // private folder on tmpfs
  std::string vault;  // the vault every input works on
  std::string host;   // extraction target
  int fd = -1;        // the vault, for the harness's own reads and writes (no sharing locks)
  // Buffers of the whole file, allocated once: a fresh megabyte per operation (page faults in
  // the sanitizer's allocator) would cost more than the operations themselves.
  Bytes mirror;   // what the file holds
  Bytes image;    // the vault as the run has made it
  Bytes before;   // the vault before the operation being settled
  bool wrote = false;  // a write reached the vault through the store's I/O layer
  struct stat seen {};  // the file's identity and modification time when last synced
  std::vector<Base> bases;
  std::vector<std::string> allowed;  // findings reported as notes only
};

Context& Ctx() {
  static Context c;
  return c;
}

void Remember() {
  if (::fstat(Ctx().fd, &Ctx().seen) != 0) std::abort();
}

// True when the file may have changed since it was last synced: a write through the store's
// I/O layer, or a new modification time or file (a write or a replacement that bypassed it).
bool MayHaveChanged() {
  Context& c = Ctx();
  struct stat now {};
  if (::stat(c.vault.c_str(), &now) != 0) return true;
  if (now.st_ino != c.seen.st_ino || now.st_dev != c.seen.st_dev) {
    ::close(c.fd);
    c.fd = ::open(c.vault.c_str(), O_RDWR);
    if (c.fd < 0) std::abort();
    return true;
  }
  return c.wrote || now.st_size != c.seen.st_size || now.st_mtim.tv_sec != c.seen.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != c.seen.st_mtim.tv_nsec;
}

// Reads the whole file into the mirror when it may have changed.
void ReadVault() {
  Context& c = Ctx();
  if (!MayHaveChanged()) return;
  c.mirror.resize(kFileSize);
  const ssize_t got = ::pread(c.fd, c.mirror.data(), kFileSize, 0);
  if (got < 0) std::abort();
  c.mirror.resize(static_cast<std::size_t>(got));  // a shortened file shows as a change
  Remember();
  c.wrote = false;
}

// Makes the file hold `image`, writing only the pages that differ from the mirror.
void WriteVault(const Bytes& image) {
  Context& c = Ctx();
  ReadVault();
  if (c.mirror.size() != kFileSize) {
    c.mirror.assign(kFileSize, 0);
    if (::ftruncate(c.fd, 0) != 0 || ::pwrite(c.fd, image.data(), kFileSize, 0) != static_cast<ssize_t>(kFileSize))
      std::abort();
    c.mirror = image;
  }
  constexpr std::size_t kPage = 4096;
  for (std::size_t at = 0; at < kFileSize; at += kPage) {
    if (std::memcmp(c.mirror.data() + at, image.data() + at, kPage) == 0) continue;
    if (::pwrite(c.fd, image.data() + at, kPage, static_cast<off_t>(at)) != static_cast<ssize_t>(kPage)) std::abort();
    std::memcpy(c.mirror.data() + at, image.data() + at, kPage);
  }
  Remember();
  c.wrote = false;
}

// The table as the file holds it now.
void ReadTable(std::int32_t (&table)[kTableEntries]) {
  if (::pread(Ctx().fd, table, kTableBytes, 0) != kTableBytes) std::memset(table, 0, kTableBytes);
}

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 131 + seed * 7 + (i >> 9));
  return v;
}

// Builds a base vault with the store itself, at a path of its own.
Bytes MakeVault(const std::string& path, const std::string& password,
                const std::vector<std::pair<std::string, std::size_t>>& files,
                const std::vector<std::string>& deletions = {},
                const std::vector<std::pair<std::string, std::size_t>>& later = {}) {
  std::filesystem::remove(path);
  {
    VaultStore store;
    store.SetPassword(password);
    if (!store.Open(path)) std::abort();
    unsigned seed = 1;
    for (const auto& [name, size] : files) {
      const Bytes data = Pattern(size, seed++);
      const std::int32_t id = store.AddFile(name, data.data(), static_cast<std::int32_t>(size));
      if (id <= 0 || !store.SetTime(id, 1600000000 + static_cast<std::int32_t>(seed))) std::abort();
    }
    for (const auto& name : deletions)
      if (!store.DeletePath(name)) std::abort();
    for (const auto& [name, size] : later) {
      const Bytes data = Pattern(size, seed++);
      if (store.AddFile(name, data.data(), static_cast<std::int32_t>(size)) <= 0) std::abort();
    }
  }
  Bytes image(kFileSize);
  platform::File f;
  if (!f.Open(path, platform::Access::Read, platform::Share::DenyNone) || !f.ReadAt(0, image.data(), kFileSize))
    std::abort();
  return image;
}

void BuildBases(Context& c) {
  const std::string pw = "fuzz-password";
  const std::string path = c.dir + "/base.vlt";
  c.bases.push_back({"empty", MakeVault(path, pw, {}), pw});
  c.bases.push_back({"three files", MakeVault(path, pw, {{"a", 0}, {"b.txt", 8}, {"c", 1000}}), pw});
  c.bases.push_back({"fragmented",
                     MakeVault(path, pw, {{"f1", 3000}, {"f2", 600}, {"f3", 5000}, {"f4", 100}},
                               {"f2", "f3"}, {{"f5", 7000}, {"f6", 10}}),
                     pw});
  {
    std::vector<std::pair<std::string, std::size_t>> many;
    for (int i = 0; i < 40; ++i) many.emplace_back("file" + std::to_string(i), static_cast<std::size_t>(i) * 97);
    many.emplace_back("big", 200000);
    c.bases.push_back({"41 files", MakeVault(path, pw, many), pw});
  }
  {
    // 255 members: three added by the store, the rest written as AddFile writes them but with
    // one rewrite of the root (255 rewrites of 128 KiB cost seconds in this build).
    Bytes image = MakeVault(path, pw, {{"n0", 8}, {"n1", 0}, {"n2", 100}});
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::pwrite(fd, image.data(), kFileSize, 0) != static_cast<ssize_t>(kFileSize)) std::abort();
    ::close(fd);
    {
      VaultStore store;
      store.SetPassword(pw);
      if (!store.Open(path)) std::abort();
      Bytes root(kRootLength + 8);
      if (store.ReadObject(kRootId, root.data(), static_cast<std::int64_t>(root.size())) != kRootLength) std::abort();
      root.resize(kRootLength);
      store.DecryptObject(root.data(), root.data(), kRootLength);
      for (std::int32_t slot = 4; slot < kRootEntries; ++slot) {
        VaultEntry e{};
        const std::string name = "n" + std::to_string(slot - 1);
        std::memcpy(e.name, name.data(), name.size());
        e.length = kEntrySize + (slot % 3 == 0 ? 8 : 0);
        e.firstBlock = store.FindFreeBlock();
        e.parent = kRootId;
        e.time = 1600000000 + slot;
        Bytes object = Pattern(static_cast<std::size_t>(e.length), static_cast<unsigned>(slot));
        StoreEntry(object.data(), e);
        store.EncryptObject(object.data(), object.data(), e.length);
        if (store.WriteObject(-1, object.data(), e.length) != e.firstBlock) std::abort();
        StoreEntry(root.data() + static_cast<std::size_t>(slot) * kEntrySize, e);
      }
      store.EncryptObject(root.data(), root.data(), kRootLength);
      store.WriteObject(kRootId, root.data(), kRootLength);
      if (store.LastError() != ERR_NONE) std::abort();
    }
    platform::File f;
    if (!f.Open(path, platform::Access::Read, platform::Share::DenyNone) || !f.ReadAt(0, image.data(), kFileSize))
      std::abort();
    c.bases.push_back({"full root", image, pw});
  }
  c.bases.push_back({"no free block", MakeVault(path, pw, {{"all", static_cast<std::size_t>(kMaxFileData)}}), pw});
  {
    Bytes image = c.bases[2].image;
    std::filesystem::remove(path);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::pwrite(fd, image.data(), kFileSize, 0) != static_cast<ssize_t>(kFileSize)) std::abort();
    ::close(fd);
    platform::File f;
    if (!f.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive) || !BlockVaultFile(f) ||
        !f.ReadAt(0, image.data(), kFileSize))
      std::abort();
    c.bases.push_back({"blocked", image, pw});
  }
  {
    // A vault whose password was changed through its PUK code.
    Bytes image = MakeVault(path, pw, {{"x", 700}, {"y", 1}});
    VaultStore store(path);
    if (!store.ChangePassword(Puk(pw), "second")) std::abort();
    store.Close();
    platform::File f;
    if (!f.Open(path, platform::Access::Read, platform::Share::DenyNone) || !f.ReadAt(0, image.data(), kFileSize))
      std::abort();
    c.bases.push_back({"re-keyed", image, "second"});
  }
  std::filesystem::remove(path);
}

// The base vaults, made once per run folder and shared by the processes of a run (libFuzzer's
// fork mode starts many): each is kept as a file "<index>-<password>.vlt".
void MakeBases(Context& c, const std::filesystem::path& cache) {
  std::error_code ec;
  std::filesystem::create_directories(cache, ec);
  const auto done = cache / "complete";
  if (std::filesystem::exists(done)) {
    for (std::size_t i = 0;; ++i) {
      std::optional<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::directory_iterator(cache))
        if (entry.path().filename().string().rfind(std::to_string(i) + "-", 0) == 0) found = entry.path();
      if (!found) break;
      const std::string file = found->filename().string();
      const std::size_t dash = file.find('-'), dot = file.rfind(".vlt");
      Bytes image(kFileSize);
      platform::File f;
      if (!f.Open(found->string(), platform::Access::Read, platform::Share::DenyNone) ||
          !f.ReadAt(0, image.data(), kFileSize))
        std::abort();
      c.bases.push_back({"base " + std::to_string(i), image, file.substr(dash + 1, dot - dash - 1)});
    }
    if (!c.bases.empty()) return;
  }
  BuildBases(c);
  for (std::size_t i = 0; i < c.bases.size(); ++i) {
    const auto path = cache / (std::to_string(i) + "-" + c.bases[i].password + ".vlt");
    const auto part = path.string() + ".part";
    int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::pwrite(fd, c.bases[i].image.data(), kFileSize, 0) != static_cast<ssize_t>(kFileSize)) std::abort();
    ::close(fd);
    std::filesystem::rename(part, path);
  }
  int fd = ::open(done.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd >= 0) ::close(fd);
}

// ---------------------------------------------------------------- one run

enum Command : std::uint8_t {
  // Damage
  kEditTableWord,
  kEditRawBytes,
  kEditLengthWord,
  kEditEntryField,
  kEditPlainBytes,
  kEditToggleBlock,
  kEditLinkChains,
  kEditCopyEntry,
  // Operations
  kOpIdentify,
  kOpKeyTest,
  kOpCheck,
  kOpList,
  kOpFind,
  kOpExtract,
  kOpQuery,
  kOpAdd,
  kOpDelete,
  kOpSetTime,
  kOpReKey,
  kOpUnblock,
  kOpBlockFile,
  kCommandCount
};

const char* const kCommandNames[kCommandCount] = {
    "edit table word", "edit raw bytes", "edit length word", "edit entry field",
    "edit object bytes", "toggle blocked state", "link chains", "copy entry",
    "identify", "key test", "check", "list", "find", "extract", "query",
    "add", "delete", "set time", "re-key", "unblock", "block file"};

class Run {
 public:
  Run(Reader& in, const Base& base) : in_(in), image_(Ctx().image), password_(base.password) {
    image_ = base.image;
    // Only the vault stays from the last input: no extracted file, and nothing the store may
    // have left beside the vault.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Ctx().dir, ec))
      if (entry.path() != Ctx().vault) std::filesystem::remove_all(entry.path(), ec);
    WriteVault(image_);
    log_ = "base \"" + base.name + "\"";
  }

  void Go() {
    for (int n = 0; n < kMaxCommands && !in_.Done(); ++n) {
      const auto command = static_cast<Command>(in_.U8() % kCommandCount);
      log_ += std::string("; ") + kCommandNames[command];
      if (command <= kEditCopyEntry) {
        Edit(command);
        WriteVault(image_);
      } else {
        Operate(command);
      }
    }
    if (std::getenv("TESSAREL_FUZZ_TRACE")) std::fprintf(stderr, "commands: %s\n", log_.c_str());
  }

 private:
  // ---- choices

  std::int32_t Interesting(std::int32_t old) {
    switch (in_.U8() % 13) {
      case 0: return 0;
      case 1: return -1;
      case 2: return 1;
      case 3: return kEntrySize;
      case 4: return kRootLength;
      case 5: return in_.U16() % kBlockCount;
      case 6: return Head();
      case 7: return static_cast<std::int32_t>(in_.U32());
      case 8: return INT32_MAX;
      case 9: return INT32_MIN;
      case 10: return static_cast<std::int32_t>(static_cast<std::uint32_t>(old) + static_cast<std::int8_t>(in_.U8()));
      case 11: return old ^ BLOCK_MASK;
      default: return kBlockCount;
    }
  }

  const std::vector<Member>& Members() {
    if (!members_) members_ = RootMembers(image_, StringToKey(password_));
    return *members_;
  }

  std::int32_t Head() {
    const auto heads = ChainHeads(image_);
    if (heads.empty()) return kRootBlocks;
    return heads[in_.U8() % heads.size()];
  }

  // An object id: a member's, a chain head, any block, or an edge value.
  std::int32_t Id() {
    const std::uint8_t how = in_.U8();
    switch (how % 4) {
      case 0: {
        const auto& m = Members();
        if (!m.empty()) return m[in_.U8() % m.size()].firstBlock;
        vaultArgs_ = false;
        return Head();
      }
      case 1: vaultArgs_ = false; return Head();
      case 2: vaultArgs_ = false; return in_.U16() % kBlockCount;
      default: {
        vaultArgs_ = false;
        static const std::int32_t edges[] = {kRootId, -1, kBlockCount, 1, kRootBlocks - 1, kRootBlocks};
        return edges[in_.U8() % 6];
      }
    }
  }

  // A vault path: a member's name with a prefix, or bytes of the input.
  std::string Path() {
    const std::uint8_t how = in_.U8();
    static const char* const prefixes[] = {"", "/", "./", "../", "/../", "x/", "/./", "//"};
    std::string name;
    const auto& m = Members();
    if (how % 3 != 2 && !m.empty()) {
      name = m[in_.U8() % m.size()].name;
    } else {
      name = in_.Text(24);
      vaultArgs_ = false;
    }
    const char* prefix = prefixes[(how >> 2) % 8];
    if (*prefix == 'x') vaultArgs_ = false;
    return prefix + name;
  }

  std::string NewPassword() {
    std::string p = in_.Text(12);
    while (p.size() < 4) p.push_back('p');
    return p;
  }

  // ---- damage

  void Edit(Command command) {
    members_.reset();
    const DesKey key = StringToKey(password_);
    switch (command) {
      case kEditTableWord: {
        const std::int32_t block = in_.U16() % kBlockCount;
        SetWord(image_, 4 * static_cast<std::size_t>(block), Interesting(TableAt(image_, block)));
        break;
      }
      case kEditRawBytes: {
        const std::size_t offset = (in_.U32() & 0xFFFFFF) % kFileSize;
        const std::size_t n = std::min<std::size_t>(in_.U8() % 16 + 1, kFileSize - offset);
        for (std::size_t i = 0; i < n; ++i) image_[offset + i] = in_.U8();
        break;
      }
      case kEditLengthWord: {
        const std::int32_t id = Id();
        if (id < 0 || id >= kBlockCount) break;
        SetWord(image_, BlockStart(id), Interesting(Word(image_, BlockStart(id))));
        break;
      }
      case kEditEntryField:
      case kEditPlainBytes:
      case kEditCopyEntry: {
        const bool root = in_.U8() % 2 == 0;
        const std::int32_t id = root ? kRootId : Id();
        Bytes plain;
        std::vector<std::int32_t> blocks;
        if (!LoadPlain(image_, key, id, plain, blocks)) break;
        const std::size_t entries = plain.size() / kEntrySize;
        if (command == kEditPlainBytes) {
          if (plain.size() <= 4) break;
          const std::size_t offset = 4 + in_.U32() % (plain.size() - 4);
          const std::size_t n = std::min<std::size_t>(in_.U8() % 8 + 1, plain.size() - offset);
          for (std::size_t i = 0; i < n; ++i) plain[offset + i] = in_.U8();
        } else if (entries == 0) {
          break;
        } else if (command == kEditCopyEntry) {
          const std::size_t from = in_.U8() % entries, to = in_.U8() % entries;
          std::memmove(plain.data() + to * kEntrySize, plain.data() + from * kEntrySize, kEntrySize);
        } else {
          // Mostly members in use (and the one after the last), sometimes the self entry.
          const std::size_t used = root ? Members().size() + 2 : 1;
          const std::size_t index = root ? in_.U8() % std::min(used, entries) : 0;
          std::uint8_t* e = plain.data() + index * kEntrySize;
          switch (in_.U8() % 8) {
            case 0: StoreInt32(e + 0, Interesting(LoadInt32(e + 0))); break;
            case 1: StoreInt32(e + 264, Interesting(LoadInt32(e + 264))); break;
            case 2: StoreInt32(e + 268, Interesting(LoadInt32(e + 268))); break;
            case 3: StoreInt32(e + 272, Interesting(LoadInt32(e + 272))); break;
            case 4: StoreInt32(e + 260, Interesting(LoadInt32(e + 260))); break;
            case 5: e[4 + in_.U8()] = in_.U8(); break;
            case 6: std::memset(e + 4, 'N', 256); break;  // a name without its 0 byte
            default: e[4] = 0; break;                      // a free entry amid the list
          }
        }
        StorePlain(image_, key, blocks, std::move(plain));
        break;
      }
      case kEditToggleBlock: {
        const std::uint8_t how = in_.U8();
        for (std::int32_t b = 0; b < kRootBlocks; ++b)
          if (how & 1) SetWord(image_, 4 * static_cast<std::size_t>(b), TableAt(image_, b) ^ BLOCK_MASK);
        if (how & 2) SetWord(image_, kBlocksOffset, Word(image_, kBlocksOffset) == 0 ? kRootLength : 0);
        break;
      }
      case kEditLinkChains: {
        // One block of a chain made to link into another chain (a shared tail), or a chain cut.
        const std::int32_t from = Head(), to = Head();
        std::int32_t length;
        std::vector<std::int32_t> a, b;
        ObjectBlocks(image_, from, length, a);
        ObjectBlocks(image_, to, length, b);
        if (a.empty()) break;
        const std::int32_t at = a[in_.U8() % a.size()];
        const std::uint8_t how = in_.U8() % 3;
        std::int32_t target = kEndOfChain;
        if (how == 0 && !b.empty()) target = b[in_.U8() % b.size()];
        if (how == 1) target = at;  // a loop
        SetWord(image_, 4 * static_cast<std::size_t>(at), target);
        break;
      }
      default:
        break;
    }
  }

  // ---- operations and oracles

  void Finding(const char* kind, const std::string& detail) {
    for (const auto& a : Ctx().allowed) {
      if (a != kind) continue;
      std::fprintf(stderr, "note (allowed) %s: %s\n", kind, detail.c_str());
      return;
    }
    std::fprintf(stderr, "\n==== FINDING %s: %s\n     after: %s\n", kind, detail.c_str(), log_.c_str());
    std::fflush(stderr);
    std::abort();
  }

  // Whether `check` finds no fault; remembered by the image's hash, since the vault after one
  // operation is the vault before the next.
  bool Sound(const Bytes& image, const std::string& password, bool* normal = nullptr) {
    static std::unordered_map<std::size_t, std::pair<bool, bool>> known;
    const std::size_t hash =
        std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())) ^
        (std::hash<std::string>()(password) * 31);
    auto it = known.find(hash);
    if (it == known.end()) {
      if (known.size() > 256) known.clear();
      bool isNormal;
      const bool sound = CheckFaults(image, password, isNormal).empty();
      it = known.emplace(hash, std::make_pair(sound, isNormal)).first;
    }
    if (normal) *normal = it->second.second;
    return it->second.first;
  }

  // The store of one command, as the front ends open it: at once or deferred.
  void Start(VaultStore& store) {
    store.SetPassword(password_);
    if (in_.U8() % 2) {
      store.DeferOpen(Ctx().vault);
    } else {
      store.Open(Ctx().vault);
    }
  }

  void TableMatches(const VaultStore& store, const char* what) {
    if (!store.IsOpen()) return;
    std::int32_t table[kTableEntries];
    ReadTable(table);
    if (std::memcmp(store.Table().data(), table, kTableBytes) != 0) Finding("table-differs", what);
  }

  // Settles one operation: `ok` and the store's error, the image it started from.
  void Settle(const char* what, bool ok, std::int32_t error, const Bytes& before, bool readOnly,
              const std::string& passwordAfter) {
    ReadVault();
    const Bytes& after = Ctx().mirror;
    const bool changed = after != before;
    if (readOnly && changed) Finding("read-only-wrote", what);
    if (!ok && error == ERR_VAULT_DAMAGED && changed) Finding("write-before-damaged", what);
    // The soundness oracles hold only for what the front ends do: ids and names taken from the
    // vault (an arbitrary block number is a bad argument that the store may call damaged), and no
    // duplicate name added (callers test for it first).
    const bool damagedCall = !ok && error == ERR_VAULT_DAMAGED && vaultArgs_;
    const bool leftCheck = ok && changed && contract_;
    if (damagedCall || leftCheck) {
      bool normal = false;
      if (Sound(before, password_, &normal) && normal) {
        if (damagedCall) Finding("sound-called-damaged", what);
        if (leftCheck && !Sound(after, passwordAfter)) {
          bool normalAfter;
          std::string faults;
          for (const auto& f : CheckFaults(after, passwordAfter, normalAfter)) faults += "\n       " + f;
          Finding("sound-left-damaged", what + faults);
        }
      }
    }
    // The run goes on from the file as it is (`before` may be an expected state rather than the
    // vault as the run left it).
    if (image_ != after) {
      members_.reset();
      image_ = after;
    }
    password_ = passwordAfter;
  }

  void Operate(Command command) {
    vaultArgs_ = true;
    contract_ = true;
    Ctx().before = image_;
    const Bytes& before = Ctx().before;
    Ctx().wrote = false;
    const char* what = kCommandNames[command];
    switch (command) {
      case kOpIdentify: {
        platform::File f;
        if (f.Open(Ctx().vault, platform::Access::Read, platform::Share::DenyWrite)) IdentifyVaultFile(f);
        Settle(what, true, 0, before, true, password_);
        break;
      }
      case kOpKeyTest: {
        const bool right = in_.U8() % 2 == 0;
        const std::string text = right ? password_ : in_.Text(16);
        platform::File f;
        VaultStore store;
        store.DeferOpen(Ctx().vault);
        if (!f.Open(Ctx().vault, platform::Access::ReadWrite, platform::Share::DenyWrite)) std::abort();
        const bool accepted = store.CheckPassword(text, f);
        f.Close();
        store.Close();
        if (accepted && StringToKey(text) != StringToKey(password_))
          Finding("wrong-key-accepted", "\"" + text + "\"");
        Settle(what, true, 0, before, true, password_);
        break;
      }
      case kOpCheck: {
        bool normal;
        CheckFaults(before, password_, normal);
        Settle(what, true, 0, before, true, password_);
        break;
      }
      case kOpList: {
        VaultStore store;
        Start(store);
        const std::uint8_t how = in_.U8();
        const int slots = how % 2 ? kRootListSlots : how % 12;
        std::vector<VaultEntry> out(static_cast<std::size_t>(slots));
        const bool ok = store.ListDirectory(out.data(), slots);
        Settle(what, ok, store.LastError(), before, true, password_);
        break;
      }
      case kOpFind: {
        VaultStore store;
        Start(store);
        const bool ok = store.FindPath(Path()) >= 0;
        Settle(what, ok, store.LastError(), before, true, password_);
        break;
      }
      case kOpExtract: {
        VaultStore store;
        Start(store);
        const bool byPath = in_.U8() % 2;
        const bool ok = byPath ? store.ExtractPath(Path(), Ctx().host) : store.ExtractObject(Id(), Ctx().host);
        std::filesystem::remove(Ctx().host);
        Settle(what, ok, store.LastError(), before, true, password_);
        break;
      }
      case kOpQuery: {
        VaultStore store;
        Start(store);
        const std::int32_t id = Id();
        std::string text;
        bool ok = true;
        switch (in_.U8() % 5) {
          case 0: store.GetTime(id); break;
          case 1: ok = store.GetDataLength(id) >= 0; break;
          case 2: ok = store.GetDirectoryPath(id, text); break;
          // A directory change to a file fails; the store may call that damaged.
          case 3: ok = store.SetCurrentDir(id); vaultArgs_ = false; break;
          default: ok = store.ChangeDir(Path()); vaultArgs_ = false; break;
        }
        Settle(what, ok, store.LastError(), before, true, password_);
        break;
      }
      case kOpAdd: {
        VaultStore store;
        Start(store);
        if (in_.U8() % 4 == 0) store.ChangeDir(Path());
        const std::string path = in_.U8() % 2 ? Path() : "new" + std::to_string(in_.U8());
        const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        for (const auto& m : Members())
          if (m.name == name) contract_ = false;
        std::size_t size = 0;
        switch (in_.U8() % 4) {
          case 0: size = 0; break;
          case 1: size = in_.U8(); break;
          case 2: size = static_cast<std::size_t>(in_.U16()) * 4; break;
          default: size = static_cast<std::size_t>(std::max<std::int64_t>(
                       0, store.FreeSpace() - kEntrySize + static_cast<std::int8_t>(in_.U8())));
        }
        size = std::min<std::size_t>(size, kMaxFileData + 600);
        const Bytes data = Pattern(size, in_.U8());
        const std::int32_t id = store.AddFile(path, data.data(), static_cast<std::int32_t>(size));
        TableMatches(store, what);
        Settle(what, id > 0, store.LastError(), before, false, password_);
        if (id > 0 && in_.U8() % 2) {
          // The front ends stamp a new file with its host time at once.
          Ctx().wrote = false;
          const bool ok = store.SetTime(id, static_cast<std::int32_t>(in_.U32()));
          TableMatches(store, "set time after add");
          Settle("set time after add", ok, store.LastError(), image_, false, password_);
        }
        break;
      }
      case kOpDelete: {
        VaultStore store;
        Start(store);
        if (in_.U8() % 4 == 0) store.ChangeDir(Path());
        const bool byPath = in_.U8() % 2;
        const bool ok = byPath ? store.DeletePath(Path()) : store.DeleteObject(Id());
        TableMatches(store, what);
        Settle(what, ok, store.LastError(), before, false, password_);
        break;
      }
      case kOpSetTime: {
        VaultStore store;
        Start(store);
        const bool ok = store.SetTime(Id(), static_cast<std::int32_t>(in_.U32()));
        TableMatches(store, what);
        Settle(what, ok, store.LastError(), before, false, password_);
        break;
      }
      case kOpReKey: {
        VaultStore store;
        Start(store);
        if (in_.U8() % 4 == 0) store.ChangeDir(Path());
        const std::string next = NewPassword();
        const bool ok = store.ReKey(next);
        TableMatches(store, what);
        // A re-key of another directory than the root leaves the vault under two keys; only a
        // re-key of the root moves the vault to the new password.
        const bool whole = ok && store.CurrentDir() == kRootId;
        Settle(what, ok, store.LastError(), before, false, whole ? next : password_);
        break;
      }
      case kOpUnblock: {
        // As the unblock flow: a store of its own, the PUK code tested (a right one lifts the
        // block), then the new password through ChangePassword.
        VaultStore store(Ctx().vault);
        std::string puk = Puk(password_);
        switch (in_.U8() % 4) {
          case 0: break;
          case 1: std::transform(puk.begin(), puk.end(), puk.begin(), [](char c) { return static_cast<char>(std::toupper(c)); }); break;
          case 2: puk = in_.Text(18); break;
          default: puk[in_.U8() % 16] = "0123456789abcdef"[in_.U8() % 16]; break;
        }
        const bool right = store.VerifyPuk(puk);
        TableMatches(store, "verify PUK code");
        Settle("verify PUK code", right, store.LastError(), before, false, password_);
        if (!right || in_.U8() % 4 == 0) break;
        const std::string next = NewPassword();
        Ctx().wrote = false;
        const bool ok = store.ChangePassword(puk, next);
        TableMatches(store, what);
        ReadVault();
        if (ok || Ctx().mirror == image_) {
          Settle(what, ok, store.LastError(), image_, false, ok ? next : password_);
          break;
        }
        // A failed ChangePassword may have written the normal root chain first (it lifts a
        // block that way); nothing else.
        Bytes lifted = image_;
        for (std::int32_t b = 0; b < kRootBlocks; ++b)
          SetWord(lifted, 4 * static_cast<std::size_t>(b), b + 1 < kRootBlocks ? b + 1 : kEndOfChain);
        SetWord(lifted, kBlocksOffset, kRootLength);
        Ctx().wrote = true;  // the file was read above; Settle reads it again
        Settle(what, ok, store.LastError(), lifted, false, password_);
        break;
      }
      case kOpBlockFile: {
        platform::File f;
        if (!f.Open(Ctx().vault, platform::Access::ReadWrite, platform::Share::DenyWrite)) std::abort();
        const bool ok = BlockVaultFile(f);
        f.Close();
        // Refused (not a normal vault): nothing may be written.
        Settle(what, ok, 0, before, !ok, password_);
        break;
      }
      default:
        break;
    }
  }

  Reader& in_;
  Bytes& image_;
  std::string password_;
  std::optional<std::vector<Member>> members_;
  std::string log_;
  bool vaultArgs_ = true;  // the operation's ids and names came from the vault
  bool contract_ = true;   // the operation was called as the front ends call it
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Context& c = Ctx();
  const char* root = std::getenv("TESSAREL_FUZZ_TMP");
  const std::filesystem::path top = root && *root ? root : "/dev/shm";
  // Folders of processes that ended in a finding (an abort skips the clean-up at exit).
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(top, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string prefix = "tessarel-fuzz-";
    if (name.rfind(prefix, 0) != 0 || name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(entry.path(), ec);
  }
  c.dir = (top / ("tessarel-fuzz-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(c.dir);
  std::filesystem::create_directories(c.dir);
  c.vault = c.dir + "/v.vlt";
  c.host = c.dir + "/host.out";
  if (const char* allow = std::getenv("TESSAREL_FUZZ_ALLOW")) {
    std::string list = allow;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      if (comma > start) c.allowed.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
  }
  MakeBases(c, top / "tessarel-fuzz-bases");
  c.fd = ::open(c.vault.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (c.fd < 0) std::abort();
  c.mirror.reserve(kFileSize);
  c.image.reserve(kFileSize);
  c.before.reserve(kFileSize);
  Remember();
  // Writes to the vault through the store's I/O layer are noted (none is made to fail).
  VaultIo::SetFaultHook([](VaultIo::Op op, const std::string& path, std::int64_t, std::size_t) {
    if (op != VaultIo::Op::Read && path == Ctx().vault) Ctx().wrote = true;
    return false;
  });
  std::atexit([] { std::filesystem::remove_all(Ctx().dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const Base& base = Ctx().bases[in.U8() % Ctx().bases.size()];
  Run run(in, base);
  run.Go();
  return 0;
}
