// Folders of a pane, without wx: vault paths of the folders the panes show, the checks of a name
// the user types for a new folder or a rename, and the exact texts of the folder commands.
#pragma once

#include <cstddef>
#include <string>

#include "vault/vault.h"

namespace folder_text {
inline constexpr const char* kNewFolderCaption = "New folder";
inline constexpr const char* kNewFolderPrompt = "Name of the new folder:";
// The name the dialog offers; when it is taken, " 2", " 3" ... follow it.
inline constexpr const char* kNewFolderName = "New folder";
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kWarningCaption = "Warning";
inline constexpr const char* kNameEmpty = "A name cannot be empty.";
inline constexpr const char* kNameReserved =
    "A name cannot be \".\" or \"..\", and cannot hold a \"/\".";
// Followed by the longest name in bytes and kNameTooLongAfter.
inline constexpr const char* kNameTooLongBefore = "The name is too long: the vault holds names of at most ";
inline constexpr const char* kNameTooLongAfter = " bytes.";
// "There is already a file or folder named <name> in <folder>."
inline constexpr const char* kNameTakenBefore = "There is already a file or folder named ";
inline constexpr const char* kNameTakenMiddle = " in ";
inline constexpr const char* kNameTakenAfter = ".";
// "The folder <path> cannot be moved into itself or into a folder inside it."
inline constexpr const char* kIntoItselfBefore = "The folder ";
inline constexpr const char* kIntoItselfAfter =
    " cannot be moved into itself or into a folder inside it.";
// "Do you really want to delete the folder <name> and everything in it?"
inline constexpr const char* kDeleteFolderBefore = "Do you really want to delete the folder ";
inline constexpr const char* kDeleteFolderAfter = " and everything in it?";
// "<path> is not in the vault any more."
inline constexpr const char* kGoneAfter = " is not in the vault any more.";
// Why the folder and rename commands are off in a classic vault (the status bar says it).
inline constexpr const char* kClassicNoFolders =
    "Classic vaults hold no folders and cannot rename files: convert the vault to a sealed "
    "vault to use them.";
// A folder got out of the vault where files of the same names were there already.
inline constexpr const char* kNotReplacedBefore =
    "These files were not written, because files of those names are there already:\n";
// A host folder that cannot be read or made.
inline constexpr const char* kHostFolderBefore = "The folder ";
inline constexpr const char* kHostFolderUnreadable = " cannot be read.";
inline constexpr const char* kHostFolderUnwritable = " cannot be made.";
// After an add's failure that undid files added before it in the same batch: "The file added
// just before was undone with it: ..." or "The <n> files added just before were undone with it:
// ...".
inline constexpr const char* kLostOne =
    "The file added just before was undone with it: it is not in the vault either.";
inline constexpr const char* kLostManyBefore = "The ";
inline constexpr const char* kLostManyAfter =
    " files added just before were undone with it: they are not in the vault either.";
// The status-bar text of a pane in a vault with folders: "Folder: <path>".
inline constexpr const char* kLocationBefore = "Folder: ";
}  // namespace folder_text

// The root folder's path.
inline constexpr const char kRootFolder[] = "/";

// `name` in `folder` ("/" + name in the root, "/a/b" for "b" in "/a").
std::string JoinVaultPath(const std::string& folder, const std::string& name);
// The folder above `path` ("/" for the root and for anything directly in it).
std::string ParentFolder(const std::string& path);
// The last name of `path` (empty for the root).
std::string LastName(const std::string& path);
// Whether `path` is `top` or lies inside it (both "/"-paths as JoinVaultPath makes them).
bool IsAtOrBelow(const std::string& path, const std::string& top);
// Where a pane that shows `folder` goes when the folder `from` moved to `to`: the same place
// under `to`; when `to` is empty (`from` was deleted) the folder above `from`. `folder` itself
// when it is not at or below `from`.
std::string FolderAfterMove(const std::string& folder, const std::string& from,
                            const std::string& to);

// What is wrong with a name the user typed for a new folder or a rename, empty when nothing is:
// empty, ".", "..", a "/" or a 0 byte, or longer than `longest` bytes.
std::string NameProblem(const std::string& name, std::size_t longest);

// The message of a folder command's failure `status` about `name` in `folder` (a duplicate, a
// folder moved into itself, a damaged or unwritable vault, a change that closed it ...).
std::string FolderFailureText(const vault::Status& status, const std::string& name,
                              const std::string& folder);

// "New folder", else "New folder 2", "New folder 3" ...: the first that `taken` says is free.
template <class Taken>
std::string FreeFolderName(Taken taken) {
  std::string name = folder_text::kNewFolderName;
  for (int n = 2; taken(name) && n < 10000; ++n) {
    name = std::string(folder_text::kNewFolderName) + " " + std::to_string(n);
  }
  return name;
}
