// The rollback journal of a vault file: writing it, committing or rolling back a change, and the
// recovery that whoever opens a vault runs first.
#include "store/vault_journal.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "store/journal_hash.h"
#include "store/vault_io.h"
#include "store/vault_runs.h"

namespace {

using FileStatus = VaultIo::FileStatus;
using FileKind = VaultIo::FileStatus::Kind;
constexpr char kMagic[8] = {'T', 'S', 'R', 'L', 'J', 'R', 'N', 'L'};
constexpr std::uint32_t kVersion = 2;  // 1: without the new-content hashes
constexpr std::uint32_t kZeroFlag = 0x80000000u;
constexpr std::int64_t kHeaderSize = kSectorSize;
using journal_hash::Checksum;
using journal_hash::Hash64;
// The vault is read (and its records written) in pieces of this many sectors (32 KiB).
constexpr std::int32_t kChunkSectors = 64;

std::int64_t ListBytes(std::int64_t count) {
  return (count * 4 + kSectorSize - 1) / kSectorSize * kSectorSize;
}

bool AllZero(const std::uint8_t* p) {
  std::uint64_t acc = 0;
  for (std::int32_t i = 0; i < kSectorSize; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  return acc == 0;
}

struct Header {
  std::uint32_t version = kVersion;
  std::uint32_t count = 0;
  std::int64_t vaultSize = 0;
  std::uint64_t identity = 0;
  std::uint64_t checksum = 0;
};

void EncodeHeader(const Header& h, std::uint8_t out[kHeaderSize]) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, 8);
  std::memcpy(out + 8, &h.version, 4);
  std::memcpy(out + 12, &h.count, 4);
  std::memcpy(out + 16, &h.vaultSize, 8);
  std::memcpy(out + 24, &h.identity, 8);
  std::memcpy(out + 32, &h.checksum, 8);
}

void DecodeHeader(const std::uint8_t in[kHeaderSize], Header& h) {
  std::memcpy(&h.version, in + 8, 4);
  std::memcpy(&h.count, in + 12, 4);
  std::memcpy(&h.vaultSize, in + 16, 8);
  std::memcpy(&h.identity, in + 24, 8);
  std::memcpy(&h.checksum, in + 32, 8);
}

// The hash of one sector's bytes (null: all zero), never 0 (which stands for "not known").
std::uint64_t SectorHash(const std::uint8_t* bytes) {
  static const std::uint8_t zeros[kSectorSize] = {};
  Hash64 h;
  h.Add(bytes != nullptr ? bytes : zeros, kSectorSize);
  const std::uint64_t v = h.Final();
  return v != 0 ? v : 1;
}

// Bytes of the new-content hash list of `count` sectors.
std::int64_t HashListBytes(std::int64_t count) {
  return (count * 8 + kSectorSize - 1) / kSectorSize * kSectorSize;
}

// A hash of every sector of the vault's bytes `vault` that `listed` does not hold.
std::uint64_t IdentityOf(const std::uint8_t* vault, const std::bitset<kFileSectors>& listed) {
  Hash64 hash;
  for (std::int32_t s = 0; s < kFileSectors; ++s)
    if (!listed[s]) hash.Add(vault + static_cast<std::size_t>(s) * kSectorSize, kSectorSize);
  return hash.Final();
}

// What the first sector of a file at a journal's name (`head`, the file's first min(size, 512)
// bytes, the rest zero) says it is.
enum class Head {
  kBlank,         // empty, or a first sector of zero bytes: ours, created and cut short before its
                  // header reached the device (the header is written first and flushed with the
                  // rest before the vault is touched); nothing else this store knows starts so
  kOurs,          // our magic and version
  kFirstFormat,   // our magic, version 1
  kOtherVersion,  // our magic, a version this store never wrote
  kForeign,       // anything else: not a journal of this store
};

Head ClassifyHead(const std::uint8_t head[kHeaderSize], std::int64_t size) {
  if (size == 0 || (size % kSectorSize == 0 && AllZero(head))) return Head::kBlank;
  if (size < 12 || std::memcmp(head, kMagic, 8) != 0) return Head::kForeign;
  std::uint32_t version;
  std::memcpy(&version, head + 8, 4);
  if (version == kVersion) return Head::kOurs;
  return version == 1 ? Head::kFirstFormat : Head::kOtherVersion;
}

// What recovery made of a journal.
enum class ApplyResult {
  kApplied,       // it was whole and fitted the vault; the original sectors are back
  kIncomplete,    // ours (our magic and version, or blank) and not whole: the vault was not touched
  kNotJournal,    // not a journal of this store
  kOtherVersion,  // our magic with a version this store never wrote
  kFirstFormat,   // version 1, without the new-content hashes: not told apart from another vault's
  kTooBroad,      // lists sectors that no change of this store writes
  kForeign,       // whole, but written for another vault or for this one as it was before
  kIoError,
};

