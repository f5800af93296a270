// Directories, registry stand-in values, JoinPath and the settings file operations.
#include "support/settings.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/process.h"
#include "support/identity.h"
#include "support_fixture.h"

namespace {

using JoinPathTest = SupportTest;

TEST_F(JoinPathTest, Table) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } cases[] = {
      {"", "x", "x"},          {"C:\\", "x", "C:\\x"}, {"/", "x", "/x"},
      {"/a", "x", "/a/x"},     {"C:\\a", "x", "C:\\a/x"}, {"/a/", "b/c", "/a/b/c"},
      {"/a", "", "/a/"},
  };
  for (const auto& c : cases) {
    std::string dir = c.dir;
    EXPECT_EQ(&JoinPath(dir, c.name), &dir);
    EXPECT_EQ(dir, c.joined) << c.dir << " + " << c.name;
  }
}

class DirectoryTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    SetAppName("Tessarel");
    moduleHandle = dir_ + "/prog/tessarel";
  }
  std::string Key() const { return "[Software\\OVT\\OVT_Win32\\7.1]\n"; }
};

TEST_F(DirectoryTest, WithoutRegistryTheProgramFolderAndTheCurrentDirectory) {
  EXPECT_STREQ(GetAppDirectory(), (dir_ + "/prog").c_str());
  EXPECT_STREQ(GetUserDirectory(), work_.c_str());
  EXPECT_EQ(GetSettingsFilePath(), work_ + "/OVT.ini");
  // Cached: a later change of directory or module is not seen.
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  moduleHandle = "/elsewhere/tessarel";
  EXPECT_STREQ(GetUserDirectory(), work_.c_str());
  EXPECT_STREQ(GetAppDirectory(), (dir_ + "/prog").c_str());
}

TEST_F(DirectoryTest, RunningExecutableWhenNoModuleIsGiven) {
  moduleHandle.clear();
  std::string exe = platform::ExecutablePath();
  EXPECT_EQ(GetAppDirectory(), exe.substr(0, exe.rfind('/')));
}

TEST_F(DirectoryTest, RegistryValuesRedirectBoth) {
  WriteRegistry("[Software\\OVT\\OVT_Win32\\7.5]\nApp Path=/wrong\n" + Key() +
                "app path=C:\\Prog\\\nUSER PATH=/data/user/\n");
  std::string value;
  EXPECT_EQ(ReadRegistryValue(&value, "App Path"), 8);
  EXPECT_EQ(value, "C:\\Prog\\");
  EXPECT_STREQ(GetAppDirectory(), "C:\\Prog");
  EXPECT_STREQ(GetUserDirectory(), "/data/user");
  EXPECT_EQ(GetSettingsFilePath(), "/data/user/OVT.ini");
}

TEST_F(DirectoryTest, SplashProgramReadsItsOwnKey) {
  LoadIdentityDefaults(IdentityDefaults::Splash);
  WriteRegistry(Key() + "App Path=/vault\n[Software\\OVT\\OVT_Win32\\7.5]\nApp Path=/splash\n");
  EXPECT_STREQ(GetAppDirectory(), "/splash");
}

TEST_F(DirectoryTest, RegistryResults) {
  std::string value = "untouched";
  EXPECT_EQ(ReadRegistryValue(&value, "App Path"), -1);  // no file
  WriteRegistry("[Software\\OVT\\Other\\7.1]\nApp Path=/x\n");
  EXPECT_EQ(ReadRegistryValue(&value, "App Path"), -1);  // no key
  WriteRegistry(Key() + "Other=1\nEmpty=\n");
  EXPECT_EQ(ReadRegistryValue(&value, "App Path"), 0);  // no value
  EXPECT_EQ(ReadRegistryValue(&value, "Empty"), 0);
  EXPECT_EQ(value, "");
  WriteRegistry(Key() + "App Path=/" + std::string(254, 'a') + "\nUser Path=/" +
                std::string(255, 'b') + "\n");
  EXPECT_EQ(ReadRegistryValue(&value, "App Path"), 255);
  value = "untouched";
  EXPECT_EQ(ReadRegistryValue(&value, "User Path"), 0);  // 256 characters: refused
  EXPECT_EQ(value, "untouched");
  // The too long user path falls back to the current directory.
  EXPECT_STREQ(GetUserDirectory(), work_.c_str());
}

TEST_F(DirectoryTest, BufferFormCopiesTheCache) {
  char out[kPathBufferSize];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(GetUserDirectory(out), out);
  EXPECT_STREQ(out, work_.c_str());
  EXPECT_EQ(GetAppDirectory(out), out);
  EXPECT_STREQ(out, (dir_ + "/prog").c_str());
}

