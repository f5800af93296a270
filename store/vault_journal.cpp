// The rollback journal of a vault file: writing it, committing or rolling back a change, and the
// recovery that whoever opens a vault runs first.
#include "store/vault_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "store/journal_hash.h"
#include "store/vault_io.h"

namespace {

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

bool DecodeHeader(const std::uint8_t in[kHeaderSize], Header& h) {
  std::memcpy(&h.version, in + 8, 4);
  if (std::memcmp(in, kMagic, 8) != 0 || (h.version != 1 && h.version != kVersion)) return false;
  std::memcpy(&h.count, in + 12, 4);
  std::memcpy(&h.vaultSize, in + 16, 8);
  std::memcpy(&h.identity, in + 24, 8);
  std::memcpy(&h.checksum, in + 32, 8);
  return h.count >= 1 && h.count <= static_cast<std::uint32_t>(kFileSectors);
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

enum class ApplyResult { kApplied, kIncomplete, kForeign, kIoError };

// Checks the journal at `path` whole (size, header, list, checksum) and against `vault` (size,
// identity, the sectors it holds) before it writes a byte; then writes every original sector
// back and flushes the vault. `error` is the errno of a failed call. Journal and vault are read
// into memory whole (together at most about 2 MiB); recovery is rare.
ApplyResult ApplyJournal(platform::File& vault, const std::string& path, int& error) {
  platform::File journal;
  if (!journal.Open(path, platform::Access::Read, platform::Share::DenyNone)) {
    error = journal.Errno();
    return ApplyResult::kIoError;
  }
  auto ioError = [&] {
    error = VaultIo::LastErrno();
    return ApplyResult::kIoError;
  };
  const std::int64_t size = journal.Size();
  if (size < 0) return ioError();
  JournalContents contents;
  switch (ReadJournal(size, [&](std::int64_t offset, std::uint8_t* out, std::size_t n) {
            return VaultIo::ReadAt(journal, offset, out, n);
          }, contents)) {
    case JournalFit::kFits: break;
    case JournalFit::kReadFailed: return ioError();
    case JournalFit::kForeign: return ApplyResult::kForeign;
    case JournalFit::kIncomplete: return ApplyResult::kIncomplete;
  }

  // The journal is whole. It fits this vault when the vault has the size and the bytes that
  // PlanRollback tests.
  const std::int64_t vaultSize = vault.Size();
  if (vaultSize < 0) {
    error = vault.Errno();
    return ApplyResult::kIoError;
  }
  if (vaultSize != contents.vaultSize || vaultSize != kVaultFileSize) return ApplyResult::kForeign;
  std::vector<std::uint8_t> vaultBytes(static_cast<std::size_t>(kVaultFileSize));
  if (!VaultIo::ReadAt(vault, 0, vaultBytes.data(), vaultBytes.size())) return ioError();
  std::vector<RollbackSector> rollback;
  if (PlanRollback(contents, vaultBytes.data(), rollback) != JournalFit::kFits)
    return ApplyResult::kForeign;

  // Runs of consecutive sectors go back with one write each.
  std::vector<std::uint8_t> run;
  constexpr std::size_t kRunBytes = static_cast<std::size_t>(kChunkSectors) * kSectorSize;
  run.reserve(kRunBytes);
  std::int64_t runStart = -1;
  auto flush = [&] {
    if (run.empty()) return true;
    const bool ok = VaultIo::WriteAt(vault, runStart * kSectorSize, run.data(), run.size());
    run.clear();
    return ok;
  };
  for (const RollbackSector& back : rollback) {
    const std::int64_t sector = back.sector;
    if (!run.empty() && (sector != runStart + static_cast<std::int64_t>(run.size() / kSectorSize) ||
                         run.size() == kRunBytes)) {
      if (!flush()) return ioError();
    }
    if (run.empty()) runStart = sector;
    run.insert(run.end(), back.original, back.original + kSectorSize);
  }
  if (!flush() || !VaultIo::Sync(vault)) return ioError();
  return ApplyResult::kApplied;
}

std::string Describe(int error) {
  return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

JournalFit ReadJournal(std::int64_t size, const JournalReader& read, JournalContents& out) {
  if (size < kHeaderSize) return JournalFit::kIncomplete;
  std::uint8_t headerBytes[kHeaderSize];
  Header header;
  if (!read(0, headerBytes, kHeaderSize)) return JournalFit::kReadFailed;
  if (!DecodeHeader(headerBytes, header)) return JournalFit::kIncomplete;
  const std::int64_t listBytes = ListBytes(header.count);
  const std::int64_t hashBytes = header.version >= 2 ? HashListBytes(header.count) : 0;
  if (size < kHeaderSize + listBytes + hashBytes) return JournalFit::kIncomplete;
  std::vector<std::uint8_t> listBuffer(static_cast<std::size_t>(listBytes + hashBytes));
  if (!read(kHeaderSize, listBuffer.data(), listBuffer.size())) return JournalFit::kReadFailed;
  out.version = header.version;
  out.vaultSize = header.vaultSize;
  out.identity = header.identity;
  std::vector<std::uint32_t>& list = out.list;
  list.assign(header.count, 0);
  std::memcpy(list.data(), listBuffer.data(), list.size() * 4);
  out.newHash.assign(header.count, 0);
  if (hashBytes > 0)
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

JournalFit PlanRollback(const JournalContents& journal, const std::uint8_t* vault,
                        std::vector<RollbackSector>& out) {
  out.clear();
  const std::vector<std::uint32_t>& list = journal.list;
  const std::vector<std::uint64_t>& newHash = journal.newHash;
  std::bitset<kFileSectors> listed;
  for (std::uint32_t entry : list) listed[entry & ~kZeroFlag] = true;
  // Outside the sectors the journal holds, the vault has the very bytes it had when the journal
  // was written; each sector it holds has its original bytes or those the change was writing.
  if (IdentityOf(vault, listed) != journal.identity) return JournalFit::kForeign;
  static const std::uint8_t zeros[kSectorSize] = {};
  std::size_t recordIndex = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::int32_t sector = static_cast<std::int32_t>(list[i] & ~kZeroFlag);
    const std::uint8_t* original =
        (list[i] & kZeroFlag) ? zeros : journal.records.data() + recordIndex++ * kSectorSize;
    const std::uint8_t* now = vault + static_cast<std::size_t>(sector) * kSectorSize;
    if (newHash[i] != 0 && std::memcmp(now, original, kSectorSize) != 0 &&
        SectorHash(now) != newHash[i]) {
      out.clear();
      return JournalFit::kForeign;
    }
    out.push_back({sector, original});
  }
  return JournalFit::kFits;
}

std::string JournalPath(const std::string& vaultPath) { return vaultPath + "-journal"; }

VaultJournal::VaultJournal(platform::File& vault)
    : vault_(vault), path_(JournalPath(vault.Path())) {}

void VaultJournal::NoteSector(std::int32_t sector) {
  if (sector >= 0 && sector < kFileSectors) noted_[sector] = true;
}

void VaultJournal::NoteBlocks(const std::vector<std::int32_t>& blocks) {
  for (std::int32_t b : blocks)
    if (b >= 0 && b < kBlockCount) noted_[kTableSectors + b] = true;
}

void VaultJournal::NoteNewContent(std::int32_t sector, const std::uint8_t* bytes) {
  if (sector < 0 || sector >= kFileSectors) return;
  if (newHash_.empty()) newHash_.assign(kFileSectors, 0);
  newHash_[static_cast<std::size_t>(sector)] = SectorHash(bytes);
}

bool VaultJournal::Covers(std::int64_t offset, std::size_t size) const {
  if (offset < 0 || size == 0 ||
      offset + static_cast<std::int64_t>(size) > kVaultFileSize)
    return false;
  const std::int64_t last = (offset + static_cast<std::int64_t>(size) - 1) / kSectorSize;
  for (std::int64_t s = offset / kSectorSize; s <= last; ++s)
    if (!noted_[static_cast<std::size_t>(s)]) return false;
  return true;
}

bool VaultJournal::Begin() {
  if (begun_ || noted_.none()) return false;
  // A journal already there belongs to a change that is not over; it is never overwritten.
  if (platform::Exists(path_)) return false;
  const auto count = static_cast<std::uint32_t>(noted_.count());
  const std::int64_t listBytes = ListBytes(count);
  const std::int64_t hashBytes = HashListBytes(count);
  platform::File journal;
  if (!journal.Open(path_, platform::Access::ReadWrite, platform::Share::Exclusive,
                    platform::Disposition::CreateOrTruncate, 0600))
    return false;

  // One pass over the vault: the noted sectors become records, the others the identity. Each
  // run of records is written from the buffer it was read into: a change's memory is what its
  // time goes to in a short process (every first-touched page costs), so there is no second one.
  constexpr std::size_t kChunkBytes = static_cast<std::size_t>(kChunkSectors) * kSectorSize;
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunkBytes]);
  // The sector list and, after it, the new-content hashes.
  std::vector<std::uint8_t> listBuffer(static_cast<std::size_t>(listBytes + hashBytes), 0);
  std::uint32_t listed = 0;
  Hash64 identity, recordHash;
  std::int64_t recordAt = kHeaderSize + listBytes + hashBytes;
  bool ok = true;
  for (std::int32_t first = 0; ok && first < kFileSectors; first += kChunkSectors) {
    const std::int32_t n = std::min(kChunkSectors, kFileSectors - first);
    ok = VaultIo::ReadAt(vault_, static_cast<std::int64_t>(first) * kSectorSize, chunk.get(),
                         static_cast<std::size_t>(n) * kSectorSize);
    // Records of this chunk not yet written: sectors [runFrom, runFrom + runLength).
    std::int32_t runFrom = 0, runLength = 0;
    auto writeRun = [&] {
      if (runLength == 0) return true;
      const std::size_t bytes = static_cast<std::size_t>(runLength) * kSectorSize;
      const bool written = VaultIo::WriteAt(
          journal, recordAt, chunk.get() + static_cast<std::size_t>(runFrom) * kSectorSize, bytes);
      recordAt += static_cast<std::int64_t>(bytes);
      runLength = 0;
      return written;
    };
    for (std::int32_t i = 0; ok && i < n; ++i) {
      const std::uint8_t* p = chunk.get() + static_cast<std::size_t>(i) * kSectorSize;
      if (!noted_[first + i]) {
        identity.Add(p, kSectorSize);
        continue;
      }
      const bool zero = AllZero(p);
      const std::uint32_t entry = static_cast<std::uint32_t>(first + i) | (zero ? kZeroFlag : 0);
      const std::uint64_t hash = newHash_.empty() ? 0 : newHash_[first + i];
      std::memcpy(listBuffer.data() + listBytes + static_cast<std::size_t>(listed) * 8, &hash, 8);
      std::memcpy(listBuffer.data() + static_cast<std::size_t>(listed++) * 4, &entry, 4);
      if (zero) continue;
      recordHash.Add(p, kSectorSize);
      if (runLength > 0 && runFrom + runLength != i) ok = writeRun();
      if (runLength == 0) runFrom = i;
      ++runLength;
    }
    ok = ok && writeRun();
  }
  ok = ok && VaultIo::WriteAt(journal, kHeaderSize, listBuffer.data(), listBuffer.size());
  if (ok) {
    Hash64 listHash;
    listHash.Add(listBuffer.data(), listBuffer.size());
    Header header;
    header.count = count;
    header.vaultSize = kVaultFileSize;
    header.identity = identity.Final();
    std::uint8_t headerBytes[kHeaderSize];
    EncodeHeader(header, headerBytes);
    header.checksum = Checksum(headerBytes, listHash.Final(), recordHash.Final());
    EncodeHeader(header, headerBytes);
    // The header goes last: until it is written the journal is incomplete and would be
    // discarded, which is right, since the vault is not touched before the flushes below.
    ok = VaultIo::WriteAt(journal, 0, headerBytes, kHeaderSize) && VaultIo::Sync(journal);
  }
  journal.Close();
  if (ok) ok = VaultIo::SyncFolder(FolderOf(path_));
  if (!ok) {
    VaultIo::Unlink(path_);
    return false;
  }
  begun_ = true;
  return true;
}

bool VaultJournal::Commit() {
  if (!begun_) return false;
  if (!VaultIo::Sync(vault_) || !VaultIo::Unlink(path_)) return false;
  begun_ = false;
  // The change stands once the journal's deletion is on the device. Should the folder not
  // flush, a power cut could still bring the name back and the next open roll the change back:
  // then the change is not known to stand, and the caller hears so (with Begun() false, as
  // there is nothing left to roll back with).
  return VaultIo::SyncFolder(FolderOf(path_));
}

bool VaultJournal::Rollback() {
  if (!begun_) return true;
  int error = 0;
  if (ApplyJournal(vault_, path_, error) != ApplyResult::kApplied || !VaultIo::Unlink(path_))
    return false;
  begun_ = false;
  VaultIo::SyncFolder(FolderOf(path_));
  return true;
}

JournalRecovery RecoverVaultFile(platform::File& vault) {
  JournalRecovery result;
  const std::string path = JournalPath(vault.Path());
  if (!platform::Exists(path)) return result;
  auto failed = [&](const std::string& why) {
    result.outcome = JournalRecovery::Outcome::kFailed;
    result.message = vault.Path() + ": an interrupted change left the journal " + path + ", " +
                     why + ". The vault stays closed so that nothing is lost.";
    return result;
  };
  int error = 0;
  switch (ApplyJournal(vault, path, error)) {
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
    case ApplyResult::kForeign:
      return failed("which does not fit the vault as it is now (the vault was replaced or "
                    "changed since); move the journal away to open the vault as it is");
    case ApplyResult::kIoError:
      break;
  }
  return failed("which cannot be rolled back (" + Describe(error) + ")");
}

JournalRecovery RecoverVault(const std::string& path) {
  if (!platform::Exists(JournalPath(path))) return {};
  platform::File vault;
  if (!vault.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive)) {
    // In use: its holder runs the change or has recovered already. Missing: nothing to roll
    // back into.
    if (vault.Errno() == EBUSY || vault.Errno() == ENOENT) return {};
    JournalRecovery result;
    result.outcome = JournalRecovery::Outcome::kFailed;
    result.message = path + ": an interrupted change left the journal " + JournalPath(path) +
                     ", and the vault cannot be opened to roll it back (" +
                     Describe(vault.Errno()) + "). The vault stays closed so that nothing is lost.";
    return result;
  }
  return RecoverVaultFile(vault);
}