struct Applied {
  ApplyResult result = ApplyResult::kIoError;
  int error = 0;              // kIoError: errno of the failed call
  std::uint32_t version = 0;  // kOtherVersion: the version found
};

Applied Outcome(ApplyResult result) {
  Applied out;
  out.result = result;
  return out;
}

Applied IoFailure(int error) {
  Applied out;
  out.error = error;
  return out;
}

// What recovery reports for a journal that ReadJournal or PlanRollback did not find fitting
// (`contents` as ReadJournal left it).
Applied NotFitting(JournalFit fit, const JournalContents& contents) {
  switch (fit) {
    case JournalFit::kReadFailed:
      return IoFailure(VaultIo::LastErrno());
    case JournalFit::kIncomplete:
      return Outcome(ApplyResult::kIncomplete);
    case JournalFit::kNotJournal:
      return Outcome(ApplyResult::kNotJournal);
    case JournalFit::kFirstFormat:
      return Outcome(ApplyResult::kFirstFormat);
    case JournalFit::kOtherVersion: {
      Applied out = Outcome(ApplyResult::kOtherVersion);
      out.version = contents.version;
      return out;
    }
    case JournalFit::kTooBroad:
      return Outcome(ApplyResult::kTooBroad);
    case JournalFit::kFits:
    case JournalFit::kForeign:
      break;
  }
  return Outcome(ApplyResult::kForeign);
}

// Reads the journal open in `journal` whole into `contents`; false with `failure` saying what
// it is instead.
bool ReadWholeJournal(platform::File& journal, JournalContents& contents, Applied& failure) {
  const std::int64_t size = journal.Size();
  if (size < 0) {
    failure = IoFailure(journal.Errno());
    return false;
  }
  const JournalFit fit = ReadJournal(
      size,
      [&](std::int64_t offset, std::uint8_t* bytes, std::size_t n) {
        return VaultIo::ReadAt(journal, offset, bytes, n);
      },
      contents);
  if (fit == JournalFit::kFits) return true;
  failure = NotFitting(fit, contents);
  return false;
}

// Plans the rollback of the whole journal `contents` into `vault`, read into `vaultBytes`: it
// fits when the vault has the size and the bytes that PlanRollback tests. False with `failure`
// saying why not.
bool PlanVaultRollback(platform::File& vault, const JournalContents& contents,
                       std::vector<std::uint8_t>& vaultBytes, std::vector<RollbackSector>& rollback,
                       Applied& failure) {
  const std::int64_t vaultSize = vault.Size();
  if (vaultSize < 0) {
    failure = IoFailure(vault.Errno());
    return false;
  }
  if (vaultSize != contents.vaultSize || vaultSize != kVaultFileSize) {
    failure = Outcome(ApplyResult::kForeign);
    return false;
  }
  vaultBytes.resize(static_cast<std::size_t>(kVaultFileSize));
  if (!VaultIo::ReadAt(vault, 0, vaultBytes.data(), vaultBytes.size())) {
    failure = IoFailure(VaultIo::LastErrno());
    return false;
  }
  const JournalFit fit = PlanRollback(contents, vaultBytes.data(), rollback);
  if (fit == JournalFit::kFits) return true;
  failure = NotFitting(fit, contents);
  return false;
}

// Writes the original sectors back, runs of consecutive ones (up to 32 KiB) with one write each,
// and flushes the vault.
bool WriteBack(platform::File& vault, const std::vector<RollbackSector>& rollback) {
  std::vector<std::uint8_t> run;
  run.reserve(static_cast<std::size_t>(kChunkSectors) * kSectorSize);
  const bool written = ForEachRun(
      rollback.begin(), rollback.end(), [](const RollbackSector& back) { return back.sector; },
      [&](auto begin, auto end, std::size_t) {
        run.clear();
        for (auto back = begin; back != end; ++back)
          run.insert(run.end(), back->original, back->original + kSectorSize);
        return VaultIo::WriteAt(vault, static_cast<std::int64_t>(begin->sector) * kSectorSize,
                                run.data(), run.size());
      },
      static_cast<std::size_t>(kChunkSectors));
  return written && VaultIo::Sync(vault);
}

