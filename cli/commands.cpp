// The subcommands of tessarel-cli, built on the vault store the way the vault program uses it.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/exit_status.h"
#include "cli/terminal_input.h"
#include "cli/text_format.h"
#include "cli/vault_access.h"
#include "cli/sealed_commands.h"
#include "cli/vault_check.h"
#include "platform/file.h"
#include "platform/file_time.h"
#include "store/vault_io.h"
#include "platform/host_file.h"
#include "store/vault_store.h"

namespace cli {
namespace {

// The first failure decides the exit status of a command that goes on after failures.
void Keep(int& overall, int status) {
  if (overall == kExitOk) overall = status;
}

std::string EntryName(const VaultEntry& e) {
  return std::string(e.name, strnlen(e.name, sizeof e.name));
}

// The last part of a path ("a/b/c" -> "c"); empty for a path ending in "/".
std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ExistsNoFollow(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool WriteStdout(const std::uint8_t* data, size_t size) {
  return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > static_cast<size_t>(kMaxNameLength)) {
    return "the name is longer than 255 bytes";
  }
  if (name.find('/') != std::string::npos) return "the name contains \"/\"";
  return "";
}

// Adds one host file under `name`. Returns the exit status of this file.
int AddOne(VaultStore& store, const std::string& hostPath, const std::string& name, bool move) {
  if (store.FindPath(name) != -1) {
    PrintMessage("The file " + TerminalSafe(name) + " is already exist in the vault.");
    return kExitDuplicate;
  }
  // Only regular files are read, held without sharing, and never one larger than the vault can
  // take: the space test comes before reading. The file stays held while the store reads it
  // piece by piece into the vault.
  const std::int64_t room = std::min<std::int64_t>(kMaxFileData, store.FreeSpace() - kEntrySize);
  platform::HostFile host;
  if (!host.Open(hostPath)) {
    const int error = host.Error();
    PrintError(hostPath + ": " +
               (error == EBUSY ? std::string("in use by another program")
                               : error == platform::kNotRegularFile
                                     ? "not a regular file (a pipe, device or socket); only "
                                       "regular files are stored"
                                     : platform::ErrorText(error)));
    return kExitIo;
  }
  if (host.Size() > room) {
    PrintMessage(kTextNoSpace);
    return kExitNoSpace;
  }

  // The stored time is the host file's creation time, in the vault's 32 bits, written with the
  // file in one change.
  const std::int32_t id = store.AddFile(
      name, static_cast<std::int32_t>(host.Size()),
      [&host](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        return host.ReadAt(offset, out, size);
      },
      static_cast<std::int32_t>(static_cast<std::uint32_t>(host.Created())));
  host.Close();
  if (id == -1 && store.LastError() == ERR_HOST_FILE) {
    PrintError(hostPath + ": " + platform::ErrorText(host.Error()));
    return kExitIo;
  }
  if (id == -1) {
    if (store.LastError() == ERR_VAULT_FULL) {
      PrintMessage(kTextNoSpace);
      return kExitNoSpace;
    }
    return ReportStoreError(store, hostPath);
  }
  if (move && ::unlink(hostPath.c_str()) != 0) {
    PrintError(hostPath + ": stored, but cannot be deleted: " + std::strerror(errno));
    return kExitIo;
  }
  return kExitOk;
}

// Reads the data of file `id` through the store: the object as stored, decrypted.
int ReadFileData(VaultStore& store, std::int32_t id, const std::string& name,
                 std::vector<std::uint8_t>& data) {
  const std::int32_t length = store.ObjectLength(id);
  if (length < kEntrySize || length > kMaxObjectLength) {
    PrintError(name + ": the vault is damaged; run 'tessarel-cli check'");
    return kExitDamaged;
  }
  std::vector<std::uint8_t> stored(static_cast<size_t>(length) + 8);
  if (store.ReadObject(id, stored.data(), static_cast<std::int64_t>(stored.size())) != length) {
    return ReportStoreError(store, name);
  }
  std::vector<std::uint8_t> plain(stored.size());
  store.DecryptObject(stored.data(), plain.data(), length);
  data.assign(plain.begin() + kEntrySize, plain.begin() + length);
  return kExitOk;
}

}  // namespace

int RunIdentify(const Arguments& a) {
  const std::string& path = a.args[0];
  platform::File file;
  if (!file.Open(path, platform::Access::Read, platform::Share::DenyWrite)) {
    if (file.Errno() == EBUSY) {
      PrintError(path + ": the vault is in use by another program");
      return kExitInUse;
    }
    PrintError(path + ": " + platform::ErrorText(file.Errno()));
    return kExitIo;
  }
  switch (IdentifyVaultFile(file)) {
    case 1:
      std::printf("normal vault\n");
      return kExitOk;
    case 2:
      std::printf("blocked vault\n");
      return kExitBlocked;
    default:
      std::printf("not a vault\n");
      return kExitNotVault;
  }
}

int RunCreate(const Arguments& a) {
  const std::string& path = a.args[0];
  const bool force = a.Has("--force");
  if (IsDirectory(path)) {
    PrintError(path + ": is a folder");
    return kExitIo;
  }
  if (ExistsNoFollow(path) && !force) {
    PrintError(path + ": the file exists; give --force to replace it");
    return kExitRefused;
  }
  TerminalUi ui(a.Has("--password-stdin"), false);
  VaultAccess access = MakeAccess(ui);
  Secret password, confirm;
  if (const AccessResult r = access.NewPassword(password.text, confirm.text);
      r != AccessResult::kDone) {
    return AccessExitStatus(r, ui, access);
  }
  // Nobody may hold a file that is there; the store then writes the new vault beside it and
  // renames it into place, so a failure leaves the old file as it was. A symbolic link is
  // replaced, never its target.
  {
    platform::File probe;
    if (!force && ExistsNoFollow(path)) {
      PrintError(path + ": the file exists; give --force to replace it");
      return kExitRefused;
    }
    if (!probe.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive) &&
        probe.Errno() != ENOENT) {
      if (probe.Errno() == EBUSY) {
        PrintError(path + ": the file is in use by another program");
        return kExitInUse;
      }
      PrintError(path + ": " + std::strerror(probe.Errno()));
      return kExitIo;
    }
  }
  VaultStore store;
  switch (access.MakeVault(store, path, password.text)) {
    case AccessResult::kDone:
      return kExitOk;
    case AccessResult::kFailed:  // not confirmed on disk: said, with the PUK code
      return kExitIo;
    default:
      PrintError(path + ": " + std::strerror(VaultIo::LastErrno()));
      return kExitIo;
  }
}

