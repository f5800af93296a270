// Fuzz target for the rollback journal's reader and the recovery plan (ReadJournal and
// PlanRollback in store/vault_journal.h), with the journal and the vault in memory: an input is
// a journal file's bytes, which the target may first make whole (its size, records, hashes,
// identity and checksum computed as a writer would), and a few edits of a fixed vault image.
//
// Input: byte 0 the fix-ups (below), byte 1 how far a rollback gets before it is planned again,
// then (with kEdits) an edit count and the edits, then the journal file. Findings (each aborts):
//   read-outside      the reader asked for bytes outside the journal file
//   whole-but-wrong   ReadJournal accepted a journal whose contents break its own rules
//                     (a sector out of range or out of order, records that do not match the list)
//   fits-but-wrong    PlanRollback accepted a vault whose identity or held sectors do not match,
//                     or planned other sectors or bytes than the journal holds
//   rollback-refused  a rollback cut short after 1..n sector writes (a crash) leaves a vault that
//                     the same journal no longer fits, so the next open could not finish it
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "store/journal_hash.h"
#include "store/vault_journal.h"

namespace {

using journal_hash::Hash64;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSector = static_cast<std::size_t>(kSectorSize);
constexpr std::uint32_t kZeroFlag = 0x80000000u;
constexpr std::size_t kHeader = kSector;

// Fix-ups, bits of byte 0.
constexpr std::uint8_t kFixSize = 1;       // the file cut or padded to the size its list asks for
constexpr std::uint8_t kFillRecords = 2;   // records hold the vault's sectors as they are now
constexpr std::uint8_t kFixNewHashes = 4;  // new-content hashes with low byte 1: the vault's now
constexpr std::uint8_t kFixIdentity = 8;   // the identity of the vault's other sectors
constexpr std::uint8_t kFixChecksum = 16;  // the checksum of header, list and records
constexpr std::uint8_t kEdits = 32;        // vault edits follow
constexpr std::uint8_t kEditsLast = 64;    // the edits come after the fix-ups (a changed vault)

[[noreturn]] void Finding(const char* kind, const std::string& detail) {
  fuzz::Finding("journal_fuzz", std::string(kind) + ": " + detail);
}

std::uint32_t Load32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint64_t Load64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  if (at + 8 <= b.size()) std::memcpy(&v, b.data() + at, 8);
  return v;
}
void Store64(Bytes& b, std::size_t at, std::uint64_t v) {
  if (at + 8 <= b.size()) std::memcpy(b.data() + at, &v, 8);
}

std::size_t RoundUp(std::size_t n) { return (n + kSector - 1) / kSector * kSector; }

std::uint64_t SectorHash(const std::uint8_t* bytes) {
  Hash64 h;
  h.Add(bytes, kSector);
  const std::uint64_t v = h.Final();
  return v != 0 ? v : 1;
}

std::uint64_t Identity(const Bytes& vault, const std::bitset<kFileSectors>& listed) {
  Hash64 h;
  for (std::int32_t s = 0; s < kFileSectors; ++s)
    if (!listed[s]) h.Add(vault.data() + static_cast<std::size_t>(s) * kSector, kSector);
  return h.Final();
}

// A vault image: the table with the root chain and a few files, the root and the files' blocks
// filled with bytes that differ from sector to sector, the rest zero.
Bytes MakeVault() {
  Bytes v(static_cast<std::size_t>(kVaultFileSize), 0);
  for (std::int32_t b = 0; b < kRootBlocks + 40; ++b) {
    const std::int32_t next = b + 1 == kRootBlocks || b + 1 == kRootBlocks + 40 ? kEndOfChain : b + 1;
    StoreInt32(v.data() + 4 * static_cast<std::size_t>(b), next);
    std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(b + 1);
    for (std::size_t i = 0; i < kSector; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v[static_cast<std::size_t>(BlockOffset(b)) + i] = static_cast<std::uint8_t>(x);
    }
  }
  return v;
}

// The journal's layout as its header and list say, read from raw bytes without trusting them.
struct Layout {
  bool decoded = false;
  std::uint32_t version = 0, count = 0;
  std::size_t listBytes = 0, hashBytes = 0, records = 0;
  std::vector<std::uint32_t> list;  // sectors as stored, only while valid and ascending
};

