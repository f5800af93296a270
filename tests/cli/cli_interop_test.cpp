// Vaults pass between the vault program's store code and tessarel-cli in both directions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "platform/file.h"
#include "store/vault_store.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;

class CliInteropTest : public CliTest {};

TEST_F(CliInteropTest, TheToolReadsAVaultMadeByTheStore) {
  const Bytes data = Pattern(4321, 11);
  {
    // The vault program's create-and-add sequence.
    VaultStore store;
    store.SetPassword("store pass");
    ASSERT_TRUE(store.Open(Path("s.vlt")));
    store.SetPassword("store pass");
    // FindPath gives -1 for a name not in the vault, so the add below makes a new entry and does
    // not replace one.
    ASSERT_EQ(store.FindPath("report.pdf"), -1);
    const std::int32_t id = store.AddFile("report.pdf", data.data(), static_cast<std::int32_t>(data.size()));
    ASSERT_NE(id, -1);
    // SetTime takes seconds since the epoch; the tool's listing and the extracted file's
    // modification time must both show this same value.
    ASSERT_TRUE(store.SetTime(id, 1074729600));  // 2004-01-22 00:00 UTC
  }
  // The password goes in on standard input, ended by a newline, as --password-stdin reads it.
  RunResult r = Cli({"list", "--json", "--password-stdin", "s.vlt"}, "store pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The size 4321 is the length of Pattern(4321, 11), and the utc text is the SetTime value
  // written out.
  EXPECT_THAT(r.out, HasSubstr("{\"name\": \"report.pdf\", \"size\": 4321, \"time\": 1074729600, "
                               "\"utc\": \"2004-01-22T00:00:00Z\", \"id\": 256}"));
  r = Cli({"get", "--password-stdin", "s.vlt", "report.pdf"}, "store pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(Path("report.pdf")), data);
  // get gives the extracted file the time stored in the vault, not the time it was written.
  EXPECT_EQ(ModificationTime(Path("report.pdf")), 1074729600);
  EXPECT_EQ(Cli({"check", "--password-stdin", "s.vlt"}, "store pass\n").out, "sound vault\n");
}

TEST_F(CliInteropTest, TheStoreReadsAVaultMadeByTheTool) {
  const std::string puk = CreateVault("t.vlt", "tool pass");
  MakeFile("notes.txt", Pattern(999, 5));
  ASSERT_EQ(Cli({"add", "--password-stdin", "t.vlt", "notes.txt"}, "tool pass\n").status, 0);

  // The vault program's open sequence: identify, deferred open, password check.
  platform::File file;
  // DenyWrite keeps the file from being changed while CheckPassword reads through this handle.
  ASSERT_TRUE(file.Open(Path("t.vlt"), platform::Access::Read, platform::Share::DenyWrite));
  EXPECT_EQ(IdentifyVaultFile(file), 1);
  VaultStore store;
  store.DeferOpen(Path("t.vlt"));
  ASSERT_TRUE(store.CheckPassword("tool pass", file));
  file.Close();
  // The buffer holds the PUK string and its terminating null, to compare with what CreateVault
  // returned.
  char expectedPuk[17];
  store.GetPuk(expectedPuk);
  EXPECT_EQ(puk, expectedPuk);
  // The only added file is listed in slot 1, and slot 2's empty name shows that no second file
  // follows.
  std::vector<VaultEntry> slots(kRootListSlots);
  ASSERT_TRUE(store.ListDirectory(slots.data()));
  EXPECT_STREQ(slots[1].name, "notes.txt");
  EXPECT_EQ(slots[1].length, 999);
  EXPECT_EQ(slots[2].name[0], 0);
  ASSERT_TRUE(store.ExtractPath("notes.txt", Path("out.txt")));
  EXPECT_EQ(ReadBytes(Path("out.txt")), Pattern(999, 5));

  // While the store holds the vault, the tool is refused.
  EXPECT_EQ(Cli({"list", "--password-stdin", "t.vlt"}, "tool pass\n").status, 10);
}

}  // namespace
}  // namespace cli_test