int RunList(const Arguments& a) {
  VaultStore store;
  if (int status = OpenVault(a.args[0], a.Has("--password-stdin"), store); status != kExitOk) {
    return status;
  }
  std::vector<VaultEntry> slots(kRootListSlots);
  if (!store.ListDirectory(slots.data(), kRootListSlots)) return ReportStoreError(store, a.args[0]);
  const bool json = a.Has("--json");
  std::string out = json ? "{\"files\": [" : "";
  int count = 0;
  for (int i = 1; i < kRootListSlots && slots[i].name[0] != 0; ++i, ++count) {
    const VaultEntry& e = slots[i];
    const std::string name = EntryName(e);
    if (json) {
      out += count ? ",\n  " : "\n  ";
      out += "{\"name\": " + JsonString(name);
      if (!IsValidUtf8(name)) out += ", \"name_hex\": \"" + HexBytes(name) + "\"";
      out += ", \"size\": " + std::to_string(e.length) + ", \"time\": " + std::to_string(e.time) +
             ", \"utc\": \"" + UtcIso8601(e.time) + "\", \"id\": " + std::to_string(e.firstBlock) +
             "}";
    } else {
      char line[64];
      std::snprintf(line, sizeof line, "%10d  %s  ", e.length, LocalDateTime(e.time).c_str());
      out += line + TerminalSafe(name) + "\n";
    }
  }
  if (json) {
    out += std::string(count ? "\n" : "") + "], \"free\": " + std::to_string(store.FreeSpace()) +
           "}\n";
  } else {
    out += std::to_string(count) + (count == 1 ? " file, " : " files, ") +
           std::to_string(store.FreeSpace()) + " bytes free\n";
  }
  if (!WriteStdout(reinterpret_cast<const std::uint8_t*>(out.data()), out.size())) {
    PrintError(std::string("standard output: ") + std::strerror(errno));
    return kExitIo;
  }
  return kExitOk;
}

