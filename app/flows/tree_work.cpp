// Deleting, writing out and adding whole folder trees, file by file as items of long work.
#include "app/flows/tree_work.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/flows/folder_names.h"
#include "platform/host_file.h"
#include "vault/batch_meter.h"

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A batch begun with Begin, ended on every way out; the batch's own failure counts when nothing
// failed before. The tree's work begins and ends it as work of its own (LongWork::RunUncounted),
// and counts each file within the file's item, so that no commit holds up the user interface.
// A batch goes to the disk when the meter says it is full (vault::BatchMeter: after about half a
// second of work, so that a commit per batch costs little, a kill loses at most that much, and a
// move deletes what is on disk as it goes).
class Batch {
 public:
  explicit Batch(vault::Vault& v) : v_(v) {}
  ~Batch() { End(); }
  vault::Status Begin() {
    begun_ = v_.BeginBatch();
    ended_ = !begun_.ok();
    return begun_;
  }
  vault::Status End() {
    if (ended_) return begun_;
    ended_ = true;
    return v_.EndBatch();
  }
  // A file of `bytes` was stored in the batch. Once the batch is full it goes to the disk and the
  // next one begins; `flushed` tells whether it went. A failure leaves no batch open.
  vault::Status Count(std::int64_t bytes, bool* flushed) {
    *flushed = false;
    if (!meter_.CountFile(bytes)) return vault::Status::Ok();
    ended_ = true;
    if (vault::Status s = v_.EndBatch(); !s.ok()) return s;
    *flushed = true;
    return Begin();
  }

 private:
  vault::Vault& v_;
  vault::Status begun_;
  bool ended_ = true;  // no batch open
  vault::BatchMeter meter_;
};

// Whether the user asked a work's body to stop.
bool Stopped(const vault::Work& work) { return work.cancel != nullptr && work.cancel->load(); }

// Reports `done` of the `total` folders the work on them goes through (LongWork::RunUncounted).
void FoldersDone(const vault::Work& work, std::size_t done, std::size_t total) {
  if (work.progress) {
    work.progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
  }
}

// Makes the host folder `path` unless it is one already; false when it cannot be.
bool MakeHostFolder(const std::string& path) {
  std::error_code error;
  fs::create_directory(path, error);
  return !error && fs::is_directory(path, error);
}

}  // namespace

void TreePlan::Count() {
  files = bytes = 0;
  for (const TreeEntry& e : entries) {
    if (e.folder) continue;
    ++files;
    bytes += e.size;
  }
}

vault::Status WalkVaultTree(vault::Vault& v, const std::string& folder,
                            std::vector<TreeEntry>& out, const vault::Work& work) {
  const std::size_t before = out.size();
  // Breadth first, with the folders still to list in a queue: a deep tree needs no deep stack.
  std::vector<std::string> pending = {std::string()};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    const std::string relative = pending[next];
    std::vector<vault::Entry> entries;
    vault::Status s = v.List(Join(folder, relative), entries);
    if (!s.ok()) return s;
    for (const vault::Entry& e : entries) {
      TreeEntry entry;
      entry.path = Join(relative, e.name);
      entry.folder = e.type == vault::EntryType::kFolder;
      entry.size = e.size;
      entry.time = e.time;
      if (entry.folder) pending.push_back(entry.path);
      out.push_back(std::move(entry));
    }
    if (!WalkGoesOn(work, static_cast<std::int64_t>(out.size() - before))) {
      return vault::Status(vault::ErrorKind::kCancelled);
    }
  }
  return vault::Status::Ok();
}

