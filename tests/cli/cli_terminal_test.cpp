// Interactive use of tessarel-cli on a pseudo-terminal: hidden entry, three attempts and blocking,
// the unblock flow and the new-password rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "store/vault_format.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts from v.vlt protected by "right pass". TerminalSession drives the prompts on a
// terminal, while Cli runs single commands fed from a string to set up or check the result.
class CliTerminalTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // CreateVault returns the vault's PUK code, kept so the unblock tests can type it and compare
    // it with codes printed later.
    puk_ = CreateVault("v.vlt", "right pass");
  }
  // Types three wrong passwords into `list`, which blocks the vault.
  void BlockByThreeWrongPasswords() {
    TerminalSession s(dir_, {"list", "v.vlt"});
    // Each prompt is awaited before typing, so every password answers its own prompt rather than
    // arriving ahead of it.
    for (const char* wrong : {"wrong one", "wrong two", "wrong three"}) {
      ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
      s.Type(wrong);
    }
    // The block message follows the third miss, and the session then ends with kExitBlocked
    // instead of asking a fourth time.
    EXPECT_TRUE(s.Expect("You have entered a wrong password 3 time.\r\nThe vault gets locked"))
        << s.Transcript();
    EXPECT_EQ(s.Wait(), cli::kExitBlocked);
    EXPECT_THAT(s.Transcript(), Not(HasSubstr("wrong one")));  // nothing typed is echoed
    EXPECT_THAT(s.Transcript(), HasSubstr("Wrong password, please re-enter it."));
  }
  std::string puk_;
};

TEST_F(CliTerminalTest, TwoWrongPasswordsThenTheRightOneOpen) {
  TerminalSession s(dir_, {"list", "v.vlt"});
  // Two misses followed by the right password: the third attempt still opens the vault.
  for (const char* typed : {"nope", "still nope", "right pass"}) {
    ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
    s.Type(typed);
  }
  // The vault from SetUp holds nothing, so list reports 0 files.
  EXPECT_TRUE(s.Expect("0 files, "));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_THAT(s.Transcript(), Not(HasSubstr("right pass")));
  // identify succeeding afterwards shows that the two misses did not leave the vault blocked.
  EXPECT_EQ(Cli({"identify", "v.vlt"}).status, 0);
}

TEST_F(CliTerminalTest, ThreeWrongPasswordsBlockAndThePukCodeUnblocks) {
  // The contents are added before the block and read back after the unblock, to show the data
  // survives the password change.
  MakeFile("a.txt", Pattern(700, 1));
  ASSERT_EQ(Cli({"add", "--password-stdin", "v.vlt", "a.txt"}, "right pass\n").status, 0);
  BlockByThreeWrongPasswords();
  RunResult r = Cli({"identify", "v.vlt"});
  EXPECT_EQ(r.status, cli::kExitBlocked);
  // identify needs no password and reports the blocked state on stdout.
  EXPECT_EQ(r.out, "blocked vault\n");
  r = Cli({"list", "--password-stdin", "v.vlt"}, "right pass\n");  // the right password no longer opens it
  EXPECT_EQ(r.status, cli::kExitBlocked);
  EXPECT_THAT(r.err, HasSubstr("Sorry, but the vault is locked."));

  TerminalSession s(dir_, {"unblock", "v.vlt"});
  ASSERT_TRUE(s.Expect("Enter your PUK code: ")) << s.Transcript();
  // A code of the right shape but the wrong value: the tool complains and asks again instead of
  // ending the session.
  s.Type("0123456789abcdef");
  ASSERT_TRUE(s.Expect("Sory, but your PUK code is wrong.")) << s.Transcript();
  ASSERT_TRUE(s.Expect("Enter your PUK code: "));
  s.Type(puk_);
  ASSERT_TRUE(s.Expect("Your PUK code has been accepted. \r\nPlease enter a new password."));
  ASSERT_TRUE(s.Expect("Enter the password: "));
  s.Type("fresh pass");
  ASSERT_TRUE(s.Expect("Re-Enter the password: "));
  s.Type("fresh pass");
  EXPECT_EQ(s.Wait(), 0) << s.Transcript();
  // The PUK code is read hidden, like the passwords.
  EXPECT_THAT(s.Transcript(), Not(HasSubstr(puk_)));
  EXPECT_THAT(s.Transcript(), Not(HasSubstr("fresh pass")));

  // Status 0 from identify means the block is lifted.
  EXPECT_EQ(Cli({"identify", "v.vlt"}).status, 0);
  r = Cli({"get", "--stdout", "--password-stdin", "v.vlt", "a.txt"}, "fresh pass\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Pattern(700, 1));
  // The old password is now simply wrong, not blocked, so it gives kExitWrongSecret.
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "right pass\n").status,
            cli::kExitWrongSecret);
}

