// The folder commands of a pane (ContentsFlow's part for vaults with folders): moving between
// folders, new folder, rename, deleting a folder's tree, moving entries between the panes'
// folders, adding host folders and getting a folder's tree.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/flows/contents_flow.h"
#include "app/flows/folder_names.h"

namespace fs = std::filesystem;

bool ContentsFlow::FoldersOn() { return vault_.IsOpen() && vault_.FoldersSupported(); }

std::string ContentsFlow::FolderCommandsOff() {
  if (!vault_.IsOpen()) return contents_text::kNotOpenText;
  return vault_.FoldersSupported() ? std::string() : folder_text::kClassicNoFolders;
}

std::string ContentsFlow::LocationText() {
  if (!FoldersOn()) return {};
  return folder_text::kLocationBefore + folder_;
}

void ContentsFlow::ShowFolder(const std::string& folder) {
  folder_ = folder.empty() ? kRootFolder : folder;
  ui_.ClearRows();
  if (vault_.IsOpen()) {
    // A folder that went (deleted or moved behind this pane's back) gives way to the nearest one
    // above it that is there.
    std::vector<ContentsRow> rows;
    vault::Status s = vault_.ListFolder(folder_, rows);
    while (s.kind() == vault::ErrorKind::kNotFound && folder_ != kRootFolder) {
      folder_ = ParentFolder(folder_);
      s = vault_.ListFolder(folder_, rows);
    }
    InsertRows(rows);
  }
  ui_.FolderShown(folder_);
}

void ContentsFlow::InsertRows(const std::vector<ContentsRow>& rows) {
  // A listing shows each row as if put on top in turn. A classic vault's root shows in reverse
  // listing order, as it always has; a vault with folders shows its folders above its files,
  // each group in listing (name) order.
  if (!vault_.FoldersSupported()) {
    ui_.ShowListing(rows);
    return;
  }
  std::vector<ContentsRow> shown;
  shown.reserve(rows.size());
  for (bool folders : {false, true}) {
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      if (row->folder == folders) shown.push_back(*row);
    }
  }
  ui_.ShowListing(shown);
}

void ContentsFlow::GoUp() {
  if (!FoldersOn() || folder_ == kRootFolder) return;
  const std::string left = LastName(folder_);
  ShowFolder(ParentFolder(folder_));
  ui_.SelectRowNamed(left);
}

void ContentsFlow::EnterFolder(const std::string& name) {
  if (!FoldersOn()) return;
  ShowFolder(JoinVaultPath(folder_, name));
}

void ContentsFlow::OpenRow(int row) {
  if (row < 0) return;
  switch (ui_.KindOfRow(row)) {
    case RowKind::kParent:
      GoUp();
      return;
    case RowKind::kFolder:
      EnterFolder(ui_.RowName(row));
      return;
    case RowKind::kFile:
      Get();
      return;
  }
}

void ContentsFlow::ShowFolderFailure(const vault::Status& status, const std::string& name,
                                     const std::string& folder) {
  ui_.ShowMessage(FolderFailureText(status, name, folder), folder_text::kErrorCaption,
                  MsgButtons::Ok, MsgIcon::Error);
}