// Checks the journal open in `journal` with ReadJournal and against `vault` with PlanRollback
// before it writes a byte; then writes every original sector back and flushes the vault.
// Journal and vault are read into memory whole (together at most about 2 MiB); recovery is rare.
Applied ApplyJournal(platform::File& vault, platform::File& journal) {
  Applied failure;
  JournalContents contents;
  std::vector<std::uint8_t> vaultBytes;
  std::vector<RollbackSector> rollback;
  if (!ReadWholeJournal(journal, contents, failure) ||
      !PlanVaultRollback(vault, contents, vaultBytes, rollback, failure))
    return failure;
  if (!WriteBack(vault, rollback)) return IoFailure(VaultIo::LastErrno());
  return Outcome(ApplyResult::kApplied);
}

std::string Describe(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// What a file of kind `kind` is, for a message: "a pipe (FIFO)", ...
const char* KindOf(FileKind kind) {
  switch (kind) {
    case FileKind::kSymlink:
      return "a symbolic link";
    case FileKind::kPipe:
      return "a pipe (FIFO)";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kDevice:
      return "a device";
    case FileKind::kRegular:
      return "a file";
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

// Whether something is at `path` (the name itself, a symlink not followed); `error` gets the
// errno when that cannot be told. A name too long to exist holds nothing.
bool SomethingAt(const std::string& path, FileStatus& status, int& error) {
  error = 0;
  int failure = 0;
  if (VaultIo::StatName(path, status, failure)) return true;
  if (failure != ENOENT && failure != ENAMETOOLONG && failure != ENOTDIR) error = failure;
  return false;
}

// How far the file at a journal's name may be trusted.
enum class Trust { kAbsent, kTrusted, kRefused, kIoError };

// The owner of the open vault; false when it cannot be told.
bool OwnerOf(platform::File& vault, std::uint32_t& owner, int& error) {
  FileStatus status;
  if (!VaultIo::StatOpen(vault, status, error)) return false;
  owner = status.owner;
  return true;
}

// Opens the journal at `path` for reading when it can be trusted to be the store's own: a
// regular file reached without a symlink, owned by the vault's owner and by the user running
// this program, writable by nobody else. Another user could have put anything there (a folder
// such as /tmp lets everyone create names), and a journal is applied to the vault without
// further say. `why` gets what was found otherwise, `error` the errno of a failed call.
Trust OpenTrusted(std::uint32_t vaultOwner, const std::string& path, platform::File& journal,
                  std::string& why, int& error) {
  FileStatus st;
  if (!SomethingAt(path, st, error)) return error != 0 ? Trust::kIoError : Trust::kAbsent;
  if (st.kind != FileKind::kRegular) {
    why = std::string("which is ") + KindOf(st.kind) + ", not a journal; it was left in place";
    return Trust::kRefused;
  }
  const std::uint32_t user = VaultIo::RunningUser();
  if (st.owner != vaultOwner || st.owner != user) {
    why = "which is owned by user " + std::to_string(st.owner) + ", not by the vault's owner (" +
          std::to_string(vaultOwner) + ") and the user running this program (" +
          std::to_string(user) + "), so it is not applied; it was left in place";
    return Trust::kRefused;
  }
  if (st.othersMayWrite) {
    why = "which is writable by others than its owner, so it is not applied; it was left in place";
    return Trust::kRefused;
  }
  if (!journal.Open(path, platform::Access::Read, platform::Share::DenyNone)) {
    error = journal.Errno();
    return Trust::kIoError;
  }
  // The file opened must be the one examined: a name replaced in between (by a symlink, say)
  // is not trusted.
  FileStatus opened;
  int openedError = 0;
  if (!VaultIo::StatOpen(journal, opened, openedError) || opened.device != st.device ||
      opened.inode != st.inode) {
    journal.Close();
    why = "which was replaced while it was examined; it was left in place";
    return Trust::kRefused;
  }
  return Trust::kTrusted;
}

// The resolved path of `path`: of the file itself, or, when it does not exist, of its folder
// with the name; `path` itself when neither resolves.
std::string ResolvedPath(const std::string& path) {
  std::string resolved;
  if (VaultIo::ResolvePath(path, resolved)) return resolved;
  const std::string folder = FolderOf(path);
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (VaultIo::ResolvePath(folder, resolved)) return (resolved == "/" ? "" : resolved) + "/" + name;
  return path;
}

constexpr const char* kJournalSuffix = "-journal";

// Writes the journal of the sectors `noted` of `vault` into the new, empty file `journal`: a
// placeholder header (no identity, no checksum), so that a journal that a crash cuts short is
// recognised as this store's own, and only that is ever deleted unapplied; the records; the
// sector list with the new-content hashes; and the whole header last, so that until it is
// written the journal is incomplete and would be discarded, which is right, since the vault is
// not touched before the journal is flushed.
class JournalWriter {
 public:
  JournalWriter(platform::File& vault, platform::File& journal,
                const std::bitset<kFileSectors>& noted, const std::vector<std::uint64_t>& newHash)
      : vault_(vault),
        journal_(journal),
        noted_(noted),
        newHash_(newHash),
        count_(static_cast<std::uint32_t>(noted.count())),
        listBytes_(ListBytes(count_)),
        list_(static_cast<std::size_t>(listBytes_ + HashListBytes(count_)), 0),
        recordAt_(kHeaderSize + static_cast<std::int64_t>(list_.size())) {}

  bool Write() {
    Header header;
    header.count = count_;
    header.vaultSize = kVaultFileSize;
    std::uint8_t headerBytes[kHeaderSize];
    EncodeHeader(header, headerBytes);
    if (!VaultIo::WriteAt(journal_, 0, headerBytes, kHeaderSize) || !WriteRecords() ||
        !VaultIo::WriteAt(journal_, kHeaderSize, list_.data(), list_.size()))
      return false;
    Hash64 listHash;
    listHash.Add(list_.data(), list_.size());
    header.identity = identity_.Final();
    EncodeHeader(header, headerBytes);
    header.checksum = Checksum(headerBytes, listHash.Final(), recordHash_.Final());
    EncodeHeader(header, headerBytes);
    return VaultIo::WriteAt(journal_, 0, headerBytes, kHeaderSize);
  }

 private:
  // One pass over the vault: the noted sectors become records, the others the identity. Each
  // run of records is written from the buffer it was read into: a change's memory is what its
  // time goes to in a short process (every first-touched page costs), so there is no second one.
  bool WriteRecords() {
    constexpr std::size_t kChunkBytes = static_cast<std::size_t>(kChunkSectors) * kSectorSize;
    const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunkBytes]);
    std::vector<std::int32_t> records;  // sectors of this chunk that become records
    for (std::int32_t first = 0; first < kFileSectors; first += kChunkSectors) {
      const std::int32_t n = std::min(kChunkSectors, kFileSectors - first);
      if (!VaultIo::ReadAt(vault_, static_cast<std::int64_t>(first) * kSectorSize, chunk.get(),
                           static_cast<std::size_t>(n) * kSectorSize))
        return false;
      records.clear();
      for (std::int32_t i = 0; i < n; ++i)
        if (List(first + i, chunk.get() + static_cast<std::size_t>(i) * kSectorSize))
          records.push_back(i);
      const bool written = ForEachRun(records, [&](auto begin, auto, std::size_t count) {
        const std::size_t bytes = count * kSectorSize;
        const bool ok =
            VaultIo::WriteAt(journal_, recordAt_,
                             chunk.get() + static_cast<std::size_t>(*begin) * kSectorSize, bytes);
        recordAt_ += static_cast<std::int64_t>(bytes);
        return ok;
      });
      if (!written) return false;
    }
    return true;
  }

  // Takes vault sector `sector` (its bytes `bytes`) into the identity, or, when noted, into the
  // sector list; true when it becomes a record (noted and not all zero).
  bool List(std::int32_t sector, const std::uint8_t* bytes) {
    if (!noted_[sector]) {
      identity_.Add(bytes, kSectorSize);
      return false;
    }
    const bool zero = AllZero(bytes);
    const std::uint32_t entry = static_cast<std::uint32_t>(sector) | (zero ? kZeroFlag : 0);
    const std::uint64_t hash = newHash_.empty() ? 0 : newHash_[sector];
    std::memcpy(list_.data() + listBytes_ + static_cast<std::size_t>(listed_) * 8, &hash, 8);
    std::memcpy(list_.data() + static_cast<std::size_t>(listed_++) * 4, &entry, 4);
    if (zero) return false;
    recordHash_.Add(bytes, kSectorSize);
    return true;
  }

  platform::File& vault_;
  platform::File& journal_;
  const std::bitset<kFileSectors>& noted_;
  const std::vector<std::uint64_t>& newHash_;
  const std::uint32_t count_;
  const std::int64_t listBytes_;
  std::vector<std::uint8_t> list_;  // the sector list and, after it, the new-content hashes
  std::int64_t recordAt_;           // where the next record goes
  std::uint32_t listed_ = 0;
  Hash64 identity_, recordHash_;
};

}  // namespace

