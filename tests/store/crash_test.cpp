// Crash harness: every store change stopped at each of its write points (a crash, a write torn
// at a sector boundary, a full disk or an I/O error from that point on), then reopened. The vault
// must come back exactly as before the change or exactly as after it, never anything between;
// a change that reported failure must have changed nothing, one that reported success all of it.
#include "vault_fixture.h"

#include "store/journal_hash.h"
#include "store/vault_journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using platform::Access;
using platform::File;
using platform::Share;

enum class Mode { kCrash, kTorn, kNoSpace, kIoError, kPowerCut, kFlushError };
const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kCrash: return "crash";
    case Mode::kPowerCut: return "power cut";
    case Mode::kFlushError: return "flush error";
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
// EIO, and let the store go on (its rollback meets the same failures). A power cut stops the
// calls as a crash does; what the device kept of the calls before is the PowerCut model's part.
// A flush error fails every flush from point `at` on with EIO (the device no longer confirms
// anything) and lets the store go on; the power is cut after the change.
struct FaultPlan {
  Mode mode = Mode::kCrash;
  int at = -1;  // -1: count only
  int points = 0;
  std::vector<VaultIo::Op> ops;  // counting: the call at each point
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
    if (at < 0) {
      ops.push_back(op);
      return {};
    }
    if (mode == Mode::kFlushError)
      return op == VaultIo::Op::Sync && n >= at ? VaultIo::Fault::Error(EIO) : VaultIo::Fault();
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

// The bytes of the file at `path` into `bytes` (empty when missing), reusing its buffer.
void ReadInto(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What a power cut leaves of the test's folder, for the mode that cuts the power at a point.
// The model assumes no more than this of the device and the file system:
//  - the files in the folder as the change starts are on the device;
//  - a flush of a file puts its bytes and its size as of that call on the device, and a flush of
//    the folder puts the names it holds as of that call there, each naming the file it named then;
//  - nothing else is certain. Each 512-byte sector written since its file's last flush holds
//    either its bytes as of that flush or its latest bytes (a sector is never torn, and a value
//    overwritten before the cut is never seen), and each name created, replaced or removed since
//    the folder's last flush is either as it is now or as it was then. A file that was never
//    flushed holds nothing that is certain: it is empty when its name survives.
// Every call that went through before the cut is recorded in the hook, before the call is made:
// a file's flush reads the file's bytes, a folder's flush its names, and a removal (a deletion,
// or a rename onto an existing name) the last bytes of the file that loses its name. Files are
// told apart by inode, so a rename keeps its file's history.
class PowerCut {
 public:
  using Bytes = std::vector<std::uint8_t>;
  enum class Data { kFlushed, kNow, kMixed };
  // The mix in which every other changed sector (the even ones) is as now; drawn mixes are odd.
  static constexpr std::uint64_t kEveryOther = 2;
  // One state: the names and the files they name; for each file that changed since its flush,
  // its bytes as flushed, as now or sector by sector as drawn under `mix`.
  struct Outcome {
    std::map<std::string, int> names;
    std::map<int, Data> data;
    std::uint64_t mix = 0;
    std::string what;
  };

  explicit PowerCut(std::string dir) : dir_(std::move(dir)) {}

  // The folder as the change starts is on the device. Forgets the last change's records but
  // keeps their buffers (fresh megabytes per point cost more than the rest under sanitizers).
  void Start() {
    for (auto* m : {&durable_, &latest_}) {
      for (auto& [id, bytes] : *m) spare_.push_back(std::move(bytes));
      m->clear();
    }
    ids_.clear();
    names_.clear();
    next_ = 0;
    durableNames_ = Names();
    for (const auto& [name, id] : durableNames_) ReadInto(dir_ + "/" + name, Slot(durable_, id));
  }

  // One call that goes through, before it is made.
  void Before(VaultIo::Op op, const std::string& path) {
    if (op == VaultIo::Op::Sync) {
      if (std::filesystem::is_directory(path)) durableNames_ = Names();
      else ReadInto(path, Slot(durable_, IdOf(path)));
    } else if (op == VaultIo::Op::Unlink || op == VaultIo::Op::Rename) {
      // `path` loses the file it names now (a rename names its new name).
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return;
      ReadInto(path, Slot(latest_, IdOf(path)));
      if (st.st_nlink <= 1) ids_.erase(st.st_ino);  // a new file may get this inode later
    }
  }

  // The power goes: the folder as it is now is the latest state.
  void Cut() {
    names_ = Names();
    for (const auto& [name, id] : names_) ReadInto(dir_ + "/" + name, Slot(latest_, id));
  }

  // Every state the device may be in, as far as it matters: each name that changed since the
  // folder's flush as now or as then, each file that changed since its own flush whole as now or
  // as then, all combinations; every other changed sector as now with the names as now or as
  // then (a device that wrote back part of each file); and `mixes` states more in which every
  // changed name and every changed sector is drawn at random (seeded with `seed`). Equal states
  // are left out.
  std::vector<Outcome> Outcomes(unsigned seed, int mixes) const {
    std::vector<std::string> names;  // names that changed
    std::set<int> ids;
    for (const auto* m : {&durableNames_, &names_})
      for (const auto& [name, id] : *m) {
        ids.insert(id);
        if (Lookup(durableNames_, name) != Lookup(names_, name) &&
            std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(name);
      }
    std::vector<int> files;  // files whose bytes changed
    for (int id : ids)
      if (Durable(id) != Latest(id)) files.push_back(id);
    const std::size_t choices = names.size() + files.size();
    EXPECT_LE(choices, 10u) << "every combination is tried";

    std::vector<Outcome> out;
    // The names of a state, and what each named file holds.
    auto state = [&](const std::function<bool(std::size_t)>& nameNow,
                     const std::function<Data(std::size_t)>& data, std::uint64_t mix,
                     std::string what) {
      Outcome o;
      o.mix = mix;
      o.what = std::move(what);
      for (const auto* m : {&durableNames_, &names_})
        for (const auto& [name, unused] : *m) {
          const auto pos = std::find(names.begin(), names.end(), name);
          const bool now = pos != names.end() && nameNow(static_cast<std::size_t>(pos - names.begin()));
          const int id = Lookup(now ? names_ : durableNames_, name);
          if (id < 0) continue;
          o.names[name] = id;
          const auto fpos = std::find(files.begin(), files.end(), id);
          if (fpos != files.end()) o.data[id] = data(static_cast<std::size_t>(fpos - files.begin()));
        }
      if (std::none_of(o.data.begin(), o.data.end(), [](const auto& d) { return d.second == Data::kMixed; }))
        o.mix = 0;
      const auto same = [&](const Outcome& x) {
        return x.names == o.names && x.data == o.data && x.mix == o.mix;
      };
      if (std::none_of(out.begin(), out.end(), same)) out.push_back(std::move(o));
    };
    for (std::size_t mask = 0; mask < (std::size_t{1} << choices); ++mask) {
      const auto bit = [mask](std::size_t i) { return ((mask >> i) & 1) != 0; };
      std::string what;
      for (std::size_t i = 0; i < names.size(); ++i)
        what += names[i] + (bit(i) ? " as now, " : " as flushed, ");
      for (std::size_t i = 0; i < files.size(); ++i)
        what += "bytes of " + NameOf(files[i]) + (bit(names.size() + i) ? " as now, " : " as flushed, ");
      what = what.empty() ? "as now" : what.substr(0, what.size() - 2);
      state(bit, [&](std::size_t f) { return bit(names.size() + f) ? Data::kNow : Data::kFlushed; },
            0, what);
    }
    for (const bool namesNow : {false, true})
      state([namesNow](std::size_t) { return namesNow; }, [](std::size_t) { return Data::kMixed; },
            kEveryOther, std::string("names ") + (namesNow ? "as now" : "as flushed") +
                             ", every other changed sector as now");
    std::mt19937_64 random(seed);
    for (int m = 0; m < mixes; ++m) {
      const std::uint64_t mix = random() | 1;
      state([&](std::size_t i) { return Pick(mix, i, ~std::uint64_t{0}); }, [](std::size_t) { return Data::kMixed; },
            mix, "names and sectors drawn at random, draw " + std::to_string(mix));
    }
    return out;
  }

  // Makes the folder hold exactly the files of `o`.
  void Restore(const Outcome& o) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    for (const auto& [name, id] : o.names) {
      const auto data = o.data.find(id);
      const Bytes& bytes = data == o.data.end() || data->second == Data::kNow ? Latest(id)
                           : data->second == Data::kFlushed                   ? Durable(id)
                                                                                : Mixed(id, o.mix);
      std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }

 private:
  // The record of file `id` in `m`, made from a spare buffer when new.
  Bytes& Slot(std::map<int, Bytes>& m, int id) {
    const auto it = m.find(id);
    if (it != m.end()) return it->second;
    Bytes bytes;
    if (!spare_.empty()) {
      bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    return m.emplace(id, std::move(bytes)).first->second;
  }
  static int Lookup(const std::map<std::string, int>& m, const std::string& name) {
    const auto it = m.find(name);
    return it == m.end() ? -1 : it->second;
  }

  int IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    const auto [it, fresh] = ids_.try_emplace(st.st_ino, next_);
    if (fresh) ++next_;
    return it->second;
  }
  std::map<std::string, int> Names() {
    std::map<std::string, int> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_regular_file()) names[entry.path().filename().string()] = IdOf(entry.path().string());
    return names;
  }

  const Bytes& Durable(int id) const {
    static const Bytes kNothing;
    const auto it = durable_.find(id);
    return it == durable_.end() ? kNothing : it->second;
  }
  const Bytes& Latest(int id) const {
    const auto it = latest_.find(id);
    return it == latest_.end() ? Durable(id) : it->second;
  }
  // A random draw: true or false for (a, b) under `mix`.
  static bool Pick(std::uint64_t mix, std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = mix ^ (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return ((z ^ (z >> 31)) & 1) != 0;
  }
  // The file's flushed bytes with each sector that changed since drawn as it is now or not.
  const Bytes& Mixed(int id, std::uint64_t mix) {
    const Bytes& then = Durable(id);
    const Bytes& latest = Latest(id);
    scratch_.assign(then.begin(), then.end());
    const std::size_t sectors = (std::max(then.size(), latest.size()) + 511) / 512;
    for (std::size_t s = 0; s < sectors; ++s) {
      const std::size_t begin = s * 512;
      const std::size_t end = std::clamp(latest.size(), begin, begin + 512);
      const bool now = mix == kEveryOther ? s % 2 == 0 : Pick(mix, static_cast<std::uint64_t>(id) + 1, s);
      if (end == begin || !now) continue;
      if (scratch_.size() < end) scratch_.resize(end, 0);
      std::copy(latest.begin() + begin, latest.begin() + end, scratch_.begin() + begin);
    }
    return scratch_;
  }
  // A name of file `id` for messages.
  std::string NameOf(int id) const {
    for (const auto* m : {&names_, &durableNames_})
      for (const auto& [name, i] : *m)
        if (i == id) return name;
    return "file " + std::to_string(id);
  }

  std::string dir_;
  std::map<ino_t, int> ids_;
  int next_ = 0;
  std::map<std::string, int> durableNames_, names_;
  std::map<int, Bytes> durable_, latest_;
  Bytes scratch_;
  std::vector<Bytes> spare_;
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
  bool strayBefore = false;  // the vault has the stray chain kStray before the change
  bool cutListBefore = false;  // entry 1 of the root is free: the list ends before "a", "b", "c"
};

// A chain that no file owns (blocks 1500 and 1501), as a crash of an older build could leave.
const std::vector<std::int32_t> kStray = {1500, 1501};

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
    // A file of several 64 KiB pieces: the pieces after the first are written after the journal.
    {"AddLargeFile", false, false,
     [](VaultStore& s, const std::string&) {
       const auto data = Bytes(200000, 11);
       return s.AddFile("big", data.data(), 200000, 654321) > 0;
     }},
    // The code alone lifts a block: the root chain restored, the password kept.
    {"VerifyPuk", true, false,
     [](VaultStore& s, const std::string&) { return s.VerifyPuk(Puk("pw")); }},
    {"FreeStrayBlocks", false, false,
     [](VaultStore& s, const std::string&) { return s.FreeStrayBlocks(kStray); }, true},
    // The three files listed again, "b" under a new name in its own entry too.
    {"RelinkObjects", false, false,
     [](VaultStore& s, const std::string&) {
       return s.RelinkObjects({{256, "a"}, {263, "b2"}, {267, "c"}});
     },
     false, true},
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

// An entry's name; in a damaged vault its bytes may run to the end of the field unended.
std::string EntryName(const VaultEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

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
        r.faults.push_back("chain of " + EntryName(e));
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
    if (own.time != e.time || own.firstBlock != e.firstBlock || EntryName(own) != EntryName(e))
      r.faults.push_back("own entry of " + EntryName(e));
    r.files[EntryName(e)] = {std::vector<std::uint8_t>(object.begin() + 512, object.end()), e.time};
  }
  for (int b = kRootBlocks; b < kBlockCount; ++b)
    if ((table[b] != kFreeBlock) != (owner[b] == 1)) r.faults.push_back("stray or free block " + std::to_string(b));
  return r;
}

// States drawn at random per power-cut point, besides every whole-file and whole-name one.
constexpr int kMixedStates = 1;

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
    std::vector<std::uint8_t> image = ReadAll(path_);
    if (op.cutListBefore) {
      const DesKey key = StringToKey("pw");
      std::uint8_t* root = image.data() + kBlocksOffset;
      DecryptObject(key, root, root, kRootLength);
      root[kEntrySize + 4] = 0;
      EncryptObject(key, root, root, kRootLength);
      WriteAll(path_, image);
    }
    if (op.strayBefore) {
      for (std::size_t i = 0; i < kStray.size(); ++i) {
        const std::int32_t next = i + 1 < kStray.size() ? kStray[i + 1] : kEndOfChain;
        SetWord(image, kTableOffset + static_cast<std::size_t>(kStray[i]) * 4, next);
        image[BlockOffset(kStray[i]) + 9] = 0x5a;
      }
      WriteAll(path_, image);
    }
    return image;
  }

