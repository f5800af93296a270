// Failed reads and writes of the vault file (and of extracted files) are reported as failures,
// never as success, and leave the store's table in step with the file's.
#include "vault_fixture.h"

#include "store/vault_journal.h"

#include <functional>
#include <memory>
#include <tuple>

namespace {

using platform::Access;
using platform::File;
using platform::Share;

// Makes accesses of kind `op` to files whose path ends in `suffix` fail from the `skip`-th one
// on (counting from 0 after arming); with `once`, only that one fails.
void FailFrom(VaultIo::Op op, const std::string& suffix, int skip, bool once = false) {
  auto seen = std::make_shared<int>(0);
  VaultIo::SetFaultHook([=](VaultIo::Op o, const std::string& path, std::int64_t, std::size_t) {
    if (o != op || path.size() < suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
      return false;
    const int n = (*seen)++;
    return once ? n == skip : n >= skip;
  });
}

// The number of names in `dir`.
std::ptrdiff_t FilesIn(const std::string& dir) {
  return std::distance(std::filesystem::directory_iterator(dir),
                       std::filesystem::directory_iterator());
}

// Extracts file 256 over a host file "out" beside the vault: fails as a host-file failure, with
// "out" as it was and nothing else left behind.
bool ExtractFailsKeepingTheOldFile(VaultStore& s, const std::string& dir) {
  const std::string out = dir + "/out";
  std::ofstream(out, std::ios::binary) << "old";
  if (s.ExtractObject(256, out) || s.LastError() != ERR_HOST_FILE) return false;
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == "old" && FilesIn(dir) == 2;
}

class IoFaultTest : public VaultFixture {
 protected:
  void SetUp() override {
    VaultFixture::SetUp();
    VaultStore store;
    Create(store, "pw");
    const auto a = Pattern(3000, 1);
    ASSERT_EQ(store.AddFile("a", a.data(), 3000), 256);
  }
  // After the faults are lifted: a failed change changed nothing. The store either still holds
  // the vault, with its table the file's, or (when even the rollback failed) has closed it and
  // left the journal for the next open, which rolls the change back.
  void ExpectUnchanged(VaultStore& store, const std::vector<std::uint8_t>& before) {
    VaultIo::SetFaultHook(nullptr);
    if (store.IsOpen()) {
      const auto table = store.Table();
      store.Close();
      EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
      EXPECT_EQ(ReadAll(path_), before);
      VaultStore fresh(path_);
      EXPECT_EQ(fresh.Table(), table) << "the store's table follows the file's";
    } else {
      // Not unconfirmed: the change is rolled back at the next open, never left standing.
      EXPECT_FALSE(store.ChangeUnconfirmed());
      EXPECT_FALSE(store.JournalProblem().empty());
      EXPECT_TRUE(std::filesystem::exists(JournalPath(path_)));
      VaultStore fresh(path_);
      EXPECT_TRUE(fresh.IsOpen());
      EXPECT_FALSE(std::filesystem::exists(JournalPath(path_)));
    }
    EXPECT_EQ(ReadAll(path_), before);
  }
};

// After the rename an extracted file's folder is flushed, so that its name survives a power cut.
// A flush that fails is reported as a host-file failure, and the file stays where the rename put
// it: it is whole, and it replaced what was there.
TEST_F(IoFaultTest, ExtractReportsAFolderFlushThatFailsAndKeepsTheFile) {
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(path_));
  const std::string out = Path("out");
  std::ofstream(out, std::ios::binary) << "old";
  const std::string folder = dir_.string();
  VaultIo::SetFaultHook([folder](VaultIo::Op op, const std::string& path, std::int64_t,
                                 std::size_t) { return op == VaultIo::Op::Sync && path == folder; });
  EXPECT_FALSE(store.ExtractObject(256, out));
  VaultIo::SetFaultHook(nullptr);
  EXPECT_EQ(store.LastError(), ERR_HOST_FILE);
  EXPECT_EQ(ReadAll(out), Pattern(3000, 1));
  EXPECT_EQ(FilesIn(folder), 2) << "the vault and the file, no temporary file";
}

// The temporary file of an extraction that failed is removed through the store's I/O layer, so
// that a test's fault hook sees the removal: when that removal fails (or a crash stops every
// later call), the temporary file stays beside the destination, as it would on the device.
TEST_F(IoFaultTest, ExtractRemovesItsTemporaryFileThroughTheIoLayer) {
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(path_));
  const std::string folder = dir_.string();
  for (const bool removalFails : {false, true}) {
    SCOPED_TRACE(removalFails ? "the removal fails" : "the removal succeeds");
    auto removed = std::make_shared<std::vector<std::string>>();
    VaultIo::SetFaultHook([=](VaultIo::Op op, const std::string& path, std::int64_t,
                              std::size_t) {
      const bool temp = path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
      if (op == VaultIo::Op::Unlink) removed->push_back(path);
      if (op == VaultIo::Op::Write && temp) return true;
      return op == VaultIo::Op::Unlink && removalFails;
    });
    EXPECT_FALSE(store.ExtractObject(256, Path("out")));
    VaultIo::SetFaultHook(nullptr);
    EXPECT_EQ(store.LastError(), ERR_HOST_FILE);
    ASSERT_EQ(removed->size(), 1u);
    EXPECT_EQ(removed->front().rfind(Path("out") + ".", 0), 0u) << removed->front();
    EXPECT_EQ(std::filesystem::exists(removed->front()), removalFails);
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
    EXPECT_EQ(FilesIn(folder), removalFails ? 2 : 1);
    if (removalFails) std::filesystem::remove(removed->front());
  }
}