JournalFit ReadJournal(std::int64_t size, const JournalReader& read, JournalContents& out) {
  if (size < 0) return JournalFit::kIncomplete;
  // The header is written first as a placeholder, so even a journal cut short is recognised
  // by its first sector.
  std::uint8_t headerBytes[kHeaderSize] = {};
  if (size > 0 && !read(0, headerBytes, static_cast<std::size_t>(std::min(size, kHeaderSize))))
    return JournalFit::kReadFailed;
  Header header;
  DecodeHeader(headerBytes, header);
  out.version = header.version;
  switch (ClassifyHead(headerBytes, size)) {
    case Head::kBlank:
      return JournalFit::kIncomplete;
    case Head::kForeign:
      return JournalFit::kNotJournal;
    case Head::kFirstFormat:
      return JournalFit::kFirstFormat;
    case Head::kOtherVersion:
      return JournalFit::kOtherVersion;
    case Head::kOurs:
      break;
  }
  if (size < kHeaderSize || header.count < 1 ||
      header.count > static_cast<std::uint32_t>(kFileSectors))
    return JournalFit::kIncomplete;
  const std::int64_t listBytes = ListBytes(header.count);
  const std::int64_t hashBytes = HashListBytes(header.count);
  if (size < kHeaderSize + listBytes + hashBytes) return JournalFit::kIncomplete;
  std::vector<std::uint8_t> listBuffer(static_cast<std::size_t>(listBytes + hashBytes));
  if (!read(kHeaderSize, listBuffer.data(), listBuffer.size())) return JournalFit::kReadFailed;
  out.vaultSize = header.vaultSize;
  out.identity = header.identity;
  std::vector<std::uint32_t>& list = out.list;
  list.assign(header.count, 0);
  std::memcpy(list.data(), listBuffer.data(), list.size() * 4);
  out.newHash.assign(header.count, 0);
  std::memcpy(out.newHash.data(), listBuffer.data() + listBytes, out.newHash.size() * 8);
  std::int64_t records = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint32_t sector = list[i] & ~kZeroFlag;
    if (sector >= static_cast<std::uint32_t>(kFileSectors) ||
        (i > 0 && sector <= (list[i - 1] & ~kZeroFlag)))
      return JournalFit::kIncomplete;
    if (!(list[i] & kZeroFlag)) ++records;
  }
  const std::int64_t recordsAt = kHeaderSize + listBytes + hashBytes;
  if (size != recordsAt + records * kSectorSize) return JournalFit::kIncomplete;

  out.records.assign(static_cast<std::size_t>(records * kSectorSize), 0);
  if (!out.records.empty() && !read(recordsAt, out.records.data(), out.records.size()))
    return JournalFit::kReadFailed;
  Hash64 listHash, recordHash;
  listHash.Add(listBuffer.data(), listBuffer.size());
  recordHash.Add(out.records.data(), out.records.size());
  if (Checksum(headerBytes, listHash.Final(), recordHash.Final()) != header.checksum)
    return JournalFit::kIncomplete;
  return JournalFit::kFits;
}

