// VaultStore keys: password and PUK checks, re-keying, the blocked state; and the free functions
// that recognise and block a vault file opened by the caller.
#include <bitset>
#include <cstring>

#include "store/vault_change.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"

namespace {

// Root chain words 0..255 of the normal or the blocked state.
void RootChainWords(bool blocked, std::int32_t (&words)[kRootBlocks]) {
  for (std::int32_t i = 0; i < kRootBlocks - 1; ++i)
    words[i] = blocked ? (i + 1) ^ BLOCK_MASK : i + 1;
  words[kRootBlocks - 1] = blocked ? ~BLOCK_MASK : kEndOfChain;
}

// True when the root's first cipher bytes (object bytes 4..275, file offset 8196) decrypt under
// `key` to the root's self entry. Later bytes of the root cannot change these under CBC.
bool SelfEntryIsRoot(const std::uint8_t cipher[kKeyTestBytes], const DesKey& key) {
  std::uint8_t plain[kEntrySize] = {};
  CbcCrypt(cipher, plain + 4, kKeyTestBytes, DesKeySchedule(key), true);
  return IsRootSelfEntry(LoadEntry(plain));
}

}  // namespace

bool VaultStore::SetPassword(std::string_view text) {
  keyText = std::string(text);
  return true;
}

bool VaultStore::CheckPassword(std::string_view password, platform::File& vaultFile) {
  keyText = std::string(password);
  // The password is always tested: through the caller's file, or, without one, through the
  // store's own open vault. With neither there is nothing to test it on, and it fails.
  platform::File* source = vaultFile.IsOpen() ? &vaultFile : file.IsOpen() ? &file : nullptr;
  if (source == nullptr) return Fail(ERR_VAULT_OPEN);
  std::uint8_t cipher[kKeyTestBytes];
  if (!VaultIo::ReadAt(*source, kBlocksOffset + 4, cipher, sizeof cipher))
    return Fail(ERR_VAULT_IO);
  return SelfEntryIsRoot(cipher, StringToKey(keyText));
}

bool VaultStore::GetPuk(char out[17]) {
  KeyToHex(StringToKey(keyText), out);
  return true;
}

void VaultStore::SetRootChain(bool blocked) {
  std::int32_t words[kRootBlocks];
  RootChainWords(blocked, words);
  std::memcpy(table.data(), words, sizeof words);
}

// The test of a PUK code: the root's first cipher bytes decrypt under it to the root's self
// entry (the key test of IsRootSelfEntry). Neither the table nor the root's length word takes
// part, so a block (which changes both) and damage to them leave the right code right.
bool VaultStore::PukOpensRoot(std::string_view puk) {
  DesKey key;
  HexToKey(puk, key);  // a malformed code gives a key that fails the test
  std::uint8_t cipher[kKeyTestBytes];
  return ReadAt(kBlocksOffset + 4, cipher, sizeof cipher) && SelfEntryIsRoot(cipher, key);
}

bool VaultStore::VerifyPuk(std::string_view puk) {
  if (!file.IsOpen()) return Fail(ERR_VAULT_OPEN);
  // A wrong code writes nothing and leaves the key mode as it was, so later decryption keeps
  // using the key text the way it did before. A right one lifts a block on disk.
  if (!PukOpensRoot(puk)) return false;
  if (IsBlocked() && !RestoreRootChain()) return false;
  keyMode = true;
  return true;
}

// Holds the vault file in memory for the life of one re-key: it reads every object and rewrites
// nearly every sector, so one read and a few large writes replace hundreds of small ones. It is
// made before the re-key's change, so that the change (and a rollback) ends while it is held.
class VaultStore::HeldImage {
 public:
  explicit HeldImage(VaultStore& store) : store_(store), loaded_(store.LoadImage()) {}
  ~HeldImage() { store_.image.reset(); }
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;
  bool Loaded() const { return loaded_; }

 private:
  VaultStore& store_;
  bool loaded_;
};

bool VaultStore::ChangePassword(std::string_view puk, std::string_view newPassword) {
  if (!file.IsOpen()) return Fail(ERR_VAULT_OPEN);
  if (!PukOpensRoot(puk)) {
    // A wrong code blocks the vault (one that is blocked stays as it is).
    Block();
    return false;
  }
  // The lifted block and the new key are one change: the vault goes from blocked (or not)
  // under the old key to not blocked under the new one at once.
  HeldImage held(*this);
  if (!held.Loaded()) return false;
  VaultChange change(*this);
  SetRootChain(false);
  keyText = std::string(puk);
  keyMode = false;
  ReKeyPlan plan;
  const bool rekeyed =
      PlanReKey(change, plan) && change.Begin() && RunReKey(plan, newPassword) && change.Commit();
  keyMode = true;
  if (rekeyed) keyText = std::string(newPassword);
  return rekeyed;
}

// Re-keys the current directory and its members only. Every vault of this system keeps all its
// files in the root, which is current whenever ReKey runs; objects of other directories (which
// this system never makes) are not re-keyed.
bool VaultStore::ReKey(std::string_view newPassword) {
  if (!CarryOutDeferredOpen()) return false;
  HeldImage held(*this);
  if (!held.Loaded()) return false;
  VaultChange change(*this);
  ReKeyPlan plan;
  if (!PlanReKey(change, plan) || !change.Begin() || !RunReKey(plan, newPassword) ||
      !change.Commit())
    return false;
  keyText = std::string(newPassword);
  return true;
}

