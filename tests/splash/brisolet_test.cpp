// The built splash program run as a child process under the display: its window, how it ends
// and its exit status, with and without the resource library and its bitmap beside it. wx runs
// in the test too: its display connection keeps the virtual X server from resetting between two
// children, which would make the second one fail to start.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/ovtdllid.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Starts `args[0]` with `args`; returns the child's pid, or -1. Its output goes to `outFd`
// when given; it runs in `cwd` when given, with `extraEnv` ("NAME=value") added.
pid_t Spawn(const std::vector<std::string>& args, int outFd = -1, const std::string& cwd = {},
            const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The child's exit status once it ended within `timeoutMs`; -1 when killed by a signal.
std::optional<int> WaitForExit(pid_t pid, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 || Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs a tool to its end and returns what it printed (empty when it failed).
std::string RunTool(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = Spawn(args, fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (pid < 0) return {};
  const std::optional<int> status = WaitForExit(pid, 10000);
  if (!status) {
    kill(pid, SIGKILL);
    WaitForExit(pid, 5000);
  }
  return status == 0 ? out : std::string();
}

// The first X window whose class (or, with byName, title) matches `pattern` exactly.
std::string FindWindow(const std::string& pattern, bool byName) {
  const std::string out = RunTool(
      {"xdotool", "search", byName ? "--name" : "--classname", "^" + pattern + "$"});
  return out.substr(0, out.find('\n'));
}

std::map<std::string, int> WindowGeometry(const std::string& window) {
  std::map<std::string, int> values;
  std::istringstream lines(RunTool({"xdotool", "getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
  }
  return values;
}

// Width and height of the splash bitmap in the real resource library, from its PNG header.
bool BitmapSize(int* width, int* height) {
  void* library = dlopen(OVTDLLID_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  auto find = reinterpret_cast<OvtFindResourceFunction>(dlsym(library, "OvtFindResource"));
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  bool ok = find && find(OVT_RT_BITMAP, OVT_BITMAP_SPLASH, &data, &size) && size >= 24;
  if (ok) {
    auto be32 = [&](int at) {
      return (data[at] << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
    };
    *width = be32(16);
    *height = be32(20);
  }
  dlclose(library);
  return ok;
}

class BrisoletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessarel-brisolet-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = (dir_ / "brisolet").string();
    fs::copy_file(BRISOLET_PATH, program_);
  }
  void TearDown() override {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      WaitForExit(pid_, 5000);
    }
    fs::remove_all(dir_);
  }
  // Puts a resource library beside the program copy.
  void AddLibrary(const char* path) {
    fs::copy_file(path, dir_ / fs::path(path).filename());
  }
  void Start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{program_};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = Spawn(all);
    ASSERT_GT(pid_, 0);
  }
  std::string ClassName() const { return "StartUPSimpleWindow" + std::to_string(pid_); }
  // Waits for a window while the program runs; empty when none came up.
  std::string AwaitWindow(const std::string& pattern, bool byName, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      const std::string window = FindWindow(pattern, byName);
      if (!window.empty()) return window;
      if (HasExited()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  bool HasExited() {
    if (!exited_) {
      const std::optional<int> status = WaitForExit(pid_, 0);
      if (status) {
        exited_ = true;
        status_ = *status;
      }
    }
    return exited_;
  }
  std::optional<int> AwaitExit(int timeoutMs) {
    if (!exited_) {
      const std::optional<int> status = WaitForExit(pid_, timeoutMs);
      if (!status) return std::nullopt;
      exited_ = true;
      status_ = *status;
    }
    return status_;
  }

  fs::path dir_;
  std::string program_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

TEST_F(BrisoletTest, TimerModeShowsTheBitmapCentredAndClosesByItself) {
  int width = 0, height = 0;
  ASSERT_TRUE(BitmapSize(&width, &height));
  AddLibrary(OVTDLLID_PATH);
  Start();
  const std::string window = AwaitWindow(ClassName(), false, 15000);
  ASSERT_FALSE(window.empty()) << "no splash window";
  std::istringstream screen(RunTool({"xdotool", "getdisplaygeometry"}));
  int screenWidth = 0, screenHeight = 0;
  screen >> screenWidth >> screenHeight;
  const std::map<std::string, int> geometry = WindowGeometry(window);
  EXPECT_EQ(geometry.at("WIDTH"), width);
  EXPECT_EQ(geometry.at("HEIGHT"), height);
  EXPECT_EQ(geometry.at("X"), (screenWidth - width) / 2);
  EXPECT_EQ(geometry.at("Y"), (screenHeight - height) / 2);

  EXPECT_EQ(AwaitExit(20000), std::optional<int>(0)) << "did not close by itself";
}

TEST_F(BrisoletTest, ClickModeIgnoresTheTimerAndClosesOnALeftClick) {
  AddLibrary(OVTDLLID_PATH);
  Start({"-We"});
  const std::string window = AwaitWindow(ClassName(), false, 15000);
  ASSERT_FALSE(window.empty()) << "no splash window";
  // Well past the first tick of the 3.5 s timer, the window still waits.
  EXPECT_FALSE(AwaitExit(5000).has_value()) << "closed without a click";

  const std::map<std::string, int> geometry = WindowGeometry(window);
  const int x = geometry.at("X") + geometry.at("WIDTH") / 2;
  const int y = geometry.at("Y") + geometry.at("HEIGHT") / 2;
  RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_EQ(AwaitExit(10000), std::optional<int>(0)) << "a click did not close it";
}

TEST_F(BrisoletTest, MissingBitmapEndsWithStatusZeroWithoutAWindow) {
  AddLibrary(NO_BITMAP_OVTDLLID_PATH);
  Start({"-We"});  // would wait for a click, had it shown a window
  bool sawWindow = false;
  const auto end = Clock::now() + std::chrono::seconds(15);
  while (!HasExited() && Clock::now() < end) {
    sawWindow = sawWindow || !FindWindow(ClassName(), false).empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(HasExited()) << "still running";
  EXPECT_EQ(status_, 0);
  EXPECT_FALSE(sawWindow);
}

TEST_F(BrisoletTest, MissingResourceLibraryShowsTheFatalMessageAndEndsWithStatusOne) {
  Start();
  const std::string box = AwaitWindow("Fatal Error", true, 15000);
  ASSERT_FALSE(box.empty()) << "no fatal message box";
  EXPECT_EQ(RunTool({"xdotool", "getwindowpid", box}), std::to_string(pid_) + "\n");
  EXPECT_FALSE(HasExited()) << "ended before the message was answered";
  EXPECT_TRUE(FindWindow(ClassName(), false).empty()) << "splash window shown";

  RunTool({"xdotool", "windowfocus", "--sync", box});
  RunTool({"xdotool", "key", "Return"});
  EXPECT_EQ(AwaitExit(10000), std::optional<int>(1));
}

#ifdef TESSAREL_PATH
// The vault program starts the splash program beside it while it starts up itself; the splash
// comes up without arguments (timer mode) and goes again while the vault program runs on.
TEST_F(BrisoletTest, VaultProgramStartShowsTheSplash) {
  fs::create_directories(dir_ / "config");
  pid_ = Spawn({TESSAREL_PATH}, -1, dir_.string(),
               {"XDG_CONFIG_HOME=" + (dir_ / "config").string()});
  ASSERT_GT(pid_, 0);
  const std::string anySplash = "StartUPSimpleWindow[0-9]+";
  const std::string window = AwaitWindow(anySplash, false, 20000);
  ASSERT_FALSE(window.empty()) << "no splash window";

  std::string splashPid = RunTool({"xdotool", "getwindowpid", window});
  splashPid = splashPid.substr(0, splashPid.find('\n'));
  ASSERT_FALSE(splashPid.empty());
  std::error_code error;
  EXPECT_EQ(fs::read_symlink("/proc/" + splashPid + "/exe", error),
            fs::path(BRISOLET_PATH).parent_path() / "brisolet");
  EXPECT_EQ(FindWindow("StartUPSimpleWindow" + splashPid, false), window);

  bool closed = false;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!closed && Clock::now() < end) {
    closed = FindWindow(anySplash, false).empty();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed) << "the splash did not close by itself";
  EXPECT_FALSE(HasExited()) << "the vault program did not go on";
}
#endif

}  // namespace