// A failed write of the vault, once or for good, anywhere in AddFile (object, directory, table)
// or DeleteObject (directory, erasing, table): the result is a failure and the vault as before.
class WriteFault : public IoFaultTest,
                   public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(WriteFault, AddFileReportsFailureAndChangesNothing) {
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(path_));
  const auto before = ReadAll(path_);
  const auto data = Pattern(1500, 3);
  FailFrom(VaultIo::Op::Write, ".vlt", std::get<0>(GetParam()), std::get<1>(GetParam()));
  EXPECT_EQ(store.AddFile("b", data.data(), 1500), -1);
  EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
  ExpectUnchanged(store, before);
}

INSTANTIATE_TEST_SUITE_P(NthWrite, WriteFault,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Bool()));

class DeleteWriteFault : public WriteFault {};

TEST_P(DeleteWriteFault, DeleteReportsFailureAndChangesNothing) {
  VaultStore store;
  store.SetPassword("pw");
  ASSERT_TRUE(store.Open(path_));
  const auto before = ReadAll(path_);
  FailFrom(VaultIo::Op::Write, ".vlt", std::get<0>(GetParam()), std::get<1>(GetParam()));
  EXPECT_FALSE(store.DeletePath("a"));
  EXPECT_EQ(store.LastError(), ERR_VAULT_IO);
  ExpectUnchanged(store, before);
}

INSTANTIATE_TEST_SUITE_P(NthWrite, DeleteWriteFault,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Bool()));

