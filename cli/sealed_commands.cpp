// tessarel-cli's commands on sealed vaults, over vault::Vault; see sealed_commands.h.
#include "cli/sealed_commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/vault_access.h"
#include "cli/exit_status.h"
#include "cli/host_read_ahead.h"
#include "cli/terminal_access.h"
#include "cli/text_format.h"
#include "platform/host_file.h"
#include "platform/host_paths.h"
#include "platform/terminal_input.h"
#include "sealed/sealed_vault.h"
#include "vault/batch_meter.h"
#include "vault/vault.h"
#include "vault/vault_convert.h"

namespace cli {
namespace {

using vault::ErrorKind;

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == "/") return "/" + name;
  return folder + "/" + name;
}

// The last part of a path that may end in "/" ("src/" -> "src"; "/" -> "").
std::string LastPart(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return platform::BaseName(path);
}

// Progress of a long add or get on standard error, only when it is a terminal, only after the
// item has run a second, at most ten times a second: bytes, rate and time left.
class Progress {
 public:
  Progress(bool quiet, std::string name)
      : show_(!quiet && platform::StderrIsTerminal()), name_(std::move(name)),
        start_(Clock::now()) {}
  ~Progress() {
    if (shown_) std::fputs("\n", stderr);
  }
  vault::Work Work() {
    vault::Work work;
    work.cancel = &cancel_;
    work.progress = [this](std::int64_t done, std::int64_t total) { Update(done, total); };
    return work;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Update(std::int64_t done, std::int64_t total) {
    if (platform::Interrupted()) cancel_ = true;
    if (!show_) return;
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds < 1.0 || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    shown_ = true;
    const double rate = done / seconds;
    const double left = rate > 0 ? (total - done) / rate : 0;
    std::fprintf(stderr, "\r%s: %lld of %lld bytes, %.1f MiB/s, %.0f s left   ",
                 TerminalSafe(name_).c_str(), static_cast<long long>(done),
                 static_cast<long long>(total), rate / (1 << 20), left);
  }

  bool show_;
  bool shown_ = false;
  std::string name_;
  Clock::time_point start_, last_;
  std::atomic<bool> cancel_{false};
};

// Opens the sealed vault at `path`, held exclusively, and unlocks it through the access flows,
// as a classic vault is (OpenVault: three typed attempts, the third wrong one blocks the vault;
// one from standard input). With `locked` it stays locked, for a command that needs no key.
int OpenSealed(const std::string& path, bool fromStdin, std::unique_ptr<vault::Vault>& v,
               bool locked = false) {
  if (!locked) return OpenVault(path, fromStdin, v);
  vault::Status s;
  v = sealed::OpenSealedVault(path, s);
  return v ? kExitOk : ReportStatus(s, path);
}

// Prints a new vault's PUK code as the access flows show it (PukCodeText), as create prints it.
bool WriteNewPukCode(const std::string& puk) { return WritePukCode(PukCodeText(puk)); }

// A new vault renamed into place whose name the device did not confirm (kUnconfirmed): said,
// with the access flows' note, and its PUK code printed all the same, for it is shown only this
// once and the vault is likely there.
int ReportUnconfirmedVault(const vault::Status& s, const std::string& path, const std::string& puk) {
  const int status = ReportStatus(s, path);
  PrintMessage(access_text::kCreatedPukUnconfirmed);
  if (!puk.empty()) WriteNewPukCode(puk);
  return status;
}

}  // namespace

// --- the commands ---

int RunSealedIdentify(const Arguments& a) {
  switch (sealed::Identify(a.args[0])) {
    case vault::FileKind::kSealed:
      std::puts("sealed vault");
      return kExitOk;
    case vault::FileKind::kSealedBlocked:
      std::puts("blocked sealed vault");
      return kExitBlocked;
    default:
      std::puts("not a vault");
      return kExitNotVault;
  }
}