vault::Status WalkHostTree(const std::string& folder, std::vector<TreeEntry>& out,
                           std::string* failed, const vault::Work& work) {
  const std::size_t before = out.size();
  const auto unreadable = [failed](const std::string& here) {
    if (failed) *failed = here;
    return vault::Status(vault::ErrorKind::kHostFile, here + ": cannot be read");
  };
  std::vector<std::string> pending = {std::string()};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    const std::string relative = pending[next];
    const std::string here = Join(folder, relative);
    std::error_code error;
    fs::directory_iterator it(here, error);
    if (error) return unreadable(here);
    std::vector<TreeEntry> found;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::file_status status = it->symlink_status(error);
      if (error) continue;
      TreeEntry entry;
      entry.path = Join(relative, it->path().filename().string());
      if (fs::is_directory(status)) {
        entry.folder = true;
      } else if (fs::is_regular_file(status)) {
        entry.size = static_cast<std::int64_t>(it->file_size(error));
        if (error) continue;
      } else {
        continue;  // links, pipes, devices: not stored
      }
      found.push_back(std::move(entry));
      // A folder of very many entries is stopped in the middle.
      if (found.size() % 1024 == 0 &&
          !WalkGoesOn(work, static_cast<std::int64_t>(out.size() - before + found.size()))) {
        return vault::Status(vault::ErrorKind::kCancelled);
      }
    }
    if (error) return unreadable(here);
    std::sort(found.begin(), found.end(),
              [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    for (TreeEntry& entry : found) {
      if (entry.folder) pending.push_back(entry.path);
      out.push_back(std::move(entry));
    }
    if (!WalkGoesOn(work, static_cast<std::int64_t>(out.size() - before))) {
      return vault::Status(vault::ErrorKind::kCancelled);
    }
  }
  return vault::Status::Ok();
}

namespace {

// Walks the vault folder `path`'s tree as the walk of `session`'s work titled `title`, and counts
// it; false (and `outcome` says why: kCancelled when the user stopped it) when the walk did not
// end.
bool PlanVaultTree(vault::Vault& v, const std::string& path, WorkSession& session,
                   const std::string& title, TreePlan& plan, TreeOutcome& outcome) {
  outcome.status = session.Walk(
      title, [&](const vault::Work& w) { return WalkVaultTree(v, path, plan.entries, w); });
  plan.Count();
  return outcome.status.ok();
}

}  // namespace

TreeOutcome DeleteTree(vault::Vault& v, const std::string& path, LongWork& work) {
  TreeOutcome outcome;
  TreePlan plan;
  WorkSession session(work);
  if (!PlanVaultTree(v, path, session, "Deleting", plan, outcome)) return outcome;
  const std::vector<TreeEntry>& entries = plan.entries;
  // Deletions have no data to count: the progress counts files.
  session.Begin("Deleting", plan.files, 0);
  Batch batch(v);
  outcome.status = work.RunUncounted([&](const vault::Work&) { return batch.Begin(); });
  if (!outcome.status.ok()) return outcome;
  for (const TreeEntry& e : entries) {
    if (e.folder) continue;
    if (work.Cancelled()) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      break;
    }
    const std::string file = Join(path, e.path);
    vault::Status s = work.RunItem(LastName(e.path), 0, [&](const vault::Work&) {
      return v.Delete(file, false);
    });
    if (!s.ok()) {
      outcome.status = s;
      break;
    }
    ++outcome.files;
  }
  const bool whole = outcome.status.ok();
  vault::Status ended;
  work.RunUncounted([&](const vault::Work& w) {
    // The folders, emptied now, from the deepest up, and then the folder itself; a Cancel keeps
    // those not deleted yet.
    const std::size_t folders = entries.size() - static_cast<std::size_t>(plan.files);
    std::size_t deleted = 0;
    if (whole) FoldersDone(w, 0, folders);
    for (auto it = entries.rbegin(); it != entries.rend() && whole && outcome.status.ok(); ++it) {
      if (!it->folder) continue;
      outcome.status = Stopped(w) ? vault::Status(vault::ErrorKind::kCancelled)
                                  : v.Delete(Join(path, it->path), false);
      if (outcome.status.ok()) FoldersDone(w, ++deleted, folders);
    }
    if (whole && outcome.status.ok()) outcome.status = v.Delete(path, false);
    ended = batch.End();
    return ended;
  });
  if (outcome.status.ok() || outcome.status.kind() == vault::ErrorKind::kCancelled) {
    if (!ended.ok()) outcome.status = ended;
  }
  return outcome;
}

