// Names and folders of host files: the last part of a path, and a new file written whole that
// never replaces what is at its path.
#include "platform/host_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(HostPathsTest, BaseNameIsWhatFollowsTheLastSlash) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"/c", "c"},   {"dir/", ""},
      {"/", ""},              {"", ""},           {"a//b", "b"}, {"./..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::BaseName(c.path), c.base) << c.path;
}

class HostPathsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessarel-paths-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(HostPathsFileTest, ANewFileIsWrittenWholeAndNeverOverWhatIsThere) {
  const std::uint8_t bytes[] = {'d', 'a', 't', 'a'};
  const fs::path made = dir_ / "made.bin";
  ASSERT_TRUE(platform::WriteNewFile(made.string(), bytes, sizeof bytes));
  EXPECT_EQ(Read(made), "data");
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_FALSE(platform::WriteNewFile(made.string(), bytes, 2));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(made), "data") << "an existing file is left as it was";

  // A link planted at the path, dangling or not, is never followed.
  const fs::path target = dir_ / "target";
  const fs::path link = dir_ / "link";
  fs::create_symlink(target, link);
  EXPECT_FALSE(platform::WriteNewFile(link.string(), bytes, sizeof bytes));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(link));

  EXPECT_FALSE(platform::WriteNewFile((dir_ / "none" / "x").string(), bytes, sizeof bytes));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(HostPathsFileTest, FoldersAreMadeListedAndRemoved) {
  const fs::path folder = dir_ / "f";
  ASSERT_TRUE(platform::MakeFolder(folder.string()));
  EXPECT_TRUE(platform::IsFolder(folder.string()));
  EXPECT_TRUE(platform::IsFolderNoFollow(folder.string()));
  const fs::path link = dir_ / "link";
  fs::create_directory_symlink(folder, link);
  EXPECT_TRUE(platform::IsFolder(link.string()));
  EXPECT_FALSE(platform::IsFolderNoFollow(link.string())) << "a link to a folder is not one";
  EXPECT_FALSE(platform::MakeFolder(folder.string()));
  EXPECT_EQ(errno, EEXIST);
  std::ofstream(folder / "x") << "x";
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolder(folder.string(), names));
  EXPECT_EQ(names, std::vector<std::string>{"x"});
  EXPECT_FALSE(platform::DeleteFolder(folder.string())) << "not empty";
  EXPECT_TRUE(platform::DeleteFile((folder / "x").string()));
  EXPECT_TRUE(platform::DeleteFolder(folder.string()));
  EXPECT_FALSE(platform::ExistsNoFollow(folder.string()));
  EXPECT_FALSE(platform::ListFolder(folder.string(), names));
}

// The listing with kinds: only what is a regular file itself counts as one, not a link to one.
TEST_F(HostPathsFileTest, AListingTellsRegularFilesFromEverythingElse) {
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "file", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolderEntries(dir_.string(), entries));
  std::map<std::string, bool> regular;
  for (const auto& e : entries) regular[e.name] = e.regular;
  const std::map<std::string, bool> expected = {
      {"file", true}, {"folder", false}, {"link", false}, {"pipe", false}};
  EXPECT_EQ(regular, expected);
  EXPECT_FALSE(platform::ListFolderEntries((dir_ / "none").string(), entries));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(platform::ListFolderEntries((dir_ / "file").string(), entries));
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