namespace {

// The rules that no journal of this store breaks, so that a planted journal cannot list sectors
// only to have them overwritten: every table sector it holds was changed by its change, whose new
// bytes the store always knows (so the identity covers every table sector the change left as it
// was); every block it holds was in use before the change, or its table word is in a table sector
// the change changed (a block the change took or freed). `original` holds each listed sector's
// original bytes; `vault` the vault's bytes.
bool ListsOnlyWhatAChangeWrites(const JournalContents& journal,
                                const std::vector<const std::uint8_t*>& original,
                                const std::bitset<kFileSectors>& listed,
                                const std::uint8_t* vault) {
  constexpr std::int32_t kWordsPerSector = kSectorSize / 4;
  for (std::size_t i = 0; i < journal.list.size(); ++i) {
    const auto sector = static_cast<std::int32_t>(journal.list[i] & ~kZeroFlag);
    if (sector < kTableSectors) {
      if (journal.newHash[i] == 0 || journal.newHash[i] == SectorHash(original[i])) return false;
      continue;
    }
    const std::int32_t block = sector - kTableSectors;
    if (listed[static_cast<std::size_t>(block / kWordsPerSector)]) continue;
    std::int32_t word;
    std::memcpy(&word, vault + kTableOffset + static_cast<std::size_t>(block) * 4, 4);
    if (word == kFreeBlock) return false;
  }
  return true;
}

}  // namespace

