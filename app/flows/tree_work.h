// Work on whole folder trees as long work: deleting a vault folder with its tree, writing a vault
// folder's tree to the host, adding a host folder's tree. Each file is one item of a LongWork, so
// the progress counts files and bytes and a Cancel stops after the file under way (which the
// vault keeps whole or not at all). The trees are walked first, as the work's walk, so that its
// items are counted before they begin; a Cancel during the walk changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/flows/long_work.h"
#include "vault/vault.h"

// One entry of a tree, its path from the root of the work ("a/b.txt"); folders before what they
// hold.
struct TreeEntry {
  std::string path;
  bool folder = false;
  std::int64_t size = 0;
  std::int64_t time = 0;
};

// A tree's entries (folders before what they hold) with the number of its files and their
// bytes, for the progress of its work.
struct TreePlan {
  std::vector<TreeEntry> entries;
  std::int64_t files = 0;
  std::int64_t bytes = 0;

  // Counts the files and bytes of `entries`.
  void Count();
};

// What a tree's work did: the status of the first failure (ok when none; kCancelled when the user
// stopped it), what that failure is about and the number of files done.
struct TreeOutcome {
  vault::Status status;
  std::int64_t files = 0;
  // The entry the failure is about, its path from the root of the work (empty: the root itself);
  // for a failure on the host (kHostFile) the host path.
  std::string failed;
  // Host paths of the files left as they were: when getting, files there already; when adding,
  // files that could not be read.
  std::vector<std::string> notDone;
  // When adding: files added in a batch that the vault then lost or could not commit, so that
  // they are not in the vault although each add had succeeded.
  std::int64_t lostFiles = 0;

  // An outcome of `status` alone (work that did not begin).
  static TreeOutcome Of(vault::Status status) {
    TreeOutcome outcome;
    outcome.status = std::move(status);
    return outcome;
  }
};

// The walks of trees run as the walk of a LongWork (LongWork::Walk): each reports the number of
// entries found so far as the progress of `work`, and ends with kCancelled once its cancel flag
// is set.
// The entries below the vault folder `folder`, paths relative to it. A failure of a listing ends
// the walk with its status.
vault::Status WalkVaultTree(vault::Vault& v, const std::string& folder,
                            std::vector<TreeEntry>& out, const vault::Work& work = {});
// The entries below the host folder `folder` (regular files and folders; links are not
// followed), paths relative to it. kHostFile when a folder of it cannot be read (`failed` names
// it).
vault::Status WalkHostTree(const std::string& folder, std::vector<TreeEntry>& out,
                           std::string* failed, const vault::Work& work = {});

// Deletes the vault folder `path` with its tree, file by file in one batch, then the folders
// from the deepest up; a cancel leaves the files not yet deleted and their folders.
TreeOutcome DeleteTree(vault::Vault& v, const std::string& path, LongWork& work);
// Writes the vault folder `path` with its tree into the host folder `dest` (made when missing,
// else merged into): a file there already is never replaced, and its host path goes to
// `notDone`. A cancelled file is not written, those before it stay.
TreeOutcome ExtractTree(vault::Vault& v, const std::string& path, const std::string& dest,
                        LongWork& work);

// How a host tree is added: copied, or moved (each host file deleted once the vault holds it on
// disk, each host folder once everything in it went).
enum class AddMode { kCopy, kMove };
// Adds the host folder `hostFolder` with its tree as the new vault folder `path`, going to the
// disk in batches of 64 MiB; a cancelled file is not stored, those before it are.
TreeOutcome AddHostTree(vault::Vault& v, const std::string& hostFolder, const std::string& path,
                        LongWork& work, AddMode mode = AddMode::kCopy);
// The same with the tree walked already (`entries` from WalkHostTree, perhaps with some left
// out, each with the folders above it), within a work its caller has begun: a drop of several
// folders is one work. A host file that cannot be read is left out (its path in `notDone`) and
// the others go on; a failure of the vault ends the work.
TreeOutcome AddHostEntries(vault::Vault& v, const std::string& hostFolder,
                           const std::vector<TreeEntry>& entries, const std::string& path,
                           LongWork& work, AddMode mode);
