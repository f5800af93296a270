// Log preparation (rotation, writability test, modes) and appends, in temporary directories.
#include "support/log_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/identity.h"
#include "support/settings.h"
#include "support_fixture.h"

namespace fs = std::filesystem;

namespace {

class LogFileTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    SetAppName("Tessarel");
    log_ = work_ + "/Tessarel.out";
    backup_ = work_ + "/Tessarel.ou_";
  }
  std::size_t FileCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(work_), {}));
  }
  std::string log_, backup_;
};

TEST_F(LogFileTest, PathsFollowTheApplicationName) {
  EXPECT_EQ(GetLogFilePath(), work_ + "/./Tessarel.out");
}

TEST_F(LogFileTest, FirstStartLeavesNothingBehind) {
  EXPECT_TRUE(PrepareLogFile(0));
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(LogFileTest, SecondStartMovesTheLogToTheBackup) {
  WriteFile(log_, "previous run\n");
  WriteFile(backup_, "older run\n");
  EXPECT_TRUE(PrepareLogFile(0));
  EXPECT_FALSE(fs::exists(log_));
  EXPECT_EQ(ReadFile(backup_), "previous run\n");
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(LogFileTest, ModesTable) {
  // Each step: the mode given, whether a log file is put in place first, and afterwards the
  // result, whether the log was rotated away.
  struct Step {
    int mode;
    bool result;
    bool rotated;
  } steps[] = {
      {-1, false, false},  // off: nothing else happens
      {0, false, false},   {1, false, false}, {7, false, false},
      {-2, false, false},  // on again, still nothing prepared
      {0, true, true},     // first preparation
      {0, true, false},    // mode 0 prepares only once
      {1, true, true},     // mode 1 always prepares
      {-1, true, false},   // off: the earlier outcome is kept
      {1, true, false},    {-2, true, false}, {2, true, true},
  };
  int n = 0;
  for (const auto& s : steps) {
    WriteFile(log_, "run " + std::to_string(++n));
    fs::remove(backup_);
    EXPECT_EQ(PrepareLogFile(s.mode), s.result) << "step " << n;
    EXPECT_EQ(!fs::exists(log_), s.rotated) << "step " << n;
    EXPECT_EQ(ReadFile(backup_), s.rotated ? "run " + std::to_string(n) : "") << "step " << n;
  }
}

TEST_F(LogFileTest, ReadOnlyDirectoryLeavesFilesUntouched) {
  WriteFile(log_, "previous");
  WriteFile(backup_, "older");
  ASSERT_STREQ(GetUserDirectory(), work_.c_str());
  ::chmod(work_.c_str(), 0555);
  ::chmod(dir_.c_str(), 0755);
  // Runs in a child without privileges, since the super-user may write anywhere.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(PrepareLogFile(1) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(work_.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // not available
  EXPECT_EQ(ReadFile(log_), "previous");
  EXPECT_EQ(ReadFile(backup_), "older");
}

TEST_F(LogFileTest, MissingUserDirectoryMakesTheLogUnavailable) {
  WriteRegistry("[Software\\OVT\\OVT_Win32\\7.1]\nUser Path=" + dir_ + "/missing\n");
  EXPECT_FALSE(PrepareLogFile(1));
  EXPECT_FALSE(AppendToLogFile("lost"));
}

TEST_F(LogFileTest, AppendsWriteTextUnchanged) {
  WriteFile(log_, "old");
  EXPECT_TRUE(AppendToLogFile("first"));  // prepares (rotating the old log) on first use
  EXPECT_TRUE(AppendToLogFile(" second\n"));
  EXPECT_EQ(ReadFile(log_), "first second\n");
  EXPECT_EQ(ReadFile(backup_), "old");
}

TEST_F(LogFileTest, AppendsAreDroppedWhileNothingWasPrepared) {
  PrepareLogFile(-1);
  EXPECT_FALSE(AppendToLogFile("dropped"));
  EXPECT_FALSE(fs::exists(log_));
}

}  // namespace
