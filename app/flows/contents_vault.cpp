// StoreContents: forwards the contents operations to the document's vault and keeps the outcome
// of the last one, which the contents flow asks about.
#include "app/flows/contents_vault.h"

#include "app/flows/failure_words.h"
#include "app/flows/tree_work.h"

#include <cstring>
#include <utility>

// Both callbacks are kept and asked anew at each call, so a document that swaps or drops its vault
// is seen at once; nothing here caches the vault pointer.
StoreContents::StoreContents(std::function<vault::Vault*()> vault, std::function<bool()> isOpen)
    : vault_(std::move(vault)), isOpen_(std::move(isOpen)) {}

// Open needs both the run's "vault open" state and a vault from the document; an empty callback
// counts as closed instead of being called.
bool StoreContents::IsOpen() { return isOpen_ && isOpen_() && vault_ && vault_(); }

// The classic contents view is the root listing; the status ListFolder keeps in last_ is dropped
// here, so the caller gets only the rows.
std::vector<ContentsRow> StoreContents::List() {
  std::vector<ContentsRow> rows;
  ListFolder("/", rows);
  return rows;
}

vault::Status StoreContents::ListFolder(const std::string& folder,
                                        std::vector<ContentsRow>& rows) {
  // Emptied first, so a missing vault never leaves a caller's earlier rows behind.
  rows.clear();
  vault::Vault* v = vault_();
  if (v == nullptr) return Missing();
  std::vector<vault::Entry> entries;
  // The entries are converted whatever this status is: whatever List left in them goes into rows.
  last_ = v->List(folder, entries);
  for (vault::Entry& e : entries) {
    ContentsRow row;
    row.name = std::move(e.name);
    row.time = e.time;
    row.length = e.size;
    // Only kFolder entries are marked as folders; any other entry type shows as a file.
    row.folder = e.type == vault::EntryType::kFolder;
    rows.push_back(std::move(row));
  }
  return last_;
}

// An operation without a vault still records an outcome, so Damaged, Cancelled and WriteProblem
// afterwards describe this kIo status and not an older one; WriteProblem then gives its program
// text, since kIo is one of the kinds it answers.
vault::Status StoreContents::Missing() {
  return last_ = vault::Status(vault::ErrorKind::kIo, "no vault is open");
}

// Returns the status it stored, so a caller records and forwards in one expression.
vault::Status StoreContents::Keep(vault::Status s) { return last_ = std::move(s); }

bool StoreContents::FoldersSupported() {
  vault::Vault* v = vault_();
  return v != nullptr && v->GetLimits().folders;
}

bool StoreContents::RenameSupported() {
  vault::Vault* v = vault_();
  return v != nullptr && v->GetLimits().rename;
}

std::size_t StoreContents::LongestName() {
  vault::Vault* v = vault_();
  // Without a vault the classic limit, kMaxStoredName (255 bytes), is used.
  return v != nullptr ? v->GetLimits().longestName : kMaxStoredName;
}

vault::Status StoreContents::FindEntry(const std::string& path, vault::Entry& entry) {
  vault::Vault* v = vault_();
  return v ? Keep(v->Find(path, entry)) : Missing();
}

vault::Status StoreContents::MakeFolder(const std::string& path) {
  vault::Vault* v = vault_();
  return v ? Keep(v->MakeFolder(path)) : Missing();
}

vault::Status StoreContents::Move(const std::string& from, const std::string& to) {
  vault::Vault* v = vault_();
  return v ? Keep(v->Move(from, to)) : Missing();
}

vault::Status StoreContents::DeleteTree(const std::string& path, LongWork& work) {
  vault::Vault* v = vault_();
  // Only the status of the tree deletion is kept and returned; the rest of its outcome is dropped.
  return v ? Keep(::DeleteTree(*v, path, work).status) : Missing();
}

TreeOutcome StoreContents::AddHostTree(const std::string& hostFolder,
                                       const std::vector<TreeEntry>& entries,
                                       const std::string& path, LongWork& work, AddMode mode) {
  vault::Vault* v = vault_();
  if (v == nullptr) return TreeOutcome::Of(Missing());
  TreeOutcome outcome = AddHostEntries(*v, hostFolder, entries, path, work, mode);
  Keep(outcome.status);
  return outcome;
}

TreeOutcome StoreContents::ExtractTree(const std::string& path, const std::string& dest,
                                       LongWork& work) {
  vault::Vault* v = vault_();
  if (v == nullptr) return TreeOutcome::Of(Missing());
  TreeOutcome outcome = ::ExtractTree(*v, path, dest, work);
  Keep(outcome.status);
  return outcome;
}

