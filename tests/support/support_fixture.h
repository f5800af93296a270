// Test fixture for the support library: a fresh temporary directory as working directory, HOME
// and XDG_CONFIG_HOME pointed into it, and the library's process-wide state reset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/testing.h"

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarel-support-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    home_ = dir_ + "/home";
    std::filesystem::create_directories(home_ + "/.config");
    work_ = dir_ + "/work";
    std::filesystem::create_directories(work_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    ASSERT_EQ(::chdir(work_.c_str()), 0);
    ResetSupportForTesting();
  }

  void TearDown() override {
    ResetSupportForTesting();
    if (::chdir("/") != 0) ADD_FAILURE() << "cannot leave the test directory";
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }

  // Writes the registry stand-in with `text`.
  void WriteRegistry(const std::string& text) {
    std::filesystem::create_directories(home_ + "/.config/OVT");
    std::ofstream(home_ + "/.config/OVT/registry.ini") << text;
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;   // everything of the test lives here
  std::string home_;  // HOME
  std::string work_;  // the working directory
};
