// tessarel-cli at the edges of its surroundings: closed standard descriptors, unwritable output,
// races with other programs over the same paths, and input from other systems.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "platform/file.h"
#include "store/vault_format.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "correct horse";

bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

class CliEdgesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    puk_ = CreateVault("v.vlt", kPassword);
    MakeFile("a.txt", Pattern(3000, 1));
    const RunResult r = Cli({"add", "--password-stdin", "v.vlt", "a.txt"}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string puk_;
};

// With standard output or error closed, the vault would be the first file opened and get its
// descriptor: the tool's own output would land inside it.
TEST_F(CliEdgesTest, ClosedStandardDescriptorsNeverLeadOutputIntoTheVault) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int closed;  // the descriptor closed at start
  } cases[] = {
      {"list", {"list", "--password-stdin", "v.vlt"}, 1},
      {"get", {"get", "--stdout", "--password-stdin", "v.vlt", "a.txt"}, 1},
      {"add", {"add", "--password-stdin", "v.vlt", "MISSING"}, 2},
      {"list-stderr", {"list", "--password-stdin", "v.vlt"}, 2},
  };
  const Bytes before = ReadBytes(Path("v.vlt"));
  for (const Case& c : cases) {
    const RunResult r = Cli(c.args, std::string(kPassword) + "\n", [&] { close(c.closed); });
    EXPECT_EQ(ReadBytes(Path("v.vlt")), before) << c.name << ": the vault was written";
  }
  EXPECT_EQ(Cli({"check", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\n").status, 0);

  // A new vault made with standard output closed holds no word of the tool's output (the PUK
  // code is the key), and opens with its password.
  for (int closed : {1, 2}) {
    const std::string name = "new" + std::to_string(closed) + ".vlt";
    Cli({"create", "--password-stdin", name}, "new password\n", [&] { close(closed); });
    const Bytes made = ReadBytes(Path(name));
    EXPECT_EQ(made.size(), static_cast<size_t>(kVaultFileSize)) << name;
    EXPECT_FALSE(Contains(made, "PUK")) << name;
    EXPECT_EQ(Cli({"list", "--password-stdin", name}, "new password\n").status, 0) << name;
  }
}

// Lines written on another system end in CR LF: the CR is not part of the password or PUK code,
// or the same password typed at a terminal would never match.
TEST_F(CliEdgesTest, ACarriageReturnEndingAStandardInputLineIsNotPartOfIt) {
  RunResult r = Cli({"create", "--password-stdin", "crlf.vlt"}, "crlf pass\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Cli({"list", "--password-stdin", "crlf.vlt"}, "crlf pass\n").status, 0);
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, std::string(kPassword) + "\r\n").status, 0);
  r = Cli({"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"},
          puk_ + "\r\nnew pass\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "new pass\n").status, 0);
  // Only one CR goes: a password that ends in CR itself keeps it.
  ASSERT_EQ(Cli({"create", "--password-stdin", "cr.vlt"}, "pass\r\r\n").status, 0);
  EXPECT_EQ(Cli({"list", "--password-stdin", "cr.vlt"}, "pass\n").status, cli::kExitWrongSecret);
  EXPECT_EQ(Cli({"list", "--password-stdin", "cr.vlt"}, "pass\r\r\n").status, 0);
}

}  // namespace
}  // namespace cli_test
