// Exit statuses of tessarel-cli and their one-line descriptions, shared by --help and the tests,
// and the one table from a vault failure's kind to this tool's words and exit status.
#pragma once

#include <string>

#include "access/shared_texts.h"
#include "vault/vault.h"

namespace cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitRefused = 1,        // refused or cancelled: existing file, declined question, bad new password
  kExitUsage = 2,          // wrong command line, or no terminal for an interactive question
  kExitWrongSecret = 3,    // wrong password or PUK code
  kExitBlocked = 4,        // the vault is blocked
  kExitNotVault = 5,       // the file is not a vault
  kExitNotFound = 6,       // no file of that name in the vault
  kExitDuplicate = 7,      // a file of that name is already in the vault
  kExitNoSpace = 8,        // not enough space in the vault
  kExitIo = 9,             // a host file or the vault cannot be read or written
  kExitInUse = 10,         // another program holds the vault
  kExitDamaged = 11,       // the vault is damaged (check found faults)
  kExitPukElsewhere = 12,  // done (a vault made or re-keyed), but its PUK code could not be
                           // written to standard output: it went to the terminal or standard error
  kExitInterrupted = 130,  // interrupted by a signal (SIGINT, SIGTERM, SIGHUP)
};

struct ExitStatusText {
  int status;
  const char* text;
};

inline constexpr ExitStatusText kExitStatusTexts[] = {
    {kExitOk, "success"},
    {kExitRefused, "refused or cancelled (existing file, declined question, unusable new password)"},
    {kExitUsage, "usage error, or no terminal to ask on"},
    {kExitWrongSecret, "wrong password or PUK code"},
    {kExitBlocked, "the vault is blocked"},
    {kExitNotVault, "not a vault"},
    {kExitNotFound, "name not found in the vault"},
    {kExitDuplicate, "duplicate name"},
    {kExitNoSpace, "not enough space in the vault"},
    {kExitIo, "I/O failure (host file or vault cannot be read or written)"},
    {kExitInUse, "the vault is in use by another program"},
    {kExitDamaged, "the vault is damaged (faults found)"},
    {kExitPukElsewhere,
     "the vault was created or has a new password, but standard output could not take its PUK "
     "code; it was written to the terminal or standard error"},
    {kExitInterrupted, "interrupted"},
};

// The first failure decides the exit status of a command that goes on after failures (more
// files to add, get or delete): `overall` takes `status` while it is still kExitOk.
inline void KeepFirstFailure(int& overall, int status) {
  if (overall == kExitOk) overall = status;
}

// What this tool says for a failed vault operation of each kind, and its exit status: the one
// table from a failure's kind to the terminal, for classic and sealed vaults alike.
//
// The line is "tessarel-cli: WHAT: " and then, in this order:
//   - the failing layer's own text when it says more than its kind's generic words
//     (vault::ErrorKindText), because it names the entry or the reason ("/a: no such file or
//     folder"), unless the row keeps its words whatever the layer said (`keepWords`);
//   - else `plain` alone, without the prefix, as the vault program shows it;
//   - else `words`;
//   - else (no words: the layer's text is all there is to say) the layer's text; a kind that
//     closed the vault prints it without WHAT, since it names the vault and its journal.
struct KindWords {
  vault::ErrorKind kind;
  int status;
  const char* words;
  const char* plain = nullptr;
  bool keepWords = false;
};

inline constexpr KindWords kKindWords[] = {
    {vault::ErrorKind::kNone, kExitOk, "success"},
    {vault::ErrorKind::kWrongPassword, kExitWrongSecret, "wrong password"},
    {vault::ErrorKind::kBlocked, kExitBlocked, "the vault is blocked"},
    {vault::ErrorKind::kNotVault, kExitNotVault, "not a vault"},
    {vault::ErrorKind::kNotFound, kExitNotFound, "no such file in the vault"},
    {vault::ErrorKind::kDuplicate, kExitDuplicate, "a file of that name is already in the vault"},
    {vault::ErrorKind::kFull, kExitNoSpace, nullptr, access_text::kNoSpace},
    {vault::ErrorKind::kFolderFull, kExitNoSpace, nullptr, access_text::kFolderFull},
    // A name or a move the vault refuses (a folder into its own tree) is refused, as the other
    // things a vault's format cannot do are.
    {vault::ErrorKind::kBadName, kExitRefused, "the name cannot be stored in this vault"},
    {vault::ErrorKind::kUnsupported, kExitRefused, "this vault's format cannot do that"},
    {vault::ErrorKind::kDamaged, kExitDamaged, "the vault is damaged; run 'tessarel-cli check'"},
    {vault::ErrorKind::kIo, kExitIo, nullptr},
    // A sealed vault grows on the host's disk: a full disk is a full vault.
    {vault::ErrorKind::kDiskFull, kExitNoSpace, "the disk is full"},
    {vault::ErrorKind::kInUse, kExitInUse, "the vault is in use by another program"},
    {vault::ErrorKind::kJournal, kExitIo, nullptr},
    {vault::ErrorKind::kUnconfirmed, kExitIo, nullptr},
    // Work is cancelled only when a signal asks this tool to stop.
    {vault::ErrorKind::kCancelled, kExitInterrupted, "interrupted"},
    {vault::ErrorKind::kHostFile, kExitIo, "the host file cannot be written"},
    {vault::ErrorKind::kExists, kExitRefused, "the file exists; give --force to replace it",
     nullptr, /*keepWords=*/true},
};

// The row of `kind` (the I/O row for a kind the table lacks).
inline const KindWords& WordsFor(vault::ErrorKind kind) {
  for (const KindWords& row : kKindWords) {
    if (row.kind == kind) return row;
  }
  return WordsFor(vault::ErrorKind::kIo);
}

// What the terminal shows for a failed operation on `what` (one line, without its newline), and
// the exit status, as ReportStatus prints it.
struct FailureReport {
  std::string line;
  int status;
};
FailureReport ReportFor(const vault::Status& status, const std::string& what);

}  // namespace cli