TEST_F(DirectoryTest, ModuleWithoutFolderFallsBackToCurrentDirectory) {
  for (const char* module : {"tessarel", "/tessarel"}) {
    ResetSupportForTesting();
    moduleHandle = module;
    EXPECT_STREQ(GetAppDirectory(), work_.c_str()) << module;
  }
}

TEST_F(DirectoryTest, TooLongProgramPathFallsBackToCurrentDirectory) {
  moduleHandle = "/" + std::string(250, 'p') + "/tessarel";
  EXPECT_STREQ(GetAppDirectory(), work_.c_str());
}

TEST_F(DirectoryTest, UserDirectoryFollowsTheApplicationDirectory) {
  userDirFollowsApp = true;
  EXPECT_STREQ(GetUserDirectory(), (dir_ + "/prog").c_str());
  EXPECT_STREQ(GetAppDirectory(), (dir_ + "/prog").c_str());
  EXPECT_STREQ(GetUserDirectory(), (dir_ + "/prog").c_str());
}

TEST_F(DirectoryTest, UnreadableCurrentDirectoryMakesUserFollowApp) {
  // A working directory that was removed cannot be read.
  std::string gone = dir_ + "/gone";
  std::filesystem::create_directories(gone);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  EXPECT_STREQ(GetUserDirectory(), (dir_ + "/prog").c_str());
  EXPECT_TRUE(userDirFollowsApp);
}

TEST_F(DirectoryTest, CurrentDirectoryIsCutToTheCallersSize) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(GetCurrentDir(out, sizeof out), -2);
  EXPECT_EQ(std::string(out), work_.substr(0, 7));
  char big[kPathBufferSize];
  EXPECT_EQ(GetCurrentDir(big, sizeof big), static_cast<int>(work_.size()));
  EXPECT_STREQ(big, work_.c_str());
}

TEST_F(DirectoryTest, CurrentDirectoryLongerThanAPathIsRefused) {
  std::string deep = work_;
  while (deep.size() <= static_cast<std::size_t>(kMaxPath)) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  char out[kPathBufferSize];
  EXPECT_EQ(GetCurrentDir(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

class SettingsTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    SetAppName("Tessarel");
    file_ = work_ + "/OVT.ini";
  }
  std::string file_;
};

TEST_F(SettingsTest, ModeRoundTripsThroughTheDefaultFile) {
  EXPECT_EQ(ReadSettingInt("Tessarel", "Mode", 0), 0);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(WriteSettingInt("Tessarel", "Mode", 2), 2);
  EXPECT_EQ(ReadFile(file_), "[Tessarel]\nMode=2\n");
  EXPECT_EQ(ReadSettingInt("tessarel", "MODE", 0), 2);
  EXPECT_EQ(WriteSettingInt("TESSAREL", "mode", 3), 3);
  EXPECT_EQ(ReadFile(file_), "[Tessarel]\nMode=3\n");
}

TEST_F(SettingsTest, WriteKeepsEveryOtherLine) {
  const std::string before =
      "; settings\n[Network]\nHost = example\n\n[tessarel]\nLevel=1\nmode = 1\n\n[Other]\nx=y";
  WriteFile(file_, before);
  WriteSettingInt("Tessarel", "Mode", 3);
  EXPECT_EQ(ReadFile(file_),
            "; settings\n[Network]\nHost = example\n\n[tessarel]\nLevel=1\nmode=3\n\n[Other]\nx=y");
  WriteSettingString("Tessarel", "Name", "v");
  EXPECT_EQ(ReadFile(file_), "; settings\n[Network]\nHost = example\n\n[tessarel]\nLevel=1\n"
                             "mode=3\nName=v\n\n[Other]\nx=y");
  WriteSettingString("Other", "z", "w");
  EXPECT_EQ(ReadFile(file_), "; settings\n[Network]\nHost = example\n\n[tessarel]\nLevel=1\n"
                             "mode=3\nName=v\n\n[Other]\nx=y\nz=w\n");
  WriteSettingString("TESSAREL", "LEVEL", nullptr);  // a null text removes the key
  WriteSettingString("New", "k", "1");
  EXPECT_EQ(ReadFile(file_), "; settings\n[Network]\nHost = example\n\n[tessarel]\n"
                             "mode=3\nName=v\n\n[Other]\nx=y\nz=w\n[New]\nk=1\n");
  EXPECT_EQ(ReadSettingInt("Network", "host", 7), 0);
}

TEST_F(SettingsTest, CarriageReturnLineEndsAreKept) {
  WriteFile(file_, "[A]\r\nk=1\r\n[B]\r\nj=2\r\n");
  WriteSettingInt("A", "k", 5, nullptr, file_.c_str());
  WriteSettingInt("A", "n", 6, nullptr, file_.c_str());
  EXPECT_EQ(ReadFile(file_), "[A]\r\nk=5\r\nn=6\r\n[B]\r\nj=2\r\n");
  EXPECT_EQ(ReadSettingInt("B", "j", 0, file_.c_str()), 2);
}

TEST_F(SettingsTest, IntegerReadings) {
  WriteFile(file_, "[S]\nplain=42\nneg=-17\nplus=+5\nlead=12abc\nword=abc\nempty=\n"
                   "blank=   \nspaced = 8 \nquoted=\"9\"\nhuge=4294967297\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"plain", 42}, {"neg", -17}, {"plus", 5},   {"lead", 12},  {"word", 0},
               {"empty", 99}, {"blank", 99}, {"spaced", 8}, {"quoted", 9}, {"huge", 1},
               {"missing", 99}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSettingInt("s", c.key, 99, file_.c_str()), c.expected) << c.key;
  }
  EXPECT_EQ(ReadSettingInt("nosection", "plain", 99, file_.c_str()), 99);
  EXPECT_EQ(ReadSettingInt("S", "plain", 99, (dir_ + "/missing.ini").c_str()), 99);
}

