// The format of new vaults in the settings file: what each value reads as, and what a write
// leaves there.
#include "app/flows/new_vault_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/settings.h"
#include "support/testing.h"
#include "tests/app/startup_test_support.h"

namespace {

// Each test runs with the temporary directory `dir_` as the current directory, and
// `ResetSupportForTesting` runs both before and after each test.
class NewVaultFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSupportForTesting(); }  // the settings file in `dir_`
  void TearDown() override { ResetSupportForTesting(); }
  // Returns the settings file's raw text so a test can look for the exact line a write left. If
  // the file is missing, the stream fails and the result is an empty string.
  std::string Settings() const {
    std::ifstream in(dir_.Path("OVT.ini"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempCurrentDir dir_;
};

TEST_F(NewVaultFormatTest, OnlySealedReadsAsSealed) {
  struct Case {
    const char* file;  // the settings file's content; null: no file
    vault::Format format;
  };
  // Only the value "sealed" under the section "Tessarel" reads as sealed, with section, key and
  // value matched in any case. A missing file, another key, "sealedx", "1" or another section all
  // read as classic.
  const Case cases[] = {
      {nullptr, vault::Format::kClassic},
      {"[Tessarel]\nMode=2\n", vault::Format::kClassic},
      {"[Tessarel]\nNewVaults=sealed\n", vault::Format::kSealed},
      {"[tessarel]\nnewvaults=SEALED\n", vault::Format::kSealed},
      {"[Tessarel]\nNewVaults=classic\n", vault::Format::kClassic},
      {"[Tessarel]\nNewVaults=sealedx\n", vault::Format::kClassic},
      {"[Tessarel]\nNewVaults=1\n", vault::Format::kClassic},
      {"[Other]\nNewVaults=sealed\n", vault::Format::kClassic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    // Deleting the file first makes the null case really have no file. A failed remove when there
    // is no file is ignored.
    std::remove(dir_.Path("OVT.ini").c_str());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the read.
    if (c.file) std::ofstream(dir_.Path("OVT.ini")) << c.file;
    EXPECT_EQ(ReadNewVaultFormat(), c.format);
  }
}

TEST_F(NewVaultFormatTest, AWriteKeepsTheOtherSettings) {
  std::ofstream(dir_.Path("OVT.ini")) << "[Tessarel]\nMode=1\n";
  WriteNewVaultFormat(vault::Format::kSealed);
  EXPECT_EQ(ReadNewVaultFormat(), vault::Format::kSealed);
  // Mode still reading 1, not the default -1, shows that the write kept the rest of the file.
  EXPECT_EQ(ReadSettingInt("Tessarel", "Mode", -1), 1);
  // Streaming `Settings()` prints the whole file when the check fails.
  EXPECT_NE(Settings().find("NewVaults=sealed"), std::string::npos) << Settings();
  WriteNewVaultFormat(vault::Format::kClassic);
  EXPECT_EQ(ReadNewVaultFormat(), vault::Format::kClassic);
  EXPECT_NE(Settings().find("NewVaults=classic"), std::string::npos) << Settings();
}

}  // namespace
