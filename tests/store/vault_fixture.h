// Shared helpers of the store tests: a temporary folder per test, raw access to vault bytes, and
// an injected I/O fault that lifts itself at the end of the test.
#pragma once

#include "store/vault_io.h"
#include "store/vault_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class VaultFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() /
           ("tessarel-store-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "v.vlt").string();
    // Flushes to the device are counted by fault hooks like any other call, but not made: the
    // tests change vaults thousands of times, and a flush proves nothing without a power cut.
    VaultIo::SetSyncEnabled(false);
  }
  void TearDown() override {
    VaultIo::SetSyncEnabled(true);
    VaultIo::SetFaultHook(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A fresh vault at path_ under `password`, left open in `store`.
  void Create(VaultStore& store, const std::string& password = "secret") {
    store.SetPassword(password);
    ASSERT_TRUE(store.Open(path_));
  }

  static std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  static void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::int32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return LoadInt32(bytes.data() + offset);
  }
  static void SetWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t v) {
    StoreInt32(bytes.data() + offset, v);
  }
  static std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return v;
  }
  // The plaintext of object `id` read through `store`.
  static std::vector<std::uint8_t> Plain(VaultStore& store, std::int32_t id) {
    const std::int32_t length = store.ObjectLength(id);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(length > 0 ? length : 131072) + 8);
    const std::int32_t got = store.ReadObject(id, raw.data(), static_cast<std::int64_t>(raw.size()));
    if (got < 0) return {};
    raw.resize(static_cast<std::size_t>(got));
    store.DecryptObject(raw.data(), raw.data(), got);
    return raw;
  }

  // Adds `count` empty files "f0", "f1", ... to the root of an open vault the way AddFile does,
  // but rewriting the root only once (AddFile rewrites it per file, which sanitized builds make
  // slow). Returns the id of the last.
  static std::int32_t FillRoot(VaultStore& store, int count) {
    auto root = Plain(store, 0);
    std::int32_t slot = 1;
    while (root[static_cast<std::size_t>(slot) * 512 + 4] != 0) ++slot;
    std::int32_t id = -1;
    for (int i = 0; i < count; ++i, ++slot) {
      VaultEntry e{};
      e.length = 512;
      const std::string name = "f" + std::to_string(i);
      std::memcpy(e.name, name.data(), name.size());
      e.firstBlock = store.FindFreeBlock();
      e.parent = 0;
      e.time = 1000 + i;
      std::vector<std::uint8_t> object(512);
      StoreEntry(object.data(), e);
      store.EncryptObject(object.data(), object.data(), 512);
      id = store.WriteObject(-1, object.data(), 512);
      EXPECT_EQ(id, e.firstBlock);
      StoreEntry(root.data() + static_cast<std::size_t>(slot) * 512, e);
    }
    store.EncryptObject(root.data(), root.data(), kRootLength);
    store.WriteObject(0, root.data(), kRootLength);
    return id;
  }

  std::filesystem::path dir_;
  std::string path_;
};