TreeOutcome ExtractTree(vault::Vault& v, const std::string& path, const std::string& dest,
                        LongWork& work) {
  TreeOutcome outcome;
  TreePlan plan;
  WorkSession session(work);
  if (!PlanVaultTree(v, path, session, "Getting files", plan, outcome)) return outcome;
  const auto hostFailure = [&outcome](const std::string& host) {
    outcome.status = vault::Status(vault::ErrorKind::kHostFile, host + ": cannot be created");
    outcome.failed = host;
  };
  if (!MakeHostFolder(dest)) {
    hostFailure(dest);
    return outcome;
  }
  session.Begin("Getting files", plan.files, plan.bytes);
  // The host folders of the tree are made as work of their own, those that come together at
  // once, before the next file.
  std::vector<std::string> pendingFolders;
  const auto makeFolders = [&] {
    if (pendingFolders.empty()) return true;
    std::string failed;
    bool stopped = false;
    work.RunUncounted([&](const vault::Work& w) {
      FoldersDone(w, 0, pendingFolders.size());
      for (std::size_t i = 0; i < pendingFolders.size(); ++i) {
        if (Stopped(w)) {
          stopped = true;
          break;
        }
        if (!MakeHostFolder(pendingFolders[i])) {
          failed = pendingFolders[i];
          break;
        }
        FoldersDone(w, i + 1, pendingFolders.size());
      }
      return vault::Status::Ok();
    });
    pendingFolders.clear();
    if (stopped) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      return false;
    }
    if (failed.empty()) return true;
    hostFailure(failed);
    return false;
  };
  for (const TreeEntry& e : plan.entries) {
    if (work.Cancelled()) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      break;
    }
    // A stored name holds no "/" and is neither "." nor "..", so the host path stays below
    // `dest`.
    const std::string host = Join(dest, e.path);
    if (e.folder) {
      pendingFolders.push_back(host);
      continue;
    }
    if (!makeFolders()) break;
    const std::string file = Join(path, e.path);
    const vault::Status s = work.RunItem(LastName(e.path), e.size, [&](const vault::Work& w) {
      return v.Extract(file, host, false, w);
    });
    if (s.kind() == vault::ErrorKind::kExists) {
      outcome.notDone.push_back(host);  // the host file there stays as it is
      continue;
    }
    if (!s.ok()) {
      outcome.status = s;
      if (s.kind() != vault::ErrorKind::kCancelled) outcome.failed = e.path;
      break;
    }
    ++outcome.files;
  }
  // Empty folders after the last file.
  if (outcome.status.ok()) makeFolders();
  return outcome;
}

TreeOutcome AddHostTree(vault::Vault& v, const std::string& hostFolder, const std::string& path,
                        LongWork& work, AddMode mode) {
  TreeOutcome outcome;
  TreePlan plan;
  WorkSession session(work);
  outcome.status = session.Walk("Adding files", [&](const vault::Work& w) {
    return WalkHostTree(hostFolder, plan.entries, &outcome.failed, w);
  });
  if (!outcome.status.ok()) return outcome;
  plan.Count();
  session.Begin("Adding files", plan.files, plan.bytes);
  return AddHostEntries(v, hostFolder, plan.entries, path, work, mode);
}

