// The subcommands of tessarel-cli, built on the vault interface the way the vault program uses it.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "cli/sealed_commands.h"
#include "cli/terminal_access.h"
#include "cli/text_format.h"
#include "cli/vault_check.h"
#include "platform/atomic_output_file.h"
#include "platform/file.h"
#include "platform/file_time.h"
#include "platform/host_file.h"
#include "platform/host_paths.h"
#include "platform/terminal_input.h"
#include "store/vault_format.h"
#include "vault/classic_vault.h"
#include "vault/vault.h"

namespace cli {
namespace {

// The first failure decides the exit status of a command that goes on after failures.
void Keep(int& overall, int status) {
  if (overall == kExitOk) overall = status;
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
  switch (access.MakeVault(path, password.text, made, vault::Format::kClassic, force)) {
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
    Keep(overall, AddOne(*vault, files[i], names[i], a.Has("--move")));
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
      Keep(overall, ReportStatus(deleted, name));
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
  return ui.PukElsewhere() ? kExitPukElsewhere : kExitOk;
}

int RunPasswd(const Arguments& a) {
  const std::string& path = a.args[0];
  // From standard input: the password, then the new one (one line, taken as typed twice).
  TerminalUi ui(a.Has("--password-stdin"), false);
  VaultAccess access = MakeAccess(ui);
  std::unique_ptr<vault::Vault> vault;
  Secret current;
  if (int status = ReportAccess(access.Open(path, vault, current.text), path, ui, access);
      status != kExitOk) {
    return status;
  }
  // The new PUK code is printed as create prints it; a change not confirmed on disk prints it
  // too, after the vault's text and a note on when it applies.
  const int status = AccessExitStatus(access.ChangePassword(*vault, false), ui, access);
  return status == kExitOk && ui.PukElsewhere() ? kExitPukElsewhere : status;
}

namespace {

// A file of `size` bytes that is not a vault's size, reported as the fault it is.
int ReportSize(std::int64_t size) {
  std::printf("fault: file size is %lld bytes; a vault has %lld\n1 fault found\n",
              static_cast<long long>(size), static_cast<long long>(kVaultFileSize));
  return kExitDamaged;
}

// The vault file read whole through `file`; a status other than kExitOk when it cannot be (a
// file of the wrong size is reported as the fault it is).
int ReadVaultImage(platform::File& file, const std::string& path, std::vector<std::uint8_t>& image) {
  const std::int64_t size = file.Size();
  if (size < 0) {
    PrintError(path + ": " + platform::ErrorText(file.Errno()));
    return kExitIo;
  }
  if (size != kVaultFileSize) return ReportSize(size);
  image.resize(static_cast<size_t>(size));
  if (!file.ReadAt(0, image.data(), image.size())) {
    PrintError(path + ": " + platform::ErrorText(file.Errno()));
    return kExitIo;
  }
  return kExitOk;
}

// The same through the hold of a classic vault that is not yet unlocked.
int ReadVaultImage(vault::ClassicVault& vault, const std::string& path,
                   std::vector<std::uint8_t>& image) {
  std::int64_t size = -1;
  if (const vault::Status read = vault.ReadImage(image, size); !read.ok()) {
    PrintError(path + ": " + read.text());
    return kExitIo;
  }
  return size != kVaultFileSize ? ReportSize(size) : kExitOk;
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

// What a repair does with the stray chains that are no file object: left where they are
// (nothing asked), saved to a folder and freed, or freed unsaved.
struct LooseChoice {
  enum class Kind { kLeave, kSalvage, kDiscard } kind = Kind::kLeave;
  std::string dir;  // kSalvage: the folder
};

std::string SalvagePath(const LooseChoice& choice, const VaultCheck::LooseChain& chain) {
  return choice.dir + "/blocks-" + std::to_string(chain.blocks.front()) + ".bin";
}

// The repairs that `check` found, one line each.
std::string RepairPlan(const VaultCheck& check, const LooseChoice& loose) {
  std::string out;
  for (const VaultCheck::Relink& r : check.Relinks()) {
    out += "repair: re-link the object at block " + std::to_string(r.id) + " (blocks " +
           BlockList(r.blocks) + ") into the root as \"" + TerminalSafe(r.name) + "\"";
    if (r.name != r.ownName) out += ", its own name \"" + TerminalSafe(r.ownName) + "\" being taken";
    out += "\n";
  }
  if (!check.EmptyBlocks().empty()) {
    out += "repair: free blocks " + BlockList(check.EmptyBlocks()) + " (stray, zero bytes only)\n";
  }
  for (const VaultCheck::LooseChain& chain : check.LooseChains()) {
    if (loose.kind == LooseChoice::Kind::kSalvage) {
      out += "repair: save blocks " + BlockList(chain.blocks) + " (stray) to " +
             TerminalSafe(SalvagePath(loose, chain)) + ", then free them\n";
    } else if (loose.kind == LooseChoice::Kind::kDiscard) {
      out += "repair: free blocks " + BlockList(chain.blocks) + " (stray) without saving them\n";
    }
  }
  for (const VaultCheck::TimeFix& fix : check.TimeFixes()) {
    out += "repair: set the time of \"" + TerminalSafe(fix.name) + "\" in its directory entry from " +
           Time(fix.entryTime) + " to " + Time(fix.ownTime) + ", the time of its own entry\n";
  }
  return out;
}

// The stray chains a repair leaves where they are, one line each.
std::string LeftChains(const VaultCheck& check, const LooseChoice& loose) {
  std::string out;
  if (loose.kind != LooseChoice::Kind::kLeave) return out;
  for (const VaultCheck::LooseChain& chain : check.LooseChains()) {
    out += "left: blocks " + BlockList(chain.blocks) +
           " (stray) stay as they are: they may be part of a file whose chain a damaged table "
           "word cut; --salvage DIR saves and frees them, --discard frees them\n";
  }
  return out;
}

// Writes the decrypted bytes of `chain` (as checked, in `image`) to a new file, flushed; false
// with a message when that fails (nothing is left looking like a whole copy).
bool SaveChain(const VaultCheck::LooseChain& chain, const std::vector<std::uint8_t>& image,
               const DesKey& key, const std::string& path) {
  std::vector<std::uint8_t> stored;
  for (std::int32_t b : chain.blocks) {
    const auto* p = image.data() + BlockOffset(b);
    stored.insert(stored.end(), p, p + kBlockSize);
  }
  stored.resize(static_cast<size_t>(chain.length));
  std::vector<std::uint8_t> plain(stored.size());
  DecryptObject(key, stored.data(), plain.data(), chain.length);
  if (platform::WriteNewFile(path, plain.data(), plain.size())) return true;
  PrintError(path + ": " + std::strerror(errno) + "; blocks " + BlockList(chain.blocks) +
             " not saved and not freed");
  return false;
}

// Carries out the repairs of `check` through the vault, each one journalled transaction: the
// unlisted files re-linked together, the empty (and, with --discard, the other) stray chains
// freed together, each chain saved with --salvage and then freed, then each file's time.
// `image` is the file as it was checked; when the vault finds its table changed since, nothing
// is written. Says what was done, line by line.
int Repair(const VaultCheck& check, const std::vector<std::uint8_t>& image,
           vault::ClassicVault& vault, const std::string& path, const LooseChoice& loose,
           const DesKey& key) {
  bool same = false;
  if (const vault::Status read = vault.TableMatches(image, same); !read.ok()) {
    return ReportStatus(read, path);
  }
  if (!same) {
    PrintError(path + ": the vault changed since it was checked; nothing repaired");
    return kExitIo;
  }
  std::string done;
  // A step that the vault refuses or cannot write was announced: what was done before it is
  // printed as on success, and the step is said not made.
  const auto stopped = [&](const vault::Status& why, const std::string& step) {
    const int status = ReportStatus(why, path);
    PrintText(done);
    PrintError(path + ": not repaired: " + step +
               (done.empty() ? "; nothing was repaired" : "; the repairs listed before it were made"));
    return status;
  };
  if (!check.Relinks().empty()) {
    std::vector<VaultStore::Relink> relinks;
    for (const VaultCheck::Relink& r : check.Relinks()) relinks.push_back({r.id, r.name});
    if (const vault::Status relinked = vault.RelinkObjects(relinks); !relinked.ok()) {
      return stopped(relinked, "re-link the unlisted files");
    }
    for (const VaultCheck::Relink& r : check.Relinks())
      done += "re-linked: \"" + TerminalSafe(r.name) + "\" (block " + std::to_string(r.id) + ")\n";
  }
  std::vector<std::int32_t> freed = check.EmptyBlocks();
  if (loose.kind == LooseChoice::Kind::kDiscard) {
    for (const VaultCheck::LooseChain& chain : check.LooseChains())
      freed.insert(freed.end(), chain.blocks.begin(), chain.blocks.end());
  }
  if (!freed.empty()) {
    if (const vault::Status status = vault.FreeStrayBlocks(freed); !status.ok()) {
      return stopped(status, "free blocks " + BlockList(freed));
    }
    done += "freed: blocks " + BlockList(freed) + "\n";
  }
  if (loose.kind == LooseChoice::Kind::kSalvage) {
    if (!check.LooseChains().empty() && !platform::MakeFolder(loose.dir) && errno != EEXIST) {
      PrintError(loose.dir + ": " + std::strerror(errno) + "; nothing saved");
      return kExitIo;
    }
    for (const VaultCheck::LooseChain& chain : check.LooseChains()) {
      const std::string file = SalvagePath(loose, chain);
      if (!SaveChain(chain, image, key, file)) return kExitIo;
      if (const vault::Status status = vault.FreeStrayBlocks(chain.blocks); !status.ok()) {
        return stopped(status, "free blocks " + BlockList(chain.blocks) + " (saved to " +
                                   TerminalSafe(file) + ")");
      }
      done += "saved: blocks " + BlockList(chain.blocks) + " to " + TerminalSafe(file) +
              ", and freed them\n";
    }
  }
  for (const VaultCheck::TimeFix& fix : check.TimeFixes()) {
    if (const vault::Status set = vault.SetTimeOf(fix.id, fix.ownTime); !set.ok()) {
      return stopped(set, "set the time of \"" + TerminalSafe(fix.name) + "\"");
    }
  }
  if (!PrintText(done)) return kExitIo;
  return kExitOk;
}

// Reads --salvage and --discard, which go with --repair and one at a time.
int ChooseLoose(const Arguments& a, bool repair, LooseChoice& loose) {
  if (!a.salvageGiven && !a.Has("--discard")) return kExitOk;
  if (!repair || (a.salvageGiven && a.Has("--discard"))) {
    PrintError("--salvage and --discard go with --repair, and one of them at a time");
    return kExitUsage;
  }
  loose.kind = a.salvageGiven ? LooseChoice::Kind::kSalvage : LooseChoice::Kind::kDiscard;
  loose.dir = a.salvageDir.empty() ? "." : a.salvageDir;
  return kExitOk;
}

// The file being checked, held exclusively for the whole check: as a vault (which takes the
// password, blocks after three wrong ones and repairs) when the password is wanted and the file
// is a vault, else as a file for reading; and its bytes as they were read.
struct CheckedFile {
  platform::File file;
  std::unique_ptr<vault::Vault> opened;
  vault::ClassicVault* classic = nullptr;  // `opened`, when it is a classic vault
  std::vector<std::uint8_t> image;
};

int OpenForCheck(const std::string& path, bool withPassword, bool repair, CheckedFile& target) {
  if (withPassword) {
    vault::Status status;
    // A check without a repair only reads, also on read-only media.
    target.opened = vault::OpenVaultFile(path, status, !repair);
    if (target.opened) {
      target.classic = dynamic_cast<vault::ClassicVault*>(target.opened.get());
      if (!target.classic) {
        PrintError(path + ": only a classic vault is checked here");
        return kExitUsage;
      }
    } else if (status.kind() != vault::ErrorKind::kNotVault) {
      return ReportStatus(status, path);
    }
  }
  if (target.classic) return ReadVaultImage(*target.classic, path, target.image);
  if (int status = OpenVaultFile(path, platform::Access::Read, target.file); status != kExitOk) {
    return status;
  }
  return ReadVaultImage(target.file, path, target.image);
}

// Checks the contents of `check` (laid out) with the key of `password`.
void CheckContentsWith(VaultCheck& check, const std::string& password) {
  const DesKey key = StringToKey(password);
  check.CheckContents([&key](const std::uint8_t* in, std::uint8_t* out, std::int32_t length) {
    DecryptObject(key, in, out, length);
  });
}

// How the first check went, beyond its faults.
struct CheckOutcome {
  bool blocked = false;
  bool contentsChecked = false;
  std::string note;  // what was not checked, and why
};

// Checks the layout of `check` and, when the password is wanted and can be taken, asks for it
// and checks the contents too; `password` gets it.
int CheckOnce(VaultCheck& check, CheckedFile& target, const std::string& path, bool withPassword,
              bool fromStdin, Secret& password, CheckOutcome& outcome) {
  if (!check.CheckLayout()) return kExitOk;
  outcome.blocked = check.GetState() == VaultCheck::State::kBlocked;
  if (outcome.blocked) {
    outcome.note = "not checked: the contents (a blocked vault takes no password)";
  } else if (!withPassword) {
    outcome.note = kNotCheckedWithoutPassword;
  } else if (!target.classic) {
    outcome.note = "contents not checked: the file is not recognised as a vault";
  } else {
    if (int status = UnlockVault(*target.classic, path, fromStdin, password); status != kExitOk) {
      return status;
    }
    CheckContentsWith(check, password.text);
    outcome.contentsChecked = true;
  }
  return kExitOk;
}

// Asks whether to repair, unless --yes answered already.
int ConfirmRepair(const Arguments& a) {
  if (a.Has("--yes")) return kExitOk;
  bool yes = false;
  switch (platform::AskYesNo("Repair the vault as shown?", yes)) {
    case platform::InputResult::kOk:
      return yes ? kExitOk : kExitRefused;
    case platform::InputResult::kNoTerminal:
      PrintError("no terminal to confirm on; give --yes to repair without asking");
      return kExitUsage;
    default:
      return platform::Interrupted() ? kExitInterrupted : kExitRefused;
  }
}

// The vault as it is after a repair, checked again with the same key; says what is left.
int CheckAgain(const std::string& path, const std::string& password) {
  platform::File file;
  std::vector<std::uint8_t> image;
  if (int status = OpenVaultFile(path, platform::Access::Read, file); status != kExitOk) return status;
  if (int status = ReadVaultImage(file, path, image); status != kExitOk) return status;
  VaultCheck after(std::move(image));
  after.CheckLayout();
  CheckContentsWith(after, password);
  const size_t left = after.Faults().size();
  std::string out = "repaired; checked again:\n";
  for (const std::string& fault : after.Faults()) out += "fault: " + fault + "\n";
  out += left ? std::to_string(left) + (left == 1 ? " fault not repaired\n" : " faults not repaired\n")
              : "sound vault\n";
  if (!PrintText(out)) return kExitIo;
  return left ? kExitDamaged : kExitOk;
}

// Repairs what a check of the contents is sure of, after the plan was shown and confirmed, and
// checks again; every other fault is reported and left as it is. `verdict` is the first
// check's exit status.
int RepairChecked(const Arguments& a, const VaultCheck& check, CheckedFile& target,
                  const LooseChoice& loose, const std::string& password, bool contentsChecked,
                  int verdict) {
  const std::string& path = a.args[0];
  const size_t faults = check.Faults().size();
  const std::string plan = contentsChecked ? RepairPlan(check, loose) : "";
  const std::string leftChains = contentsChecked ? LeftChains(check, loose) : "";
  if (plan.empty()) {
    PrintText(leftChains + "nothing to repair: " + std::to_string(faults) +
              (faults == 1 ? " fault not repaired\n" : " faults not repaired\n"));
    return verdict;
  }
  if (!PrintText(plan + leftChains)) return kExitIo;
  if (int status = ConfirmRepair(a); status != kExitOk) return status;
  if (int status = Repair(check, target.image, *target.classic, path, loose, StringToKey(password));
      status != kExitOk)
    return status;
  target.opened.reset();
  return CheckAgain(path, password);
}

}  // namespace

int RunCheck(const Arguments& a) {
  const std::string& path = a.args[0];
  const bool fromStdin = a.Has("--password-stdin");
  const bool repair = a.Has("--repair");
  // A repair needs the key too: the time fields and the owners of chains are in the encrypted
  // directory and file objects.
  const bool withPassword = fromStdin || repair || a.Has("--password");
  LooseChoice loose;
  if (int status = ChooseLoose(a, repair, loose); status != kExitOk) return status;
  CheckedFile target;
  if (int status = OpenForCheck(path, withPassword, repair, target); status != kExitOk) {
    return status;
  }
  VaultCheck check(target.image);
  Secret password;
  CheckOutcome outcome;
  if (int status = CheckOnce(check, target, path, withPassword, fromStdin, password, outcome);
      status != kExitOk) {
    return status;
  }
  const size_t faults = check.Faults().size();
  if (!PrintText(CheckReport(check, outcome.blocked, outcome.contentsChecked, outcome.note))) {
    return kExitIo;
  }
  const int verdict = faults ? kExitDamaged : outcome.blocked ? kExitBlocked : kExitOk;
  if (!repair || faults == 0) return verdict;
  return RepairChecked(a, check, target, loose, password.text, outcome.contentsChecked, verdict);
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
