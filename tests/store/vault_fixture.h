// Shared helpers of the store tests: a temporary folder per test, raw access to vault bytes, and
// an injected I/O fault that lifts itself at the end of the test.
#pragma once

#include "store/vault_io.h"
#include "store/vault_store.h"

#include <gtest/gtest.h>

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
  }
  void TearDown() override {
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

  std::filesystem::path dir_;
  std::string path_;
};
