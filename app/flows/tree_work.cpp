// Deleting, writing out and adding whole folder trees, file by file as items of long work.
#include "app/flows/tree_work.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/host_file.h"

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string LastPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A tree's entries with the number of its files and their bytes.
struct TreePlan {
  std::vector<TreeEntry> entries;
  std::int64_t files = 0;
  std::int64_t bytes = 0;

  void Count() {
    files = bytes = 0;
    for (const TreeEntry& e : entries) {
      if (e.folder) continue;
      ++files;
      bytes += e.size;
    }
  }
};

// Ends a batch on every way out; the batch's own failure counts when nothing failed before.
class Batch {
 public:
  explicit Batch(vault::Vault& v) : v_(v) { begun_ = v_.BeginBatch(); }
  ~Batch() { End(); }
  const vault::Status& begun() const { return begun_; }
  vault::Status End() {
    if (ended_ || !begun_.ok()) return begun_;
    ended_ = true;
    return v_.EndBatch();
  }

 private:
  vault::Vault& v_;
  vault::Status begun_;
  bool ended_ = false;
};

}  // namespace

vault::Status WalkVaultTree(vault::Vault& v, const std::string& folder,
                            std::vector<TreeEntry>& out) {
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
  }
  return vault::Status::Ok();
}

bool WalkHostTree(const std::string& folder, std::vector<TreeEntry>& out, std::string* failed) {
  std::vector<std::string> pending = {std::string()};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    const std::string relative = pending[next];
    const std::string here = Join(folder, relative);
    std::error_code error;
    fs::directory_iterator it(here, error);
    if (error) {
      if (failed) *failed = here;
      return false;
    }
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
    }
    if (error) {
      if (failed) *failed = here;
      return false;
    }
    std::sort(found.begin(), found.end(),
              [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    for (TreeEntry& entry : found) {
      if (entry.folder) pending.push_back(entry.path);
      out.push_back(std::move(entry));
    }
  }
  return true;
}

namespace {

// The vault folder `path`'s tree, counted; false (and `outcome` says why) when it cannot be read.
bool PlanVaultTree(vault::Vault& v, const std::string& path, TreePlan& plan, TreeOutcome& outcome) {
  outcome.status = WalkVaultTree(v, path, plan.entries);
  plan.Count();
  return outcome.status.ok();
}

}  // namespace

TreeOutcome DeleteTree(vault::Vault& v, const std::string& path, LongWork& work) {
  TreeOutcome outcome;
  TreePlan plan;
  if (!PlanVaultTree(v, path, plan, outcome)) return outcome;
  const std::vector<TreeEntry>& entries = plan.entries;
  // Deletions have no data to count: the progress counts files.
  const WorkSession session(work, "Deleting", plan.files, 0);
  Batch batch(v);
  if (!batch.begun().ok()) {
    outcome.status = batch.begun();
    return outcome;
  }
  for (const TreeEntry& e : entries) {
    if (e.folder) continue;
    if (work.Cancelled()) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      break;
    }
    const std::string file = Join(path, e.path);
    vault::Status s = work.RunItem(LastPart(e.path), 0, [&](const vault::Work&) {
      return v.Delete(file, false);
    });
    if (!s.ok()) {
      outcome.status = s;
      break;
    }
    ++outcome.files;
  }
  if (outcome.status.ok()) {
    // The folders, emptied now, from the deepest up, and then the folder itself.
    for (auto it = entries.rbegin(); it != entries.rend() && outcome.status.ok(); ++it) {
      if (it->folder) outcome.status = v.Delete(Join(path, it->path), false);
    }
    if (outcome.status.ok()) outcome.status = v.Delete(path, false);
  }
  const vault::Status ended = batch.End();
  if (outcome.status.ok() || outcome.status.kind() == vault::ErrorKind::kCancelled) {
    if (!ended.ok()) outcome.status = ended;
  }
  return outcome;
}

TreeOutcome ExtractTree(vault::Vault& v, const std::string& path, const std::string& dest,
                        LongWork& work) {
  TreeOutcome outcome;
  TreePlan plan;
  if (!PlanVaultTree(v, path, plan, outcome)) return outcome;
  const std::vector<TreeEntry>& entries = plan.entries;
  std::error_code error;
  if (!fs::create_directory(dest, error)) {
    outcome.status = vault::Status(vault::ErrorKind::kHostFile, dest + ": cannot be created");
    return outcome;
  }
  const WorkSession session(work, "Getting files", plan.files, plan.bytes);
  for (const TreeEntry& e : entries) {
    if (work.Cancelled()) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      break;
    }
    const std::string host = Join(dest, e.path);
    if (e.folder) {
      if (!fs::create_directory(host, error)) {
        outcome.status = vault::Status(vault::ErrorKind::kHostFile, host + ": cannot be created");
        break;
      }
      continue;
    }
    const std::string file = Join(path, e.path);
    vault::Status s = work.RunItem(LastPart(e.path), e.size, [&](const vault::Work& w) {
      return v.Extract(file, host, false, w);
    });
    if (!s.ok()) {
      outcome.status = s;
      break;
    }
    ++outcome.files;
  }
  return outcome;
}

TreeOutcome AddHostTree(vault::Vault& v, const std::string& hostFolder, const std::string& path,
                        LongWork& work) {
  TreeOutcome outcome;
  TreePlan plan;
  std::string failed;
  if (!WalkHostTree(hostFolder, plan.entries, &failed)) {
    outcome.status = vault::Status(vault::ErrorKind::kHostFile, failed + ": cannot be read");
    return outcome;
  }
  plan.Count();
  const std::vector<TreeEntry>& entries = plan.entries;
  const WorkSession session(work, "Adding files", plan.files, plan.bytes);
  Batch batch(v);
  outcome.status = batch.begun();
  if (outcome.status.ok()) outcome.status = v.MakeFolder(path);
  for (const TreeEntry& e : entries) {
    if (!outcome.status.ok()) break;
    if (work.Cancelled()) {
      outcome.status = vault::Status(vault::ErrorKind::kCancelled);
      break;
    }
    const std::string inVault = Join(path, e.path);
    if (e.folder) {
      outcome.status = v.MakeFolder(inVault);
      continue;
    }
    platform::HostFile host;
    if (!host.Open(Join(hostFolder, e.path))) {
      outcome.status = vault::Status(vault::ErrorKind::kHostFile,
                                     Join(hostFolder, e.path) + ": cannot be read");
      break;
    }
    const vault::Source source = [&host](std::int64_t offset, std::uint8_t* out, std::size_t size) {
      return host.ReadAt(offset, out, size);
    };
    outcome.status = work.RunItem(LastPart(e.path), host.Size(), [&](const vault::Work& w) {
      return v.Add(inVault, host.Size(), source, host.Created(), w);
    });
    if (outcome.status.ok()) ++outcome.files;
  }
  const vault::Status ended = batch.End();
  if (outcome.status.ok() || outcome.status.kind() == vault::ErrorKind::kCancelled) {
    if (!ended.ok()) outcome.status = ended;
  }
  return outcome;
}