  // Runs the change on the vault `image` under `plan`; true when it reported success. The
  // store is abandoned under the plan (a crashed process writes nothing more). `cut`, when
  // given, records every call that goes through.
  bool RunOnce(const Operation& op, const std::vector<std::uint8_t>& image, FaultPlan& plan,
               PowerCut* cut = nullptr) {
    WriteAll(path_, image);
    std::filesystem::remove(JournalPath(path_));
    VaultStore store;
    store.SetPassword("pw");
    EXPECT_TRUE(store.Open(path_));
    if (cut) cut->Start();
    VaultIo::SetFaultHook([&plan, cut](VaultIo::Op o, const std::string& p, std::int64_t offset,
                                       std::size_t size) {
      const VaultIo::Fault fault = plan.At(o, p, offset, size);
      if (cut && !fault.fail && o != VaultIo::Op::Read) cut->Before(o, p);
      return fault;
    });
    const bool ok = op.run(store, path_);
    store.Close();
    VaultIo::SetFaultHook(nullptr);
    return ok;
  }

  // A password change (a re-key: every object journalled) stopped at its first write to the
  // vault: the journal is whole, the vault not yet touched. Returns the vault as it is.
  std::vector<std::uint8_t> InterruptedReKey() {
    const Operation& rekey = kOperations[3];
    EXPECT_STREQ(rekey.name, "ChangePassword");
    const std::vector<std::uint8_t> before = Before(rekey);
    FaultPlan plan;
    plan.crashOnWriteTo = path_;
    EXPECT_FALSE(RunOnce(rekey, before, plan));
    EXPECT_TRUE(std::filesystem::exists(JournalPath(path_)));
    return before;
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
  ASSERT_TRUE(afterReading.faults.empty());
  for (const std::string& fault : beforeReading.faults)
    ASSERT_TRUE((op.strayBefore || op.cutListBefore) && fault.rfind("stray or free block", 0) == 0)
        << fault;
  ASSERT_GT(count.points, 0);

  int lost = 0, asBefore = 0, asAfter = 0, states = 0;
  std::vector<std::uint8_t> now;
  PowerCut cut(dir_.string());
  // The folder as the stop at point `at` left it (`state` says which of its possible states),
  // reopened: whoever opens the vault first rolls back what the journal holds.
  // `reported` is what the change said, where that counts. A failed flush leaves the device's
  // state unknown, so there a failure may still leave the change in place (only whole).
  const bool failureMeansUnchanged = GetParam().mode != Mode::kFlushError;
  const auto check = [&](int at, const std::string& state, const bool* reported) {
    ++states;
    const JournalRecovery recovery = RecoverVault(path_);
    ReadInto(path_, now);
    bool isBefore = now == before, isAfter = !op.freshAfter && now == after;
    if (recovery.Ok() && !isBefore && !isAfter) {
      std::string key;
      const Reading reading = Open(now, key);
      EXPECT_TRUE(reading.faults.empty()) << "point " << at << state << ": " << reading.faults.front();
      isAfter = op.freshAfter && key == afterKey && reading.files == afterReading.files &&
                reading.blocked == afterReading.blocked;
    }
    EXPECT_TRUE(recovery.Ok()) << "point " << at << state << ": " << recovery.message;
    EXPECT_FALSE(std::filesystem::exists(JournalPath(path_))) << "point " << at << state;
    if (isBefore) ++asBefore;
    if (isAfter) ++asAfter;
    if (!recovery.Ok() || (!isBefore && !isAfter)) ++lost;
    EXPECT_TRUE(isBefore || isAfter) << "point " << at << state << ": neither before nor after";
    if (reported && *reported) {
      EXPECT_TRUE(isAfter) << "point " << at << state << ": reported done, so it stands";
    }
    if (reported && !*reported && failureMeansUnchanged) {
      EXPECT_TRUE(isBefore) << "point " << at << state << ": failure means unchanged";
    }
  };
  for (int at = 0; at < count.points; ++at) {
    FaultPlan plan;
    plan.mode = GetParam().mode;
    plan.at = at;
    if (plan.mode == Mode::kPowerCut || plan.mode == Mode::kFlushError) {
      // Flush errors only start at flushes (the points in between repeat the next flush's run).
      if (plan.mode == Mode::kFlushError && count.ops[static_cast<std::size_t>(at)] != VaultIo::Op::Sync)
        continue;
      const bool reported = RunOnce(op, before, plan, &cut);
      cut.Cut();
      for (const PowerCut::Outcome& outcome : cut.Outcomes(static_cast<unsigned>(at), kMixedStates)) {
        cut.Restore(outcome);
        check(at, " (" + outcome.what + ")", plan.mode == Mode::kFlushError ? &reported : nullptr);
      }
      continue;
    }
    const bool reported = RunOnce(op, before, plan);
    const bool errorMode = plan.mode == Mode::kNoSpace || plan.mode == Mode::kIoError;
    check(at, "", errorMode ? &reported : nullptr);
  }
  std::cout << "reliability: " << op.name << " | " << ModeName(GetParam().mode) << " | "
            << count.points << " points | " << states << " states | " << asBefore
            << " before, " << asAfter << " after | lost " << lost << "\n";
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Operation& op : kOperations)
    for (Mode m : {Mode::kCrash, Mode::kTorn, Mode::kNoSpace, Mode::kIoError, Mode::kPowerCut,
                   Mode::kFlushError})
      cases.push_back({op, m});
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

// Recovery writes the vault too, so a power cut may come while it runs. The vault of a change
// is left as a crash leaves it with every write done but not flushed; its recovery is cut at
// each of its own points, every state the device may then hold is recovered once more, and the
// vault must be exactly as before the change.
TEST_F(CrashTest, RecoveryCutByAPowerCutStillRollsBack) {
  PowerCut cut(dir_.string());
  std::vector<std::uint8_t> now;
  for (const Operation& op : kOperations) {
    // Recovery is one path for every change: three journals of different shapes (a few blocks
    // and table sectors, most of the vault, the table's first sectors and the root) do.
    const std::string name = op.name;
    if (name != "AddFile" && name != "ChangePassword" && name != "BlockVaultFile") continue;
    std::filesystem::remove(path_);
    const std::vector<std::uint8_t> before = Before(op);
    FaultPlan count;
    ASSERT_TRUE(RunOnce(op, before, count)) << op.name;
    // The vault's flush comes right before the journal's deletion.
    const auto unlink = std::find(count.ops.begin(), count.ops.end(), VaultIo::Op::Unlink);
    ASSERT_TRUE(unlink != count.ops.end() && unlink != count.ops.begin()) << op.name;
    FaultPlan crash;
    crash.at = static_cast<int>(unlink - count.ops.begin()) - 1;
    RunOnce(op, before, crash);
    const std::vector<std::uint8_t> crashed = ReadAll(path_);
    const std::vector<std::uint8_t> journal = ReadAll(JournalPath(path_));
    ASSERT_NE(crashed, before) << op.name << ": the vault is half changed";
    ASSERT_FALSE(journal.empty()) << op.name;

    FaultPlan recoveryPoints;
    VaultIo::SetFaultHook([&](VaultIo::Op o, const std::string& p, std::int64_t offset,
                              std::size_t size) { return recoveryPoints.At(o, p, offset, size); });
    EXPECT_EQ(RecoverVault(path_).outcome, JournalRecovery::Outcome::kRolledBack) << op.name;
    VaultIo::SetFaultHook(nullptr);
    ASSERT_GT(recoveryPoints.points, 2);

    int states = 0, lost = 0;
    for (int at = 0; at < recoveryPoints.points; ++at) {
      WriteAll(path_, crashed);
      WriteAll(JournalPath(path_), journal);
      cut.Start();
      FaultPlan plan;
      plan.mode = Mode::kPowerCut;
      plan.at = at;
      VaultIo::SetFaultHook([&](VaultIo::Op o, const std::string& p, std::int64_t offset,
                                std::size_t size) {
        const VaultIo::Fault fault = plan.At(o, p, offset, size);
        if (!fault.fail && o != VaultIo::Op::Read) cut.Before(o, p);
        return fault;
      });
      RecoverVault(path_);
      VaultIo::SetFaultHook(nullptr);
      cut.Cut();
      for (const PowerCut::Outcome& outcome : cut.Outcomes(static_cast<unsigned>(at), kMixedStates)) {
        cut.Restore(outcome);
        ++states;
        const JournalRecovery again = RecoverVault(path_);
        ReadInto(path_, now);
        const bool ok = again.Ok() && now == before && !std::filesystem::exists(JournalPath(path_));
        lost += ok ? 0 : 1;
        EXPECT_TRUE(ok) << op.name << ", recovery cut at point " << at << " (" << outcome.what
                        << "): " << again.message;
      }
    }
    std::cout << "reliability: recovery after " << op.name << " | power cut | "
              << recoveryPoints.points << " points | " << states << " states | lost " << lost
              << "\n";
  }
}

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

// Outside its sectors, a journal can fit another vault of the same layout: a re-key journals
// every object, and the table and the free blocks left outside are alike in vaults that hold
// files of the same sizes. Such a vault is told apart by the sectors the journal holds, which
// must hold their original bytes or those the change was writing, and it stays closed.
TEST_F(CrashTest, JournalOfAVaultAlikeOutsideItIsNotApplied) {
  const std::vector<std::uint8_t> before = InterruptedReKey();
  auto other = before;
  other[BlockOffset(0) + 100] ^= 1;  // in the root, which the journal holds
  WriteAll(path_, other);
  const JournalRecovery r = RecoverVault(path_);
  EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kFailed);
  EXPECT_EQ(ReadAll(path_), other) << "nothing rolled back into the other vault";
  EXPECT_TRUE(std::filesystem::exists(JournalPath(path_)));
}

