// BatchMeter: a batch of an add is full after 64 MiB, each file counted as its size plus 4 KiB.
#include "vault/batch_meter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

TEST(BatchMeterTest, ABatchIsFullAfter64MiBWithEachFileCountedAsItsSizePlus4KiB) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> files;
    int fullAt;  // 0-based number of the file that fills the batch, -1: none does
  } cases[] = {
      {"one file of 64 MiB less 4 KiB", {64 * kMiB - 4096}, 0},
      {"one file a byte smaller", {64 * kMiB - 4097}, -1},
      {"16384 empty files fill it", std::vector<std::int64_t>(16384, 0), 16383},
      {"16383 empty files do not", std::vector<std::int64_t>(16383, 0), -1},
      {"a file larger than a batch", {1, 200 * kMiB}, 1},
      {"two halves with their 4 KiB", {32 * kMiB - 4096, 32 * kMiB - 4096}, 1},
  };
  for (const Case& c : cases) {
    vault::BatchMeter meter;
    int full = -1;
    for (std::size_t i = 0; i < c.files.size() && full < 0; ++i) {
      if (meter.CountFile(c.files[i])) full = static_cast<int>(i);
    }
    EXPECT_EQ(full, c.fullAt) << c.what;
  }
}

// After a full batch, and after a restart, the next batch is counted from nothing.
TEST(BatchMeterTest, TheNextBatchIsCountedFromNothing) {
  vault::BatchMeter meter;
  ASSERT_TRUE(meter.CountFile(64 * kMiB));
  EXPECT_FALSE(meter.CountFile(63 * kMiB));
  meter.Restart();
  EXPECT_FALSE(meter.CountFile(63 * kMiB));
  EXPECT_TRUE(meter.CountFile(kMiB));
}

}  // namespace
