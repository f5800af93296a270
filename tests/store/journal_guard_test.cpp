// What lies at a journal's name is outside input: a file someone planted there, a journal of
// another format, another vault saved under the name, a pipe or a link. The store rolls back only
// a journal that it can trust to be its own, deletes only what is recognisably its own incomplete
// journal, never writes through a link there, and says what it found.
#include "vault_fixture.h"

#include "store/journal_hash.h"
#include "store/vault_journal.h"

#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bitset>
#include <functional>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A uid that is not ours, for the ownership cases (which need root to chown).
constexpr uid_t kOtherUid = 65534;

class JournalGuardTest : public VaultFixture {
 protected:
  void SetUp() override {
    VaultFixture::SetUp();
    VaultStore store;
    Create(store, "pw");
    const auto a = Pattern(3000, 1), b = Pattern(9000, 2);
    ASSERT_GT(store.AddFile("a", a.data(), 3000, 11), 0);
    ASSERT_GT(store.AddFile("b", b.data(), 9000, 12), 0);
  }

  // Runs `change` on the vault at `path` and crashes at its first write to the vault: the journal
  // is whole beside the vault, which is untouched. Returns the vault's bytes.
  std::vector<std::uint8_t> Interrupt(const std::string& path,
                                      const std::function<bool(VaultStore&)>& change) {
    VaultStore store;
    store.SetPassword("pw");
    EXPECT_TRUE(store.Open(path)) << store.JournalProblem();
    const auto before = ReadAll(path_);
    bool crashed = false;
    const std::string real = fs::canonical(path).string();
    VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& p, std::int64_t, std::size_t) {
      if (op == VaultIo::Op::Read) return false;
      crashed = crashed || (op == VaultIo::Op::Write && (p == path || p == real));
      return crashed;
    });
    EXPECT_FALSE(change(store));
    store.Close();
    VaultIo::SetFaultHook(nullptr);
    EXPECT_TRUE(crashed);
    return before;
  }
  std::vector<std::uint8_t> InterruptAdd(const std::string& path) {
    return Interrupt(path, [](VaultStore& s) {
      const auto data = Pattern(5000, 3);
      return s.AddFile("c", data.data(), 5000, 13) > 0;
    });
  }

  // The journal's name beside path_ as this store names it.
  std::string Journal() const { return JournalPath(path_); }

  // Expects the vault to stay closed because of `what` at the journal's name, which stays as it
  // was; the message names the journal and contains `says`.
  void ExpectRefused(const std::vector<std::uint8_t>& vault, const std::string& says) {
    const std::string journal = Journal();
    const auto there = fs::symlink_status(journal);
    const JournalRecovery r = RecoverVault(path_);
    EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kFailed);
    EXPECT_THAT(r.message, HasSubstr(journal));
    EXPECT_THAT(r.message, HasSubstr(says));
    EXPECT_THAT(r.message, ::testing::Not(HasSubstr("Wrong medium type")));
    VaultStore store;
    store.SetPassword("pw");
    EXPECT_FALSE(store.Open(path_));
    EXPECT_EQ(store.LastError(), ERR_VAULT_JOURNAL);
    EXPECT_THAT(store.JournalProblem(), HasSubstr(says));
    EXPECT_EQ(ReadAll(path_), vault) << "the vault is untouched";
    EXPECT_EQ(fs::symlink_status(journal).type(), there.type()) << "left in place";
  }
};

