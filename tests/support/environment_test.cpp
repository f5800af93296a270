// Version code table, resource library loading, help lookup order and the splash program start.
#include "support/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/version.h"
#include "resources/ovtdllid.h"
#include "support/identity.h"
#include "support/settings.h"
#include "support/ui_hooks.h"
#include "support_fixture.h"

namespace {

using platform::VersionRecord;

class VersionTest : public SupportTest {};

TEST_F(VersionTest, CodesFromInjectedRecords) {
  struct Case {
    const char* name;
    int platformId;
    unsigned major, minor;
    unsigned long build;
    int code;
    unsigned long buildOut;
    bool passes;
  } cases[] = {
      {"Win32s", platform::kPlatformWin32s, 3, 10, 0x12345, 310, 0x2345, false},
      {"Windows 95", platform::kPlatformWindows, 4, 0, 0x040003B6, 400, 0x03B6, false},
      {"Windows 98", platform::kPlatformWindows, 4, 10, 0x040A07CE, 410, 0x07CE, false},
      {"Windows Me", platform::kPlatformWindows, 4, 90, 0x045A0BB8, 490, 0x0BB8, false},
      {"NT 4.0", platform::kPlatformNT, 4, 0, 1381, 4000, 1381, false},
      {"Windows 2000", platform::kPlatformNT, 5, 0, 2195, 5000, 2195, true},
      {"Windows XP", platform::kPlatformNT, 5, 1, 0x12A28, 5010, 0x12A28, true},
      {"other platform", 3, 5, 1, 77, 0, 0, false},
  };
  for (const auto& c : cases) {
    platform::SetVersionSource([&c](VersionRecord* r) {
      r->platformId = c.platformId;
      r->major = c.major;
      r->minor = c.minor;
      r->build = c.build;
      r->servicePack = "Service Pack 1";
      return true;
    });
    unsigned long build = 99;
    std::string comment = "stale";
    EXPECT_EQ(GetWindowsVersionCode(&build, &comment), c.code) << c.name;
    EXPECT_EQ(build, c.buildOut) << c.name;
    EXPECT_EQ(comment, c.code ? "Service Pack 1" : "") << c.name;
    EXPECT_EQ(IsWindows2000OrLater(), c.passes) << c.name;
  }
}

TEST_F(VersionTest, UnreadableVersionCountsAsOld) {
  platform::SetVersionSource([](VersionRecord*) { return false; });
  unsigned long build = 99;
  std::string comment = "stale";
  EXPECT_EQ(GetWindowsVersionCode(&build, &comment), 0);
  EXPECT_EQ(build, 0u);
  EXPECT_EQ(comment, "");
  EXPECT_FALSE(IsWindows2000OrLater());
}

TEST_F(VersionTest, HostIsNtWithTheKernelVersion) {
  VersionRecord host;
  ASSERT_TRUE(platform::QueryVersion(&host));
  EXPECT_EQ(host.platformId, platform::kPlatformNT);
  EXPECT_GE(host.major, 5u);
  unsigned long build = 0;
  EXPECT_EQ(GetWindowsVersionCode(&build), static_cast<int>((host.major * 100 + host.minor) * 10));
  EXPECT_EQ(build, host.build);
  EXPECT_TRUE(IsWindows2000OrLater());
}

// Every Linux host passes the Windows 2000 test, long-term kernels older than 5.0 included.
TEST_F(VersionTest, LinuxKernelsCountAsAtLeastWindows2000) {
  struct Case {
    const char* release;
    int code;
    unsigned long build;
  } cases[] = {
      {"6.1.0-18-amd64", 6010, 0},
      {"5.10.209-1", 5100, 209},
      {"5.0.0", 5000, 0},
      {"4.19.0-27-amd64", 5000, 0},
      {"4.18.0-553.el8_10.x86_64", 5000, 0},
      {"3.10.0-1160.el7.x86_64", 5000, 0},
      {"2.6.32", 5000, 0},
      {"weird", 5000, 0},  // a release text without numbers is still a Linux host
      {"", 5000, 0},
  };
  for (const auto& c : cases) {
    platform::SetVersionSource([&c](VersionRecord* r) {
      return platform::VersionFromKernelRelease(c.release, r);
    });
    unsigned long build = 99;
    std::string comment;
    EXPECT_EQ(GetWindowsVersionCode(&build, &comment), c.code) << c.release;
    EXPECT_EQ(build, c.build) << c.release;
    EXPECT_EQ(comment, c.release);
    EXPECT_TRUE(IsWindows2000OrLater()) << c.release;
  }
}

class ResourceLibraryTest : public SupportTest {
 protected:
  const char* libraryDir = OVTDLLID_DIR;
};

TEST_F(ResourceLibraryTest, LoadsTheRealLibraryOnceAndFindsBothResources) {
  void* handle = LoadResourceLibrary(1, libraryDir);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(LoadResourceLibrary(1, "/nowhere"), handle);  // loaded: the directory is not used
  EXPECT_EQ(GetResourceLibrary(), handle);
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  ASSERT_TRUE(FindLibraryResource(OVT_RT_DIALOG, 500, &data, &size));
  std::string xrc(reinterpret_cast<const char*>(data), size);
  EXPECT_NE(xrc.find("name=\"500\""), std::string::npos);
  ASSERT_TRUE(FindLibraryResource(OVT_RT_BITMAP, 1310, &data, &size));
  EXPECT_GT(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 8), "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(FindLibraryResource(OVT_RT_BITMAP, 500, &data, &size));
  EXPECT_FALSE(FindLibraryResource(OVT_RT_DIALOG, 1310, &data, &size));
  EXPECT_EQ(LoadResourceLibrary(-1, nullptr), nullptr);
  EXPECT_NE(LoadResourceLibrary(1, libraryDir), nullptr);  // loads again after the release
}

TEST_F(ResourceLibraryTest, TrailingSeparatorIsNotDoubled) {
  std::vector<std::string> shown;
  SetMessageBoxHook([&](const std::string& text, const std::string&, unsigned) {
    shown.push_back(text);
    return 1;
  });
  EXPECT_EQ(LoadResourceLibrary(2, (dir_ + "/").c_str()), nullptr);
  EXPECT_EQ(LoadResourceLibrary(2, (dir_ + "\\").c_str()), nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Cannot load '" + dir_ + "/libovtdllid.so'  !");
  EXPECT_EQ(shown[1], "Cannot load '" + dir_ + "\\libovtdllid.so'  !");
}

// The tests run from the build's program folder, where the library lies beside them.
TEST_F(ResourceLibraryTest, BareNameIsFoundBesideTheProgram) {
  for (const char* directory : {static_cast<const char*>(nullptr), ""}) {
    void* handle = LoadResourceLibrary(1, directory);
    ASSERT_NE(handle, nullptr);
    const unsigned char* data = nullptr;
    unsigned long size = 0;
    EXPECT_TRUE(FindLibraryResource(OVT_RT_BITMAP, OVT_BITMAP_SPLASH, &data, &size));
    LoadResourceLibrary(-1, nullptr);
  }
}

TEST_F(ResourceLibraryTest, MissingLibraryInModeZeroIsSilent) {
  int shown = 0;
  SetMessageBoxHook([&](const std::string&, const std::string&, unsigned) { return ++shown; });
  EXPECT_EQ(LoadResourceLibrary(0, dir_.c_str()), nullptr);
  EXPECT_EQ(LoadResourceLibrary(0, "/no/such/dir"), nullptr);
  EXPECT_EQ(shown, 0);
}

TEST_F(ResourceLibraryTest, MissingLibraryInOtherModesShowsTheFatalBox) {
  std::string text, caption;
  unsigned style = 0;
  SetMessageBoxHook([&](const std::string& t, const std::string& c, unsigned s) {
    text = t;
    caption = c;
    style = s;
    return 1;
  });
  EXPECT_EQ(LoadResourceLibrary(3, dir_.c_str()), nullptr);
  EXPECT_EQ(text, "Cannot load '" + dir_ + "/libovtdllid.so'  !");
  EXPECT_EQ(caption, "Fatal Error");
  EXPECT_EQ(style, 0x13010u);
}

TEST_F(ResourceLibraryTest, MissingLibraryInModeOneEndsTheProgram) {
  std::string expected = "Fatal Error: Cannot load '" + dir_ + "/libovtdllid\\.so'  !";
  EXPECT_EXIT(LoadResourceLibrary(1, dir_.c_str()), ::testing::ExitedWithCode(1), expected);
}

class HelpTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    appDir_ = dir_ + "/prog";
    std::filesystem::create_directories(appDir_);
    moduleHandle = appDir_ + "/tessarel";
    SetHelpHook([this](void* owner, const std::string& file, HelpCommand command, long topic) {
      calls_.push_back({owner, file, command, topic});
      return 7;
    });
  }
  struct Call {
    void* owner;
    std::string file;
    HelpCommand command;
    long topic;
  };
  std::string appDir_;
  std::vector<Call> calls_;
  int window_ = 0;
};