namespace {

void ListInto(vault::Vault& v, const std::string& folder, bool recursive, bool json,
              std::string& out, int& count, int& status) {
  std::vector<vault::Entry> entries;
  const vault::Status s = v.List(folder, entries);
  if (!s.ok()) {
    KeepFirstFailure(status, ReportStatus(s, folder));
    return;
  }
  for (const vault::Entry& e : entries) {
    const std::string path = Join(folder, e.name);
    const bool isFolder = e.type == vault::EntryType::kFolder;
    const auto time = static_cast<std::int32_t>(e.time);
    if (json) {
      out += count++ ? ",\n  " : "\n  ";
      out += "{\"name\": " + JsonString(e.name) + ", \"path\": " + JsonString(path) +
             ", \"type\": \"" + (isFolder ? "folder" : "file") + "\"";
      if (!IsValidUtf8(e.name)) out += ", \"name_hex\": \"" + HexBytes(e.name) + "\"";
      out += ", \"size\": " + std::to_string(e.size) + ", \"time\": " + std::to_string(e.time) +
             ", \"utc\": \"" + UtcIso8601(time) + "\", \"id\": " + std::to_string(e.handle) + "}";
    } else {
      char line[64];
      std::snprintf(line, sizeof line, "%10lld  %s  ", static_cast<long long>(e.size),
                    LocalDateTime(time).c_str());
      out += line + TerminalSafe(path) + (isFolder ? "/" : "") + "\n";
    }
    if (recursive && isFolder) ListInto(v, path, true, json, out, count, status);
  }
}

}  // namespace

int RunSealedList(const Arguments& a) {
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v); status != kExitOk) {
    return status;
  }
  const std::string folder = a.args.size() > 1 ? a.args[1] : "/";
  const bool json = a.Has("--json");
  std::string out = json ? "{\"files\": [" : "";
  int count = 0, status = kExitOk;
  ListInto(*v, folder, a.Has("-r"), json, out, count, status);
  if (status != kExitOk) return status;
  if (json) out += std::string(count ? "\n" : "") + "], \"free\": null}\n";
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

namespace {

// An add of many files goes to the disk in batches, each one SQLite transaction, ended as
// vault::BatchMeter says. Each file is whole or absent; a kill loses at most the open batch, a
// failed commit rolls it back. A lost batch (its commit failed, or a failed change made the vault
// give it up) ends the add: said once, with the number of files it held, and Lost() from then
// on, so that the add stops instead of failing again on every file after it.
class Batches {
 public:
  // `name`: the vault as the command line names it.
  Batches(vault::Vault& v, std::string name) : v_(v), name_(std::move(name)) {}
  // Begins a batch; kExitOk, or the failure said.
  int Begin() {
    files_ = 0;
    const vault::Status s = v_.BeginBatch();
    return s.ok() ? kExitOk : ReportStatus(s, name_);
  }
  // A file of `bytes` was stored in the open batch; when that filled it, it goes to the disk and
  // the next one begins. kExitOk, or the failure said.
  int Count(std::int64_t bytes) {
    ++files_;
    if (!meter_.CountFile(bytes)) return kExitOk;
    const int ended = End();
    return ended == kExitOk ? Begin() : ended;
  }
  // Sends the open batch to the disk; kExitOk, or the failure said. Ends a lost batch quietly
  // (kExitIo): its loss was said already.
  int End() {
    meter_.Restart();
    const vault::Status s = v_.EndBatch();
    if (lost_) return kExitIo;
    if (!s.ok()) return SayLost(s, name_);
    files_ = 0;
    return kExitOk;
  }
  // Says the failure `s` of a change for `what` (the host file or the vault folder it was
  // about) and returns its exit status; when the vault gave the batch up with it, says that too.
  int Failed(const vault::Status& s, const std::string& what) {
    return v_.BatchLost() ? SayLost(s, what) : ReportStatus(s, what);
  }
  bool Lost() const { return lost_; }

 private:
  int SayLost(const vault::Status& s, const std::string& what) {
    ReportStatus(s, what);
    lost_ = true;
    std::string lost = "the vault rolled back its batch";
    if (files_ == 1) {
      lost += " of the last file added: it was not stored (nor any folder made in it)";
    }
    if (files_ > 1) {
      lost += " of the last " + std::to_string(files_) +
              " files added: they were not stored (nor any folder made in it)";
    }
    if (files_ == 0) lost += ": no folder made in it was stored";
    PrintError(name_ + ": " + lost +
               ", and the add stops here; \"tessarel-cli list\" shows what the vault holds");
    return kExitIo;
  }