int RunAdd(const Arguments& a) {
  const std::vector<std::string> files(a.args.begin() + 1, a.args.end());
  if (a.asGiven && files.size() != 1) {
    PrintError("--as names one file only");
    return kExitUsage;
  }
  // Every name is tested before the password is asked for.
  std::vector<std::string> names;
  for (const std::string& f : files) {
    const std::string name = a.asGiven ? a.asName : LastPart(f);
    if (const std::string problem = NameProblem(name); !problem.empty()) {
      PrintError(f + ": " + problem + (a.asGiven ? "" : "; give another with --as"));
      return kExitUsage;
    }
    names.push_back(name);
  }
  VaultStore store;
  if (int status = OpenVault(a.args[0], a.Has("--password-stdin"), store); status != kExitOk) {
    return status;
  }
  int overall = kExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    if (Interrupted()) return kExitInterrupted;
    if (!store.IsOpen()) {
      // A change closed the vault, as said: the files after it are left alone.
      PrintError(files[i] + ": not added; the vault is closed");
      continue;
    }
    Keep(overall, AddOne(store, files[i], names[i], a.Has("--move")));
  }
  return overall;
}

int RunGet(const Arguments& a) {
  const std::string& vaultPath = a.args[0];
  const std::string& name = a.args[1];
  const bool toStdout = a.Has("--stdout");
  if (toStdout && a.args.size() > 2) {
    PrintError("--stdout takes no DEST");
    return kExitUsage;
  }
  std::string dest;
  if (!toStdout) {
    // Only the last part of NAME, which is the file's name in the vault, ever becomes part of a
    // host path, and only as the last part below DEST.
    const bool destIsFolder = a.args.size() < 3 || IsDirectory(a.args[2]);
    if (destIsFolder) {
      const std::string leaf = LastPart(name);
      if (leaf.empty() || leaf == "." || leaf == "..") {
        PrintError(name + ": not usable as a host file name; give DEST as a file path");
        return kExitUsage;
      }
      dest = (a.args.size() < 3 ? std::string(".") : a.args[2]) + "/" + leaf;
    } else {
      dest = a.args[2];
    }
    if (!a.Has("--force") && ExistsNoFollow(dest)) {
      PrintError(dest + ": the file exists; give --force to replace it");
      return kExitRefused;
    }
    if (IsDirectory(dest)) {
      PrintError(dest + ": is a folder");
      return kExitIo;
    }
    if (SameFile(dest, vaultPath)) {
      PrintError(dest + ": is the vault itself");
      return kExitUsage;
    }
  }
  VaultStore store;
  if (int status = OpenVault(vaultPath, a.Has("--password-stdin"), store); status != kExitOk) {
    return status;
  }
  const std::int32_t id = store.FindPath(name);
  if (id == -1) {
    PrintError(name + ": no such file in the vault");
    return kExitNotFound;
  }
  if (toStdout) {
    std::vector<std::uint8_t> data;
    if (int status = ReadFileData(store, id, name, data); status != kExitOk) return status;
    if (!WriteStdout(data.data(), data.size())) {
      PrintError(std::string("standard output: ") + std::strerror(errno));
      return kExitIo;
    }
    return kExitOk;
  }
  if (!store.ExtractObject(id, dest)) return ReportStoreError(store, dest);
  return kExitOk;
}

int RunDelete(const Arguments& a) {
  VaultStore store;
  if (int status = OpenVault(a.args[0], a.Has("--password-stdin"), store); status != kExitOk) {
    return status;
  }
  int overall = kExitOk;
  for (size_t i = 1; i < a.args.size(); ++i) {
    if (Interrupted()) return kExitInterrupted;
    const std::string& name = a.args[i];
    if (!store.IsOpen()) {
      // A change closed the vault, as said: the names after it are left alone.
      PrintError(name + ": not deleted; the vault is closed");
    } else if (store.FindPath(name) == -1) {
      PrintError(name + ": no such file in the vault");
      Keep(overall, kExitNotFound);
    } else if (!store.DeletePath(name)) {
      Keep(overall, ReportStoreError(store, name));
    }
  }
  return overall;
}

int RunUnblock(const Arguments& a) {
  const std::string& path = a.args[0];
  {
    // Says why when the file itself cannot be had (missing, in use, unreadable).
    platform::File file;
    if (int status = OpenVaultFile(path, platform::Access::Read, file); status != kExitOk) {
      return status;
    }
  }
  TerminalUi ui(a.Has("--password-stdin"), a.Has("--puk-stdin"), a.Has("--yes"));
  VaultAccess access = MakeAccess(ui);
  const AccessResult result = access.Unblock(path);
  if (result != AccessResult::kDone) return AccessExitStatus(result, ui, access);
  std::printf("The vault has a new password.\n");
  return kExitOk;
}

