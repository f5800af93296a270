// Folders of a pane: vault paths, name checks and the texts of the folder commands' failures.
#include "app/flows/folder_names.h"

#include "access/vault_access.h"
#include "app/flows/failure_words.h"

std::string JoinVaultPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == kRootFolder) return kRootFolder + name;
  return folder + "/" + name;
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return kRootFolder;
  return path.substr(0, slash);
}

std::string LastName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAtOrBelow(const std::string& path, const std::string& top) {
  if (top.empty() || top == kRootFolder) return true;
  if (path.compare(0, top.size(), top) != 0) return false;
  return path.size() == top.size() || path[top.size()] == '/';
}

std::string FolderAfterMove(const std::string& folder, const std::string& from,
                            const std::string& to) {
  if (from.empty() || from == kRootFolder || !IsAtOrBelow(folder, from)) return folder;
  if (to.empty()) return ParentFolder(from);
  return to + folder.substr(from.size());
}

std::string NameProblem(const std::string& name, std::size_t longest) {
  if (name.empty()) return folder_text::kNameEmpty;
  if (name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return folder_text::kNameReserved;
  }
  if (name.size() > longest) {
    return folder_text::kNameTooLongBefore + std::to_string(longest) +
           folder_text::kNameTooLongAfter;
  }
  return {};
}

std::string FolderFailureText(const vault::Status& status, const std::string& name,
                              const std::string& folder) {
  using vault::ErrorKind;
  // A change that closed the vault has its own text, naming the vault and what the next open
  // shows.
  if (vault::ClosesVault(status.kind())) return status.text();
  switch (status.kind()) {
    case ErrorKind::kDuplicate:
      return folder_text::kNameTakenBefore + name + folder_text::kNameTakenMiddle + folder +
             folder_text::kNameTakenAfter;
    case ErrorKind::kNotFound:
      return JoinVaultPath(folder, name) + folder_text::kGoneAfter;
    default:
      // The program's words for the kind, or the failing layer's own (a bad name, a folder
      // into itself, ...).
      return failure_words::ProgramText(status);
  }
}