  vault::Vault& v_;
  const std::string name_;
  vault::BatchMeter meter_;
  std::int64_t files_ = 0;  // files stored in the open batch
  bool lost_ = false;
};

// How an add goes: with the trees of folders (-r), deleting what was stored (--move), quietly.
struct AddWay {
  bool recursive = false;
  bool move = false;
  bool quiet = false;
};

// Folders with at least this many entries have their small files (up to one chunk) read ahead by
// a second thread, at most 256 files beyond the one being stored: starting the thread costs
// about as much as a few files.
constexpr std::size_t kReadAheadFrom = 16;
constexpr std::int64_t kReadAheadLargest = 65536;
constexpr std::size_t kReadAheadFiles = 256;

int AddOne(vault::Vault& v, Batches& batches, const std::string& host, const std::string& target,
           const AddWay& way, HostAhead* ahead = nullptr, bool listed = false);

int AddFolder(vault::Vault& v, Batches& batches, const std::string& host,
              const std::string& target, const AddWay& way) {
  if (!way.recursive) {
    PrintError(host + ": is a folder; give -r to add it with its tree");
    return kExitRefused;
  }
  vault::Status s = v.MakeFolder(target);
  if (!s.ok()) return batches.Failed(s, target);
  // Held open while its files are read ahead: they are opened in it by name.
  platform::HostFolder folder;
  std::vector<platform::FolderEntry> entries;
  if (!folder.Open(host) || !folder.List(entries)) {
    PrintError(host + ": " + std::strerror(errno));
    return kExitIo;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::string> paths, names;
  std::vector<bool> listed;
  paths.reserve(entries.size());
  names.reserve(entries.size());
  for (const platform::FolderEntry& e : entries) {
    paths.push_back(host + "/" + e.name);
    names.push_back(e.name);
    listed.push_back(e.regular);
  }
  // Not when moving: a moved file is read as shortly before its deletion as it can be.
  std::optional<HostReadAhead> ahead;
  if (!way.move && paths.size() >= kReadAheadFrom) {
    ahead.emplace(folder, std::move(names), listed, kReadAheadLargest, kReadAheadFiles);
  }
  int status = kExitOk;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    HostAhead item;
    if (ahead) item = ahead->Take(i);
    KeepFirstFailure(status, AddOne(v, batches, paths[i], Join(target, entries[i].name), way,
                                    ahead ? &item : nullptr, listed[i]));
    if (platform::Interrupted()) return kExitInterrupted;
    if (batches.Lost()) return kExitIo;
  }
  if (status == kExitOk && way.move && !platform::DeleteFolder(host)) {
    PrintError(host + ": stored, but cannot be deleted: " + std::strerror(errno));
    return kExitIo;
  }
  return status;
}

// Counts a stored file into the batch; with --move deletes `host` once the batch holding it is
// on disk.
int Stored(Batches& batches, const std::string& host, const AddWay& way, std::int64_t size) {
  if (const int flushed = way.move ? batches.End() : batches.Count(size); flushed != kExitOk) {
    return flushed;
  }
  if (way.move && batches.Begin() != kExitOk) return kExitIo;
  if (way.move && !platform::DeleteFile(host)) {
    PrintError(host + ": stored, but cannot be deleted: " + std::strerror(errno));
    return kExitIo;
  }
  return kExitOk;
}

// Adds the host file or folder `host` as `target`; `ahead`, when given, is what the reading
// thread found there; `listed`: the folder's listing showed a regular file there.
int AddOne(vault::Vault& v, Batches& batches, const std::string& host, const std::string& target,
           const AddWay& way, HostAhead* ahead, bool listed) {
  if (ahead && ahead->error == EISDIR) return AddFolder(v, batches, host, target, way);
  if (ahead && ahead->error != 0) {
    PrintError(host + ": " + std::strerror(ahead->error));
    return kExitIo;
  }
  Progress progress(way.quiet, host);
  if (ahead && ahead->whole) {
    const std::vector<std::uint8_t>& bytes = ahead->bytes;
    const vault::Source source = [&bytes](std::int64_t offset, std::uint8_t* out,
                                          std::size_t size) {
      if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes.size() ||
          size > bytes.size() - static_cast<std::size_t>(offset)) {
        return false;
      }
      std::copy_n(bytes.data() + offset, size, out);
      return true;
    };
    const vault::Status s = v.Add(target, ahead->size, source, ahead->created, progress.Work());
    if (!s.ok()) return batches.Failed(s, host);
    return Stored(batches, host, way, ahead->size);
  }
  // A folder is told by the open's refusal: one look at the host file instead of two.
  platform::HostFile file;
  if (!file.Open(host, listed)) {
    if (file.Error() == EISDIR) return AddFolder(v, batches, host, target, way);
    PrintError(host + ": " + std::strerror(file.Error()));
    return kExitIo;
  }
  const vault::Source source = [&file](std::int64_t offset, std::uint8_t* out, std::size_t size) {
    return file.ReadAt(offset, out, size);
  };
  const vault::Status s = v.Add(target, file.Size(), source, file.Created(), progress.Work());
  file.Close();
  if (!s.ok()) return batches.Failed(s, host);
  return Stored(batches, host, way, file.Size());
}

}  // namespace