JournalFit PlanRollback(const JournalContents& journal, const std::uint8_t* vault,
                        std::vector<RollbackSector>& out) {
  out.clear();
  const std::vector<std::uint32_t>& list = journal.list;
  const std::vector<std::uint64_t>& newHash = journal.newHash;
  if (newHash.size() != list.size()) return JournalFit::kForeign;
  std::bitset<kFileSectors> listed;
  for (std::uint32_t entry : list) listed[entry & ~kZeroFlag] = true;
  static const std::uint8_t zeros[kSectorSize] = {};
  std::vector<const std::uint8_t*> original(list.size());
  std::size_t recordIndex = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] & kZeroFlag) {
      original[i] = zeros;
    } else {
      if ((recordIndex + 1) * kSectorSize > journal.records.size()) return JournalFit::kForeign;
      original[i] = journal.records.data() + recordIndex++ * kSectorSize;
    }
  }
  if (!ListsOnlyWhatAChangeWrites(journal, original, listed, vault)) return JournalFit::kTooBroad;
  // Outside the sectors the journal holds, the vault has the very bytes it had when the journal
  // was written; each sector it holds has its original bytes or those the change was writing.
  if (IdentityOf(vault, listed) != journal.identity) return JournalFit::kForeign;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::int32_t sector = static_cast<std::int32_t>(list[i] & ~kZeroFlag);
    const std::uint8_t* now = vault + static_cast<std::size_t>(sector) * kSectorSize;
    if (newHash[i] != 0 && std::memcmp(now, original[i], kSectorSize) != 0 &&
        SectorHash(now) != newHash[i]) {
      out.clear();
      return JournalFit::kForeign;
    }
    out.push_back({sector, original[i]});
  }
  return JournalFit::kFits;
}

std::string JournalPath(const std::string& vaultPath) {
  return ResolvedPath(vaultPath) + kJournalSuffix;
}

std::vector<std::string> JournalPaths(const std::string& vaultPath) {
  std::vector<std::string> names{JournalPath(vaultPath)};
  // The name beside the path as spelled, its folder resolved but not the name itself (which
  // must not be followed).
  const std::string spelled = vaultPath + kJournalSuffix;
  const std::size_t slash = spelled.rfind('/');
  const std::string folder = ResolvedPath(FolderOf(spelled));
  const std::string beside = (folder == "/" ? "" : folder) + "/" +
                             (slash == std::string::npos ? spelled : spelled.substr(slash + 1));
  if (beside != names.front()) names.push_back(beside);
  return names;
}

namespace {

// The first of the journal names of the vault at `vaultPath` that something is at (or that
// cannot be examined); empty when none.
std::string FirstJournalPresent(const std::string& vaultPath) {
  for (const std::string& name : JournalPaths(vaultPath)) {
    FileStatus st;
    int error = 0;
    if (SomethingAt(name, st, error) || error != 0) return name;
  }
  return {};
}

}  // namespace

bool JournalPresent(const std::string& vaultPath) {
  return !FirstJournalPresent(vaultPath).empty();
}

VaultJournal::VaultJournal(platform::File& vault)
    : vault_(vault), path_(JournalPath(vault.Path())) {}

void VaultJournal::NoteSector(std::int32_t sector) {
  assert(state_ == ChangeState::kPlanning);
  if (sector >= 0 && sector < kFileSectors) noted_[sector] = true;
}

void VaultJournal::NoteBlocks(const std::vector<std::int32_t>& blocks) {
  assert(state_ == ChangeState::kPlanning);
  for (std::int32_t b : blocks)
    if (b >= 0 && b < kBlockCount) noted_[kTableSectors + b] = true;
}

void VaultJournal::NoteNewContent(std::int32_t sector, const std::uint8_t* bytes) {
  assert(state_ == ChangeState::kPlanning);
  if (sector < 0 || sector >= kFileSectors) return;
  if (newHash_.empty()) newHash_.assign(kFileSectors, 0);
  newHash_[static_cast<std::size_t>(sector)] = SectorHash(bytes);
}

bool VaultJournal::Covers(std::int64_t offset, std::size_t size) const {
  if (offset < 0 || size == 0 || offset + static_cast<std::int64_t>(size) > kVaultFileSize)
    return false;
  const std::int64_t last = (offset + static_cast<std::int64_t>(size) - 1) / kSectorSize;
  for (std::int64_t s = offset / kSectorSize; s <= last; ++s)
    if (!noted_[static_cast<std::size_t>(s)]) return false;
  return true;
}

void VaultJournal::Refuse(const std::string& why) {
  problem_ = vault_.Path() + ": the change was not made: its journal " + path_ + " " + why;
}

bool VaultJournal::ByVaultOwner() {
  // Recovery trusts only a journal of the vault's owner made by the user running it: a change
  // by another user (root, say) could not be rolled back after a crash, so it is not begun.
  std::uint32_t owner = 0;
  int error = 0;
  if (!OwnerOf(vault_, owner, error)) {
    Refuse("cannot be created: the vault cannot be examined (" + Describe(error) + ")");
    return false;
  }
  const std::uint32_t user = VaultIo::RunningUser();
  if (owner != user) {
    Refuse("would belong to user " + std::to_string(user) + ", not to the vault's owner (" +
           std::to_string(owner) +
           "), so an interrupted change could not be rolled back; change "
           "the vault as its owner");
    return false;
  }
  return true;
}