TreeOutcome AddHostEntries(vault::Vault& v, const std::string& hostFolder,
                           const std::vector<TreeEntry>& entries, const std::string& path,
                           LongWork& work, AddMode mode) {
  TreeOutcome outcome;
  const bool move = mode == AddMode::kMove;
  std::vector<std::string> storedFiles;  // host paths stored in the open batch
  std::vector<std::string> madeFolders;  // host folders whose vault folder was made
  bool lost = false;                     // a batch failed to reach the disk
  // In a move, the host files whose batch is on disk go.
  const auto deleteStored = [&storedFiles, move] {
    if (move) {
      for (const std::string& file : storedFiles) std::remove(file.c_str());
    }
    storedFiles.clear();
  };
  // The batch and the folders are begun, made and ended as work of their own, and each file is
  // counted (and, in a move, the host files of a batch on disk deleted) within its item, so that
  // none of it holds up the user interface.
  Batch batch(v);
  outcome.status = work.RunUncounted([&](const vault::Work&) {
    vault::Status s = batch.Begin();
    if (s.ok()) s = v.MakeFolder(path);
    return s;
  });
  if (outcome.status.ok()) madeFolders.push_back(hostFolder);
  // Folders that come together are made at once, before the next file.
  std::vector<const TreeEntry*> pendingFolders;
  const auto makeFolders = [&] {
    if (pendingFolders.empty()) return true;
    const TreeEntry* failedAt = nullptr;
    outcome.status = work.RunUncounted([&](const vault::Work& w) {
      FoldersDone(w, 0, pendingFolders.size());
      for (std::size_t i = 0; i < pendingFolders.size(); ++i) {
        const TreeEntry* folder = pendingFolders[i];
        if (Stopped(w)) return vault::Status(vault::ErrorKind::kCancelled);
        const vault::Status s = v.MakeFolder(Join(path, folder->path));
        if (!s.ok()) {
          failedAt = folder;
          return s;
        }
        madeFolders.push_back(Join(hostFolder, folder->path));
        FoldersDone(w, i + 1, pendingFolders.size());
      }
      return vault::Status::Ok();
    });
    pendingFolders.clear();
    if (failedAt != nullptr) outcome.failed = failedAt->path;
    return outcome.status.ok();
  };
  for (const TreeEntry& e : entries) {
    if (!outcome.status.ok()) break;
    if (work.Cancelled()) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      break;
    }
    if (e.folder) {
      pendingFolders.push_back(&e);
      continue;
    }
    if (!makeFolders()) break;
    const std::string inVault = Join(path, e.path);
    const std::string hostPath = Join(hostFolder, e.path);
    platform::HostFile host;
    if (!host.Open(hostPath)) {
      outcome.notDone.push_back(hostPath);  // gone or not readable since the walk: the rest goes on
      continue;
    }
    const vault::Source source = [&host](std::int64_t offset, std::uint8_t* out, std::size_t size) {
      return host.ReadAt(offset, out, size);
    };
    bool flushed = false;
    vault::Status counted;
    outcome.status = work.RunItem(LastName(e.path), host.Size(), [&](const vault::Work& w) {
      const vault::Status s = v.Add(inVault, host.Size(), source, host.Created(), w);
      if (s.ok()) {
        storedFiles.push_back(hostPath);
        counted = batch.Count(host.Size(), &flushed);
        if (flushed) deleteStored();
      }
      return s;
    });
    if (!outcome.status.ok()) {
      if (outcome.status.kind() != vault::ErrorKind::kCancelled) outcome.failed = e.path;
      break;
    }
    ++outcome.files;
    outcome.status = counted;
    if (!outcome.status.ok()) {
      if (!flushed) {
        lost = true;  // nothing of that batch is sure to be on disk: its originals stay
        outcome.lostFiles = static_cast<std::int64_t>(storedFiles.size());
        storedFiles.clear();
      }
      break;
    }
  }
  if (outcome.status.ok()) makeFolders();  // empty folders after the last file
  vault::Status ended;
  work.RunUncounted([&](const vault::Work&) {
    ended = batch.End();
    if (!ended.ok()) {
      // Nothing of the last batch is sure to be on disk (a batch the vault lost fails here too).
      if (!storedFiles.empty()) outcome.lostFiles = static_cast<std::int64_t>(storedFiles.size());
      return ended;
    }
    deleteStored();
    if (move && !lost) {
      // The folders from the deepest up: removing a folder that still holds anything (a file
      // left out, one not reached) fails and keeps it.
      for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
        std::error_code error;
        fs::remove(*it, error);
      }
    }
    return ended;
  });
  const bool noneBefore =
      outcome.status.ok() || outcome.status.kind() == vault::ErrorKind::kCancelled;
  if (!ended.ok() && noneBefore) {
    outcome.status = ended;
    outcome.failed.clear();
  }
  return outcome;
}
