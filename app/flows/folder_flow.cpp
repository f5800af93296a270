// The folder commands of a pane (ContentsFlow's part for vaults with folders): moving between
// folders, new folder, rename, deleting a folder's tree, moving entries between the panes'
// folders, adding host folders and getting a folder's tree.
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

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
        row.time = made.time;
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
  row.time = entry.time;
  row.length = entry.size;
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

namespace {

// The folder part of a path from the root of a tree's work ("a/b" for "a/b/c.txt"; empty for
// an entry of the root).
std::string TreeParent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

vault::Status ContentsFlow::PlanAdd(const std::vector<std::string>& paths, bool folders,
                                   std::vector<std::optional<HostTree>>& trees,
                                   std::int64_t& files, std::int64_t& bytes,
                                   const vault::Work& work) {
  trees.assign(paths.size(), std::nullopt);
  files = bytes = 0;
  // The entries found, over all the trees.
  std::int64_t found = 0;
  vault::Work each = work;
  each.progress = [&work, &found](std::int64_t done, std::int64_t) {
    if (work.progress) work.progress(found + done, 0);
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::error_code error;
    // A link is followed for neither kind: it could lead out of the folder or round in a loop.
    if (folders && fs::is_directory(paths[i], error) && !fs::is_symlink(paths[i], error)) {
      HostTree& tree = trees[i].emplace();
      const vault::Status s = WalkHostTree(paths[i], tree.plan.entries, &tree.unreadable, each);
      if (s.kind() == vault::ErrorKind::kCancelled) return s;
      if (s.ok()) tree.unreadable.clear();
      tree.plan.Count();
      files += tree.plan.files;
      bytes += tree.plan.bytes;
      found += static_cast<std::int64_t>(tree.plan.entries.size());
      continue;
    }
    ++files;
    bytes += HostBytes({paths[i]});
  }
  return vault::Status::Ok();
}

bool ContentsFlow::AddTreeInto(const std::string& hostPath, const HostTree& tree,
                               const std::string& folder, bool move) {
  const std::string name = LastName(hostPath);
  if (!NameAccepted(name)) return false;
  if (!tree.unreadable.empty()) {
    ui_.ShowMessage(folder_text::kHostFolderBefore + tree.unreadable +
                        folder_text::kHostFolderUnreadable,
                    folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
    return false;
  }
  const std::string path = JoinVaultPath(folder, name);
  if (vault::Entry there; vault_.FindEntry(path, there).ok()) {
    ShowFolderFailure(vault::Status(vault::ErrorKind::kDuplicate), name, folder);
    return false;
  }
  // Names the vault cannot take are said before the work begins, and left out with everything
  // below them (so that in a move their host folders stay).
  std::vector<TreeEntry> entries;
  std::unordered_set<std::string> refused;  // folders left out, as paths from the tree's root
  bool whole = true;
  for (const TreeEntry& e : tree.plan.entries) {
    if (refused.count(TreeParent(e.path)) != 0 ||
        !NameAccepted(LastName("/" + e.path))) {
      if (e.folder) refused.insert(e.path);
      whole = false;
      continue;
    }
    entries.push_back(e);
  }
  const TreeOutcome outcome =
      vault_.AddHostTree(hostPath, entries, path, *work_, move ? AddMode::kMove : AddMode::kCopy);
  // The pane lists what the vault holds now: the new folder, whole or as far as the work went.
  vault::Entry made;
  if (vault_.FindEntry(path, made).ok()) ui_.EntryAdded(folder, RowOf(name, made));
  ShowTreeFailure(outcome, path);
  return whole && outcome.status.ok() && outcome.notDone.empty();
}

bool ContentsFlow::ShowTreeFailure(const TreeOutcome& outcome, const std::string& top) {
  const vault::Status& s = outcome.status;
  if (s.ok() || s.kind() == vault::ErrorKind::kCancelled) return false;
  std::string text;
  if (outcome.failed.empty()) {
    text = FolderFailureText(s, LastName(top), ParentFolder(top));
  } else {
    const std::string parent = TreeParent(outcome.failed);
    text = FolderFailureText(s, LastName("/" + outcome.failed),
                             parent.empty() ? top : JoinVaultPath(top, parent));
  }
  // Files whose own add succeeded but whose batch did not reach the disk are said too: the
  // folder then lacks files that the user saw being added.
  if (outcome.lostFiles == 1) {
    text += std::string("\n\n") + folder_text::kLostOne;
  } else if (outcome.lostFiles > 1) {
    text += std::string("\n\n") + folder_text::kLostManyBefore +
            std::to_string(outcome.lostFiles) + folder_text::kLostManyAfter;
  }
  ui_.ShowMessage(text, folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
  return true;
}

void ContentsFlow::GetFolderRow(const std::string& name) {
  std::string hostFolder;
  if (!ui_.ChooseGetFolder(name, &hostFolder)) return;
  // File by file as long work; a Cancel keeps the files written before it.
  const TreeOutcome outcome =
      vault_.ExtractTree(JoinVaultPath(folder_, name), hostFolder + "/" + name, *work_);
  const vault::Status& s = outcome.status;
  if (s.kind() == vault::ErrorKind::kHostFile) {
    ui_.ShowMessage(folder_text::kHostFolderBefore + outcome.failed +
                        folder_text::kHostFolderUnwritable,
                    folder_text::kErrorCaption, MsgButtons::Ok, MsgIcon::Error);
    return;
  }
  if (ShowTreeFailure(outcome, JoinVaultPath(folder_, name))) return;
  if (outcome.notDone.empty()) return;
  std::string list;
  for (const std::string& path : outcome.notDone) list += path + "\n";
  ui_.ShowMessage(folder_text::kNotReplacedBefore + list, folder_text::kWarningCaption,
                  MsgButtons::Ok, MsgIcon::Warning);
}