bool VaultJournal::Create(platform::File& journal) {
  // A new file only, never through a symlink: whatever is at the name (a journal of a change
  // that is not over, or anything someone put there) stays as it is.
  if (journal.Open(path_, platform::Access::ReadWrite, platform::Share::Exclusive,
                   platform::Disposition::CreateNew, 0600))
    return true;
  const int error = journal.Errno();
  FileStatus st;
  int statError = 0;
  if (error == EEXIST && SomethingAt(path_, st, statError))
    Refuse(std::string("cannot be created: ") + KindOf(st.kind) + " is at its name" +
           (st.kind == FileKind::kRegular
                ? " (left by a change that is not over, or put there by hand)"
                : ""));
  else if (error == ENAMETOOLONG)
    Refuse("cannot be created: its name is too long for the file system (" +
           std::to_string(path_.size()) + " bytes; shorten the vault's name)");
  else
    Refuse("cannot be created (" + Describe(error) + ")");
  return false;
}

bool VaultJournal::Begin() {
  assert(state_ == ChangeState::kPlanning && !noted_.none());
  if (state_ != ChangeState::kPlanning || noted_.none()) return false;
  problem_.clear();
  platform::File journal;
  if (!ByVaultOwner() || !Create(journal)) return false;
  bool ok = JournalWriter(vault_, journal, noted_, newHash_).Write() && VaultIo::Sync(journal);
  journal.Close();
  if (ok) ok = VaultIo::SyncFolder(FolderOf(path_));
  if (!ok) {
    Refuse("cannot be written (" + Describe(VaultIo::LastErrno()) + ")");
    VaultIo::Unlink(path_);
    return false;
  }
  state_ = ChangeState::kJournaled;
  return true;
}

ChangeState VaultJournal::Commit() {
  assert(state_ == ChangeState::kJournaled);
  if (state_ != ChangeState::kJournaled) return state_;
  if (!VaultIo::Sync(vault_) || !VaultIo::Unlink(path_)) return state_;
  // The change stands once the journal's deletion is on the device. Should the folder not
  // flush, a power cut could still bring the name back and the next open roll the change back:
  // then the change is not known to stand, and the caller hears so (with nothing left to roll
  // back with).
  state_ =
      VaultIo::SyncFolder(FolderOf(path_)) ? ChangeState::kCommitted : ChangeState::kUnconfirmed;
  return state_;
}

ChangeState VaultJournal::Rollback() {
  assert(state_ == ChangeState::kJournaled);
  if (state_ != ChangeState::kJournaled) return state_;
  platform::File journal;
  std::string why;
  int error = 0;
  std::uint32_t owner = 0;
  if (!OwnerOf(vault_, owner, error) ||
      OpenTrusted(owner, path_, journal, why, error) != Trust::kTrusted ||
      ApplyJournal(vault_, journal).result != ApplyResult::kApplied)
    return state_ = ChangeState::kRollbackPending;
  journal.Close();
  if (!VaultIo::Unlink(path_)) return state_ = ChangeState::kRollbackPending;
  VaultIo::SyncFolder(FolderOf(path_));
  return state_ = ChangeState::kUndone;
}