int RunSealedAdd(const Arguments& a) {
  if (a.asGiven && a.args.size() != 2) {
    PrintError("--as names one FILE");
    return kExitUsage;
  }
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v); status != kExitOk) {
    return status;
  }
  const std::string folder = a.toGiven ? a.toFolder : "/";
  // Progress is shown only on a terminal: asked once, not once per file.
  const AddWay way{a.Has("-r"), a.Has("--move"),
                   a.Has("--quiet") || !platform::StderrIsTerminal()};
  Batches batches(*v, a.args[0]);
  if (const int begun = batches.Begin(); begun != kExitOk) return begun;
  int status = kExitOk;
  for (size_t i = 1; i < a.args.size() && !batches.Lost(); ++i) {
    const std::string name = a.asGiven ? a.asName : LastPart(a.args[i]);
    KeepFirstFailure(status, AddOne(*v, batches, a.args[i], Join(folder, name), way));
    if (platform::Interrupted()) break;  // what was added so far is kept
  }
  if (const int ended = batches.End(); ended != kExitOk) return ended;
  return platform::Interrupted() ? kExitInterrupted : status;
}

namespace {

int GetOne(vault::Vault& v, const std::string& path, const vault::Entry& e,
           const std::string& dest, bool force, bool quiet) {
  if (e.type == vault::EntryType::kFolder) {
    if (!platform::MakeFolder(dest) && !(errno == EEXIST && platform::IsFolder(dest))) {
      PrintError(dest + ": " + std::strerror(errno));
      return kExitIo;
    }
    std::vector<vault::Entry> entries;
    const vault::Status s = v.List(path, entries);
    if (!s.ok()) return ReportStatus(s, path);
    int status = kExitOk;
    for (const vault::Entry& child : entries) {
      // A name from the vault holds no "/" and is neither "." nor "..": it stays below DEST.
      KeepFirstFailure(
          status, GetOne(v, Join(path, child.name), child, dest + "/" + child.name, force, quiet));
      if (platform::Interrupted()) return kExitInterrupted;
    }
    return status;
  }
  Progress progress(quiet, path);
  const vault::Status s = v.Extract(path, dest, force, progress.Work());
  if (s.kind() == ErrorKind::kExists) return ReportStatus(s, dest);
  return s.ok() ? kExitOk : ReportStatus(s, path);
}

}  // namespace

int RunSealedGet(const Arguments& a) {
  const bool toStdout = a.Has("--stdout");
  if (toStdout && a.args.size() > 2) {
    PrintError("--stdout takes no DEST");
    return kExitUsage;
  }
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v); status != kExitOk) {
    return status;
  }
  const std::string& path = a.args[1];
  vault::Entry e;
  if (const vault::Status s = v->Find(path, e); !s.ok()) return ReportStatus(s, path);
  if (e.type == vault::EntryType::kFolder && (toStdout || !a.Has("-r"))) {
    PrintError(path + (toStdout ? ": is a folder; --stdout writes one file"
                                : ": is a folder; give -r to get it with its tree"));
    return kExitRefused;
  }
  if (toStdout) {
    Progress progress(a.Has("--quiet"), path);
    return WriteToStdout(*v, path, progress.Work());
  }
  std::string dest = a.args.size() > 2 ? a.args[2] : ".";
  // Into an existing folder the entry keeps its name; the root's tree goes below DEST itself.
  if (platform::IsFolder(dest) && e.handle != 0) dest += "/" + e.name;
  return GetOne(*v, path, e, dest, a.Has("--force"), a.Has("--quiet"));
}

int RunSealedMakeFolder(const Arguments& a) {
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v); status != kExitOk) {
    return status;
  }
  const vault::Status s = v->MakeFolder(a.args[1]);
  return s.ok() ? kExitOk : ReportStatus(s, a.args[1]);
}

