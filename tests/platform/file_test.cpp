// Host files: sharing rules between two openers, positioned I/O, dispositions.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::Access;
using platform::Disposition;
using platform::File;
using platform::Share;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessarel-file-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "f.bin").string();
    std::ofstream(path_) << "0123456789";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

struct SharingCase {
  Access firstAccess;
  Share firstShare;
  Access secondAccess;
  Share secondShare;
  bool secondOpens;
};

// The Windows rule: the second opener is refused when either side denies what the other does.
const SharingCase kSharing[] = {
    {Access::ReadWrite, Share::Exclusive, Access::Read, Share::DenyNone, false},
    {Access::Read, Share::DenyNone, Access::ReadWrite, Share::Exclusive, false},
    {Access::Read, Share::DenyWrite, Access::Read, Share::DenyWrite, true},
    {Access::Read, Share::DenyWrite, Access::Read, Share::DenyNone, true},  // nobody writes yet
    {Access::Read, Share::DenyWrite, Access::ReadWrite, Share::DenyNone, false},
    {Access::Read, Share::DenyWrite, Access::Write, Share::DenyNone, false},
    {Access::ReadWrite, Share::DenyNone, Access::Read, Share::DenyWrite, false},
    {Access::Read, Share::DenyNone, Access::Read, Share::DenyWrite, true},
    {Access::ReadWrite, Share::DenyNone, Access::ReadWrite, Share::DenyNone, true},
    {Access::Write, Share::DenyRead, Access::Write, Share::DenyNone, true},
    {Access::Write, Share::DenyRead, Access::Read, Share::DenyNone, false},
    {Access::Read, Share::DenyNone, Access::Write, Share::DenyRead, false},
};

}  // namespace

TEST_F(FileTest, SecondOpenerFollowsWindowsSharingRules) {
  for (const auto& c : kSharing) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - kSharing));
    File first;
    ASSERT_TRUE(first.Open(path_, c.firstAccess, c.firstShare));
    File second;
    EXPECT_EQ(second.Open(path_, c.secondAccess, c.secondShare), c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(second.Errno(), EBUSY);
    }
    // Once the first closes, the second opener always gets in.
    first.Close();
    second.Close();
    EXPECT_TRUE(second.Open(path_, c.secondAccess, c.secondShare));
  }
}

// Every pair of openers, against the rule written out independently: the second gets in unless
// one side denies the other's access.
TEST_F(FileTest, EveryPairOfOpenersFollowsTheRule) {
  const Access accesses[] = {Access::Read, Access::Write, Access::ReadWrite};
  const Share shares[] = {Share::Exclusive, Share::DenyWrite, Share::DenyRead, Share::DenyNone};
  auto reads = [](Access a) { return a != Access::Write; };
  auto writes = [](Access a) { return a != Access::Read; };
  auto deniesRead = [](Share s) { return s == Share::Exclusive || s == Share::DenyRead; };
  auto deniesWrite = [](Share s) { return s == Share::Exclusive || s == Share::DenyWrite; };
  auto refuses = [&](Share holder, Access other) {
    return (deniesRead(holder) && reads(other)) || (deniesWrite(holder) && writes(other));
  };
  for (Access a1 : accesses) {
    for (Share s1 : shares) {
      for (Access a2 : accesses) {
        for (Share s2 : shares) {
          SCOPED_TRACE(testing::Message() << "access " << int(a1) << "/" << int(a2) << " share "
                                          << int(s1) << "/" << int(s2));
          const bool expected = !refuses(s1, a2) && !refuses(s2, a1);
          File first, second;
          ASSERT_TRUE(first.Open(path_, a1, s1));
          EXPECT_EQ(second.Open(path_, a2, s2), expected);
        }
      }
    }
  }
}

TEST_F(FileTest, ThirdOpenerIsCheckedAgainstEveryHolder) {
  File first, second, third;
  ASSERT_TRUE(first.Open(path_, Access::Read, Share::DenyWrite));
  ASSERT_TRUE(second.Open(path_, Access::Read, Share::DenyNone));
  EXPECT_FALSE(third.Open(path_, Access::Write, Share::DenyNone));  // the first denies writing
  second.Close();
  EXPECT_FALSE(third.Open(path_, Access::Write, Share::DenyNone));  // still held by the first
  first.Close();
  EXPECT_TRUE(third.Open(path_, Access::Write, Share::DenyNone));
}

