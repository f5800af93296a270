// Crash harness: every store change stopped at each of its write points (a crash, a write torn
// at a sector boundary, a full disk or an I/O error from that point on), then reopened. The vault
// must come back exactly as before the change or exactly as after it, never anything between;
// a change that reported failure must have changed nothing, one that reported success all of it.
#include "vault_fixture.h"

#include "store/vault_journal.h"

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>

namespace {

using platform::Access;
using platform::File;
using platform::Share;

enum class Mode { kCrash, kTorn, kNoSpace, kIoError };
const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kCrash: return "crash";
    case Mode::kTorn: return "torn write";
    case Mode::kNoSpace: return "disk full";
    case Mode::kIoError: return "I/O error";
  }
  return "";
}

// Counts every call that changes a file in the test's folder (writes, flushes, renames,
// deletions) and acts at point `at`. A crash fails that call and every later change, so nothing
// after it reaches the files; a torn write first lets the bytes up to the sector boundary nearest
// its middle through. Disk full and I/O error fail every write from point `at` on, with ENOSPC or
// EIO, and let the store go on (its rollback meets the same failures).
struct FaultPlan {
  Mode mode = Mode::kCrash;
  int at = -1;  // -1: count only
  int points = 0;
  bool crashed = false;

  std::string crashOnWriteTo;  // instead of `at`: crash at the first write to this file

  VaultIo::Fault At(VaultIo::Op op, const std::string& path, std::int64_t offset,
                    std::size_t size) {
    if (op == VaultIo::Op::Read) return {};
    if (!crashOnWriteTo.empty()) {
      crashed = crashed || (op == VaultIo::Op::Write && path == crashOnWriteTo);
      return crashed;
    }
    const int n = points++;
    if (at < 0) return {};
    if (mode == Mode::kNoSpace || mode == Mode::kIoError)
      return op == VaultIo::Op::Write && n >= at
                 ? VaultIo::Fault::Error(mode == Mode::kNoSpace ? ENOSPC : EIO)
                 : VaultIo::Fault();
    if (crashed) return true;
    if (n < at) return {};
    crashed = true;
    if (mode == Mode::kTorn && op == VaultIo::Op::Write) {
      const std::int64_t boundary = (offset + static_cast<std::int64_t>(size) / 2) / 512 * 512;
      const std::int64_t keep = boundary - offset;
      if (keep > 0 && keep < static_cast<std::int64_t>(size))
        return VaultIo::Fault::Torn(static_cast<std::size_t>(keep));
    }
    return true;
  }
};

std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 37 + seed);
  return v;
}

std::string Puk(const std::string& password) {
  char puk[17];
  KeyToHex(StringToKey(password), puk);
  return puk;
}

// One change under test: it runs on a store opened on the vault (or, with `ownFile`, opens what
// it needs itself) and says whether it reported success.
struct Operation {
  const char* name;
  bool blockedBefore;  // the vault is blocked before the change
  bool freshAfter;     // the change creates a new vault (its root time makes it differ per run)
  std::function<bool(VaultStore& store, const std::string& path)> run;
};

const Operation kOperations[] = {
    {"AddFile", false, false,
     [](VaultStore& s, const std::string&) {
       const auto data = Bytes(5000, 9);
       return s.AddFile("d", data.data(), 5000, 123456) > 0;
     }},
    {"DeleteObject", false, false,
     [](VaultStore& s, const std::string&) { return s.DeletePath("b"); }},
    {"SetTime", false, false,
     [](VaultStore& s, const std::string&) { return s.SetTime(s.FindPath("a"), 777); }},
    {"ChangePassword", false, false,
     [](VaultStore& s, const std::string&) { return s.ChangePassword(Puk("pw"), "new pw"); }},
    {"Unblock", true, false,
     [](VaultStore& s, const std::string&) { return s.ChangePassword(Puk("pw"), "new pw"); }},
    {"Block", false, false, [](VaultStore& s, const std::string&) { return s.Block(); }},
    {"BlockVaultFile", false, false,
     [](VaultStore& s, const std::string& path) {
       s.Close();
       File f;
       return f.Open(path, Access::ReadWrite, Share::Exclusive) && BlockVaultFile(f);
     }},
    {"Create", false, true,
     [](VaultStore& s, const std::string& path) {
       s.SetPassword("fresh");
       return s.Create(path);
     }},
};

struct Case {
  Operation op;
  Mode mode;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.op.name << " " << ModeName(c.mode); }

// The vault as a reader that shares nothing with the store's own code sees it: its size, table,
// root and files, decrypted with the cipher alone. Empty when `password` does not open it.
struct Reading {
  bool opens = false;
  bool blocked = false;
  std::vector<std::string> faults;
  std::map<std::string, std::pair<std::vector<std::uint8_t>, std::int32_t>> files;
};

