// File times: the creation time read back, and the time set on a file.
#include "platform/file_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

TEST(FileTimeTest, CreationTimeIsNowForANewFileAndSetTimeSticks) {
  char pattern[] = "/tmp/tessarel-time-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern, path = dir + "/f";
  std::int64_t before = std::time(nullptr);
  std::ofstream(path) << "x";
  std::int64_t created = 0;
  ASSERT_TRUE(platform::GetFileCreationTime(path, &created));
  EXPECT_GE(created, before - 1);
  EXPECT_LE(created, std::time(nullptr) + 1);

  struct Case {
    std::int64_t seconds;
  } cases[] = {{1031000000}, {0}, {2147483647}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetFileTime(path, c.seconds));
    std::filesystem::path p(path);
    auto written = std::filesystem::last_write_time(p);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    EXPECT_EQ(seconds.count(), c.seconds);
  }
  EXPECT_FALSE(platform::SetFileTime(dir + "/missing", 5));
  EXPECT_FALSE(platform::GetFileCreationTime(dir + "/missing", &created));
  std::filesystem::remove_all(dir);
}

}  // namespace
