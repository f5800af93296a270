// The one table from a vault failure's kind to tessarel-cli's line and exit status, for the
// texts that classic and sealed vaults give.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/exit_status.h"
#include "vault/vault.h"

namespace {

using vault::ErrorKind;

// The loop below covers every value from 0 up to this kind. It therefore reaches all kinds only
// while the enum runs contiguously from 0 and kExists stays its last member.
constexpr ErrorKind kLastKind = ErrorKind::kExists;

TEST(ExitStatusTest, EveryKindHasItsOwnRowWithADocumentedStatus) {
  // These are the statuses the tool documents, gathered from kExitStatusTexts. Every kind's status
  // must be one of them.
  std::set<int> documented;
  for (const cli::ExitStatusText& e : cli::kExitStatusTexts) documented.insert(e.status);
  for (int k = 0; k <= static_cast<int>(kLastKind); ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    // WordsFor returns the row for a kind. A row naming a different kind means the lookup fell
    // back instead of finding a row of its own.
    const cli::KindWords& row = cli::WordsFor(kind);
    EXPECT_EQ(row.kind, kind) << "kind " << k << " falls back to another row";
    EXPECT_TRUE(documented.count(row.status)) << "kind " << k << ": status " << row.status;
  }
}

TEST(ExitStatusTest, EachKindGivesItsLineAndStatus) {
  // This is the tool's prefix. Most lines start with it, but the two full-vault kinds print a
  // sentence alone, with neither the prefix nor the name.
  const std::string p = "tessarel-cli: ";
  struct Case {
    // The failure handed to ReportFor.
    vault::Status status;
    // The name the failure concerns, placed after the prefix in most lines.
    const char* what;
    // The whole line expected, prefix included.
    std::string line;
    // The expected exit status: 130 for an interrupt, and 8 for each kind of lack of space.
    int exit;
  } cases[] = {
      // Texts of the kind alone (the classic engine): this tool's words.
      {vault::Status(ErrorKind::kWrongPassword), "v.vlt", p + "v.vlt: wrong password", 3},
      {vault::Status(ErrorKind::kBlocked), "v.vlt", p + "v.vlt: the vault is blocked", 4},
      {vault::Status(ErrorKind::kNotVault), "v.vlt", p + "v.vlt: not a vault", 5},
      {vault::Status(ErrorKind::kNotFound), "a.txt", p + "a.txt: no such file in the vault", 6},
      {vault::Status(ErrorKind::kDuplicate), "a.txt",
       p + "a.txt: a file of that name is already in the vault", 7},
      {vault::Status(ErrorKind::kFull), "a.txt", "There is not enough space in the vault.", 8},
      {vault::Status(ErrorKind::kFolderFull), "a.txt",
       "The vault holds the most files it can (255): there is no room for another one.", 8},
      {vault::Status(ErrorKind::kBadName), "a", p + "a: the name cannot be stored in this vault", 1},
      {vault::Status(ErrorKind::kUnsupported), "a", p + "a: this vault's format cannot do that", 1},
      {vault::Status(ErrorKind::kDamaged), "v.vlt",
       p + "v.vlt: the vault is damaged; run 'tessarel-cli check'", 11},
      {vault::Status(ErrorKind::kIo), "v.vlt", p + "v.vlt: the vault cannot be read or written", 9},
      {vault::Status(ErrorKind::kDiskFull), "a", p + "a: the disk is full", 8},
      {vault::Status(ErrorKind::kInUse), "v.vlt", p + "v.vlt: the vault is in use by another program",
       10},
      {vault::Status(ErrorKind::kCancelled), "a", p + "a: interrupted", 130},
      {vault::Status(ErrorKind::kHostFile), "d", p + "d: the host file cannot be written", 9},
      // A layer's own text says more (a sealed vault's, or the system's): it is printed.
      {vault::Status(ErrorKind::kNotFound, "none: no such file or folder"), "/none",
       p + "/none: none: no such file or folder", 6},
      {vault::Status(ErrorKind::kBadName, "a folder cannot move into itself"), "/docs",
       p + "/docs: a folder cannot move into itself", 1},
      {vault::Status(ErrorKind::kFull, "add: string or blob too big"), "big",
       p + "big: add: string or blob too big", 8},
      {vault::Status(ErrorKind::kDamaged, "entry 4: bad tag"), "s.vlt", p + "s.vlt: entry 4: bad tag",
       11},
      {vault::Status(ErrorKind::kIo, "No such file or directory"), "v.vlt",
       p + "v.vlt: No such file or directory", 9},
      {vault::Status(ErrorKind::kHostFile, "out/a: Permission denied"), "/a",
       p + "/a: out/a: Permission denied", 9},
      // A change that closed the vault: the vault's text alone names it and its journal.
      {vault::Status(ErrorKind::kJournal, "v.vlt: its journal v.vlt.jnl cannot be rolled back"),
       "a", p + "v.vlt: its journal v.vlt.jnl cannot be rolled back", 9},
      {vault::Status(ErrorKind::kUnconfirmed, "v.vlt: the device did not confirm the change"), "a",
       p + "v.vlt: the device did not confirm the change", 9},
      // An existing destination: this tool's words, whatever the engine said.
      {vault::Status(ErrorKind::kExists, "out/a: the file exists"), "out/a",
       p + "out/a: the file exists; give --force to replace it", 1},
      {vault::Status(ErrorKind::kExists, "out/a exists"), "out/a",
       p + "out/a: the file exists; give --force to replace it", 1},
  };
  // Each case checks both halves of the report. For most kinds an engine text replaces the tool's
  // words. kJournal and kUnconfirmed drop the name and print the vault's text alone. kExists
  // ignores the engine text entirely.
  for (const Case& c : cases) {
    const cli::FailureReport report = cli::ReportFor(c.status, c.what);
    // Streaming the status text identifies the failing case, since several cases share a name.
    EXPECT_EQ(report.line, c.line) << c.status.text();
    EXPECT_EQ(report.status, c.exit) << c.status.text();
  }
}

}  // namespace