// A journal made by hand, as someone who cannot read the vault could plant one: the sectors it
// lists, the records it rolls back to, new-content hashes of 0 ("not known"), and an identity
// over the vault's bytes outside the listed sectors (of nothing when it lists every sector).
std::vector<std::uint8_t> HandMadeJournal(const std::vector<std::uint8_t>& vault,
                                          const std::vector<std::uint32_t>& sectors,
                                          std::uint8_t recordByte, std::uint32_t version = 2) {
  const std::size_t n = sectors.size();
  const std::size_t listBytes = (n * 4 + 511) / 512 * 512;
  const std::size_t hashBytes = version >= 2 ? (n * 8 + 511) / 512 * 512 : 0;
  std::vector<std::uint8_t> j(512 + listBytes + hashBytes + n * 512, 0);
  std::memcpy(j.data(), "TSRLJRNL", 8);
  const auto count = static_cast<std::uint32_t>(n);
  const std::int64_t size = kVaultFileSize;
  std::memcpy(j.data() + 8, &version, 4);
  std::memcpy(j.data() + 12, &count, 4);
  std::memcpy(j.data() + 16, &size, 8);
  std::memcpy(j.data() + 512, sectors.data(), n * 4);
  std::fill(j.begin() + static_cast<std::ptrdiff_t>(512 + listBytes + hashBytes), j.end(),
            recordByte);
  std::bitset<kFileSectors> listed;
  for (std::uint32_t s : sectors) listed[s] = true;
  journal_hash::Hash64 identity;
  for (std::int32_t s = 0; s < kFileSectors; ++s)
    if (!listed[s]) identity.Add(vault.data() + static_cast<std::size_t>(s) * 512, 512);
  const std::uint64_t id = identity.Final();
  std::memcpy(j.data() + 24, &id, 8);
  journal_hash::Hash64 list, records;
  list.Add(j.data() + 512, listBytes + hashBytes);
  records.Add(j.data() + 512 + listBytes + hashBytes, n * 512);
  const std::uint64_t sum = journal_hash::Checksum(j.data(), list.Final(), records.Final());
  std::memcpy(j.data() + 32, &sum, 8);
  return j;
}

std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t s = from; s < to; ++s) v.push_back(s);
  return v;
}

// ---- Journals that are not rolled back ----