std::int64_t StoreContents::FindPath(const std::string& name) {
  vault::Vault* v = vault_();
  if (v == nullptr) return -1;
  vault::Entry entry;
  last_ = v->Find(name, entry);
  // The entry's handle serves as the id; a failed Find gives -1 and leaves its status in last_ for
  // Damaged and WriteProblem.
  return last_.ok() ? entry.handle : -1;
}

std::int64_t StoreContents::AddFile(const std::string& name,
                                    const std::vector<unsigned char>& data, std::int64_t time) {
  vault::Vault* v = vault_();
  if (v == nullptr) return -1;
  // The source copies straight out of the caller's buffer at each requested offset and always
  // reports success; it refers to data, so it only serves the Add call below.
  const vault::Source source = [&data](std::int64_t offset, std::uint8_t* out, std::size_t size) {
    std::memcpy(out, data.data() + offset, size);
    return true;
  };
  // Empty work: no progress and no cancel. added_ receives the stored entry, which GetDataLength
  // and GetStoredTime read later.
  last_ = v->Add(name, static_cast<std::int64_t>(data.size()), source, time, {}, &added_);
  return last_.ok() ? added_.handle : -1;
}

// Damaged, Cancelled and WriteProblem read only last_, so each must be asked right after the
// operation it is about, before another call replaces it.
bool StoreContents::Damaged() { return last_.kind() == vault::ErrorKind::kDamaged; }

std::string StoreContents::WriteProblem() {
  // A change that closed the vault has its own text, which names the vault and its journal and
  // says what the next open will show; every later operation says it again.
  if (vault::ClosesVault(last_.kind()) || last_.kind() == vault::ErrorKind::kIo ||
      last_.kind() == vault::ErrorKind::kDiskFull) {
    return failure_words::ProgramText(last_);
  }
  return {};
}

bool StoreContents::DirectoryFull() {
  // A folder-full failure answers at once; otherwise the root's entry count is compared with the
  // vault's per-folder limit, a negative limit meaning none. Example: a limit of 255 with 255
  // listed entries gives true.
  if (last_.kind() == vault::ErrorKind::kFolderFull) return true;
  vault::Vault* v = vault_();
  if (v == nullptr) return false;
  const std::int64_t most = v->GetLimits().namesPerFolder;
  return most >= 0 && static_cast<std::int64_t>(List().size()) >= most;
}

std::int64_t StoreContents::GetDataLength(std::int64_t id) {
  // Only the file the last add stored is known here; any other id gives 0.
  return id == added_.handle ? added_.size : 0;
}

std::int64_t StoreContents::GetStoredTime(std::int64_t id) {
  return id == added_.handle ? added_.time : 0;
}

bool StoreContents::DeletePath(const std::string& name) {
  vault::Vault* v = vault_();
  if (v == nullptr) return false;
  last_ = v->Delete(name, false);
  return last_.ok();
}

void StoreContents::ExtractPath(const std::string& name, const std::string& hostPath) {
  // The save dialog has asked before an existing file is replaced.
  if (vault::Vault* v = vault_()) last_ = v->Extract(name, hostPath, true, {});
}

bool StoreContents::ReadsFilesWhole() {
  // A classic vault holds a megabyte at most and checks its space on the data read; any other
  // takes a file piece by piece, however large.
  vault::Vault* v = vault_();
  // With no vault the answer is to read whole, as for a classic vault.
  return v == nullptr || v->GetFormat() == vault::Format::kClassic;
}

std::int64_t StoreContents::AddFrom(const std::string& name, std::int64_t size,
                                    const vault::Source& source, std::int64_t time,
                                    const vault::Work& work) {
  vault::Vault* v = vault_();
  if (v == nullptr) return -1;
  last_ = v->Add(name, size, source, time, work, &added_);
  return last_.ok() ? added_.handle : -1;
}

void StoreContents::ExtractPathWith(const std::string& name, const std::string& hostPath,
                                    const vault::Work& work) {
  // The save dialog has asked before an existing file is replaced.
  if (vault::Vault* v = vault_()) last_ = v->Extract(name, hostPath, true, work);
}

std::int64_t StoreContents::SizeOf(const std::string& name) {
  vault::Vault* v = vault_();
  vault::Entry entry;
  // A missing vault or a failed Find gives 0, the "unknown" size; this lookup does not touch
  // last_, so the outcome of the previous operation stays readable.
  if (v == nullptr || !v->Find(name, entry).ok()) return 0;
  return entry.size;
}

bool StoreContents::Cancelled() { return last_.kind() == vault::ErrorKind::kCancelled; }
