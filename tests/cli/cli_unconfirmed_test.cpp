// tessarel-cli when the device does not confirm a change: the folder's flush after the journal's
// deletion fails, so the change may stand or not (whole either way). The commands run in a child
// of the test with the store's fault hook installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "store/cipher/vault_cipher.h"
#include "store/vault_format.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"
#include "tests/store/flush_faults.h"

namespace cli_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "old pass";
constexpr const char* kNewPassword = "new pass";
constexpr const char* kNewPukNote =
    "applies only if the vault opens with the new password; otherwise the old password and the "
    "old PUK code still apply";
constexpr const char* kCreatedPukNote =
    "The new vault's PUK code follows: it applies if the new vault is there (it opens with the "
    "new password), and it is shown only this once.";

void PutWord(Bytes& image, std::int64_t offset, std::int32_t value) {
  StoreInt32(image.data() + offset, value);
}

// A vault with the files "a" and "b"; the cases damage or block it as their command needs.
class CliUnconfirmedTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    puk_ = CreateVault("v.vlt", kPassword);
    MakeFile("a", Pattern(100, 1));
    MakeFile("b", Pattern(1000, 2));
    ASSERT_EQ(Cli({"add", "--password-stdin", "v.vlt", "a", "b"}, std::string(kPassword) + "\n").status, 0);
    sound_ = ReadBytes(Path("v.vlt"));
  }

  // Runs the command; from the `change`-th change on that deletes its journal (or, for a new
  // vault, renames it into place), every flush fails with EIO.
  RunResult RunUnconfirmed(const std::vector<std::string>& args, const std::string& input,
                           int change) {
    // The vault as the store names it, and its journal resolved in the folder, in the child.
    return RunInProcess(dir_, args, input, [change] { FailFlushesFromChange("v.vlt", change); });
  }

  // The names in the vault, listed with whichever of the passwords opens it.
  std::string Listing() {
    for (const char* password : {kPassword, kNewPassword}) {
      const RunResult r = Cli({"list", "--password-stdin", "v.vlt"}, std::string(password) + "\n");
      if (r.status == 0) return r.out;
    }
    return "(the vault does not open)";
  }

  std::string puk_;
  Bytes sound_;
};

struct UnconfirmedCase {
  const char* what;
  std::function<void(Bytes&)> prepare;  // changes the vault before the run
  std::vector<std::string> args;
  std::string input;                    // {puk} stands for the PUK code
  int change;                           // the change that is not confirmed, from 1
  std::vector<const char*> alsoSaid;    // more lines of the error output
  bool newPuk = false;                  // the new password's PUK code is printed
  bool creation = false;                // a new vault in place of the old one
};

// The PUK code message as a successful `create` or `unblock` prints it.
std::string PukMessage(const std::string& password) {
  char puk[17];
  KeyToHex(StringToKey(password), puk);
  return std::string("The following is your PUK code. Please remember it. \nYou must use this "
                     "code to unlock your vault when you forgot its password.\n Your PUK code "
                     "is:") +
         puk + "\n";
}

