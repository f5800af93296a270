// ConvertToSealed: a classic vault's files copied into a new sealed vault built beside its name.
#include "vault/vault_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/atomic_output_file.h"
#include "platform/file.h"
#include "platform/host_paths.h"
#include "sealed/sealed_vault.h"

namespace vault {
namespace {

// The work of one conversion lies in a folder of its own beside the new vault's name,
// ".<name>.<six random characters>.convert", owner only:
//   lock           held without sharing (platform::File) for as long as the conversion runs;
//   vault          the new vault while it is built, with SQLite's "vault-journal";
//   vault.XXXXXX.tmp  the engine's temporary file (and its journal) while it creates the vault.
// A conversion that is killed cannot remove its folder, but its hold on the lock ends with its
// process. So each conversion first removes the work folders beside its target whose lock it
// can hold: no running conversion holds them. A process id in the name would not do as well:
// ids are reused, and another process namespace sharing the folder has ids of its own. The lock
// is created under the name "lock.new" and renamed to "lock" only once held, so a "lock" that
// can be held is never one about to be held; a folder without "lock" is left alone (one killed
// in that instant leaves an empty folder or an empty "lock.new").
constexpr char kWorkSuffix[] = ".convert";
constexpr std::size_t kRandomChars = 6;

bool IsWorkFolderName(const std::string& name) {
  const std::size_t suffix = sizeof kWorkSuffix - 1;
  if (name.size() < 2 + 1 + kRandomChars + suffix || name[0] != '.') return false;
  if (name.compare(name.size() - suffix, suffix, kWorkSuffix) != 0) return false;
  return name[name.size() - suffix - kRandomChars - 1] == '.';
}

// Removes what a conversion makes in its work folder `folder`, then the folder itself; anything
// else in it is left, and the folder with it.
void RemoveWork(const std::string& folder) {
  std::vector<std::string> names;
  platform::ListFolder(folder, names);
  for (const std::string& name : names) {
    if (name == "vault" || name == "vault-journal" || name.rfind("vault.", 0) == 0) {
      platform::DeleteFile(folder + "/" + name);
    }
  }
  platform::DeleteFile(folder + "/lock");
  platform::DeleteFolder(folder);
}

// Removes the work folders in `folder` that no running conversion holds.
void RemoveStaleWork(const std::string& folder) {
  std::vector<std::string> names;
  if (!platform::ListFolder(folder, names)) return;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (!IsWorkFolderName(name) || !platform::IsFolderNoFollow(path)) continue;
    platform::File lock;
    if (!lock.Open(path + "/lock", platform::Access::ReadWrite, platform::Share::Exclusive)) {
      continue;  // held by a running conversion, or not (yet) a conversion's
    }
    RemoveWork(path);  // while holding the lock, so no other conversion removes it at once
  }
}

// This conversion's work folder, held from Create until destruction, then removed.
class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder() {
    if (!folder_.empty()) RemoveWork(folder_);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Makes and holds a new work folder for the vault `to`. False with errno.
  bool Create(const std::string& to) {
    std::string name = platform::BaseName(to);
    if (name.size() > 200) name.resize(200);  // within the file system's name length
    static const char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string path = platform::FolderOf(to) + "/." + name + ".";
      for (std::size_t i = 0; i < kRandomChars; ++i) path += kChars[pick(random)];
      path += kWorkSuffix;
      if (platform::MakeFolder(path)) {
        folder_ = path;
        return HoldLock();
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  std::string VaultPath() const { return folder_ + "/vault"; }

 private:
  bool HoldLock() {
    const std::string fresh = folder_ + "/lock.new";
    if (!lock_.Open(fresh, platform::Access::ReadWrite, platform::Share::Exclusive,
                    platform::Disposition::CreateNew)) {
      errno = lock_.Errno();
      return false;
    }
    if (!platform::RenameFile(fresh, folder_ + "/lock", /*replace=*/false)) {
      const int error = errno;
      platform::DeleteFile(fresh);
      errno = error;
      return false;
    }
    return true;
  }

  std::string folder_;
  platform::File lock_;  // held until the members go, after ~WorkFolder removed the folder
};

// Copies one file of `from` into `to` under the same name and time. The bytes pass through
// memory (a classic vault holds at most about a megabyte) and are wiped afterwards.
Status CopyFile(Vault& from, Vault& to, const Entry& entry, const Work& work) {
  std::vector<std::uint8_t> plain;
  const Status read = from.Read(
      entry.name,
      [&plain](const std::uint8_t* data, std::size_t size) {
        plain.insert(plain.end(), data, data + size);
        return true;
      },
      {});
  if (!read.ok()) {
    std::fill(plain.begin(), plain.end(), 0);
    return Status(ErrorKind::kDamaged,
                  entry.name + ": cannot be read from the classic vault; no new vault is made");
  }
  const Source source = [&plain](std::int64_t offset, std::uint8_t* out, std::size_t count) {
    std::copy_n(plain.begin() + offset, count, out);
    return true;
  };
  const Status added = to.Add("/" + entry.name, static_cast<std::int64_t>(plain.size()), source,
                              entry.time, work);
  std::fill(plain.begin(), plain.end(), 0);
  return added;
}

}  // namespace

struct Conversion::State {
  Vault* classic = nullptr;
  std::string to;
  std::vector<Entry> files;
  WorkFolder workFolder;
  std::unique_ptr<Vault> made;
};

Conversion::Conversion() = default;
// The new vault closes before its work folder (with the vault, unless Finish moved it) goes.
Conversion::~Conversion() {
  if (state_) state_->made.reset();
}

Status Conversion::Start(Vault& classic, const std::string& to, std::string_view password,
                         std::string& pukText) {
  pukText.clear();
  state_.reset();
  if (platform::ExistsNoFollow(to)) return Status(ErrorKind::kExists, to + ": the file exists");
  auto state = std::make_unique<State>();
  state->classic = &classic;
  state->to = to;
  if (Status listed = classic.List("/", state->files); !listed.ok()) return listed;

  RemoveStaleWork(platform::FolderOf(to));
  if (!state->workFolder.Create(to)) {
    return Status(ErrorKind::kIo, to + ": " + std::strerror(errno));
  }
  Status status;
  state->made = sealed::CreateSealedVault(state->workFolder.VaultPath(), password,
                                          /*replace=*/false, pukText, status);
  if (!state->made) {
    pukText.clear();  // that vault is not there: its code would unlock nothing
    // Not confirmed in the work folder is a failure like any other here: the work folder goes,
    // and only the flush after the rename in Finish confirms the new vault's name.
    if (status.kind() == ErrorKind::kUnconfirmed) {
      const std::string folder = platform::FolderOf(state->workFolder.VaultPath());
      return Status(ErrorKind::kHostFile, "the vault cannot be created: its work folder " +
                                              folder + " was not flushed to the device");
    }
    return status;
  }
  state_ = std::move(state);
  return Status::Ok();
}

const std::vector<Entry>& Conversion::Files() const {
  static const std::vector<Entry> none;
  return state_ ? state_->files : none;
}

Status Conversion::Copy(const Entry& file, const Work& work) {
  if (!state_ || !state_->made) return Status(ErrorKind::kIo, "the conversion has not begun");
  if (work.cancel && work.cancel->load()) return Status(ErrorKind::kCancelled);
  return CopyFile(*state_->classic, *state_->made, file, work);
}

Status Conversion::Finish() {
  if (!state_ || !state_->made) return Status(ErrorKind::kIo, "the conversion has not begun");
  const std::string to = state_->to;
  state_->made.reset();  // closed before the rename: SQLite names its journal after its path
  if (!platform::RenameFile(state_->workFolder.VaultPath(), to, /*replace=*/false)) {
    const int error = errno;
    if (error == EEXIST) return Status(ErrorKind::kExists, to + ": the file exists");
    return Status(ErrorKind::kIo, to + ": " + std::strerror(error));
  }
  if (!platform::SyncFolderOf(to)) {
    return Status(ErrorKind::kUnconfirmed,
                  to + ": the new vault's name is not confirmed on disk: " + std::strerror(errno));
  }
  return Status::Ok();
}

Status ConvertToSealed(Vault& classic, const std::string& to, std::string_view password,
                       std::string& pukText, const Work& work) {
  Conversion conversion;
  Status status = conversion.Start(classic, to, password, pukText);
  for (std::size_t i = 0; status.ok() && i < conversion.Files().size(); ++i) {
    status = conversion.Copy(conversion.Files()[i], work);
  }
  if (status.ok()) status = conversion.Finish();
  // The code of a vault that is not at `to` would unlock nothing.
  if (!status.ok() && status.kind() != ErrorKind::kUnconfirmed) pukText.clear();
  return status;
}

}  // namespace vault
