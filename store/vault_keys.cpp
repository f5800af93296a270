// VaultStore keys: password and PUK checks, re-keying, the blocked state; and the free functions
// that recognise and block a vault file opened by the caller.
#include "store/vault_store.h"

#include <bitset>
#include <cstring>

#include "store/vault_io.h"

namespace {

// Root chain words 0..255 of the normal or the blocked state.
void RootChainWords(bool blocked, std::int32_t (&words)[kRootBlocks]) {
  for (std::int32_t i = 0; i < kRootBlocks - 1; ++i) words[i] = blocked ? (i + 1) ^ BLOCK_MASK : i + 1;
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

bool VaultStore::VerifyPuk(std::string_view puk) {
  if (!file.IsOpen()) return Fail(ERR_VAULT_OPEN);
  const std::string savedText = keyText;
  const bool savedMode = keyMode;
  keyText = std::string(puk);
  keyMode = false;
  bool lifted = false;
  bool right = false;
  if (!IsBlocked() || (lifted = RestoreRootChain())) {
    VaultEntry self;
    right = LoadOwnEntry(kRootId, self) && IsRootSelfEntry(self);
  }
  keyText = savedText;
  if (right) {
    keyMode = true;
    return true;
  }
  // A wrong code leaves the key mode as it was, so later decryption keeps using the key text
  // the way it did before.
  keyMode = savedMode;
  if (lifted) Block();
  return false;
}

bool VaultStore::ChangePassword(std::string_view puk, std::string_view newPassword) {
  if (!RestoreRootChain()) return false;
  if (!VerifyPuk(puk)) {
    Block();
    return false;
  }
  keyText = std::string(puk);
  keyMode = false;
  const bool rekeyed = ReKey(newPassword);
  keyMode = true;
  return rekeyed;
}

// Re-keys the current directory and its members only. Every vault of this system keeps all its
// files in the root, which is current whenever ReKey runs; objects of other directories (which
// this system never makes) are not re-keyed.
bool VaultStore::ReKey(std::string_view newPassword) {
  if (!CarryOutDeferredOpen()) return false;
  std::vector<std::uint8_t> dir;
  if (!LoadObject(currentDir, dir)) return false;

  // Every member is checked before the first write: an entry outside the vault, at the root,
  // listed twice, or an object whose chain does not fit its length or runs into another's fails
  // the whole re-key with nothing written, so a damaged vault is never left half under one key
  // and half under the other.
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
  members.pop_back();

  const DesKey newKey = StringToKey(newPassword);
  std::vector<std::uint8_t> object;  // one buffer, reused: at most one object in memory
  for (std::int32_t id : members) {
    if (!LoadObject(id, object)) return false;
    const auto length = static_cast<std::int32_t>(object.size());
    ::EncryptObject(newKey, object.data(), object.data(), length);
    std::int32_t first;
    if (!WriteChain(id, object.data(), length, first)) return false;
  }
  ::EncryptObject(newKey, dir.data(), dir.data(), static_cast<std::int32_t>(dir.size()));
  std::int32_t first;
  if (!WriteChain(currentDir, dir.data(), static_cast<std::int32_t>(dir.size()), first))
    return false;
  keyText = std::string(newPassword);
  return true;
}

bool VaultStore::IsBlocked() const { return table[0] != 1; }

bool VaultStore::Block() {
  std::int32_t words[kRootBlocks];
  RootChainWords(true, words);
  if (!WriteAt(kTableOffset, words, sizeof words)) return false;
  std::memcpy(table.data(), words, sizeof words);
  const std::int32_t zero = 0;
  return WriteAt(kBlocksOffset, &zero, 4);
}

bool VaultStore::RestoreRootChain() {
  std::int32_t words[kRootBlocks];
  RootChainWords(false, words);
  if (!WriteAt(kTableOffset, words, sizeof words)) return false;
  std::memcpy(table.data(), words, sizeof words);
  const std::int32_t length = kRootLength;
  return WriteAt(kBlocksOffset, &length, 4);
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
  const std::int32_t zero = 0;
  return VaultIo::WriteAt(file, kTableOffset, words, sizeof words) &&
         VaultIo::WriteAt(file, kBlocksOffset, &zero, 4);
}
