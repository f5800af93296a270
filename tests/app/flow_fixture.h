// Shared set-up of the tests of the pane flows on a real vault (contents, folders, whole trees):
// a temporary folder with a new vault in it, host files written there, a pane's message boxes
// recorded and answered from a script, and a vault that passes every call on to another, for
// test vaults that change or watch a few calls.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/flows/contents_flow.h"
#include "tests/app/scripted_ui.h"
#include "tests/sealed/cheap_keys.h"
#include "vault/vault.h"

// The message boxes of a pane: each recorded in `shown`; a box with OK alone answered OK, a
// question by the next of `answers` (none left: a failure, and Cancel).
class ScriptedPaneMessages : public ContentsUi {
 public:
  std::vector<Shown> shown;
  std::deque<MsgResult> answers;

  MsgResult ShowMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                        MsgIcon icon) override {
    shown.push_back({text, caption, buttons, icon});
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    EXPECT_FALSE(answers.empty()) << "unexpected question: " << text;
    if (answers.empty()) return MsgResult::Cancel;
    const MsgResult answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Passes every call a vault must answer on to `inner`; a test vault overrides the few it
// changes or watches. (The batch calls are not passed on: a vault that does not override them
// has none, as the interface's own defaults say.)
class ForwardingVault : public vault::Vault {
 public:
  explicit ForwardingVault(vault::Vault& inner) : inner_(inner) {}

  vault::Format GetFormat() const override { return inner_.GetFormat(); }
  const vault::Limits& GetLimits() const override { return inner_.GetLimits(); }
  const std::string& Path() const override { return inner_.Path(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void Close() override { inner_.Close(); }
  vault::Status Unlock(std::string_view password) override { return inner_.Unlock(password); }
  bool IsBlocked() const override { return inner_.IsBlocked(); }
  vault::Status Block() override { return inner_.Block(); }
  vault::Status VerifyPuk(std::string_view puk) override { return inner_.VerifyPuk(puk); }
  vault::Status Unblock(std::string_view puk, std::string_view password,
                        std::string& pukText) override {
    return inner_.Unblock(puk, password, pukText);
  }
  vault::Status ChangePassword(std::string_view password, bool newPuk,
                               std::string& pukText) override {
    return inner_.ChangePassword(password, newPuk, pukText);
  }
  vault::Status List(std::string_view folder, std::vector<vault::Entry>& out) override {
    return inner_.List(folder, out);
  }
  vault::Status Find(std::string_view path, vault::Entry& out) override {
    return inner_.Find(path, out);
  }
  vault::Status Add(std::string_view path, std::int64_t size, const vault::Source& source,
                    std::int64_t time, const vault::Work& work, vault::Entry* added) override {
    return inner_.Add(path, size, source, time, work, added);
  }
  vault::Status Extract(std::string_view path, const std::string& dest, bool replace,
                        const vault::Work& work) override {
    return inner_.Extract(path, dest, replace, work);
  }
  vault::Status Delete(std::string_view path, bool recursive) override {
    return inner_.Delete(path, recursive);
  }
  vault::Status MakeFolder(std::string_view path) override { return inner_.MakeFolder(path); }
  vault::Status Move(std::string_view from, std::string_view to) override {
    return inner_.Move(from, to);
  }
  vault::Status SetTime(std::string_view path, std::int64_t time) override {
    return inner_.SetTime(path, time);
  }
  std::int64_t FreeSpace() override { return inner_.FreeSpace(); }
  vault::Status Check(bool withKey, vault::CheckReport& report) override {
    return inner_.Check(withKey, report);
  }

 protected:
  vault::Vault& inner_;
};

// A vault that loses its open batch at the `lostAt`-th add (1-based), as the sealed engine does
// when SQLite rolls the batch back after a failed write: that add fails, and so does every
// change after it until EndBatch, which fails and ends the batch.
class BatchLosingVault : public ForwardingVault {
 public:
  BatchLosingVault(vault::Vault& v, int lostAt) : ForwardingVault(v), lostAt_(lostAt) {}
  int adds = 0;

  vault::Status Add(std::string_view path, std::int64_t size, const vault::Source& source,
                    std::int64_t time, const vault::Work& work, vault::Entry* added) override {
    if (++adds == lostAt_) lost_ = true;
    if (lost_) return Lost();
    return inner_.Add(path, size, source, time, work, added);
  }
  vault::Status MakeFolder(std::string_view path) override {
    return lost_ ? Lost() : inner_.MakeFolder(path);
  }
  vault::Status EndBatch() override {
    const bool lost = std::exchange(lost_, false);
    return lost ? Lost() : vault::Status::Ok();
  }
  bool BatchLost() const override { return lost_; }

 private:
  static vault::Status Lost() { return vault::Status(vault::ErrorKind::kIo, "batch lost"); }
  const int lostAt_;
  bool lost_ = false;
};

// A temporary folder (dir_, from `pattern` as mkdtemp takes it) holding a new vault (vault_) of
// `format` at `name` under `password`, open and unlocked; sealed vaults stretch their keys
// cheaply. Both go when the test ends.
class VaultInFolderTest : public ::testing::Test {
 public:  // the tables of cases of the tests reach the fixture
  VaultInFolderTest(vault::Format format, std::string name, std::string password,
                    std::string pattern)
      : format_(format),
        name_(std::move(name)),
        password_(std::move(password)),
        pattern_(std::move(pattern)) {}

  void SetUp() override {
    sealed_test::UseCheapKeys();
    std::string pattern = pattern_;  // a fixture may be set up more than once
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::string puk;
    vault::Status status;
    vault_ = vault::CreateVaultFile(format_, dir_ + "/" + name_, password_, false, puk, status);
    ASSERT_TRUE(vault_) << status.text();
  }
  void TearDown() override {
    vault_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Writes a host file of `bytes` at `relative` in the test's folder, its folders made, and
  // dated `time` when that is not 0; its path.
  std::string HostFile(const std::string& relative, const std::string& bytes,
                       std::time_t time = 0) {
    const std::filesystem::path path = std::filesystem::path(dir_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    if (time != 0) {
      const struct timespec times[2] = {{time, 0}, {time, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    return path.string();
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  std::unique_ptr<vault::Vault> vault_;

 private:
  vault::Format format_;
  std::string name_;
  std::string password_;
  std::string pattern_;
};
