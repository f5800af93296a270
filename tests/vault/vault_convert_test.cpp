// Converting a classic vault into a sealed one: the same password, names, times and bytes; the
// classic vault only read; the new name either absent or the whole conversion, and no
// temporary file left behind, whatever stops the work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_output_file.h"
#include "sealed/sealed_vault.h"
#include "store/vault_io.h"
#include "vault/vault.h"
#include "vault/vault_convert.h"
#include "tests/sealed/cheap_keys.h"

namespace fs = std::filesystem;
using vault::ErrorKind;
using vault::Status;

namespace {

class VaultConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("tessarel-convert-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    VaultIo::SetSyncEnabled(false);
    sealed_test::UseCheapKeys();
    Status status;
    std::string puk;
    classic_ = vault::CreateVaultFile(vault::Format::kClassic, Path("c.vlt"), "word", false, puk,
                                      status);
    ASSERT_TRUE(classic_) << status.text();
    for (const auto& [name, data, time] : kFiles) {
      const std::string bytes = data;
      ASSERT_TRUE(classic_
                      ->Add(name, static_cast<std::int64_t>(bytes.size()),
                            [&bytes](std::int64_t offset, std::uint8_t* out, std::size_t size) {
                              std::memcpy(out, bytes.data() + offset, size);
                              return true;
                            },
                            time, {})
                      .ok());
    }
    classicBytes_ = ReadAll(Path("c.vlt"));
  }
  void TearDown() override {
    classic_.reset();
    VaultIo::SetSyncEnabled(true);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  struct File {
    const char* name;
    const char* data;
    std::int64_t time;
  };
  static constexpr File kFiles[] = {
      {"one.txt", "the first file", 1700000000},
      {"empty", "", 1600000000},
      {"two.bin", "second\nfile", 1500000000},
  };

  fs::path dir_;
  std::unique_ptr<vault::Vault> classic_;
  std::string classicBytes_;
};

TEST_F(VaultConvertTest, CopiesEveryFileUnderTheSamePassword) {
  std::string puk;
  const Status s = vault::ConvertToSealed(*classic_, Path("s.vlt"), "word", puk);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(puk.size(), 39u) << puk;
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"c.vlt", "s.vlt"}));
  classic_.reset();
  EXPECT_EQ(ReadAll(Path("c.vlt")), classicBytes_) << "the classic vault is only read";

  Status status;
  auto made = vault::OpenVaultFile(Path("s.vlt"), status);
  ASSERT_TRUE(made) << status.text();
  EXPECT_EQ(made->GetFormat(), vault::Format::kSealed);
  ASSERT_TRUE(made->Unlock("word").ok());
  EXPECT_TRUE(made->VerifyPuk(puk).ok());
  std::vector<vault::Entry> entries;
  ASSERT_TRUE(made->List("/", entries).ok());
  ASSERT_EQ(entries.size(), std::size(kFiles));
  for (const File& file : kFiles) {
    vault::Entry entry;
    ASSERT_TRUE(made->Find(std::string("/") + file.name, entry).ok()) << file.name;
    EXPECT_EQ(entry.time, file.time) << file.name;
    std::string data;
    ASSERT_TRUE(made->Read(std::string("/") + file.name,
                           [&data](const std::uint8_t* bytes, std::size_t size) {
                             data.append(reinterpret_cast<const char*>(bytes), size);
                             return true;
                           },
                           {})
                    .ok());
    EXPECT_EQ(data, file.data) << file.name;
  }
}