TEST_F(FileTest, AnotherProcessIsRefusedWhileTheFileIsHeld) {
  File holder;
  ASSERT_TRUE(holder.Open(path_, Access::ReadWrite, Share::Exclusive));
  auto openInChild = [this](Access access) {
    pid_t child = ::fork();
    if (child == 0) {
      File other;
      bool opened = other.Open(path_, access, Share::DenyNone);
      ::_exit(opened ? 0 : other.Errno() == EBUSY ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(openInChild(Access::Read), 1);
  holder.Close();
  EXPECT_EQ(openInChild(Access::Read), 0);
}

TEST_F(FileTest, RefusedTruncatingOpenLeavesTheHeldFileIntact) {
  File holder;
  ASSERT_TRUE(holder.Open(path_, Access::ReadWrite, Share::Exclusive));
  File other;
  EXPECT_FALSE(other.Open(path_, Access::ReadWrite, Share::DenyNone, Disposition::CreateOrTruncate));
  EXPECT_EQ(holder.Size(), 10);
}

TEST_F(FileTest, PositionedReadsAndWrites) {
  File f;
  ASSERT_TRUE(f.Open(path_, Access::ReadWrite, Share::Exclusive));
  ASSERT_TRUE(f.WriteAt(4, "ab", 2));
  char buf[10];
  ASSERT_TRUE(f.ReadAt(0, buf, 10));
  EXPECT_EQ(std::string(buf, 10), "0123ab6789");
  // Reading past the end fails instead of returning short data.
  EXPECT_FALSE(f.ReadAt(8, buf, 4));
  EXPECT_EQ(f.Errno(), EIO);
  EXPECT_EQ(f.Size(), 10);
  ASSERT_TRUE(f.Resize(3));
  EXPECT_EQ(f.Size(), 3);
}

TEST_F(FileTest, Dispositions) {
  const std::string missing = (dir_ / "missing.bin").string();
  File f;
  EXPECT_FALSE(f.Open(missing, Access::Read, Share::DenyNone));
  EXPECT_EQ(f.Errno(), ENOENT);

  ASSERT_TRUE(f.Open(missing, Access::ReadWrite, Share::Exclusive, Disposition::OpenOrCreate));
  EXPECT_EQ(f.Size(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(missing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(f.Open(path_, Access::ReadWrite, Share::Exclusive, Disposition::CreateOrTruncate));
  EXPECT_EQ(f.Size(), 0);

  EXPECT_FALSE(f.Open(dir_.string(), Access::Read, Share::DenyNone));
  EXPECT_EQ(f.Errno(), EISDIR);
}

// A reader's open tells the size and creation time it saw once its locks were taken; a writer's
// open tells nothing (its size changes as it writes).
TEST_F(FileTest, AReadersOpenTellsWhatItSaw) {
  for (Access access : {Access::Read, Access::ReadWrite, Access::Write}) {
    File f;
    ASSERT_TRUE(f.Open(path_, access, Share::DenyNone));
    std::int64_t size = -1, created = -1;
    const bool seen = f.SeenAtOpen(&size, &created);
    EXPECT_EQ(seen, access != Access::Write) << int(access);
    if (seen) {
      EXPECT_EQ(size, 10);
      EXPECT_GT(created, 0);
    }
    f.Close();
    EXPECT_FALSE(f.SeenAtOpen(&size, &created)) << "closed";
  }
}

// A file a listing showed: opened without a look first, but a link put at the name since is
// refused (not followed), and anything but a regular file is still refused without a wait.
TEST_F(FileTest, AListedFileOpensWithoutFollowingWhatReplacedIt) {
  File f;
  ASSERT_TRUE(f.Open(path_, Access::Read, Share::Exclusive, Disposition::OpenListed));
  char bytes[4] = {};
  ASSERT_TRUE(f.ReadAt(0, bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "0123");
  f.Close();
  const fs::path link = dir_ / "link", pipe = dir_ / "pipe";
  fs::create_symlink(path_, link);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
  } refused[] = {
      {link.string(), ELOOP},
      {pipe.string(), platform::kNotRegularFile},  // opened without waiting, then refused
      {dir_.string(), EISDIR},
      {(dir_ / "missing").string(), ENOENT},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(f.Open(c.path, Access::Read, Share::Exclusive, Disposition::OpenListed)) << c.path;
    EXPECT_EQ(f.Errno(), c.error) << c.path;
    EXPECT_FALSE(f.IsOpen()) << c.path;
  }
}

// A new file only: whatever is at the name (a file, a symlink, even one that leads nowhere) makes
// the open fail with EEXIST, and nothing is created or written at a link's target.
TEST_F(FileTest, CreateNewNeverOpensWhatIsThere) {
  const std::string fresh = (dir_ / "new.bin").string();
  File f;
  ASSERT_TRUE(f.Open(fresh, Access::ReadWrite, Share::Exclusive, Disposition::CreateNew));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  f.Close();

  const fs::path dangling = dir_ / "dangling", target = dir_ / "target";
  fs::create_symlink(target, dangling);
  const fs::path loop = dir_ / "loop";
  fs::create_symlink(loop, loop);
  for (const std::string& there : {path_, dangling.string(), loop.string(), fresh}) {
    EXPECT_FALSE(f.Open(there, Access::ReadWrite, Share::Exclusive, Disposition::CreateNew))
        << there;
    EXPECT_EQ(f.Errno(), EEXIST) << there;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_EQ(fs::file_size(path_), 10u);
}