// A journal that is whole and fits the vault, but that the store cannot trust to be its own: not
// a plain file of the vault's owner (and ours) that nobody else may write. Nothing is applied.
TEST_F(JournalGuardTest, UntrustedJournalIsNotApplied) {
  struct Case {
    const char* name;
    std::function<void(const std::string& journal, const std::string& vault)> make;
    const char* says;
    bool needsRoot;
  };
  const Case cases[] = {
      {"group-writable", [](const std::string& j, const std::string&) { ::chmod(j.c_str(), 0620); },
       "writable by others", false},
      {"world-writable", [](const std::string& j, const std::string&) { ::chmod(j.c_str(), 0602); },
       "writable by others", false},
      {"symlink to a journal",
       [](const std::string& j, const std::string&) {
         const std::string elsewhere = j + ".elsewhere";
         fs::rename(j, elsewhere);
         fs::create_symlink(elsewhere, j);
       },
       "symbolic link", false},
      {"another user's journal",
       [](const std::string& j, const std::string&) { ASSERT_EQ(::chown(j.c_str(), kOtherUid, -1), 0); },
       "owned by", true},
      {"another user's vault",
       [](const std::string&, const std::string& v) { ASSERT_EQ(::chown(v.c_str(), kOtherUid, -1), 0); },
       "owned by", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give files away
    const auto before = InterruptAdd(path_);
    c.make(Journal(), path_);
    ExpectRefused(before, c.says);
    ASSERT_EQ(::chown(path_.c_str(), ::geteuid(), -1), 0);
    fs::remove(Journal());
    fs::remove(Journal() + ".elsewhere");
    WriteAll(path_, before);
  }
}

// A journal listing every sector has an identity over nothing, so it "fits" any vault: planted
// with new-content hashes of 0, it would replace the vault with the planter's bytes. A journal
// may list only what a change could have written: the table sectors it changes (whose new bytes
// it always knows), and blocks that are in use or whose table words it changes.
TEST_F(JournalGuardTest, JournalListingMoreThanAChangeWritesIsRefused) {
  const auto vault = ReadAll(path_);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> sectors;
  };
  const Case cases[] = {
      {"every sector", Range(0, kFileSectors)},
      {"the table, without new bytes", Range(0, kTableSectors)},
      {"every block but no table sector", Range(kTableSectors, kFileSectors)},
      {"one free block", {static_cast<std::uint32_t>(kTableSectors + 2000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Journal(), HandMadeJournal(vault, c.sectors, 0x77));
    ::chmod(Journal().c_str(), 0600);
    ExpectRefused(vault, "could not have written");
    fs::remove(Journal());
  }
}

// Only what is recognisably this store's incomplete journal (its magic and version, or an empty
// file it had just created) is deleted; anything else at the name stays, and the vault with it
// stays closed.
TEST_F(JournalGuardTest, OnlyOurIncompleteJournalIsDeleted) {
  const auto vault = ReadAll(path_);
  std::vector<std::uint8_t> otherVersion = HandMadeJournal(vault, {16}, 1);
  const std::uint32_t three = 3;
  std::memcpy(otherVersion.data() + 8, &three, 4);
  std::vector<std::uint8_t> truncated = HandMadeJournal(vault, {16}, 1);
  truncated.resize(truncated.size() - 512);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool deleted;
    const char* says;
  };
  const Case cases[] = {
      {"another vault saved under the name", vault, false, "not a journal"},
      {"a text file", {'n', 'o', 't', 'e', 's', '\n'}, false, "not a journal"},
      {"a journal of an unknown version", otherVersion, false, "version 3"},
      {"our journal, cut short", truncated, true, ""},
      {"an empty file", {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Journal(), c.bytes);
    ::chmod(Journal().c_str(), 0600);
    if (c.deleted) {
      const JournalRecovery r = RecoverVault(path_);
      EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kDiscarded) << r.message;
      EXPECT_FALSE(fs::exists(fs::symlink_status(Journal())));
      EXPECT_EQ(ReadAll(path_), vault);
    } else {
      ExpectRefused(vault, c.says);
      EXPECT_EQ(ReadAll(Journal()), c.bytes);
    }
    fs::remove(Journal());
  }
}

// ---- What is at the journal's name when a change begins or the vault opens ----

struct Obstacle {
  const char* name;
  std::function<void(const std::string& at)> make;
  const char* says;
};

const Obstacle kObstacles[] = {
    {"dangling symlink",
     [](const std::string& at) { fs::create_symlink(at + ".target", at); }, "symbolic link"},
    {"symlink loop", [](const std::string& at) { fs::create_symlink(at, at); }, "symbolic link"},
    {"pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "pipe"},
    {"socket",
     [](const std::string& at) {
       // Bound under a short name (a socket address is short) and moved into place.
       const std::string shortName = "/tmp/tessarel-sock-" + std::to_string(::getpid());
       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       std::memcpy(addr.sun_path, shortName.c_str(), shortName.size() + 1);
       ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
       ::close(fd);
       fs::rename(shortName, at);
     },
     "socket"},
    {"folder", [](const std::string& at) { fs::create_directory(at); }, "folder"},
};

// Something at the journal's name while the vault is open: the change is refused before the
// vault is touched, nothing is written through a link (no journal at its target, with the
// ciphertext a deletion was to erase), and the store says what is there.
TEST_F(JournalGuardTest, ChangeRefusedWhenSomethingIsAtTheJournalName) {
  for (const Obstacle& o : kObstacles) {
    SCOPED_TRACE(o.name);
    const auto before = ReadAll(path_);
    VaultStore store;
    store.SetPassword("pw");
    ASSERT_TRUE(store.Open(path_));
    o.make(Journal());
    EXPECT_FALSE(store.DeletePath("a"));
    EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
    EXPECT_THAT(store.IoProblem(), HasSubstr(Journal()));
    EXPECT_THAT(store.IoProblem(), HasSubstr(o.says));
    EXPECT_TRUE(store.IsOpen()) << "nothing was written, so the vault stays open";
    EXPECT_FALSE(fs::exists(fs::symlink_status(Journal() + ".target")));
    store.Close();
    EXPECT_EQ(ReadAll(path_), before);
    // And the next open finds it there.
    ExpectRefused(before, o.says);
    fs::remove(Journal());
  }
}

// A change by another user than the vault's owner (root, say) would leave a journal that
// recovery does not trust, so it is not begun: nothing is written, and the store says why.
TEST_F(JournalGuardTest, ChangeOfAnotherUsersVaultIsNotBegun) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the vault away";
  ASSERT_EQ(::chown(path_.c_str(), kOtherUid, -1), 0);
  const auto before = ReadAll(path_);
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(path_));
  EXPECT_FALSE(store.DeletePath("a"));
  EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
  EXPECT_THAT(store.IoProblem(), HasSubstr("vault's owner"));
  store.Close();
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Journal())));
}