// What stops a conversion leaves the folder as it was: the classic vault, and at the new name
// nothing, or what was there before.
// The new vault is built in a work folder and then renamed beside the classic one. Only the flush
// of that last folder confirms its name: should it fail, the vault is there but not confirmed,
// and its PUK code is given all the same. A work folder that does not flush fails the conversion
// as any other failure while the vault is built: nothing is left, and no PUK code is given.
TEST_F(VaultConvertTest, AFolderFlushThatFailsIsReportedByWhereItFailed) {
  const struct {
    const char* name;
    bool workFolderFails;
    ErrorKind kind;
    bool made;
  } cases[] = {
      {"work folder", true, ErrorKind::kHostFile, false},
      {"vault's folder", false, ErrorKind::kUnconfirmed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("s.vlt"));
    const std::string vaultFolder = dir_.string();
    platform::SetFolderFlushForTests([&](const std::string& folder) {
      return (folder == vaultFolder) != c.workFolderFails ? EIO : 0;
    });
    std::string puk;
    const Status s = vault::ConvertToSealed(*classic_, Path("s.vlt"), "word", puk);
    platform::SetFolderFlushForTests({});
    EXPECT_EQ(s.kind(), c.kind) << s.text();
    EXPECT_EQ(puk.size(), c.made ? 39u : 0u) << puk;
    EXPECT_EQ(FolderNames(), c.made ? (std::vector<std::string>{"c.vlt", "s.vlt"})
                                    : std::vector<std::string>{"c.vlt"});
  }
}

TEST_F(VaultConvertTest, AConversionThatStopsLeavesNothingBehind) {
  struct Case {
    const char* what;
    bool occupied;       // a file is at the new name already
    int cancelAfterAdds; // the cancel flag rises once this many files were added; -1 never
    ErrorKind kind;
  };
  const Case cases[] = {
      {"a file at the new name", true, -1, ErrorKind::kExists},
      {"cancelled before the first file", false, 0, ErrorKind::kCancelled},
      {"cancelled after the first file", false, 1, ErrorKind::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("s.vlt"));
    if (c.occupied) std::ofstream(Path("s.vlt")) << "mine";
    std::atomic<bool> cancel{c.cancelAfterAdds == 0};
    int adds = 0;
    vault::Work work;
    work.cancel = &cancel;
    work.progress = [&](std::int64_t done, std::int64_t total) {
      if (done == total && ++adds == c.cancelAfterAdds) cancel = true;
    };
    std::string puk = "stale";
    const Status s = vault::ConvertToSealed(*classic_, Path("s.vlt"), "word", puk, work);
    EXPECT_EQ(s.kind(), c.kind) << s.text();
    EXPECT_TRUE(puk.empty()) << "no PUK code of a vault that is not there";
    if (c.occupied) {
      EXPECT_EQ(ReadAll(Path("s.vlt")), "mine");
      EXPECT_EQ(FolderNames(), (std::vector<std::string>{"c.vlt", "s.vlt"}));
    } else {
      EXPECT_EQ(FolderNames(), std::vector<std::string>{"c.vlt"});
    }
  }
  classic_.reset();
  EXPECT_EQ(ReadAll(Path("c.vlt")), classicBytes_);
}

// A conversion killed midway leaves its work behind; the next conversion into that folder removes
// it, but never the work of a conversion that is still running. Both are real child processes:
// each converts until its first file is in, says so through a pipe and waits to be killed.
TEST_F(VaultConvertTest, TheNextConversionRemovesWhatAKilledOneLeft) {
  const auto startChild = [this](const std::string& to) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      vault::Work work;
      work.progress = [&](std::int64_t done, std::int64_t total) {
        if (done != total) return;
        const char byte = 1;
        if (::write(ready[1], &byte, 1) == 1) {
          for (;;) ::pause();
        }
      };
      std::string puk;
      vault::ConvertToSealed(*classic_, Path(to), "word", puk, work);
      ::_exit(1);  // never here: the child waits inside the work to be killed
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child converts";
    ::close(ready[0]);
    return child;
  };
  const auto kill = [](pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  };

  const pid_t killed = startChild("s.vlt");
  kill(killed);
  const pid_t running = startChild("r.vlt");
  const std::vector<std::string> left = FolderNames();
  ASSERT_GT(left.size(), 1u) << "a conversion at work has files of its own";

  std::string puk;
  Status s = vault::ConvertToSealed(*classic_, Path("t.vlt"), "word", puk);
  ASSERT_TRUE(s.ok()) << s.text();
  std::vector<std::string> names = FolderNames();
  for (const char* name : {"c.vlt", "t.vlt"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  EXPECT_EQ(names.size(), 3u) << "the killed conversion's work is gone, the running one's stays";

  kill(running);
  s = vault::ConvertToSealed(*classic_, Path("u.vlt"), "word", puk);
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"c.vlt", "t.vlt", "u.vlt"}));
}

}  // namespace