Reading Read(const std::vector<std::uint8_t>& image, const std::string& password) {
  Reading r;
  if (image.size() != static_cast<std::size_t>(kVaultFileSize)) {
    r.faults.push_back("size");
    return r;
  }
  std::vector<std::int32_t> table(kBlockCount);
  std::memcpy(table.data(), image.data(), kTableBytes);
  r.blocked = table[0] == (1 ^ BLOCK_MASK);
  for (int b = 0; b < kRootBlocks; ++b) {
    const std::int32_t want = b + 1 < kRootBlocks ? b + 1 : -1;
    if ((r.blocked ? table[b] ^ BLOCK_MASK : table[b]) != want) r.faults.push_back("root chain");
  }
  const DesKey key = StringToKey(password);
  std::vector<std::uint8_t> root(image.begin() + kBlocksOffset,
                                 image.begin() + kBlocksOffset + kRootLength);
  DecryptObject(key, root.data(), root.data(), kRootLength);
  if (!IsRootSelfEntry(LoadEntry(root.data()))) return r;
  r.opens = true;
  std::vector<int> owner(kBlockCount, 0);
  for (int i = 1; i < kRootEntries && root[static_cast<std::size_t>(i) * 512 + 4] != 0; ++i) {
    const VaultEntry e = LoadEntry(root.data() + static_cast<std::size_t>(i) * 512);
    std::vector<std::uint8_t> object;
    for (std::int32_t b = e.firstBlock, n = 0; n < (e.length + 511) / 512; ++n) {
      if (b < kRootBlocks || b >= kBlockCount || owner[b]++) {
        r.faults.push_back(std::string("chain of ") + e.name);
        break;
      }
      object.insert(object.end(), image.begin() + BlockOffset(b), image.begin() + BlockOffset(b) + 512);
      b = table[b];
      if (n + 1 == (e.length + 511) / 512 && b != kEndOfChain) r.faults.push_back("chain end");
    }
    if (object.size() < static_cast<std::size_t>(e.length)) continue;
    object.resize(static_cast<std::size_t>(e.length));
    if (LoadInt32(object.data()) != e.length) r.faults.push_back("length word");
    DecryptObject(key, object.data(), object.data(), e.length);
    const VaultEntry own = LoadEntry(object.data());
    if (own.time != e.time || own.firstBlock != e.firstBlock || std::string(own.name) != e.name)
      r.faults.push_back(std::string("own entry of ") + e.name);
    r.files[e.name] = {std::vector<std::uint8_t>(object.begin() + 512, object.end()), e.time};
  }
  for (int b = kRootBlocks; b < kBlockCount; ++b)
    if ((table[b] != kFreeBlock) != (owner[b] == 1)) r.faults.push_back("stray or free block " + std::to_string(b));
  return r;
}

class CrashTest : public VaultFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // The vault before the change: three files, password "pw", blocked when the case asks.
  std::vector<std::uint8_t> Before(const Operation& op) {
    {
      VaultStore store;
      Create(store, "pw");
      const auto a = Pattern(3000, 1), b = Pattern(1500, 2);
      EXPECT_GT(store.AddFile("a", a.data(), 3000, 1000), 0);
      EXPECT_GT(store.AddFile("b", b.data(), 1500, 2000), 0);
      EXPECT_GT(store.AddFile("c", nullptr, 0, 3000), 0);
      if (op.blockedBefore) {
        EXPECT_TRUE(store.Block());
      }
    }
    return ReadAll(path_);
  }

  // Runs the change on the vault `image` under `plan`; true when it reported success. The
  // store is abandoned under the plan (a crashed process writes nothing more).
  bool RunOnce(const Operation& op, const std::vector<std::uint8_t>& image, FaultPlan& plan) {
    WriteAll(path_, image);
    std::filesystem::remove(JournalPath(path_));
    VaultStore store;
    store.SetPassword("pw");
    EXPECT_TRUE(store.Open(path_));
    VaultIo::SetFaultHook([&plan](VaultIo::Op o, const std::string& p, std::int64_t offset,
                                  std::size_t size) { return plan.At(o, p, offset, size); });
    const bool ok = op.run(store, path_);
    store.Close();
    VaultIo::SetFaultHook(nullptr);
    return ok;
  }

  // The reading of `image` under whichever of the passwords opens it; exactly one must.
  static Reading Open(const std::vector<std::uint8_t>& image, std::string& which) {
    int opening = 0;
    Reading result;
    for (const char* pw : {"pw", "new pw", "fresh"}) {
      Reading r = Read(image, pw);
      if (!r.opens) continue;
      ++opening;
      result = r;
      which = pw;
    }
    EXPECT_EQ(opening, 1) << "exactly one password opens the vault";
    return result;
  }
};

