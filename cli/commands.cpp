// The subcommands of tessarel-cli, built on the vault interface the way the vault program uses it.
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "cli/sealed_commands.h"
#include "cli/terminal_access.h"
#include "cli/text_format.h"
#include "platform/atomic_output_file.h"
#include "platform/file.h"
#include "platform/host_file.h"
#include "platform/host_paths.h"
#include "platform/terminal_input.h"
#include "vault/classic_vault.h"
#include "vault/vault.h"

namespace cli {
namespace {

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  const std::size_t longest = vault::ClassicLimits().longestName;
  if (name.size() > longest) return "the name is longer than " + std::to_string(longest) + " bytes";
  if (name.find('/') != std::string::npos) return "the name contains \"/\"";
  return "";
}

// Adds one host file under `name`. Returns the exit status of this file.
int AddOne(vault::Vault& vault, const std::string& hostPath, const std::string& name, bool move) {
  vault::Entry existing;
  if (const vault::Status found = vault.Find(name, existing); found.ok()) {
    PrintMessage("The file " + TerminalSafe(name) + " is already exist in the vault.");
    return kExitDuplicate;
  } else if (found.kind() != vault::ErrorKind::kNotFound) {
    return ReportStatus(found, hostPath);
  }
  // Only regular files are read, held without sharing, and never one larger than the vault can
  // take: the space test comes before reading. The file stays held while the vault reads it
  // piece by piece.
  const vault::Limits& limits = vault.GetLimits();
  std::int64_t room = vault.FreeSpace();
  if (room >= 0) room -= limits.fileOverhead;
  if (limits.largestFile >= 0 && (room < 0 || room > limits.largestFile)) {
    room = limits.largestFile;
  }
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
  if (room >= 0 && host.Size() > room) {
    PrintMessage(kTextNoSpace);
    return kExitNoSpace;
  }

  // The stored time is the host file's creation time, written with the file in one change.
  const vault::Status added = vault.Add(
      name, host.Size(),
      [&host](std::int64_t offset, std::uint8_t* out, std::size_t size) {
        return host.ReadAt(offset, out, size);
      },
      host.Created(), {});
  host.Close();
  if (added.kind() == vault::ErrorKind::kHostFile) {
    PrintError(hostPath + ": " + platform::ErrorText(host.Error()));
    return kExitIo;
  }
  if (!added.ok()) return ReportStatus(added, hostPath);
  if (move && !platform::DeleteFile(hostPath)) {
    PrintError(hostPath + ": stored, but cannot be deleted: " + std::strerror(errno));
    return kExitIo;
  }
  return kExitOk;
}

}  // namespace

int RunIdentify(const Arguments& a) {
  const std::string& path = a.args[0];
  vault::Status status;
  const vault::FileKind kind = vault::IdentifyVaultFile(path, &status);
  if (!status.ok()) return ReportStatus(status, path);
  switch (kind) {
    case vault::FileKind::kClassic:
    case vault::FileKind::kSealed:
      std::printf("normal vault\n");
      return kExitOk;
    case vault::FileKind::kClassicBlocked:
    case vault::FileKind::kSealedBlocked:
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
  // Both formats are made by the access flow, which prints the PUK code in its words.
  const vault::Format format = a.Has("--sealed") ? vault::Format::kSealed : vault::Format::kClassic;
  if (platform::IsFolder(path)) {
    PrintError(path + ": is a folder");
    return kExitIo;
  }
  if (platform::ExistsNoFollow(path) && !force) {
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
    if (!force && platform::ExistsNoFollow(path)) {
      PrintError(path + ": the file exists; give --force to replace it");
      return kExitRefused;
    }
    if (!probe.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive) &&
        probe.Errno() != ENOENT) {
      if (probe.Errno() == EBUSY) {
        PrintError(path + ": the file is in use by another program");
        return kExitInUse;
      }
      // The file there cannot be opened (not readable, say), or a part of the path is a file.
      PrintError(path + ": the vault cannot be created: " +
                 (probe.Errno() == ENOTDIR ? platform::CreationErrorText(path, ENOTDIR)
                                           : platform::ErrorText(probe.Errno())));
      return kExitIo;
    }
  }
  // Without --force the new vault never replaces a file that appeared meanwhile (another
  // creation, say): the rename into place refuses it (kExists).
  std::unique_ptr<vault::Vault> made;
  switch (access.MakeVault(path, password.text, made, format, force)) {
    case AccessResult::kDone:
      return ui.PukElsewhere() ? kExitPukElsewhere : kExitOk;
    case AccessResult::kFailed:  // not confirmed on disk: said, with the PUK code
      return kExitIo;
    default:
      if (access.LastStatus().kind() == vault::ErrorKind::kExists) {
        return ReportStatus(access.LastStatus(), path);
      }
      PrintError(path + ": the vault cannot be created: " + access.LastStatus().text());
      return kExitIo;
  }
}