namespace {

// Recovers from the journal at `path`, one of the names a journal of `vault` may have.
JournalRecovery RecoverFrom(platform::File& vault, const std::string& path) {
  JournalRecovery result;
  auto failed = [&](const std::string& why) {
    result.outcome = JournalRecovery::Outcome::kFailed;
    result.message = vault.Path() + ": an interrupted change left the journal " + path + ", " +
                     why + ". The vault stays closed so that nothing is lost.";
    return result;
  };
  // What lies at the name may not be a journal at all.
  auto occupied = [&](const std::string& why) {
    result.outcome = JournalRecovery::Outcome::kFailed;
    result.message = vault.Path() + ": at the name of its journal, " + path + ", lies a file " +
                     why + ". The vault stays closed until it is moved away.";
    return result;
  };
  platform::File journal;
  std::string why;
  int error = 0;
  std::uint32_t owner = 0;
  if (!OwnerOf(vault, owner, error))
    return failed("which cannot be examined (" + Describe(error) + ")");
  switch (OpenTrusted(owner, path, journal, why, error)) {
    case Trust::kAbsent:
      return result;
    case Trust::kRefused:
      return occupied(why);
    case Trust::kIoError:
      return occupied("which cannot be read (" + Describe(error) + ")");
    case Trust::kTrusted:
      break;
  }
  const Applied applied = ApplyJournal(vault, journal);
  journal.Close();
  switch (applied.result) {
    case ApplyResult::kApplied:
      if (!VaultIo::Unlink(path) || !VaultIo::SyncFolder(FolderOf(path)))
        return failed("which was rolled back but cannot be deleted (" +
                      Describe(VaultIo::LastErrno()) + ")");
      result.outcome = JournalRecovery::Outcome::kRolledBack;
      return result;
    case ApplyResult::kIncomplete:
      if (!VaultIo::Unlink(path) || !VaultIo::SyncFolder(FolderOf(path)))
        return failed("which is incomplete (the vault was not touched) but cannot be deleted (" +
                      Describe(VaultIo::LastErrno()) + ")");
      result.outcome = JournalRecovery::Outcome::kDiscarded;
      return result;
    case ApplyResult::kNotJournal:
      return occupied("which is not a journal of this program; it was left in place");
    case ApplyResult::kOtherVersion:
      return occupied("which is a journal of version " + std::to_string(applied.version) +
                      ", which this program does not know; it was left in place");
    case ApplyResult::kFirstFormat:
      return failed(
          "which is a journal of an earlier format that cannot be told apart from "
          "another vault's, so it is not applied; it was left in place (move it away "
          "to open the vault as it is)");
    case ApplyResult::kTooBroad:
      return failed(
          "which lists sectors that a change could not have written, so it is not "
          "applied; it was left in place");
    case ApplyResult::kForeign:
      return failed(
          "which does not fit the vault as it is now (the vault was replaced or "
          "changed since); move the journal away to open the vault as it is");
    case ApplyResult::kIoError:
      break;
  }
  return failed("which cannot be rolled back (" + Describe(applied.error) + ")");
}

}  // namespace

bool JournalReplaceable(const std::string& vaultPath, const std::string& path,
                        std::string& problem) {
  platform::File journal;
  std::string why;
  int error = 0;
  auto taken = [&](const std::string& what) {
    problem = vaultPath + ": the name of the vault's journal, " + path + ", is taken by a file " +
              what + "; the vault was not created.";
    return false;
  };
  switch (OpenTrusted(VaultIo::RunningUser(), path, journal, why, error)) {
    case Trust::kAbsent:
      return true;
    case Trust::kRefused:
      return taken(why);
    case Trust::kIoError:
      return taken("which cannot be examined (" + Describe(error) + ")");
    case Trust::kTrusted:
      break;
  }
  const std::int64_t size = journal.Size();
  std::uint8_t head[kHeaderSize] = {};
  if (size < 0 ||
      (size > 0 &&
       !VaultIo::ReadAt(journal, 0, head, static_cast<std::size_t>(std::min(size, kHeaderSize)))))
    return taken("which cannot be read");
  switch (ClassifyHead(head, size)) {
    case Head::kForeign:
      return taken("which is not a journal of this program; it was left in place");
    case Head::kOtherVersion: {
      std::uint32_t version;
      std::memcpy(&version, head + 8, 4);
      return taken("which is a journal of version " + std::to_string(version) +
                   ", which this program does not know; it was left in place");
    }
    default:
      break;
  }
  return true;
}

JournalRecovery RecoverVaultFile(platform::File& vault) {
  JournalRecovery result;
  for (const std::string& path : JournalPaths(vault.Path())) {
    const JournalRecovery one = RecoverFrom(vault, path);
    if (!one.Ok()) return one;
    // A rollback says more than a discarded journal, which says more than none.
    if (one.outcome == JournalRecovery::Outcome::kRolledBack ||
        result.outcome == JournalRecovery::Outcome::kNone)
      result.outcome = one.outcome;
  }
  return result;
}

JournalRecovery RecoverVault(const std::string& path) {
  const std::string present = FirstJournalPresent(path);
  if (present.empty()) return {};
  platform::File vault;
  if (!vault.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive)) {
    // In use: its holder runs the change or has recovered already. Missing: nothing to roll
    // back into.
    if (vault.Errno() == EBUSY || vault.Errno() == ENOENT) return {};
    JournalRecovery result;
    result.outcome = JournalRecovery::Outcome::kFailed;
    result.message = path + ": an interrupted change left the journal " + present +
                     ", and rolling it back needs write access to the vault, which it cannot be "
                     "opened for (" +
                     platform::ErrorText(vault.Errno()) +
                     "). The vault stays closed so that nothing is lost.";
    return result;
  }
  return RecoverVaultFile(vault);
}