TEST_F(HelpTest, SearchOrder) {
  const std::string own = appDir_ + "/tessarel.htb", family = appDir_ + "/ovthelp.htb";
  const std::string byPath = "books/mine.htb";  // relative to the working directory
  const auto contents = HelpCommand::Contents, context = HelpCommand::Context;
  struct Case {
    bool ownBook, familyBook, pathBook;
    int topic;
    const char* name;
    bool nameIsPath;
    int withoutOwner;    // result without a window
    std::string opened;  // file opened with a window ("" none)
    HelpCommand command;
    long openedTopic;
  } cases[] = {
      {true, true, false, 1156, "tessarel", false, 2, own, contents, 0},
      {false, true, false, 1156, "tessarel", false, 1, family, context, 1156},
      {false, true, false, -1, "tessarel", false, 1, family, contents, 0},
      {false, true, false, 0, "tessarel", false, 0, "", contents, 0},
      {false, false, false, 1156, "tessarel", false, 0, "", contents, 0},
      {true, false, false, 5, "", false, 0, "", contents, 0},
      {false, false, true, 0, "books/mine", true, 2, byPath, contents, 0},
      {true, true, true, 1156, "books/mine", true, 1, family, context, 1156},
      {true, false, true, 0, "books/mine", true, 2, byPath, contents, 0},
      {false, false, true, 0, "books/mine", false, 0, "", contents, 0},
  };
  std::filesystem::create_directories(work_ + "/books");
  for (const auto& c : cases) {
    std::filesystem::remove(own);
    std::filesystem::remove(family);
    std::filesystem::remove(byPath);
    if (c.ownBook) WriteFile(own, "book");
    if (c.familyBook) WriteFile(family, "book");
    if (c.pathBook) WriteFile(byPath, "book");
    calls_.clear();
    EXPECT_EQ(OpenHelp(nullptr, c.topic, c.name, c.nameIsPath), c.withoutOwner) << c.name;
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(OpenHelp(&window_, c.topic, c.name, c.nameIsPath), c.opened.empty() ? 0 : 7);
    if (c.opened.empty()) {
      EXPECT_TRUE(calls_.empty());
      continue;
    }
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].owner, &window_);
    EXPECT_EQ(calls_[0].file, c.opened);
    EXPECT_EQ(calls_[0].command, c.command);
    EXPECT_EQ(calls_[0].topic, c.openedTopic);
  }
}