// A name of 248 to 255 bytes is a valid vault name, but its journal's name is longer than a
// file system allows: the vault opens and lists, and a change is refused with nothing written,
// saying why.
TEST_F(JournalGuardTest, VaultWhoseJournalNameIsTooLong) {
  const std::string longPath = Path(std::string(250, 'v'));
  fs::copy_file(path_, longPath);
  const auto before = ReadAll(longPath);
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(longPath)) << store.JournalProblem();
  EXPECT_GT(store.FindPath("a"), 0);
  EXPECT_FALSE(store.DeletePath("a"));
  EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
  EXPECT_THAT(store.IoProblem(), HasSubstr("too long"));
  EXPECT_TRUE(store.IsOpen());
  store.Close();
  EXPECT_EQ(ReadAll(longPath), before);
}

// A journal that cannot be written for want of space says so.
TEST_F(JournalGuardTest, FullDiskKeepsItsCause) {
  for (const bool journalFails : {true, false}) {
    SCOPED_TRACE(journalFails ? "journal" : "vault");
    VaultStore store;
    store.SetPassword("pw");
    ASSERT_TRUE(store.Open(path_));
    const auto before = ReadAll(path_);
    const std::string target = journalFails ? Journal() : path_;
    VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& p, std::int64_t, std::size_t) {
      return op == VaultIo::Op::Write && p == target ? VaultIo::Fault::Error(ENOSPC)
                                                     : VaultIo::Fault();
    });
    EXPECT_FALSE(store.DeletePath("a"));
    VaultIo::SetFaultHook(nullptr);
    EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
    EXPECT_THAT(store.IoProblem(), HasSubstr(std::strerror(ENOSPC)));
    EXPECT_THAT(store.IoProblem(), HasSubstr(target));
    store.Close();
    EXPECT_EQ(ReadAll(path_), before);
  }
}

// ---- The journal's name follows the file, not the spelling of its path ----

// A change made through a symlink to the vault journals beside the vault itself, so that an
// open by the real path rolls it back.
TEST_F(JournalGuardTest, JournalOfAChangeThroughASymlinkIsFoundByTheRealPath) {
  const std::string link = Path("link.vlt");
  fs::create_symlink(path_, link);
  EXPECT_EQ(JournalPath(link), JournalPath(path_));
  const auto before = Interrupt(link, [](VaultStore& s) { return s.ReKey("other"); });
  EXPECT_FALSE(fs::exists(fs::symlink_status(link + "-journal")));
  ASSERT_TRUE(fs::exists(path_ + "-journal"));
  const JournalRecovery r = RecoverVault(path_);
  EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kRolledBack) << r.message;
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_FALSE(fs::exists(path_ + "-journal"));
}

// A journal that an earlier build named after the link is still found through the link.
TEST_F(JournalGuardTest, JournalBesideTheLinkIsFoundThroughIt) {
  const std::string link = Path("link.vlt");
  fs::create_symlink(path_, link);
  const auto before = InterruptAdd(path_);
  fs::rename(JournalPath(path_), link + "-journal");
  const JournalRecovery r = RecoverVault(link);
  EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kRolledBack) << r.message;
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link + "-journal")));
}

}  // namespace