TEST_F(SettingsTest, BoolReadings) {
  WriteFile(file_, "[B]\na=yes\nb=True\nc=1\nd=9\ne=No\nf=false\ng=0\nh=off\ni=\n");
  struct Case {
    const char* key;
    bool def;
    bool expected;
  } cases[] = {{"a", false, true},  {"b", false, true},  {"c", false, true}, {"d", false, true},
               {"e", true, false},  {"f", true, false},  {"g", true, false}, {"h", true, false},
               {"i", true, true},   {"i", false, false}, {"z", true, true},  {"z", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSettingBool("b", c.key, c.def, file_.c_str()), c.expected) << c.key;
  }
  EXPECT_TRUE(WriteSettingBool("B", "w", true, file_.c_str()));
  EXPECT_FALSE(WriteSettingBool("B", "x", false, file_.c_str()));
  char text[16];
  EXPECT_STREQ(ReadSettingString("B", "w", "", text, sizeof text, file_.c_str()), "Yes");
  EXPECT_STREQ(ReadSettingString("B", "x", "", text, sizeof text, file_.c_str()), "No");
}

TEST_F(SettingsTest, StringReadingsAndSizes) {
  WriteFile(file_, "[S]\nk=abcdefghij\n");
  char out[300];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(ReadSettingString("S", "k", "d", out, 5, file_.c_str()), out);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(out[5], 'x');  // nothing written past the given size
  EXPECT_STREQ(ReadSettingString("S", "missing", nullptr, out, 0, file_.c_str()), "");
  EXPECT_STREQ(ReadSettingString("S", "missing", "dflt", out, -3, file_.c_str()), "dflt");
  WriteSettingString("S", "long", std::string(400, 'L').c_str(), file_.c_str());
  std::memset(out, 'x', sizeof out);
  ReadSettingString("S", "long", "", out, 0, file_.c_str());  // 0 means 256
  EXPECT_EQ(std::strlen(out), 255u);
  EXPECT_EQ(out[256], 'x');
  EXPECT_STREQ(WriteSettingString("S", "k", "new", file_.c_str()), "new");
  EXPECT_STREQ(ReadSettingString("S", "K", "", out, 0, file_.c_str()), "new");
}

TEST_F(SettingsTest, ScannedAndFormattedIntegers) {
  EXPECT_EQ(WriteSettingInt("S", "hex", 255, "%lx", file_.c_str()), 255);
  EXPECT_EQ(WriteSettingInt("S", "padded", 7, "%03ld", file_.c_str()), 7);
  EXPECT_EQ(ReadFile(file_), "[S]\nhex=ff\npadded=007\n");
  WriteSettingString("S", "c", "0x1F", file_.c_str());
  WriteSettingString("S", "oct", "010", file_.c_str());
  WriteSettingString("S", "word", "abc", file_.c_str());
  struct Case {
    const char* key;
    const char* format;
    long expected;
  } cases[] = {{"hex", "%lx", 255},   {"padded", nullptr, 7},   {"c", nullptr, 31},
               {"oct", nullptr, 8},   {"oct", "%ld", 10},      {"word", nullptr, -5},
               {"missing", nullptr, -5}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSettingScanned("S", c.key, -5, c.format, file_.c_str()), c.expected) << c.key;
  }
}

TEST_F(SettingsTest, UnwritableFileLosesTheWriteSilently) {
  std::string missingDir = dir_ + "/no/such/dir/OVT.ini";
  EXPECT_EQ(WriteSettingInt("S", "k", 4, nullptr, missingDir.c_str()), 4);
  EXPECT_EQ(ReadSettingInt("S", "k", -1, missingDir.c_str()), -1);
}

}  // namespace