// Every command that changes a vault says that the change could not be confirmed, that the vault
// is closed and that the next open finds it whole, as before or as after (the store's own text,
// naming the vault and its journal), and exits with the I/O status. Nothing is taken as done:
// `add --move` keeps the original, and the names after it are not touched. A new password that
// may stand has its PUK code printed as on success, said to apply only if the vault opens with
// the new password: should it stand, that code is the only way back in. So has a new vault,
// whose creation may stand or not: its PUK code is shown only at its creation.
TEST_F(CliUnconfirmedTest, EveryChangingCommandSaysTheChangeIsNotConfirmed) {
  const auto strayBlocks = [](Bytes& v) {  // 1000 bytes on blocks 1500-1501, in no directory
    PutWord(v, 1500 * 4, 1501);
    PutWord(v, 1501 * 4, -1);
    PutWord(v, BlockOffset(1500), 1000);
  };
  const auto unequalTime = [](Bytes& v) {  // the time of "b" in the root's entry
    const DesKey key = StringToKey(kPassword);
    std::uint8_t* stored = v.data() + kTableBytes;
    Bytes plain(kRootLength);
    DecryptObject(key, stored, plain.data(), kRootLength);
    StoreInt32(plain.data() + 2 * kEntrySize + offsetof(VaultEntry, time), 12345);
    EncryptObject(key, plain.data(), stored, kRootLength);
  };
  const auto block = [this](Bytes& v) {
    WriteBytes(Path("v.vlt"), v);
    VaultStore store(Path("v.vlt"));
    ASSERT_TRUE(store.Block());
    store.Close();
    v = ReadBytes(Path("v.vlt"));
  };
  const std::string password = std::string(kPassword) + "\n";
  const std::string pukAndNew = "{puk}\n" + std::string(kNewPassword) + "\n";
  const std::vector<UnconfirmedCase> cases = {
      {"add --move", nullptr, {"add", "--move", "--password-stdin", "v.vlt", "c", "d"}, password, 1,
       {"d: not added"}},
      {"delete", nullptr, {"delete", "--password-stdin", "v.vlt", "a", "b"}, password, 1,
       {"b: not deleted"}},
      {"check --repair freeing stray blocks", strayBlocks,
       {"check", "--repair", "--yes", "--discard", "--password-stdin", "v.vlt"}, password, 1, {}},
      {"check --repair setting a time", unequalTime,
       {"check", "--repair", "--yes", "--password-stdin", "v.vlt"}, password, 1, {}},
      {"unblock: the new password", nullptr,
       {"unblock", "--yes", "--puk-stdin", "--password-stdin", "v.vlt"}, pukAndNew, 1,
       {kNewPukNote}, true},
      {"unblock: lifting the block", block,
       {"unblock", "--puk-stdin", "--password-stdin", "v.vlt"}, pukAndNew, 1, {}},
      {"unblock: the new password of a blocked vault", block,
       {"unblock", "--puk-stdin", "--password-stdin", "v.vlt"}, pukAndNew, 2, {kNewPukNote},
       true},
      {"create in place of the vault", nullptr,
       {"create", "--force", "--password-stdin", "v.vlt"}, std::string(kNewPassword) + "\n", 1,
       {"v.vlt: a new vault was written and renamed into place, but the device did not confirm "
        "the rename", "v.vlt is either the new vault, whole, or as it was before", kCreatedPukNote},
       true, true},
  };
  for (const UnconfirmedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes vault = sound_;
    if (c.prepare) c.prepare(vault);
    WriteBytes(Path("v.vlt"), vault);
    MakeFile("c", Pattern(300, 3));
    MakeFile("d", Pattern(400, 4));
    std::string input = c.input;
    if (const auto at = input.find("{puk}"); at != std::string::npos) input.replace(at, 5, puk_);

    const RunResult r = RunUnconfirmed(c.args, input, c.change);
    EXPECT_EQ(r.status, cli::kExitIo) << r.out << r.err;
    if (!c.creation) {
      EXPECT_THAT(r.err, HasSubstr("v.vlt: a change was written"));
      EXPECT_THAT(r.err, HasSubstr(JournalPath(Path("v.vlt"))));
      EXPECT_THAT(r.err, HasSubstr("the vault is closed"));
      EXPECT_THAT(r.err, HasSubstr("whole, either as before the change or as after it"));
    }
    EXPECT_THAT(r.err, HasSubstr("not confirmed on disk"));
    EXPECT_THAT(r.err, Not(HasSubstr("cannot be read or written")));
    EXPECT_THAT(r.err, Not(HasSubstr("Input/output error")));
    EXPECT_THAT(r.err, Not(HasSubstr("PUK code is wrong")));
    if (c.newPuk) {
      EXPECT_EQ(r.out, PukMessage(kNewPassword));  // and nothing else
    } else {
      EXPECT_THAT(r.out, Not(HasSubstr("Your PUK code is:")));
    }
    for (const char* text : c.alsoSaid) EXPECT_THAT(r.err, HasSubstr(text));
    // The message once, not once more for each name after it.
    const std::string said = "not confirmed on disk";
    EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << r.err;

    // The host files stay, and the next open finds the vault whole.
    EXPECT_TRUE(std::filesystem::exists(Path("c")));
    EXPECT_FALSE(std::filesystem::exists(JournalPath(Path("v.vlt"))));
    const std::string listing = Listing();
    EXPECT_THAT(listing, Not(HasSubstr("(the vault does not open)")));
    EXPECT_THAT(listing, Not(HasSubstr("  d\n")));
    if (c.newPuk) {
      // The device wrote the change (or the new vault): the new password opens the vault, and
      // the code printed unblocks it.
      const RunResult opened =
          Cli({"list", "--password-stdin", "v.vlt"}, std::string(kNewPassword) + "\n");
      EXPECT_EQ(opened.status, 0) << opened.err;
      const std::string printed = r.out.substr(r.out.rfind(':') + 1, 16);
      VaultStore store(Path("v.vlt"));
      EXPECT_TRUE(store.VerifyPuk(printed));
    }
  }
}

}  // namespace
}  // namespace cli_test
