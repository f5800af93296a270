// Program path, current directory, and starting programs without waiting or leaving zombies.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarel-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // The state letter of a process ('Z' for a zombie), or 0 once it is gone.
  static char State(int pid) {
    // Read with POSIX calls: a process reaped between open and read makes the read fail with
    // ESRCH, which a file stream would turn into an exception.
    std::string text;
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buffer[1024];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    }
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
  }

  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string dir_;
};

// In a child with the chosen standard descriptors closed: the closed ones come back on /dev/null,
// the open ones are left as they were, and the next file opened gets a number above 2.
TEST_F(ProcessTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  const std::string file = dir_ + "/f";
  for (int closed = 0; closed < 8; ++closed) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Descriptors 0-2 of the child point at `file` first, so that a left-alone one is told
      // from one opened anew.
      const int keep = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(keep, fd);
      if (keep > 2) ::close(keep);
      for (int fd = 0; fd <= 2; ++fd) {
        if (closed & (1 << fd)) ::close(fd);
      }
      if (platform::OpenStandardDescriptors() != closed) ::_exit(1);
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) ::_exit(2);
        const bool isNull = st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode);
        if (isNull != ((closed & (1 << fd)) != 0)) ::_exit(3);
      }
      const int next = ::open(file.c_str(), O_RDONLY);
      ::_exit(next > 2 ? 0 : 4);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
        << "closed set " << closed << ": step " << WEXITSTATUS(raw);
  }
}

TEST_F(ProcessTest, ExecutablePathIsThisProgram) {
  std::string path = platform::ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(fs::path(path).filename(), "platform_tests");
}

TEST_F(ProcessTest, CurrentDirectory) {
  fs::path saved = fs::current_path();
  std::string deep = dir_;
  while (deep.size() < 600) deep += "/" + std::string(50, 'd');  // longer than any old buffer
  fs::create_directories(deep);
  fs::current_path(deep);
  std::string out;
  EXPECT_TRUE(platform::CurrentDirectory(&out));
  EXPECT_EQ(out, deep);
  fs::current_path(saved);
}

TEST_F(ProcessTest, StartsWithoutWaitingAndLeavesNoZombie) {
  std::string marker = dir_ + "/out";
  // Waits for the go-ahead (at most about five seconds, so a failed test leaves nothing running).
  std::string program = Script("child",
                                "n=0\nwhile [ ! -e " + dir_ + "/go ] && [ $n -lt 500 ]; do\n"
                                "  sleep 0.01; n=$((n+1))\ndone\n"
                                "echo \"$0 $#:$1,$2\" > " + marker + "\n");
  auto start = std::chrono::steady_clock::now();
  int pid = platform::StartProgram(program, {"a b", "c"});
  ASSERT_GT(pid, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_NE(State(pid), 0);  // still running: nothing waited for it
  std::ofstream(dir_ + "/go") << "";
  ASSERT_TRUE(WaitFor([&] { return State(pid) == 0; })) << "state " << State(pid);
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, program + " 2:a b,c");
}

TEST_F(ProcessTest, MissingProgramIsReported) {
  EXPECT_EQ(platform::StartProgram(dir_ + "/missing"), -1);
  std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "not a program";
  EXPECT_EQ(platform::StartProgram(plain), -1);
}

}  // namespace
