// Helpers of the start-up tests: a temporary folder that is the current directory during a
// test, vault files made with the store, and the transcript lines of the start dialog.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/flows/startup.h"
#include "access/vault_access.h"
#include "platform/file.h"
#include "store/vault_store.h"
#include "tests/app/scripted_ui.h"

// A temporary folder, the current directory while the test runs.
class TempCurrentDir {
 public:
  TempCurrentDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() /
           ("tessarel-startup-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~TempCurrentDir() {
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(dir_);
  }
  TempCurrentDir(const TempCurrentDir&) = delete;
  TempCurrentDir& operator=(const TempCurrentDir&) = delete;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_, oldDir_;
};

// A fresh vault (password "secret") at `path`, blocked on disk when asked.
inline void MakeVault(const std::string& path, bool blocked) {
  VaultStore store;
  store.SetPassword("secret");
  ASSERT_TRUE(store.Open(path));
  store.Close();
  if (blocked) {
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive));
    ASSERT_TRUE(BlockVaultFile(file));
  }
}

inline void MakeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the user sees of the start dialog's OK button.
inline std::string OpenVaultDialog() {
  return "open dialog ext=vlt filter=Veltrim vault(*.vlt)|*.vlt|All files|*.*|| name=";
}
inline std::string UnblockVaultDialog() {
  return "open dialog ext=vlt filter=Veltrim vault(*.vlt)|*.vlt|| name=";
}
inline std::string CannotOpenBox() {
  return Box(kCannotOpenVaultText, "Error", MsgButtons::Ok, MsgIcon::None);
}
inline std::string BlockedBox() {
  return Box("The vault is blocked.\nUse the 'Unblock' item in the startup menu to unlock it.",
             "Vault is locked", MsgButtons::Ok, MsgIcon::Warning);
}
inline std::string NotVaultBox() {
  return Box("Sorry, it's not a correct vault.", "OVT/Win32", MsgButtons::Ok, MsgIcon::Warning);
}