// A journal of the first format (no new-content hashes), which a crash under an earlier build
// may have left, cannot tell another vault of the same layout apart (a re-key's journal fits any
// vault whose table and free blocks are alike), so it is refused as a foreign one: the vault
// stays closed, untouched, and the journal stays for the user to move away.
TEST_F(CrashTest, JournalWithoutNewContentHashesIsNotApplied) {
  const std::vector<std::uint8_t> before = InterruptedReKey();
  // The journal rewritten in the first format: version 1, the hash list left out, its checksum.
  auto journal = ReadAll(JournalPath(path_));
  std::uint32_t count;
  std::memcpy(&count, journal.data() + 12, 4);
  const std::size_t listBytes = (count * 4 + 511) / 512 * 512;
  const std::size_t hashBytes = (count * 8 + 511) / 512 * 512;
  journal.erase(journal.begin() + 512 + static_cast<std::ptrdiff_t>(listBytes),
                journal.begin() + 512 + static_cast<std::ptrdiff_t>(listBytes + hashBytes));
  const std::uint32_t version = 1;
  std::memcpy(journal.data() + 8, &version, 4);
  journal_hash::Hash64 list, records;
  list.Add(journal.data() + 512, listBytes);
  records.Add(journal.data() + 512 + listBytes, journal.size() - 512 - listBytes);
  const std::uint64_t checksum = journal_hash::Checksum(journal.data(), list.Final(), records.Final());
  std::memcpy(journal.data() + 32, &checksum, 8);
  WriteAll(JournalPath(path_), journal);
  // Half of the change reached the vault.
  auto half = before;
  for (std::size_t i = BlockOffset(0); i < BlockOffset(0) + 4096; ++i) half[i] ^= 0x5A;
  WriteAll(path_, half);
  const JournalRecovery r = RecoverVault(path_);
  EXPECT_EQ(r.outcome, JournalRecovery::Outcome::kFailed) << r.message;
  EXPECT_NE(r.message.find("earlier format"), std::string::npos) << r.message;
  EXPECT_EQ(ReadAll(path_), half);
  EXPECT_EQ(ReadAll(JournalPath(path_)), journal);
}