TEST_F(HelpTest, WithoutHookTheRequestGoesToStandardError) {
  SetHelpHook(nullptr);
  WriteFile(appDir_ + "/ovthelp.htb", "book");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenHelp(&window_, 1156, "tessarel", false), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Help: " + appDir_ + "/ovthelp.htb, topic 1156\n");
}

class SplashStartTest : public SupportTest {};

TEST_F(SplashStartTest, StartsBrisoletFromTheApplicationDirectoryWithoutWaiting) {
  std::string appDir = dir_ + "/prog";
  std::filesystem::create_directories(appDir);
  std::string marker = dir_ + "/started";
  // The stand-in splash program records its arguments once it was allowed to go on.
  WriteFile(appDir + "/brisolet",
            "#!/bin/sh\nn=0\nwhile [ ! -e " + dir_ + "/go ] && [ $n -lt 250 ]; do\n"
            "  sleep 0.02; n=$((n+1))\ndone\n"
            "echo \"args:$#\" > " + marker + "\n");
  ::chmod((appDir + "/brisolet").c_str(), 0755);
  moduleHandle = appDir + "/tessarel";
  StartSplashProgram();  // returns while the program still waits
  EXPECT_FALSE(std::filesystem::exists(marker));
  WriteFile(dir_ + "/go", "");
  for (int i = 0; i < 250 && ReadFile(marker).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ReadFile(marker), "args:0\n");
}

TEST_F(SplashStartTest, MissingSplashProgramGoesUnnoticed) {
  moduleHandle = dir_ + "/prog/tessarel";
  StartSplashProgram();
  EXPECT_EQ(GetShortPath(dir_), dir_);
}

}  // namespace
