// Writes of initialisation files replace the whole file at once: a write that fails half-way
// leaves the old file as it was, the file keeps its mode, and a symbolic link keeps pointing at
// its target, which receives the new text.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

class ProfileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarel-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/OVT.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Names in `folder`: a leftover temporary file shows up here.
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }
  static bool Write(const std::string& path, const char* section, const char* key,
                    const std::string& value) {
    return platform::WriteProfileValue(path, section, key, &value);
  }

  std::string dir_, file_;
};

// A full disk, stood in for by a file-size limit: the write fails after part of the new text.
TEST_F(ProfileWriteTest, FailedWriteLeavesTheOldFileIntact) {
  const std::string before = "[Tessarel]\nMode=1\n; " + std::string(150, 'o') + "\n";
  WriteFile(file_, before);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    _exit(Write(file_, "Tessarel", "Mode", std::string(200, '2')) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write must report its failure";
  EXPECT_EQ(ReadFile(file_), before);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"OVT.ini"});
}

TEST_F(ProfileWriteTest, ReplacesTheFileAndLeavesNothingElseBehind) {
  WriteFile(file_, "[Tessarel]\nMode=1\n[Other]\nx=y\n");
  ASSERT_TRUE(Write(file_, "tessarel", "mode", "2"));
  EXPECT_EQ(ReadFile(file_), "[Tessarel]\nMode=2\n[Other]\nx=y\n");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"OVT.ini"});
}

TEST_F(ProfileWriteTest, KeepsTheModeOfAnExistingFileAndHonoursTheMaskForANewOne) {
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    WriteFile(file_, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    ASSERT_TRUE(Write(file_, "S", "k", "2"));
    EXPECT_EQ(Mode(file_), mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(file_), "[S]\nk=2\n");
  }
  fs::remove(file_);
  const mode_t old = ::umask(027);
  const bool written = Write(file_, "S", "k", "3");
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(Mode(file_), 0640u);
  EXPECT_EQ(ReadFile(file_), "[S]\nk=3\n");
}

TEST_F(ProfileWriteTest, ThroughASymbolicLinkTheTargetIsReplaced) {
  fs::create_directories(dir_ + "/real/deeper");
  struct Case {
    const char* name;
    std::string linkText;  // what the link at OVT.ini holds
    std::string target;    // the file that must receive the text
    bool targetExists;
  } cases[] = {
      {"absolute", dir_ + "/real/a.ini", dir_ + "/real/a.ini", true},
      {"relative", "real/b.ini", dir_ + "/real/b.ini", true},
      {"link to a link", "real/hop", dir_ + "/real/deeper/c.ini", true},
      {"dangling", "real/new.ini", dir_ + "/real/new.ini", false},
  };
  fs::create_symlink("deeper/c.ini", dir_ + "/real/hop");
  for (const auto& c : cases) {
    fs::remove(file_);
    if (c.targetExists) {
      WriteFile(c.target, "[S]\nk=1\n");
      ASSERT_EQ(::chmod(c.target.c_str(), 0640), 0);
    }
    fs::create_symlink(c.linkText, file_);
    ASSERT_TRUE(Write(file_, "S", "k", "2")) << c.name;
    EXPECT_TRUE(fs::is_symlink(file_)) << c.name;
    EXPECT_EQ(fs::read_symlink(file_), c.linkText) << c.name;
    EXPECT_EQ(ReadFile(c.target), "[S]\nk=2\n") << c.name;
    if (c.targetExists) {
      EXPECT_EQ(Mode(c.target), 0640u) << c.name;
    }
  }
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"OVT.ini", "real"}));
  EXPECT_EQ(Names(dir_ + "/real"),
            (std::set<std::string>{"a.ini", "b.ini", "new.ini", "hop", "deeper"}));
}

}  // namespace