struct FaultCase {
  const char* name;
  VaultIo::Op op;
  const char* suffix;
  // Runs the operation under the fault; true when it reported failure with the right error.
  std::function<bool(VaultStore& opened, const std::string& vault, const std::string& dir)> fails;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaultCases[] = {
    {"CreateWrite", VaultIo::Op::Write, ".tmp",
     [](VaultStore&, const std::string&, const std::string& dir) {
       VaultStore s;
       s.SetPassword("pw");
       return !s.Open(dir + "/new.vlt") && s.LastError() == ERR_VAULT_OPEN && !s.IsOpen() &&
              std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()) == 1;  // v.vlt alone
     }},
    {"OpenTableRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore&, const std::string& vault, const std::string&) {
       VaultStore s(vault);
       return !s.IsOpen() && s.LastError() == ERR_VAULT_OPEN;
     }},
    {"ListRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       std::vector<VaultEntry> slots(kRootListSlots);
       return !s.ListDirectory(slots.data()) && s.LastError() == ERR_VAULT_IO;
     }},
    {"FindRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       return s.FindPath("a") == -1 && s.LastError() == ERR_VAULT_IO;
     }},
    {"ExtractRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore& s, const std::string&, const std::string& dir) {
       return !s.ExtractObject(256, dir + "/out") && s.LastError() == ERR_VAULT_IO &&
              !std::filesystem::exists(dir + "/out");
     }},
    // The host file is written under a temporary name beside it ("out.XXXXXX.tmp"), which is
    // gone again after the failure.
    {"ExtractHostWrite", VaultIo::Op::Write, ".tmp",
     [](VaultStore& s, const std::string&, const std::string& dir) {
       return !s.ExtractObject(256, dir + "/out") && s.LastError() == ERR_HOST_FILE &&
              !std::filesystem::exists(dir + "/out") && FilesIn(dir) == 1;
     }},
    // A file that was to be replaced is kept as it was when the new one cannot be written whole,
    // flushed or renamed.
    {"ExtractHostWriteOverFile", VaultIo::Op::Write, ".tmp",
     [](VaultStore& s, const std::string&, const std::string& dir) {
       return ExtractFailsKeepingTheOldFile(s, dir);
     }},
    {"ExtractHostSyncOverFile", VaultIo::Op::Sync, ".tmp",
     [](VaultStore& s, const std::string&, const std::string& dir) {
       return ExtractFailsKeepingTheOldFile(s, dir);
     }},
    {"ExtractHostRenameOverFile", VaultIo::Op::Rename, "/out",
     [](VaultStore& s, const std::string&, const std::string& dir) {
       return ExtractFailsKeepingTheOldFile(s, dir);
     }},
    {"SetTimeWrite", VaultIo::Op::Write, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       return !s.SetTime(256, 5) && s.LastError() == ERR_VAULT_IO;
     }},
    {"GetDataLengthRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       return s.GetDataLength(256) == -1 && s.LastError() == ERR_VAULT_IO;
     }},
    {"ChangePasswordWrite", VaultIo::Op::Write, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       char puk[17];
       KeyToHex(StringToKey("pw"), puk);
       return !s.ChangePassword(puk, "new") && s.LastError() == ERR_VAULT_IO;
     }},
    {"VerifyPukRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       char puk[17];
       KeyToHex(StringToKey("pw"), puk);
       return !s.VerifyPuk(puk) && s.LastError() == ERR_VAULT_IO;
     }},
    {"BlockWrite", VaultIo::Op::Write, ".vlt",
     [](VaultStore& s, const std::string&, const std::string&) {
       return !s.Block() && s.LastError() == ERR_VAULT_IO;
     }},
    {"CheckPasswordRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore&, const std::string& vault, const std::string&) {
       File f;
       if (!f.Open(vault, Access::Read, Share::DenyWrite)) return false;
       VaultStore s;
       s.DeferOpen(vault);
       return !s.CheckPassword("pw", f) && s.LastError() == ERR_VAULT_IO;
     }},
    {"IdentifyRead", VaultIo::Op::Read, ".vlt",
     [](VaultStore&, const std::string& vault, const std::string&) {
       File f;
       return f.Open(vault, Access::Read, Share::DenyWrite) && IdentifyVaultFile(f) == 0;
     }},
    {"BlockVaultFileWrite", VaultIo::Op::Write, ".vlt",
     [](VaultStore&, const std::string& vault, const std::string&) {
       File f;
       return f.Open(vault, Access::ReadWrite, Share::Exclusive) && !BlockVaultFile(f);
     }},
};

class FaultCases : public IoFaultTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultCases, ReportFailure) {
  const FaultCase& c = GetParam();
  const auto before = ReadAll(path_);
  bool failed = false;
  {
    // Operations that need an open store get one; the others open what they need themselves.
    const bool ownFile = std::string(c.name).find("Open") == std::string::npos &&
                         std::string(c.name).find("Create") == std::string::npos &&
                         std::string(c.name).find("CheckPassword") == std::string::npos &&
                         std::string(c.name).find("Identify") == std::string::npos &&
                         std::string(c.name).find("BlockVaultFile") == std::string::npos;
    VaultStore store;
    store.SetPassword("pw");
    if (ownFile) {
      ASSERT_TRUE(store.Open(path_));
    }
    FailFrom(c.op, c.suffix, 0);
    failed = c.fails(store, path_, dir_.string());
    VaultIo::SetFaultHook(nullptr);
  }
  EXPECT_TRUE(failed) << c.name;
  if (c.op == VaultIo::Op::Read || std::string(c.suffix) != ".vlt") {
    EXPECT_EQ(ReadAll(path_), before) << "a failed read writes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultCases, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