Layout LayoutOf(const Bytes& j) {
  Layout l;
  l.version = Load32(j, 8);
  l.count = Load32(j, 12);
  if (j.size() < kHeader || l.count < 1 || l.count > static_cast<std::uint32_t>(kFileSectors)) return l;
  l.decoded = true;
  l.listBytes = RoundUp(l.count * 4);
  l.hashBytes = l.version >= 2 ? RoundUp(l.count * 8) : 0;
  for (std::uint32_t i = 0; i < l.count; ++i) {
    const std::uint32_t entry = Load32(j, kHeader + 4 * i);
    const std::uint32_t sector = entry & ~kZeroFlag;
    if (sector >= static_cast<std::uint32_t>(kFileSectors) ||
        (!l.list.empty() && sector <= (l.list.back() & ~kZeroFlag)))
      break;
    l.list.push_back(entry);
    if (!(entry & kZeroFlag)) ++l.records;
  }
  return l;
}

// Makes the journal whole as far as `fixes` asks, against `vault`.
void FixUp(Bytes& j, std::uint8_t fixes, const Bytes& vault) {
  const Layout l = LayoutOf(j);
  if (!l.decoded) return;
  const std::size_t recordsAt = kHeader + l.listBytes + l.hashBytes;
  if (fixes & kFixSize) j.resize(recordsAt + l.records * kSector, 0);
  std::size_t record = 0;
  std::bitset<kFileSectors> listed;
  for (std::size_t i = 0; i < l.list.size(); ++i) {
    const std::size_t sector = l.list[i] & ~kZeroFlag;
    const std::uint8_t* now = vault.data() + sector * kSector;
    listed[sector] = true;
    if ((fixes & kFixNewHashes) && l.hashBytes > 0 &&
        (Load64(j, kHeader + l.listBytes + 8 * i) & 0xFF) == 1)
      Store64(j, kHeader + l.listBytes + 8 * i, SectorHash(now));
    if (l.list[i] & kZeroFlag) continue;
    const std::size_t at = recordsAt + record++ * kSector;
    if ((fixes & kFillRecords) && at + kSector <= j.size()) std::memcpy(j.data() + at, now, kSector);
  }
  // The identity (a hash of the whole vault) only where the reader can get as far as the vault:
  // a list of valid sectors in order, for a vault of this size.
  if ((fixes & kFixIdentity) && l.list.size() == l.count &&
      Load64(j, 16) == static_cast<std::uint64_t>(kVaultFileSize))
    Store64(j, 24, Identity(vault, listed));
  if ((fixes & kFixChecksum) && j.size() >= recordsAt) {
    Hash64 listHash, recordHash;
    listHash.Add(j.data() + kHeader, l.listBytes + l.hashBytes);
    recordHash.Add(j.data() + recordsAt, j.size() - recordsAt);
    Store64(j, 32, journal_hash::Checksum(j.data(), listHash.Final(), recordHash.Final()));
  }
}

// The vault under test: the fixed image with this input's edits and rollback writes, which are
// undone after each input.
struct Vault {
  const Bytes base = MakeVault();
  Bytes bytes = base;
  std::vector<std::size_t> touched;
  void Write(std::size_t sector, const std::uint8_t* data) {
    touched.push_back(sector);
    std::memcpy(bytes.data() + sector * kSector, data, kSector);
  }
  void Edit(std::size_t offset, std::uint8_t value) {
    touched.push_back(offset / kSector);
    bytes[offset] = value;
  }
  void Reset() {
    for (std::size_t s : touched)
      std::memcpy(bytes.data() + s * kSector, base.data() + s * kSector, kSector);
    touched.clear();
  }
};

void EditVault(fuzz::Input& in, Vault& vault, std::size_t edits) {
  for (std::size_t i = 0; i < edits; ++i) {
    const std::size_t sector = in.U16() % static_cast<std::size_t>(kFileSectors);
    vault.Edit(sector * kSector + in.U16() % kSector, in.U8());
  }
}