int RunList(const Arguments& a) {
  std::unique_ptr<vault::Vault> vault;
  if (int status = OpenVault(a.args[0], a.Has("--password-stdin"), vault, true); status != kExitOk) {
    return status;
  }
  std::vector<vault::Entry> entries;
  if (const vault::Status listed = vault->List("/", entries); !listed.ok()) {
    return ReportStatus(listed, a.args[0]);
  }
  const bool json = a.Has("--json");
  std::string out = json ? "{\"files\": [" : "";
  int count = 0;
  for (const vault::Entry& e : entries) {
    const std::string& name = e.name;
    const auto time = static_cast<std::int32_t>(e.time);
    if (json) {
      out += count ? ",\n  " : "\n  ";
      out += "{\"name\": " + JsonString(name);
      if (!IsValidUtf8(name)) out += ", \"name_hex\": \"" + HexBytes(name) + "\"";
      out += ", \"size\": " + std::to_string(e.size) + ", \"time\": " + std::to_string(time) +
             ", \"utc\": \"" + UtcIso8601(time) + "\", \"id\": " + std::to_string(e.handle) +
             "}";
    } else {
      char line[64];
      std::snprintf(line, sizeof line, "%10lld  %s  ", static_cast<long long>(e.size),
                    LocalDateTime(time).c_str());
      out += line + TerminalSafe(name) + "\n";
    }
    ++count;
  }
  if (json) {
    out += std::string(count ? "\n" : "") + "], \"free\": " + std::to_string(vault->FreeSpace()) +
           "}\n";
  } else {
    out += std::to_string(count) + (count == 1 ? " file, " : " files, ") +
           std::to_string(vault->FreeSpace()) + " bytes free\n";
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
    const std::string name = a.asGiven ? a.asName : platform::BaseName(f);
    if (const std::string problem = NameProblem(name); !problem.empty()) {
      PrintError(f + ": " + problem + (a.asGiven ? "" : "; give another with --as"));
      return kExitUsage;
    }
    names.push_back(name);
  }
  std::unique_ptr<vault::Vault> vault;
  if (int status = OpenVault(a.args[0], a.Has("--password-stdin"), vault); status != kExitOk) {
    return status;
  }
  int overall = kExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    if (platform::Interrupted()) return kExitInterrupted;
    if (!vault->IsOpen()) {
      // A change closed the vault, as said: the files after it are left alone.
      PrintError(files[i] + ": not added; the vault is closed");
      continue;
    }
    KeepFirstFailure(overall, AddOne(*vault, files[i], names[i], a.Has("--move")));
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
    const bool destIsFolder = a.args.size() < 3 || platform::IsFolder(a.args[2]);
    if (destIsFolder) {
      const std::string leaf = platform::BaseName(name);
      if (leaf.empty() || leaf == "." || leaf == "..") {
        PrintError(name + ": not usable as a host file name; give DEST as a file path");
        return kExitUsage;
      }
      dest = (a.args.size() < 3 ? std::string(".") : a.args[2]) + "/" + leaf;
    } else {
      dest = a.args[2];
    }
    if (!a.Has("--force") && platform::ExistsNoFollow(dest)) {
      PrintError(dest + ": the file exists; give --force to replace it");
      return kExitRefused;
    }
    if (platform::IsFolder(dest)) {
      PrintError(dest + ": is a folder");
      return kExitIo;
    }
    if (platform::SameFile(dest, vaultPath)) {
      PrintError(dest + ": is the vault itself");
      return kExitUsage;
    }
  }
  std::unique_ptr<vault::Vault> vault;
  if (int status = OpenVault(vaultPath, a.Has("--password-stdin"), vault, true); status != kExitOk) {
    return status;
  }
  vault::Entry entry;
  if (const vault::Status found = vault->Find(name, entry); !found.ok()) {
    return ReportStatus(found, name);
  }
  if (toStdout) return WriteToStdout(*vault, name);
  // Written whole beside DEST first, then renamed into place: without --force never over
  // anything that appeared at DEST meanwhile (a link planted there, say), with --force over the
  // old file only once the new one is complete.
  if (const vault::Status got = vault->Extract(name, dest, a.Has("--force"), {}); !got.ok()) {
    if (got.kind() != vault::ErrorKind::kHostFile) return ReportStatus(got, dest);
    PrintError(got.text() +
               (platform::ExistsNoFollow(dest) ? "; the file there is as it was" : ""));
    return kExitIo;
  }
  return kExitOk;
}

