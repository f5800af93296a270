// Host files read ahead by a second thread: what each kind of path gives, the order, and that
// the reader stays within its distance of the file taken last.
#include "cli/host_read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "platform/file.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using cli::HostAhead;
using cli::HostReadAhead;

class HostReadAheadTest : public CliTest {};

TEST_F(HostReadAheadTest, EachKindOfPathGivesWhatTheCallerNeeds) {
  MakeFile("small", Pattern(1000, 1));
  MakeFile("empty", Pattern(0, 2));
  MakeFile("large", Pattern(5000, 3));
  MakeFile("held", Pattern(10, 4));
  fs::create_directories(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  platform::File holder;
  ASSERT_TRUE(holder.Open(Path("held"), platform::Access::ReadWrite, platform::Share::Exclusive));
  struct Case {
    std::string name;
    int error;
    bool whole;
    std::int64_t size;
  } const cases[] = {
      {"small", 0, true, 1000},
      {"empty", 0, true, 0},
      {"large", 0, false, 0},  // beyond the largest read ahead: left to the caller
      {"folder", EISDIR, false, 0},
      {"missing", ENOENT, false, 0},
      {"pipe", platform::kNotRegularFile, false, 0},
      {"held", EBUSY, false, 0},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  platform::HostFolder folder;
  ASSERT_TRUE(folder.Open(Path("")));
  HostReadAhead ahead(folder, names, {}, 4096, 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const HostAhead item = ahead.Take(i);
    EXPECT_EQ(item.error, c.error) << c.name;
    EXPECT_EQ(item.whole, c.whole) << c.name;
    if (c.whole) {
      EXPECT_EQ(item.size, c.size) << c.name;
      EXPECT_EQ(Bytes(item.bytes.begin(), item.bytes.end()), Pattern(c.size, i + 1)) << c.name;
      EXPECT_GT(item.created, 0) << c.name;
    } else {
      EXPECT_TRUE(item.bytes.empty()) << c.name;
    }
  }
}

// A file held by someone else beyond the reader's distance is not looked at yet: released before
// it is taken, it reads whole. A reader that ran ahead of its distance would have found it held.
// The last files are never taken, as when an add is interrupted: the reader then waits, and the
// destructor stops it instead of waiting for them.
TEST_F(HostReadAheadTest, TheReaderStaysWithinItsDistanceAndKeepsTheOrder) {
  constexpr int kFiles = 40;
  constexpr std::size_t kHeld = 20;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("f" + std::to_string(i));
    WriteBytes(Path(names.back()), Pattern(100 + i, i));
  }
  platform::File holder;
  ASSERT_TRUE(holder.Open(Path(names[kHeld]), platform::Access::ReadWrite,
                          platform::Share::Exclusive));
  platform::HostFolder folder;
  ASSERT_TRUE(folder.Open(Path("")));
  HostReadAhead ahead(folder, names, std::vector<bool>(names.size(), true), 4096, 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kFiles) - 10; ++i) {
    if (i == kHeld - 8) {
      // The reader may now be at most at file kHeld - 8 + 3: give it time to run further if it
      // would, then let the file go.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      holder.Close();
    }
    const HostAhead item = ahead.Take(i);
    ASSERT_EQ(item.error, 0) << i;
    ASSERT_TRUE(item.whole) << i;
    EXPECT_EQ(Bytes(item.bytes.begin(), item.bytes.end()), Pattern(100 + i, i)) << i;
  }
}

}  // namespace
}  // namespace cli_test