TEST_P(CrashTest, VaultIsExactlyBeforeOrAfter) {
  const Operation& op = GetParam().op;
  const std::vector<std::uint8_t> before = Before(op);
  FaultPlan count;
  ASSERT_TRUE(RunOnce(op, before, count)) << "the change itself works";
  const std::vector<std::uint8_t> after = ReadAll(path_);
  std::string beforeKey, afterKey;
  const Reading beforeReading = Open(before, beforeKey), afterReading = Open(after, afterKey);
  ASSERT_TRUE(beforeReading.faults.empty() && afterReading.faults.empty());
  ASSERT_GT(count.points, 0);

  int lost = 0, asBefore = 0, asAfter = 0;
  for (int at = 0; at < count.points; ++at) {
    FaultPlan plan;
    plan.mode = GetParam().mode;
    plan.at = at;
    const bool reported = RunOnce(op, before, plan);
    // Reopening: whoever opens the vault first rolls back what the journal holds.
    const JournalRecovery recovery = RecoverVault(path_);
    ASSERT_TRUE(recovery.Ok()) << recovery.message;
    EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
    const std::vector<std::uint8_t> now = ReadAll(path_);
    std::string key;
    const Reading reading = Open(now, key);
    EXPECT_TRUE(reading.faults.empty()) << "point " << at << ": " << reading.faults.front();
    const bool isBefore = op.freshAfter ? now == before : now == before;
    const bool isAfter = op.freshAfter ? (key == afterKey && reading.files == afterReading.files &&
                                          reading.blocked == afterReading.blocked)
                                       : now == after;
    if (isBefore) ++asBefore;
    if (isAfter) ++asAfter;
    if (!isBefore && !isAfter) ++lost;
    EXPECT_TRUE(isBefore || isAfter) << "point " << at << ": neither before nor after";
    if (plan.mode != Mode::kCrash && plan.mode != Mode::kTorn) {
      EXPECT_EQ(reported, isAfter) << "point " << at << ": failure means unchanged";
    }
  }
  std::cout << "reliability: " << op.name << " | " << ModeName(GetParam().mode) << " | "
            << count.points << " points | " << asBefore << " before, " << asAfter
            << " after | lost " << lost << "\n";
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Operation& op : kOperations)
    for (Mode m : {Mode::kCrash, Mode::kTorn, Mode::kNoSpace, Mode::kIoError}) cases.push_back({op, m});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           std::string n = std::string(info.param.op.name) + "_" +
                                           ModeName(info.param.mode);
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A journal that does not fit the vault (the vault was replaced since) is never applied: the
// vault stays closed with a message naming both files.
TEST_F(CrashTest, ForeignJournalKeepsTheVaultClosed) {
  const std::vector<std::uint8_t> before = Before(kOperations[0]);
  FaultPlan plan;
  plan.crashOnWriteTo = path_;  // the journal is whole by then
  const bool ok = RunOnce(kOperations[1], before, plan);
  EXPECT_FALSE(ok);
  ASSERT_TRUE(std::filesystem::exists(JournalPath(path_)));
  auto other = before;
  other[BlockOffset(1000) + 7] ^= 1;  // a sector no change touched
  WriteAll(path_, other);
  const JournalRecovery r = RecoverVault(path_);
  EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kFailed);
  EXPECT_NE(r.message.find(path_), std::string::npos);
  EXPECT_NE(r.message.find(JournalPath(path_)), std::string::npos);
  VaultStore store(path_);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.LastError(), ERR_VAULT_JOURNAL);
  EXPECT_EQ(ReadAll(path_), other) << "nothing guessed";
}

// A journal cut short (the crash came while it was written) is removed; the vault was not touched.
TEST_F(CrashTest, IncompleteJournalIsRemoved) {
  const std::vector<std::uint8_t> before = Before(kOperations[0]);
  FaultPlan plan;
  plan.crashOnWriteTo = path_;
  RunOnce(kOperations[1], before, plan);
  const std::string journal = JournalPath(path_);
  ASSERT_TRUE(std::filesystem::exists(journal));
  std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 512);
  const JournalRecovery r = RecoverVault(path_);
  EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kDiscarded);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// The journal gets mode 0600, and it is flushed with its folder before the vault is written.
TEST_F(CrashTest, JournalIsPrivateAndFlushedBeforeTheVaultIsTouched) {
  const std::vector<std::uint8_t> before = Before(kOperations[0]);
  std::vector<std::string> calls;
  bool modeChecked = false;
  WriteAll(path_, before);
  VaultStore store(path_);
  store.SetPassword("pw");
  VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& p, std::int64_t, std::size_t) {
    if (op == VaultIo::Op::Read) return false;
    const bool journal = p == JournalPath(path_);
    if (journal && !modeChecked) {
      modeChecked = true;
      EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const char* what = op == VaultIo::Op::Write ? "write" : op == VaultIo::Op::Sync ? "sync" : "unlink";
    calls.push_back(std::string(what) + (journal ? " journal" : p == path_ ? " vault" : " folder"));
    return false;
  });
  ASSERT_TRUE(store.DeletePath("a"));
  VaultIo::SetFaultHook(nullptr);
  EXPECT_TRUE(modeChecked);
  const auto firstVaultWrite = std::find(calls.begin(), calls.end(), "write vault");
  ASSERT_NE(firstVaultWrite, calls.end());
  const std::vector<std::string> head(calls.begin(), firstVaultWrite);
  ASSERT_GE(head.size(), 2u);
  EXPECT_EQ(head[head.size() - 2], "sync journal");
  EXPECT_EQ(head.back(), "sync folder");
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"sync vault", "unlink journal", "sync folder"}));
}

}  // namespace
