// The programs' view of an installation: the resource library and the help books are found
// beside the program or in the installation's folders for them; a missing library ends the
// program with the fatal message and exit status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class InstalledLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarel-layout-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    bin_ = root_ + "/bin";
    fs::create_directories(bin_);
    fs::copy_file(PROBE_PATH, bin_ + "/probe");
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Place(const std::string& from, const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file(from, folder + "/" + fs::path(from).filename().string());
  }

  // Runs the probe from the root folder; its exit status, output and error output.
  int Run(std::string* out, std::string* err) {
    std::string command = "cd " + root_ + " && " + bin_ + "/probe >" + root_ + "/out 2>" +
                          root_ + "/err";
    int status = std::system(command.c_str());
    *out = Read(root_ + "/out");
    *err = Read(root_ + "/err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_, bin_;
};

TEST_F(InstalledLayoutTest, MissingLibraryEndsWithTheFatalMessage) {
  std::string out, err;
  EXPECT_EQ(Run(&out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Fatal Error: Cannot load 'libovtdllid.so'  !\n");
}

TEST_F(InstalledLayoutTest, EverythingBesideTheProgram) {
  Place(OVTDLLID_PATH, bin_);
  Place(BOOK_DIR "/tessarel.htb", bin_);
  Place(BOOK_DIR "/ovthelp.htb", bin_);
  std::string out, err;
  EXPECT_EQ(Run(&out, &err), 0) << err;
  EXPECT_EQ(out, "bitmap 1\nhelp 2\n");
}

TEST_F(InstalledLayoutTest, InstallationFolders) {
  Place(OVTDLLID_PATH, bin_ + "/" LIBRARY_DIR_FROM_BIN);
  Place(BOOK_DIR "/ovthelp.htb", bin_ + "/" HELP_DIR_FROM_BIN);
  std::string out, err;
  EXPECT_EQ(Run(&out, &err), 0) << err;
  EXPECT_EQ(out, "bitmap 1\nhelp 1\n");  // only the family book: topic 1156 there
  Place(BOOK_DIR "/tessarel.htb", bin_ + "/" HELP_DIR_FROM_BIN);
  EXPECT_EQ(Run(&out, &err), 0) << err;
  EXPECT_EQ(out, "bitmap 1\nhelp 2\n");
}

}  // namespace
