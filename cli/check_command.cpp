// tessarel-cli check on a classic vault: the integrity check of its bytes (cli/vault_check.h),
// with the password its contents too, and the repairs it is sure of.
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/terminal_access.h"
#include "cli/text_format.h"
#include "cli/vault_check.h"
#include "platform/file.h"
#include "platform/host_paths.h"
#include "platform/terminal_input.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"
#include "vault/classic_vault.h"
#include "vault/vault.h"

namespace cli {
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
    std::vector<vault::ClassicVault::Relink> relinks;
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
  if (int status = HoldVaultFile(path, platform::Access::Read, target.file); status != kExitOk) {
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
  if (int status = HoldVaultFile(path, platform::Access::Read, file); status != kExitOk) {
    return status;
  }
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

}  // namespace cli