namespace {

// The vault file read whole through `file`; a status other than kExitOk when it cannot be (a
// file of the wrong size is reported as the fault it is).
int ReadVaultImage(platform::File& file, const std::string& path, std::vector<std::uint8_t>& image) {
  const std::int64_t size = file.Size();
  if (size < 0) {
    PrintError(path + ": " + platform::ErrorText(file.Errno()));
    return kExitIo;
  }
  if (size != kVaultFileSize) {
    std::printf("fault: file size is %lld bytes; a vault has %lld\n1 fault found\n",
                static_cast<long long>(size), static_cast<long long>(kVaultFileSize));
    return kExitDamaged;
  }
  image.resize(static_cast<size_t>(size));
  if (!file.ReadAt(0, image.data(), image.size())) {
    PrintError(path + ": " + platform::ErrorText(file.Errno()));
    return kExitIo;
  }
  return kExitOk;
}

// What a check without the password leaves out: everything in the encrypted root directory.
constexpr const char* kNotCheckedWithoutPassword =
    "not checked without the password: the root directory's entries, each file against its "
    "entry, and blocks that no entry owns (stray blocks)";

// The faults of a finished check and its verdict, as printed. Only a check of the contents too
// calls a vault sound.
std::string CheckReport(const VaultCheck& check, bool blocked, bool contentsChecked,
                        const std::string& note) {
  std::string out;
  for (const std::string& fault : check.Faults()) out += "fault: " + fault + "\n";
  if (!note.empty()) out += note + "\n";
  const size_t faults = check.Faults().size();
  if (faults) {
    if (blocked) out += "the vault is blocked\n";
    out += std::to_string(faults) + (faults == 1 ? " fault found\n" : " faults found\n");
  } else if (contentsChecked) {
    out += "sound vault\n";
  } else {
    out += blocked ? "no fault found in the table and chains; the vault is blocked\n"
                   : "no fault found in the table and chains\n";
  }
  return out;
}

bool PrintText(const std::string& out) {
  return WriteStdout(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

std::string Time(std::int32_t t) { return std::to_string(t) + " (" + UtcIso8601(t) + ")"; }

// The repairs that `check` found, one line each.
std::string RepairPlan(const VaultCheck& check) {
  std::string out;
  if (!check.StrayBlocks().empty()) {
    out += "repair: free blocks " + BlockList(check.StrayBlocks()) + " (stray)\n";
  }
  for (const VaultCheck::TimeFix& fix : check.TimeFixes()) {
    out += "repair: set the time of \"" + TerminalSafe(fix.name) + "\" in its directory entry from " +
           Time(fix.entryTime) + " to " + Time(fix.ownTime) + ", the time of its own entry\n";
  }
  return out;
}

// Carries out the repairs of `check` through the store, each one journalled transaction: the
// stray blocks freed together, then each file's time. `image` is the file as it was checked;
// when the store finds the table changed since, nothing is written.
int Repair(const VaultCheck& check, const std::vector<std::uint8_t>& image, VaultStore& store,
           const std::string& path) {
  std::vector<VaultEntry> slots(kRootListSlots);
  if (!store.ListDirectory(slots.data(), kRootListSlots)) return ReportStoreError(store, path);
  if (std::memcmp(store.Table().data(), image.data(), static_cast<size_t>(kTableBytes)) != 0) {
    PrintError(path + ": the vault changed since it was checked; nothing repaired");
    return kExitIo;
  }
  if (!check.StrayBlocks().empty() && !store.FreeStrayBlocks(check.StrayBlocks())) {
    return ReportStoreError(store, path);
  }
  for (const VaultCheck::TimeFix& fix : check.TimeFixes()) {
    if (!store.SetTime(fix.id, fix.ownTime)) return ReportStoreError(store, path);
  }
  return kExitOk;
}

}  // namespace

int RunCheck(const Arguments& a) {
  const std::string& path = a.args[0];
  const bool fromStdin = a.Has("--password-stdin");
  const bool repair = a.Has("--repair");
  // A repair needs the key too: the time fields and the owners of chains are in the encrypted
  // directory and file objects.
  const bool withPassword = fromStdin || repair || a.Has("--password");
  platform::File file;
  // Held exclusively for the whole check; for writing too when three wrong passwords may block.
  const platform::Access access = withPassword ? platform::Access::ReadWrite : platform::Access::Read;
  if (int status = OpenVaultFile(path, access, file); status != kExitOk) return status;

  std::vector<std::uint8_t> image;
  if (int status = ReadVaultImage(file, path, image); status != kExitOk) return status;
  VaultCheck check(image);
  const bool laidOut = check.CheckLayout();
  const bool blocked = laidOut && check.GetState() == VaultCheck::State::kBlocked;
  std::string note;
  VaultStore store;
  Secret password;
  bool contentsChecked = false;
  if (withPassword && laidOut) {
    if (blocked) {
      note = "not checked: the contents (a blocked vault takes no password)";
    } else if (IdentifyVaultFile(file) != 1) {
      note = "contents not checked: the file is not recognised as a vault";
    } else {
      if (int status = AskPassword(file, path, fromStdin, store, password); status != kExitOk) {
        return status;
      }
      const DesKey key = StringToKey(password.text);
      check.CheckContents([&key](const std::uint8_t* in, std::uint8_t* out, std::int32_t length) {
        DecryptObject(key, in, out, length);
      });
      contentsChecked = true;
    }
  }
  if (!withPassword && laidOut) {
    note = blocked ? "not checked: the contents (a blocked vault takes no password)"
                   : kNotCheckedWithoutPassword;
  }
  const size_t faults = check.Faults().size();
  if (!PrintText(CheckReport(check, blocked, contentsChecked, note))) return kExitIo;
  const int verdict = faults ? kExitDamaged : blocked ? kExitBlocked : kExitOk;
  if (!repair || faults == 0) return verdict;

  // Only what the check is sure of is repaired; every other fault is reported and left as it is.
  const std::string plan = contentsChecked ? RepairPlan(check) : "";
  if (plan.empty()) {
    PrintText("nothing to repair: " + std::to_string(faults) +
              (faults == 1 ? " fault not repaired\n" : " faults not repaired\n"));
    return verdict;
  }
  if (!PrintText(plan)) return kExitIo;
  if (!a.Has("--yes")) {
    bool yes = false;
    switch (AskYesNo("Repair the vault as shown?", yes)) {
      case InputResult::kOk:
        break;
      case InputResult::kNoTerminal:
        PrintError("no terminal to confirm on; give --yes to repair without asking");
        return kExitUsage;
      default:
        return Interrupted() ? kExitInterrupted : kExitRefused;
    }
    if (!yes) return kExitRefused;
  }
  // The store holds the vault from here on (it opens it on its first operation).
  file.Close();
  if (int status = Repair(check, image, store, path); status != kExitOk) return status;
  store.Close();

  // The vault as it is now, checked again with the same key.
  if (int status = OpenVaultFile(path, platform::Access::Read, file); status != kExitOk) return status;
  if (int status = ReadVaultImage(file, path, image); status != kExitOk) return status;
  VaultCheck after(std::move(image));
  after.CheckLayout();
  const DesKey key = StringToKey(password.text);
  after.CheckContents([&key](const std::uint8_t* in, std::uint8_t* out, std::int32_t length) {
    DecryptObject(key, in, out, length);
  });
  const size_t left = after.Faults().size();
  std::string out = "repaired; checked again:\n";
  for (const std::string& fault : after.Faults()) out += "fault: " + fault + "\n";
  out += left ? std::to_string(left) + (left == 1 ? " fault not repaired\n" : " faults not repaired\n")
              : "sound vault\n";
  if (!PrintText(out)) return kExitIo;
  return left ? kExitDamaged : kExitOk;
}

int RunCommand(const Arguments& a) {
  const std::string_view name = a.command->name;
  // A sealed vault's interrupted change is SQLite's to roll back, when the engine opens it.
  if (name != "convert" && ForSealedVault(a)) return RunSealedCommand(a);
  // Every command first rolls back a change that a crash interrupted, before it looks at the
  // vault (creation replaces it anyway).
  if (name != "create") {
    if (int status = RecoverVaultAt(a.args[0]); status != kExitOk) return status;
  }
  if (name == "convert") return RunSealedCommand(a);
  if (int status = RefuseForClassic(a); status != kExitOk) return status;
  if (name == "identify") return RunIdentify(a);
  if (name == "create") return RunCreate(a);
  if (name == "list") return RunList(a);
  if (name == "add") return RunAdd(a);
  if (name == "get") return RunGet(a);
  if (name == "delete") return RunDelete(a);
  if (name == "unblock") return RunUnblock(a);
  return RunCheck(a);
}

}  // namespace cli