// passwd typed on the terminal: the password, then the new one twice; the new PUK code it prints
// is the one that unblocks the vault after three wrong passwords.
TEST_F(CliTerminalTest, PasswdsNewPukUnblocksAfterThreeWrongPasswords) {
  MakeFile("a.txt", Pattern(900, 3));
  ASSERT_EQ(Cli({"add", "--password-stdin", "v.vlt", "a.txt"}, "right pass\n").status, 0);
  // Declared outside the block so that the printed code outlives the session that read it.
  std::string newPuk;
  {
    TerminalSession s(dir_, {"passwd", "v.vlt"});
    ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
    s.Type("right pass");
    // The second prompt with the same text asks for the new password; its confirmation follows.
    ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
    s.Type("other pass");
    ASSERT_TRUE(s.Expect("Re-Enter the password: ")) << s.Transcript();
    s.Type("other pass");
    ASSERT_TRUE(s.Expect("Your PUK code is:")) << s.Transcript();
    EXPECT_EQ(s.Wait(), 0) << s.Transcript();
    const std::string t = s.Transcript();
    // The code follows the 17-character label directly. If the label starts at index 200, the code
    // is read from 217 through 232. The regex below rejects the slice if a space or line end was
    // caught in it.
    newPuk = t.substr(t.find("Your PUK code is:") + 17, 16);
  }
  EXPECT_THAT(newPuk, ::testing::MatchesRegex("[0-9a-f]{16}"));
  // passwd issues a fresh code rather than keeping the one from create.
  EXPECT_NE(newPuk, puk_);
  // The helper's wrong passwords are also wrong against "other pass", so the vault blocks again.
  BlockByThreeWrongPasswords();
  // stdin carries the PUK code on the first line and the new password on the second.
  RunResult r = Cli({"unblock", "--puk-stdin", "--password-stdin", "v.vlt"}, puk_ + "\nthird pass\n");
  EXPECT_EQ(r.status, cli::kExitWrongSecret) << r.err;  // the old PUK code no longer fits
  r = Cli({"unblock", "--puk-stdin", "--password-stdin", "v.vlt"}, newPuk + "\nthird pass\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Cli({"get", "--stdout", "--password-stdin", "v.vlt", "a.txt"}, "third pass\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Pattern(900, 3));
}

TEST_F(CliTerminalTest, GivingUpAtTheNewPasswordLeavesABlockedVaultBlocked) {
  BlockByThreeWrongPasswords();
  // End of input, or Ctrl-C: the right PUK code lifted the block, and it goes back on.
  const struct {
    const char* how;
    char key;
    int status;
  } ways[] = {{"end of input", '\x04', cli::kExitRefused}, {"interrupt", '\x03', cli::kExitInterrupted}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    TerminalSession s(dir_, {"unblock", "v.vlt"});
    ASSERT_TRUE(s.Expect("Enter your PUK code: "));
    s.Type(puk_);
    ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
    s.SendKey(way.key);
    EXPECT_EQ(s.Wait(), way.status) << s.Transcript();
    // The second pass relies on this, because it types the PUK code into the vault that the first
    // pass left blocked.
    EXPECT_EQ(Cli({"identify", "v.vlt"}).status, cli::kExitBlocked);
  }
}

// SIGTERM while a command waits for its password ends it at once: the vault is as it was and
// no longer held.
TEST_F(CliTerminalTest, TerminationWhileWaitingLeavesTheVaultFree) {
  MakeFile("a.txt", Pattern(10, 1));
  const Bytes before = ReadBytes(Path("v.vlt"));
  // Without --password-stdin, add prompts on the terminal, so the signal arrives while it waits
  // there.
  TerminalSession s(dir_, {"add", "v.vlt", "a.txt"});
  ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(), cli::kExitInterrupted) << s.Transcript();
  EXPECT_EQ(ReadBytes(Path("v.vlt")), before);
  // A later run opens the vault with the old password, so the ended run neither changed the
  // password nor kept the vault held.
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "right pass\n").status, 0);
}

