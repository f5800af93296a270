// Files renamed into place only when whole: over a file there or never over one, and nothing
// left behind when they are not.
#include "platform/atomic_output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::AtomicOutputFile;

namespace {

class AtomicOutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarel-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // The names in the folder, so that a test sees what was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A file for `dest` with `text` written, ready to commit.
  static void Prepare(AtomicOutputFile& out, const std::string& dest, const std::string& text) {
    ASSERT_TRUE(out.Create(dest)) << std::strerror(out.Errno());
    ASSERT_TRUE(out.Output().WriteAt(0, text.data(), text.size()));
  }

  std::string dir_;
};

// What is at the destination before the commit, and what each kind of commit makes of it.
TEST_F(AtomicOutputFileTest, CommitReplacesOnlyWhenAskedAndNeverFollowsALink) {
  struct Case {
    const char* name;
    const char* before;  // "" nothing, "file", "link" to "target", "dangling" link
    bool replace;
    bool ok;
  } cases[] = {
      {"new", "", false, true},          {"new-replace", "", true, true},
      {"file", "file", false, false},    {"file-replace", "file", true, true},
      {"link", "link", false, false},    {"link-replace", "link", true, true},
      {"dangling", "dangling", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string dest = Path("dest");
    Write(Path("target"), "target");
    const std::string before = c.before;
    if (before == "file") Write(dest, "old");
    if (before == "link") fs::create_symlink(Path("target"), dest);
    if (before == "dangling") fs::create_symlink(Path("missing"), dest);

    AtomicOutputFile out;
    Prepare(out, dest, "new");
    EXPECT_EQ(out.Commit(c.replace), c.ok);
    if (c.ok) {
      EXPECT_FALSE(fs::is_symlink(dest));
      EXPECT_EQ(Read(dest), "new");
      struct stat st {};
      ASSERT_EQ(::stat(dest.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(out.Errno(), EEXIST);
      if (before == "file") {
        EXPECT_EQ(Read(dest), "old");
      }
      EXPECT_EQ(fs::is_symlink(dest), before != "file");
    }
    // A link's target is never written, nor created.
    EXPECT_EQ(Read(Path("target")), "target");
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"dest", "target"})) << "a temporary file was left";
  }
}

TEST_F(AtomicOutputFileTest, AFileNotCommittedIsRemovedAndTheDestinationKept) {
  Write(Path("dest"), "old");
  {
    AtomicOutputFile out;
    Prepare(out, Path("dest"), "half");
    EXPECT_EQ(Names().size(), 2u);
  }  // destroyed uncommitted
  EXPECT_EQ(Names(), std::vector<std::string>{"dest"});
  AtomicOutputFile out;
  Prepare(out, Path("dest"), "half");
  out.Discard();
  EXPECT_EQ(Names(), std::vector<std::string>{"dest"});
  EXPECT_EQ(Read(Path("dest")), "old");
  EXPECT_FALSE(out.Commit(true));
}

// After the rename the folder is flushed. A file system that cannot flush folders at all has done
// what it can; any other failure is the caller's to hear, for the new name may then not survive a
// power cut, but the file stays where the rename put it: it is whole, and the old one is gone.
TEST_F(AtomicOutputFileTest, AFolderFlushThatFailsIsReportedButKeepsTheFileInPlace) {
  struct Case {
    const char* name;
    int flushError;  // what the folder's flush answers (0: flushed)
    bool ok;
  } cases[] = {
      {"flushed", 0, true},           {"cannot flush folders", EINVAL, true},
      {"not supported", ENOTSUP, true}, {"i/o error", EIO, false},
      {"disk full", ENOSPC, false},
  };
  std::vector<std::string> flushed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetFolderFlushForTests([&](const std::string& folder) {
      flushed.push_back(folder);
      return c.flushError;
    });
    flushed.clear();
    Write(Path("dest"), "old");

    errno = 0;
    EXPECT_EQ(platform::SyncFolderOf(Path("dest")), c.ok);
    if (!c.ok) {
      EXPECT_EQ(errno, c.flushError);
    }

    AtomicOutputFile out;
    Prepare(out, Path("dest"), "new");
    EXPECT_EQ(out.Commit(/*replace=*/true), c.ok);
    EXPECT_EQ(out.Errno(), c.ok ? 0 : c.flushError);
    EXPECT_TRUE(out.InPlace());
    EXPECT_EQ(Read(Path("dest")), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"dest"}) << "a temporary file was left";
    EXPECT_EQ(flushed, (std::vector<std::string>{dir_, dir_}));
  }
  platform::SetFolderFlushForTests({});
}

TEST_F(AtomicOutputFileTest, TheTemporaryNameKeepsWithinTheNameLength) {
  const std::string dest = Path(std::string(255, 'n'));
  AtomicOutputFile out;
  Prepare(out, dest, "long");
  EXPECT_EQ(fs::path(out.TempPath()).parent_path(), fs::path(dir_));
  EXPECT_TRUE(out.Commit(false));
  EXPECT_EQ(Read(dest), "long");
}

TEST_F(AtomicOutputFileTest, AFolderThatCannotTakeTheFileSaysWhy) {
  Write(Path("plain"), "x");
  struct Case {
    std::string dest;
    int error;
  } cases[] = {{Path("missing/dest"), ENOENT}, {Path("plain/dest"), ENOTDIR}};
  for (const Case& c : cases) {
    AtomicOutputFile out;
    EXPECT_FALSE(out.Create(c.dest)) << c.dest;
    EXPECT_EQ(out.Errno(), c.error) << c.dest;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"plain"});
}

}  // namespace