// What a journal that ReadJournal accepted must be.
void CheckContents(const JournalContents& c) {
  std::size_t records = 0;
  for (std::size_t i = 0; i < c.list.size(); ++i) {
    const std::uint32_t sector = c.list[i] & ~kZeroFlag;
    if (sector >= static_cast<std::uint32_t>(kFileSectors) ||
        (i > 0 && sector <= (c.list[i - 1] & ~kZeroFlag)))
      Finding("whole-but-wrong", "sector list");
    if (!(c.list[i] & kZeroFlag)) ++records;
  }
  if (c.list.empty() || c.newHash.size() != c.list.size() || c.records.size() != records * kSector)
    Finding("whole-but-wrong", "sizes");
}

// What a plan that PlanRollback made must be, against the vault it was made for (its identity
// only when `identity`: a rollback does not change the sectors it covers).
void CheckPlan(const JournalContents& c, const std::vector<RollbackSector>& plan, const Bytes& vault,
               bool identity) {
  if (plan.size() != c.list.size()) Finding("fits-but-wrong", "plan size");
  static const std::uint8_t zeros[kSector] = {};
  std::bitset<kFileSectors> listed;
  std::size_t record = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::size_t sector = c.list[i] & ~kZeroFlag;
    listed[sector] = true;
    const std::uint8_t* original = (c.list[i] & kZeroFlag) ? zeros : c.records.data() + record++ * kSector;
    if (plan[i].sector != static_cast<std::int32_t>(sector) ||
        std::memcmp(plan[i].original, original, kSector) != 0)
      Finding("fits-but-wrong", "planned sector " + std::to_string(i));
    const std::uint8_t* now = vault.data() + sector * kSector;
    if (c.newHash[i] != 0 && std::memcmp(now, original, kSector) != 0 && SectorHash(now) != c.newHash[i])
      Finding("fits-but-wrong", "sector " + std::to_string(sector) + " holds neither old nor new bytes");
  }
  if (identity && Identity(vault, listed) != c.identity) Finding("fits-but-wrong", "identity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Vault vault;
  fuzz::Input in(data, size);
  const std::uint8_t fixes = in.U8();
  const std::uint8_t cut = in.U8();
  std::size_t edits = 0;
  if (fixes & kEdits) edits = in.U8() % 8;
  Bytes editBytes(in.Here(), in.Here() + std::min(in.Left(), edits * 5));
  in.Skip(edits * 5);
  Bytes journal(in.Here(), in.Here() + in.Left());

  fuzz::Input editInput(editBytes.data(), editBytes.size());
  if (!(fixes & kEditsLast)) EditVault(editInput, vault, edits);
  FixUp(journal, fixes, vault.bytes);
  if (fixes & kEditsLast) EditVault(editInput, vault, edits);

  const auto journalSize = static_cast<std::int64_t>(journal.size());
  JournalContents contents;
  const JournalFit read = ReadJournal(journalSize, [&](std::int64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset < 0 || offset > journalSize || static_cast<std::int64_t>(n) > journalSize - offset)
      Finding("read-outside", std::to_string(n) + " bytes at " + std::to_string(offset));
    std::memcpy(out, journal.data() + offset, n);
    return true;
  }, contents);
  if (read == JournalFit::kFits) {
    CheckContents(contents);
    // Recovery plans only against a vault of the journal's size.
    std::vector<RollbackSector> plan;
    if (contents.vaultSize == kVaultFileSize &&
        PlanRollback(contents, vault.bytes.data(), plan) == JournalFit::kFits) {
      // The identity is known to hold where the target made it for the vault as it is.
      CheckPlan(contents, plan, vault.bytes, !(fixes & kFixIdentity) || (edits > 0 && (fixes & kEditsLast)));
      // A crash after `done` of the sector writes: the next open plans again and must still be
      // able to finish, and the finished rollback leaves the original bytes.
      const std::size_t done = 1 + cut % plan.size();
      for (std::size_t i = 0; i < done; ++i)
        vault.Write(static_cast<std::size_t>(plan[i].sector), plan[i].original);
      std::vector<RollbackSector> again;
      if (PlanRollback(contents, vault.bytes.data(), again) != JournalFit::kFits)
        Finding("rollback-refused", "after " + std::to_string(done) + " of " + std::to_string(plan.size()) + " sectors");
      CheckPlan(contents, again, vault.bytes, false);
    } else if (!plan.empty()) {
      Finding("fits-but-wrong", "a refused plan lists sectors");
    }
  }
  vault.Reset();
  return 0;
}