// A new vault made over one that an interrupted change left with its journal: the old vault's
// change is rolled back first, so a crash right after the new vault is renamed into place leaves
// no journal of the old one beside the new one (which would keep the new vault closed).
TEST_F(CrashTest, CreateOverAnInterruptedChangeLeavesNoStaleJournal) {
  const std::vector<std::uint8_t> before = InterruptedReKey();
  bool renamed = false;
  VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string&, std::int64_t, std::size_t) {
    if (op == VaultIo::Op::Read) return false;
    if (renamed) return true;  // the crash: nothing after the rename reaches the files
    renamed = op == VaultIo::Op::Rename;
    return false;
  });
  {
    VaultStore store;
    store.SetPassword("fresh");
    store.Create(path_);
  }
  VaultIo::SetFaultHook(nullptr);
  ASSERT_TRUE(renamed);
  VaultStore reopened;
  reopened.SetPassword("fresh");
  EXPECT_TRUE(reopened.Open(path_)) << reopened.JournalProblem();
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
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

// A change whose journal is deleted while the folder then fails to flush is not reported done: a
// power cut could still bring the journal back and roll it back (and a caller that deletes the
// original of an added file would lose it). The store closes the vault and says why; the vault
// holds the whole change, and nothing was undone in it.
TEST_F(CrashTest, UnconfirmedCommitIsNotReportedDone) {
  const std::vector<std::uint8_t> before = Before(kOperations[0]);
  WriteAll(path_, before);
  VaultStore store(path_);
  store.SetPassword("pw");
  bool journalDeleted = false;
  VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& p, std::int64_t, std::size_t) {
    journalDeleted = journalDeleted || (op == VaultIo::Op::Unlink && p == JournalPath(path_));
    return journalDeleted && op == VaultIo::Op::Sync ? VaultIo::Fault::Error(EIO) : VaultIo::Fault();
  });
  const auto data = Pattern(700, 5);
  EXPECT_EQ(store.AddFile("new", data.data(), 700, 42), -1);
  VaultIo::SetFaultHook(nullptr);
  EXPECT_TRUE(journalDeleted);
  EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_NE(store.JournalProblem().find(JournalPath(path_)), std::string::npos);
  EXPECT_TRUE(store.ChangeUnconfirmed());
  store.Close();
  VaultStore again(path_);
  again.SetPassword("pw");
  const std::int32_t id = again.FindPath("new");
  ASSERT_GT(id, 0);
  const std::vector<std::uint8_t> plain = Plain(again, id);  // its own entry, then the data
  ASSERT_EQ(plain.size(), 512u + 700u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + 512));
}

// A new vault renamed into place while the folder then fails to flush is not reported made
// either: a power cut could still bring back the file it replaced. The store says that the path
// holds either, and the new vault is whole there.
TEST_F(CrashTest, UnconfirmedCreationIsNotReportedDone) {
  WriteAll(path_, Before(kOperations[0]));
  bool renamed = false;
  VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& p, std::int64_t, std::size_t) {
    renamed = renamed || (op == VaultIo::Op::Rename && p == path_);
    return renamed && op == VaultIo::Op::Sync ? VaultIo::Fault::Error(EIO) : VaultIo::Fault();
  });
  VaultStore store;
  store.SetPassword("fresh");
  EXPECT_FALSE(store.Create(path_));
  VaultIo::SetFaultHook(nullptr);
  EXPECT_TRUE(renamed);
  EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
  EXPECT_TRUE(store.ChangeUnconfirmed());
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.JournalProblem().rfind(path_ + ": a new vault was written", 0), 0u)
      << store.JournalProblem();
  EXPECT_NE(store.JournalProblem().find("not confirmed on disk"), std::string::npos);
  VaultStore again(path_);
  platform::File none;
  EXPECT_TRUE(again.CheckPassword("fresh", none));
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
