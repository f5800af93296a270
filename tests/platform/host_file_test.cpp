// Host files for storing: regular files only, never waiting on a pipe, held without sharing while
// open, with size and creation time; read in pieces or whole.
#include "platform/host_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessarel-host-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "data.bin").string();
    std::ofstream(path_, std::ios::binary) << "0123456789abcdef";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

TEST_F(HostFileTest, ReadsPiecesAtAnyOffsetAndRefusesPastTheEnd) {
  platform::HostFile file;
  ASSERT_TRUE(file.Open(path_));
  EXPECT_EQ(file.Size(), 16);
  EXPECT_GT(file.Created(), 0);
  char piece[6] = {};
  ASSERT_TRUE(file.ReadAt(10, piece, 6));
  EXPECT_EQ(std::string(piece, 6), "abcdef");
  ASSERT_TRUE(file.ReadAt(0, piece, 3));
  EXPECT_EQ(std::string(piece, 3), "012");
  EXPECT_FALSE(file.ReadAt(12, piece, 6));  // 4 bytes there, not 6
  EXPECT_EQ(file.Error(), EIO);
}

TEST_F(HostFileTest, IsHeldWhileOpenAndFreeAfterClose) {
  platform::HostFile first, second;
  ASSERT_TRUE(first.Open(path_));
  EXPECT_FALSE(second.Open(path_));
  EXPECT_EQ(second.Error(), EBUSY);
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(path_));
}

TEST_F(HostFileTest, OnlyRegularFilesOpen) {
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {fifo, platform::kNotRegularFile},  // refused before opening: no wait for a writer
      {dir_.string(), EISDIR},
      {(dir_ / "missing").string(), ENOENT},
  };
  for (const Case& c : cases) {
    platform::HostFile file;
    EXPECT_FALSE(file.Open(c.path)) << c.path;
    EXPECT_EQ(file.Error(), c.error) << c.path;
    EXPECT_FALSE(file.ReadAt(0, nullptr, 0)) << "a file that failed to open reads nothing";
  }
}

// Opened as listed, a name where a link has appeared since the listing is opened as any path
// (the link followed after a look), and a folder or pipe there is still refused.
TEST_F(HostFileTest, AListedOpenTakesWhatIsThereNowLikeAnyOpen) {
  const std::string link = (dir_ / "link").string();
  fs::create_symlink(path_, link);
  for (const std::string& path : {path_, link}) {
    platform::HostFile file;
    ASSERT_TRUE(file.Open(path, /*listed=*/true)) << path;
    EXPECT_EQ(file.Size(), 16) << path;
  }
  platform::HostFile file;
  EXPECT_FALSE(file.Open(dir_.string(), true));
  EXPECT_EQ(file.Error(), EISDIR);
}

// Opened by name in a held folder: what an open by path gives, listed or not, the same sharing
// with openers by path, and the file of the folder that was opened even once its path leads to
// another folder.
TEST_F(HostFileTest, AnOpenInAHeldFolderIsAnOpenOfThatFoldersFile) {
  const fs::path inner = dir_ / "in";
  fs::create_directories(inner / "sub");
  ASSERT_EQ(::mkfifo((inner / "pipe").c_str(), 0600), 0);
  std::ofstream((inner / "data.bin").string(), std::ios::binary) << "0123456789abcdef";
  platform::HostFolder folder;
  ASSERT_TRUE(folder.Open(inner.string()));
  struct Case {
    const char* name;
    int error;
  } const cases[] = {
      {"data.bin", 0},
      {"pipe", platform::kNotRegularFile},
      {"sub", EISDIR},
      {"missing", ENOENT},
  };
  for (const bool listed : {false, true}) {
    for (const Case& c : cases) {
      platform::HostFile file;
      EXPECT_EQ(file.OpenIn(folder, c.name, listed), c.error == 0) << c.name << " " << listed;
      EXPECT_EQ(file.Error(), c.error) << c.name << " " << listed;
      if (c.error == 0) {
        EXPECT_EQ(file.Size(), 16) << c.name << " " << listed;
      }
    }
  }
  platform::HostFile byPath, inFolder;
  ASSERT_TRUE(byPath.Open((inner / "data.bin").string()));
  EXPECT_FALSE(inFolder.OpenIn(folder, "data.bin"));
  EXPECT_EQ(inFolder.Error(), EBUSY);
  byPath.Close();
  fs::rename(inner, dir_ / "moved");
  fs::create_directories(inner);
  std::ofstream((inner / "data.bin").string(), std::ios::binary) << "other";
  ASSERT_TRUE(inFolder.OpenIn(folder, "data.bin"));
  EXPECT_EQ(inFolder.Size(), 16);
  platform::HostFolder none;
  EXPECT_FALSE(inFolder.OpenIn(none, "data.bin"));
  EXPECT_EQ(inFolder.Error(), EBADF);
}

TEST_F(HostFileTest, ReadWholeKeepsItsLimit) {
  platform::HostFileData data;
  int error = 0;
  EXPECT_EQ(platform::ReadHostFile(path_, 15, data, error), platform::HostRead::kTooLarge);
  EXPECT_EQ(data.size, 16);
  EXPECT_TRUE(data.bytes.empty());
  ASSERT_EQ(platform::ReadHostFile(path_, 16, data, error), platform::HostRead::kOk);
  EXPECT_EQ(std::string(data.bytes.begin(), data.bytes.end()), "0123456789abcdef");
  EXPECT_EQ(platform::ReadHostFile(dir_.string(), 16, data, error), platform::HostRead::kFailed);
  EXPECT_EQ(error, EISDIR);
}

}  // namespace