int RunSealedMove(const Arguments& a) {
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v); status != kExitOk) {
    return status;
  }
  std::string to = a.args[2];
  vault::Entry target;
  // Onto a folder: into it, under the same name.
  if (v->Find(to, target).ok() && target.type == vault::EntryType::kFolder) {
    to = Join(to, LastPart(a.args[1]));
  }
  const vault::Status s = v->Move(a.args[1], to);
  return s.ok() ? kExitOk : ReportStatus(s, a.args[1]);
}

int RunSealedDelete(const Arguments& a) {
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v); status != kExitOk) {
    return status;
  }
  int status = kExitOk;
  for (size_t i = 1; i < a.args.size(); ++i) {
    vault::Status s = v->Delete(a.args[i], a.Has("-r"));
    if (s.kind() == ErrorKind::kUnsupported) {
      PrintError(a.args[i] + ": the folder is not empty; give -r to delete it with its tree");
      KeepFirstFailure(status, kExitRefused);
    } else if (!s.ok()) {
      KeepFirstFailure(status, ReportStatus(s, a.args[i]));
    }
  }
  return status;
}

int RunSealedCheck(const Arguments& a) {
  const bool withKey = a.Has("--password") || a.Has("--password-stdin") || a.Has("--repair");
  std::unique_ptr<vault::Vault> v;
  if (int status = OpenSealed(a.args[0], a.Has("--password-stdin"), v, !withKey);
      status != kExitOk) {
    return status;
  }
  vault::CheckReport report;
  if (const vault::Status s = v->Check(withKey, report); !s.ok()) return ReportStatus(s, a.args[0]);
  std::string out;
  for (const std::string& fault : report.faults) out += "fault: " + TerminalSafe(fault) + "\n";
  if (a.Has("--repair") && !report.faults.empty()) {
    out += "a sealed vault is not repaired in place: get what can be read into a new vault\n";
  }
  out += report.faults.empty() ? "sound vault\n"
                               : std::to_string(report.faults.size()) + " faults found\n";
  std::fputs(out.c_str(), stdout);
  if (!report.faults.empty()) return kExitDamaged;
  return v->IsBlocked() ? kExitBlocked : kExitOk;
}

// A classic vault into a new sealed vault with the same password, names, times and bytes; the
// classic vault is only read.
int RunConvert(const Arguments& a) {
  const std::string& from = a.args[0];
  const std::string& to = a.args[1];
  if (platform::Exists(to)) {
    PrintError(to + ": the file exists");
    return kExitRefused;
  }
  // The classic vault, opened and unlocked through the access flows; its password becomes the
  // new vault's.
  std::unique_ptr<vault::Vault> classic;
  Secret password;
  {
    TerminalUi ui(a.Has("--password-stdin"), false);
    VaultAccess access = MakeAccess(ui);
    if (int status = ReportAccess(access.Open(from, classic, password.text), from, ui, access);
        status != kExitOk) {
      return status;
    }
  }
  std::string puk;
  const vault::Status s = vault::ConvertToSealed(*classic, to, password.text, puk);
  switch (s.kind()) {
    case ErrorKind::kNone:
      break;
    case ErrorKind::kExists:
      PrintError(s.text());
      return kExitRefused;
    case ErrorKind::kDamaged:
      PrintError(s.text());
      return kExitDamaged;
    case ErrorKind::kUnconfirmed:
      return ReportUnconfirmedVault(s, to, puk);
    default:
      return ReportStatus(s, to);
  }
  return WriteNewPukCode(puk) ? kExitOk : kExitPukElsewhere;
}

bool ForSealedVault(const Arguments& a) {
  if (std::string_view(a.command->name) == "create") return a.Has("--sealed");
  return sealed::IsSealedFile(a.args[0]);
}

int RefuseForClassic(const Arguments& a) {
  const CommandSpec& command = *a.command;
  // A command without a classic handler is refused whole; the others only with what names a
  // folder: --to, -r, or list's FOLDER.
  const char* refusal = command.classic ? nullptr : command.classicRefusal;
  if (!refusal && (a.toGiven || a.Has("-r") ||
                   (std::string_view(command.name) == "list" && a.args.size() > 1))) {
    refusal = kNoFolders;
  }
  if (!refusal) return kExitOk;
  if (vault::IdentifyVaultFile(a.args[0]) == vault::FileKind::kNotVault) {
    if (command.classic) return kExitOk;  // said by the classic handler
    PrintMessage(access_text::kNotVault);
    return kExitNotVault;
  }
  PrintError(a.args[0] + ": " + refusal + "; a sealed vault can ('tessarel-cli convert')");
  return kExitRefused;
}

}  // namespace cli
