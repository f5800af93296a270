// StoreContents: forwards the contents operations to the document's VaultStore.
#include "app/contents_vault.h"

#include <cstring>
#include <utility>

#include "store/vault_store.h"

StoreContents::StoreContents(std::function<VaultStore*()> store, std::function<bool()> isOpen)
    : store_(std::move(store)), isOpen_(std::move(isOpen)) {}

bool StoreContents::IsOpen() { return isOpen_ && isOpen_() && store_ && store_(); }

std::vector<ContentsRow> StoreContents::List() {
  std::vector<ContentsRow> rows;
  VaultStore* store = store_();
  if (store == nullptr) return rows;
  // The listing buffer: slot 0 unused, up to 255 members, and the terminating slot.
  std::vector<VaultEntry> slots(kRootListSlots);
  std::memset(slots.data(), 0, slots.size() * sizeof(VaultEntry));
  if (!store->ListDirectory(slots.data(), static_cast<int>(slots.size()))) return rows;
  for (std::size_t i = 1; i < slots.size() && slots[i].name[0] != 0; ++i) {
    ContentsRow row;
    row.name.assign(slots[i].name, strnlen(slots[i].name, sizeof slots[i].name));
    row.time = slots[i].time;
    row.length = slots[i].length;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::int32_t StoreContents::FindPath(const std::string& name) {
  VaultStore* store = store_();
  return store ? store->FindPath(name) : -1;
}

std::int32_t StoreContents::AddFile(const std::string& name,
                                    const std::vector<unsigned char>& data, std::int32_t time) {
  VaultStore* store = store_();
  if (store == nullptr) return -1;
  store->ClearLastError();
  return store->AddFile(name, data.data(), static_cast<std::int32_t>(data.size()), time);
}

bool StoreContents::Damaged() {
  VaultStore* store = store_();
  return store && store->LastError() == ERR_VAULT_DAMAGED;
}

std::string StoreContents::WriteProblem() {
  VaultStore* store = store_();
  if (store == nullptr || store->LastError() != ERR_VAULT_IO) return {};
  // A change the device did not confirm closes the vault; its text says what the next open
  // will show.
  return store->JournalProblem().empty() ? contents_text::kCannotWriteText
                                         : store->JournalProblem();
}

bool StoreContents::DirectoryFull() {
  // The program works in the root, whose 256 entries hold its own and at most 255 members.
  return List().size() >= static_cast<std::size_t>(kRootEntries - 1);
}

std::int32_t StoreContents::GetDataLength(std::int32_t id) {
  VaultStore* store = store_();
  return store ? store->GetDataLength(id) : 0;
}

bool StoreContents::DeletePath(const std::string& name) {
  VaultStore* store = store_();
  if (store == nullptr) return false;
  store->ClearLastError();
  return store->DeletePath(name);
}

void StoreContents::ExtractPath(const std::string& name, const std::string& hostPath) {
  if (VaultStore* store = store_()) store->ExtractPath(name, hostPath);
}