bool ContentsFlow::NameAccepted(const std::string& name) {
  const std::string problem = NameProblem(name, vault_.LongestName());
  if (problem.empty()) return true;
  ui_.ShowMessage(problem, folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
  return false;
}

void ContentsFlow::NewFolder() {
  if (RefuseWhenClosed() || !vault_.FoldersSupported()) return;
  std::string name = FreeFolderName(
      [&](const std::string& n) { return vault_.FindPath(JoinVaultPath(folder_, n)) != -1; });
  // The dialog comes back with the name until it is one the vault takes, or is cancelled.
  while (ui_.AskName(folder_text::kNewFolderCaption, folder_text::kNewFolderPrompt, &name)) {
    if (!NameAccepted(name)) continue;
    const vault::Status s = vault_.MakeFolder(JoinVaultPath(folder_, name));
    if (s.ok()) {
      ContentsRow row;
      row.name = name;
      row.folder = true;
      vault::Entry made;
      if (vault_.FindEntry(JoinVaultPath(folder_, name), made).ok()) {
        row.time = static_cast<std::int32_t>(made.time);
      }
      ui_.EntryAdded(folder_, row);
      ui_.SelectRowNamed(name);
      return;
    }
    ShowFolderFailure(s, name, folder_);
    if (s.kind() != vault::ErrorKind::kDuplicate && s.kind() != vault::ErrorKind::kBadName) return;
  }
}

bool ContentsFlow::CanRename(int row) {
  return row >= 0 && vault_.IsOpen() && vault_.RenameSupported() &&
         ui_.KindOfRow(row) != RowKind::kParent;
}

bool ContentsFlow::RenameRow(int row, const std::string& newName) {
  if (!CanRename(row)) return false;
  const std::string oldName = ui_.RowName(row);
  if (newName == oldName) return true;
  if (!NameAccepted(newName)) return false;
  const std::string from = JoinVaultPath(folder_, oldName);
  const std::string to = JoinVaultPath(folder_, newName);
  const vault::Status s = vault_.Move(from, to);
  if (!s.ok()) {
    ShowFolderFailure(s, newName, folder_);
    return false;
  }
  ui_.EntryRenamed(folder_, oldName, newName);
  if (ui_.KindOfRow(row) == RowKind::kFolder) ui_.FolderMoved(from, to);
  return true;
}

void ContentsFlow::MoveInto(const std::string& fromFolder, const std::vector<std::string>& names,
                            const std::string& toFolder) {
  if (!FoldersOn() || fromFolder == toFolder) return;
  for (const std::string& name : names) {
    const std::string from = JoinVaultPath(fromFolder, name);
    const std::string to = JoinVaultPath(toFolder, name);
    vault::Entry entry;
    vault::Status s = vault_.FindEntry(from, entry);
    if (s.ok() && entry.type == vault::EntryType::kFolder && IsAtOrBelow(toFolder, from)) {
      ui_.ShowMessage(folder_text::kIntoItselfBefore + from + folder_text::kIntoItselfAfter,
                      folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
      continue;
    }
    if (s.ok()) s = vault_.Move(from, to);
    if (!s.ok()) {
      ShowFolderFailure(s, name, s.kind() == vault::ErrorKind::kNotFound ? fromFolder : toFolder);
      if (s.kind() == vault::ErrorKind::kNotFound) ui_.EntryRemoved(fromFolder, name);
      if (vault::ClosesVault(s.kind())) return;
      continue;
    }
    ui_.EntryRemoved(fromFolder, name);
    ui_.EntryAdded(toFolder, RowOf(name, entry));
    if (entry.type == vault::EntryType::kFolder) ui_.FolderMoved(from, to);
  }
}

ContentsRow ContentsFlow::RowOf(const std::string& name, const vault::Entry& entry) {
  ContentsRow row;
  row.name = name;
  row.folder = entry.type == vault::EntryType::kFolder;
  row.time = static_cast<std::int32_t>(entry.time);
  row.length = static_cast<std::int32_t>(entry.size);
  return row;
}

bool ContentsFlow::DeleteFolderRow(const std::string& name) {
  if (ui_.ShowMessage(folder_text::kDeleteFolderBefore + name + folder_text::kDeleteFolderAfter,
                      productName_(), MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) {
    return false;
  }
  const std::string path = JoinVaultPath(folder_, name);
  // File by file as long work (its progress dialog when it takes a while).
  const vault::Status s = vault_.DeleteTree(path, *work_);
  if (s.kind() == vault::ErrorKind::kCancelled) {
    // What was not deleted yet stays: the pane lists the folder as it now is.
    ShowFolder(folder_);
    return false;
  }
  if (!s.ok() && s.kind() != vault::ErrorKind::kNotFound) {
    ShowFolderFailure(s, name, folder_);
    return false;
  }
  ui_.EntryRemoved(folder_, name);
  ui_.FolderMoved(path, std::string());
  return true;
}

bool ContentsFlow::AddTreeInto(const std::string& hostPath, const std::string& folder, bool move) {
  const std::string name = LastName(hostPath);
  if (!NameAccepted(name)) return false;
  const std::string path = JoinVaultPath(folder, name);
  const vault::Status s = vault_.MakeFolder(path);
  if (!s.ok()) {
    ShowFolderFailure(s, name, folder);
    return false;
  }
  vault::Entry made;
  ContentsRow row;
  row.name = name;
  row.folder = true;
  if (vault_.FindEntry(path, made).ok()) row.time = static_cast<std::int32_t>(made.time);
  ui_.EntryAdded(folder, row);

  std::error_code error;
  std::vector<fs::directory_entry> children;
  for (fs::directory_iterator it(hostPath, error), end; !error && it != end; it.increment(error)) {
    children.push_back(*it);
  }
  if (error) {
    ui_.ShowMessage(folder_text::kHostFolderBefore + hostPath + folder_text::kHostFolderUnreadable,
                    folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
    return false;
  }
  std::sort(children.begin(), children.end());
  bool whole = true;
  for (const fs::directory_entry& child : children) {
    const std::string childPath = child.path().string();
    // A link is followed for neither kind: it could lead out of the folder or round in a loop.
    const bool isFolder = child.is_directory(error) && !child.is_symlink(error);
    bool stored = false;
    if (isFolder) {
      stored = AddTreeInto(childPath, path, move);
    } else {
      stored = AddFileInto(childPath, path);
      if (stored && move) std::remove(childPath.c_str());
    }
    whole = whole && stored;
  }
  // The host folder goes only when everything in it went (rmdir refuses a folder not empty).
  if (move && whole) fs::remove(hostPath, error);
  return whole;
}

void ContentsFlow::GetFolderRow(const std::string& name) {
  std::string hostFolder;
  if (!ui_.ChooseGetFolder(name, &hostFolder)) return;
  std::vector<std::string> notReplaced;
  if (!GetTree(JoinVaultPath(folder_, name), hostFolder + "/" + name, notReplaced)) return;
  if (notReplaced.empty()) return;
  std::string list;
  for (const std::string& path : notReplaced) list += path + "\n";
  ui_.ShowMessage(folder_text::kNotReplacedBefore + list, folder_text::kWarningCaption,
                  MsgButtons::Ok, MsgIcon::Warning);
}

bool ContentsFlow::GetTree(const std::string& folder, const std::string& hostFolder,
                           std::vector<std::string>& notReplaced) {
  std::error_code error;
  fs::create_directory(hostFolder, error);
  if (error || !fs::is_directory(hostFolder, error)) {
    ui_.ShowMessage(folder_text::kHostFolderBefore + hostFolder +
                        folder_text::kHostFolderUnwritable,
                    folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
    return false;
  }
  std::vector<ContentsRow> rows;
  vault::Status s = vault_.ListFolder(folder, rows);
  if (!s.ok()) {
    ShowFolderFailure(s, LastName(folder), ParentFolder(folder));
    return false;
  }
  for (const ContentsRow& row : rows) {
    // A stored name holds no "/" and is neither "." nor "..", so the host path stays below
    // `hostFolder`.
    const std::string host = hostFolder + "/" + row.name;
    const std::string path = JoinVaultPath(folder, row.name);
    if (row.folder) {
      if (!GetTree(path, host, notReplaced)) return false;
      continue;
    }
    s = vault_.ExtractFile(path, host, false);
    if (s.kind() == vault::ErrorKind::kExists) {
      notReplaced.push_back(host);
    } else if (!s.ok()) {
      ShowFolderFailure(s, row.name, folder);
      return false;
    }
  }
  return true;
}