// Every member is checked and its chain planned before the first write: an entry outside the
// vault, at the root, listed twice, or an object whose chain does not fit its length or runs into
// another's fails the whole re-key with nothing written, so a damaged vault is never left half
// under one key and half under the other. The last of `plan.ids` is the directory itself.
bool VaultStore::PlanReKey(VaultChange& change, ReKeyPlan& plan) {
  std::vector<std::uint8_t> dir;
  if (!LoadObject(currentDir, dir)) return false;
  std::vector<std::int32_t> members;
  std::bitset<kBlockCount> seen;
  const auto count = static_cast<std::int32_t>(dir.size() / kEntrySize);
  for (std::int32_t i = 1; i < count; ++i) {
    const VaultEntry e = LoadEntry(dir.data() + static_cast<std::size_t>(i) * kEntrySize);
    if (e.name[0] == '\0') break;
    const std::int32_t id = e.firstBlock;
    if (id <= kRootId || id >= kBlockCount || id == currentDir || seen[id])
      return Fail(ERR_VAULT_DAMAGED);
    seen[id] = true;
    members.push_back(id);
  }
  members.push_back(currentDir);
  if (!ChainsStandApart(dir, currentDir, members)) return false;
  // Every chain keeps its blocks: the test above found each exactly as long as its object.
  for (std::int32_t id : members) {
    plan.ids.push_back(id);
    plan.chains.emplace_back();
    if (!CollectChain(id, -1, plan.chains.back())) return false;
    change.Note(plan.chains.back());
  }
  return true;
}

// Every object in memory at once (together at most the vault's 1 MiB of blocks): decrypted
// under one key schedule, encrypted side by side under the new key (each chain in its own lane
// of the bitsliced cipher), then written over its planned chain.
bool VaultStore::RunReKey(const ReKeyPlan& plan, std::string_view newPassword) {
  std::vector<std::uint8_t> objects;
  std::vector<std::size_t> starts;
  if (!LoadObjects(plan.ids, objects, starts)) return false;
  std::vector<CipherObject> work;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : objects.size();
    std::uint8_t* object = objects.data() + starts[i];
    work.push_back({object, object, static_cast<std::int32_t>(end - starts[i])});
  }
  ::EncryptObjects(StringToKey(newPassword), work.data(), work.size());
  for (std::size_t i = 0; i < work.size(); ++i)
    if (!WriteRuns(plan.chains[i], work[i].out, work[i].length)) return false;
  return true;
}

bool VaultStore::IsBlocked() const { return table[0] != 1; }

bool VaultStore::Block() {
  if (!file.IsOpen()) return Fail(ERR_VAULT_IO);
  VaultChange change(*this);
  SetRootChain(true);
  change.NoteBlock(kRootId);
  const std::int32_t zero = 0;
  return change.Begin() && WriteAt(kBlocksOffset, &zero, 4) && change.Commit();
}

bool VaultStore::RestoreRootChain() {
  if (!file.IsOpen()) return Fail(ERR_VAULT_IO);
  VaultChange change(*this);
  SetRootChain(false);
  change.NoteBlock(kRootId);
  const std::int32_t length = kRootLength;
  return change.Begin() && WriteAt(kBlocksOffset, &length, 4) && change.Commit();
}

int IdentifyVaultFile(platform::File& file) {
  std::int32_t words[kRootBlocks];
  if (file.Size() != kVaultFileSize || !VaultIo::ReadAt(file, kTableOffset, words, sizeof words))
    return 0;
  if (words[0] == 1 && words[kRootBlocks - 1] == kEndOfChain) return 1;
  if (words[0] == (1 ^ BLOCK_MASK) && words[kRootBlocks - 1] == ~BLOCK_MASK) return 2;
  return 0;
}

bool BlockVaultFile(platform::File& file) {
  if (IdentifyVaultFile(file) != 1) return false;
  std::int32_t words[kRootBlocks];
  if (!VaultIo::ReadAt(file, kTableOffset, words, sizeof words)) return false;
  for (auto& w : words) w ^= BLOCK_MASK;
  // One change: the root chain words (table sectors 0 and 1) and the root's length word.
  std::uint8_t rootBlock[kBlockSize];
  if (!VaultIo::ReadAt(file, kBlocksOffset, rootBlock, kBlockSize)) return false;
  std::memset(rootBlock, 0, 4);
  VaultJournal journal(file);
  static_assert(sizeof words == 2 * kSectorSize);
  for (std::int32_t s = 0; s < 2; ++s) {
    journal.NoteSector(s);
    journal.NoteNewContent(s, reinterpret_cast<const std::uint8_t*>(words) + s * kSectorSize);
  }
  journal.NoteSector(kTableSectors + kRootId);
  journal.NoteNewContent(kTableSectors + kRootId, rootBlock);
  if (!journal.Begin()) return false;
  const std::int32_t zero = 0;
  if (VaultIo::WriteAt(file, kTableOffset, words, sizeof words) &&
      VaultIo::WriteAt(file, kBlocksOffset, &zero, 4) &&
      journal.Commit() == ChangeState::kCommitted)
    return true;
  if (journal.State() == ChangeState::kJournaled) journal.Rollback();
  return false;
}