int RunDelete(const Arguments& a) {
  std::unique_ptr<vault::Vault> vault;
  if (int status = OpenVault(a.args[0], a.Has("--password-stdin"), vault); status != kExitOk) {
    return status;
  }
  int overall = kExitOk;
  for (size_t i = 1; i < a.args.size(); ++i) {
    if (platform::Interrupted()) return kExitInterrupted;
    const std::string& name = a.args[i];
    if (!vault->IsOpen()) {
      // A change closed the vault, as said: the names after it are left alone.
      PrintError(name + ": not deleted; the vault is closed");
    } else if (const vault::Status deleted = vault->Delete(name, false); !deleted.ok()) {
      KeepFirstFailure(overall, ReportStatus(deleted, name));
    }
  }
  return overall;
}

int RunUnblock(const Arguments& a) {
  const std::string& path = a.args[0];
  {
    // Says why when the file itself cannot be had (missing, in use, unreadable).
    platform::File file;
    if (int status = HoldVaultFile(path, platform::Access::Read, file); status != kExitOk) {
      return status;
    }
  }
  TerminalUi ui(a.Has("--password-stdin"), a.Has("--puk-stdin"), a.Has("--yes"));
  VaultAccess access = MakeAccess(ui);
  const AccessResult result = access.Unblock(path);
  if (result != AccessResult::kDone) return AccessExitStatus(result, ui, access);
  std::printf("The vault has a new password.\n");
  return ui.PukElsewhere() ? kExitPukElsewhere : kExitOk;
}

int RunPasswd(const Arguments& a) {
  const std::string& path = a.args[0];
  // From standard input three lines, as typed on the terminal: the password, the new one, and
  // the new one again (a line that differs, or none, refuses the change). --new-puk reads none.
  TerminalUi ui(a.Has("--password-stdin"), false);
  ui.ConfirmOnItsOwnLine();
  VaultAccess access = MakeAccess(ui);
  std::unique_ptr<vault::Vault> vault;
  Secret current;
  if (int status = ReportAccess(access.Open(path, vault, current.text), path, ui, access);
      status != kExitOk) {
    return status;
  }
  // The new PUK code is printed as create prints it; a change not confirmed on disk prints it
  // too, after the vault's text and a note on when it applies. A sealed vault keeps its PUK code,
  // and says so, unless --new-puk draws a new one (a classic vault's follows the password anyway).
  const int status =
      AccessExitStatus(access.ChangePassword(*vault, false, a.Has("--new-puk")), ui, access);
  return status == kExitOk && ui.PukElsewhere() ? kExitPukElsewhere : status;
}

int RunCommand(const Arguments& a) {
  const CommandSpec& command = *a.command;
  // A sealed vault's interrupted change is SQLite's to roll back, when the engine opens it.
  if (command.sealed && ForSealedVault(a)) return command.sealed(a);
  // Every command on a classic vault first rolls back a change that a crash interrupted, before
  // it looks at the vault (creation replaces it anyway).
  if (std::string_view(command.name) != "create") {
    if (int status = RecoverVaultAt(a.args[0]); status != kExitOk) return status;
  }
  if (int status = RefuseForClassic(a); status != kExitOk) return status;
  return command.classic(a);
}

}  // namespace cli
