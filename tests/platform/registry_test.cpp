// The registry stand-in: where its file lies, and the three outcomes of a lookup.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarel-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("HOME", (dir_ + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(RegistryTest, FileLocation) {
  struct Case {
    const char* config;  // null: unset
    const char* home;
    std::string expected;
  } cases[] = {
      {"/cfg", "/h", "/cfg/OVT/registry.ini"},
      {nullptr, "/h", "/h/.config/OVT/registry.ini"},
      {"relative/cfg", "/h", "/h/.config/OVT/registry.ini"},  // only absolute paths count
      {"", "/h", "/h/.config/OVT/registry.ini"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    if (c.config) ::setenv("XDG_CONFIG_HOME", c.config, 1); else ::unsetenv("XDG_CONFIG_HOME");
    if (c.home) ::setenv("HOME", c.home, 1); else ::unsetenv("HOME");
    EXPECT_EQ(platform::RegistryFilePath(), c.expected);
  }
}

TEST_F(RegistryTest, LookupOutcomes) {
  using platform::RegistryResult;
  std::string value;
  EXPECT_EQ(platform::ReadRegistryString("Software\\OVT\\OVT_Win32\\7.1", "App Path", &value),
            RegistryResult::NoKey);
  std::filesystem::create_directories(dir_ + "/config/OVT");
  std::ofstream(dir_ + "/config/OVT/registry.ini")
      << "[Software\\OVT\\OVT_Win32\\7.1]\nApp Path = \"/opt/ovt\" \n";
  EXPECT_EQ(platform::ReadRegistryString("software\\ovt\\ovt_win32\\7.1", "app path", &value),
            RegistryResult::Found);
  EXPECT_EQ(value, "/opt/ovt");
  EXPECT_EQ(platform::ReadRegistryString("Software\\OVT\\OVT_Win32\\7.1", "User Path", &value),
            RegistryResult::NoValue);
  EXPECT_EQ(platform::ReadRegistryString("Software\\OVT\\OVT_Win32\\7.5", "App Path", &value),
            RegistryResult::NoKey);
}

}  // namespace