TEST_F(CliTerminalTest, NewPasswordsMustBeEqualAndFourCharactersLong) {
  // All rounds share one create process, and each rejected pair sends it back to the first prompt.
  TerminalSession s(dir_, {"create", "n.vlt"});
  struct Round {
    const char* first;
    const char* second;
    const char* message;
  } rounds[] = {{"abcd", "abce", "The password you typed is not correct"},
                {"abc", "abc", "The password should be at least 4 character length"}};
  // First comes a mismatch, then a matching pair that is too short, so the length rule is checked
  // with both entries equal.
  for (const Round& round : rounds) {
    ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
    s.Type(round.first);
    ASSERT_TRUE(s.Expect("Re-Enter the password: "));
    s.Type(round.second);
    ASSERT_TRUE(s.Expect(round.message)) << s.Transcript();
  }
  ASSERT_TRUE(s.Expect("Enter the password: "));
  // Four characters is the shortest length accepted.
  s.Type("abcd");
  ASSERT_TRUE(s.Expect("Re-Enter the password: "));
  s.Type("abcd");
  ASSERT_TRUE(s.Expect("Your PUK code is:")) << s.Transcript();
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(Cli({"list", "--password-stdin", "n.vlt"}, "abcd\n").status, 0);
}

TEST_F(CliTerminalTest, UnblockingAVaultThatIsNotBlockedAsksFirst) {
  {
    TerminalSession s(dir_, {"unblock", "v.vlt"});
    ASSERT_TRUE(s.Expect("Do you really want to change its password? [y/N] ")) << s.Transcript();
    // Declining ends the command with kExitRefused before any PUK code is asked for.
    s.Type("n");
    EXPECT_EQ(s.Wait(), cli::kExitRefused);
  }
  TerminalSession s(dir_, {"unblock", "v.vlt"});
  ASSERT_TRUE(s.Expect("[y/N] "));
  s.Type("y");
  ASSERT_TRUE(s.Expect("Enter your PUK code: "));
  s.Type(puk_);
  ASSERT_TRUE(s.Expect("Enter the password: "));
  s.SendEof();  // giving up leaves a vault that was not blocked as it was
  EXPECT_EQ(s.Wait(), cli::kExitRefused);
  // The vault still opens with its original password, so nothing was changed.
  EXPECT_EQ(Cli({"list", "--password-stdin", "v.vlt"}, "right pass\n").status, 0);
}

TEST_F(CliTerminalTest, CheckRepairAsksAfterListingTheRepairs) {
  Bytes damaged = ReadBytes(Path("v.vlt"));
  // Each block has a 32-bit word in the table at byte block × 4, so block 1500's word is at byte
  // 6000. Writing -1 there gives the check a block that no file owns.
  StoreInt32(damaged.data() + 1500 * 4, -1);  // a stray block of zero bytes
  WriteBytes(Path("v.vlt"), damaged);
  // The first pass declines and must leave the damage in place for the second pass to repair.
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    TerminalSession s(dir_, {"check", "--repair", "v.vlt"});
    ASSERT_TRUE(s.Expect("Enter the password: ")) << s.Transcript();
    s.Type("right pass");
    ASSERT_TRUE(s.Expect("repair: free blocks 1500 (stray, zero bytes only)")) << s.Transcript();
    ASSERT_TRUE(s.Expect("Repair the vault as shown? [y/N] ")) << s.Transcript();
    // Listing the repairs writes nothing: the file stays unchanged while the question waits.
    EXPECT_EQ(ReadBytes(Path("v.vlt")), damaged);
    s.Type(answer);
    if (answer[0] == 'n') {
      EXPECT_EQ(s.Wait(), cli::kExitRefused);
      EXPECT_EQ(ReadBytes(Path("v.vlt")), damaged);
    } else {
      EXPECT_TRUE(s.Expect("sound vault")) << s.Transcript();
      EXPECT_EQ(s.Wait(), 0);
    }
  }
  // After the accepted repair, a check without --repair finds nothing left to do.
  EXPECT_EQ(Cli({"check", "--password-stdin", "v.vlt"}, "right pass\n").out, "sound vault\n");
}

}  // namespace
}  // namespace cli_test
