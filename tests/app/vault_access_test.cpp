// The vault access flows driven by scripted answers: what the user sees, in order, and what the
// vault file holds afterwards.
#include "access/vault_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/file.h"
#include "store/vault_io.h"
#include "store/vault_journal.h"
#include "store/vault_store.h"
#include "vault/vault.h"
#include "tests/app/access_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::int64_t kVaultSize = 1056768;

// The PUK code of a vault's password, as the creation showed it.
std::string PukOf(const std::string& password) {
  VaultStore store;
  store.SetPassword(password);
  char puk[17] = {};
  store.GetPuk(puk);
  return puk;
}

// --- Open with three attempts ---

using OpenFlowTest = AccessTest;

TEST_F(OpenFlowTest, TwoWrongThenRightOpensAndCountsAgainNextTime) {
  const std::string path = MakeVault("v.vlt", "secret");
  const auto before = Bytes(path);
  ui.Enter("wrong1").Press(MsgResult::Ok).Enter("wrong2").Press(MsgResult::Ok).Enter("secret");
  std::unique_ptr<vault::Vault> store;
  EXPECT_TRUE(OpenFlow(store, path));
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), O3(), PwdDlg("wrong1"), O3(), PwdDlg("wrong2")));
  EXPECT_TRUE(vaultOpen);
  EXPECT_THAT(exits, IsEmpty());
  EXPECT_EQ(Bytes(path), before);

  // The vault is held from the first look at it: nobody else can open it.
  EXPECT_TRUE(Holds(*store, "note.txt"));
  platform::File other;
  EXPECT_FALSE(other.Open(path, platform::Access::Read, platform::Share::DenyNone));
  store.reset();

  // The next open starts counting from zero again.
  ui.seen.clear();
  vaultOpen = false;
  ui.Enter("x").Press(MsgResult::Ok).Enter("y").Press(MsgResult::Ok).Enter("secret");
  std::unique_ptr<vault::Vault> second;
  EXPECT_TRUE(OpenFlow(second, path));
  EXPECT_EQ(ui.seen.size(), 5u);
  EXPECT_THAT(exits, IsEmpty());
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(OpenFlowTest, ThreeWrongBlockTheVaultAndEndTheProgram) {
  const std::string path = MakeVault("v.vlt", "secret");
  const auto before = Bytes(path);
  ui.Enter("a").Press(MsgResult::Ok).Enter("b").Press(MsgResult::Ok).Enter("c").Press(
      MsgResult::Ok);
  std::unique_ptr<vault::Vault> store;
  EXPECT_FALSE(OpenFlow(store, path));
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), O3(), PwdDlg("a"), O3(), PwdDlg("b"), O4()));
  EXPECT_THAT(exits, ElementsAre(0));
  EXPECT_FALSE(vaultOpen);

  // Blocked on disk: only the table words of the root chain and the root's length word change.
  const auto after = Bytes(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool blockArea = i < 1024 || (i >= 8192 && i < 8196);
    if (!blockArea) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(std::vector<char>(after.begin() + 8192, after.begin() + 8196),
            std::vector<char>(4, 0));
  EXPECT_EQ(Identify(path), 2);

  // Opening it again gives the locked message and asks nothing.
  ui.seen.clear();
  exits.clear();
  ui.Press(MsgResult::Ok);
  std::unique_ptr<vault::Vault> again;
  EXPECT_FALSE(OpenFlow(again, path));
  EXPECT_THAT(ui.seen, ElementsAre(O1()));
  EXPECT_THAT(exits, IsEmpty());
  EXPECT_FALSE(again);
}

struct GiveUpCase {
  const char* name;
  bool cancelInMessage;  // Cancel in O3, else Cancel in the repeated password dialog
};

class OpenGiveUp : public AccessTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(OpenGiveUp, EndsTheProgramWithoutBlocking) {
  const std::string path = MakeVault("v.vlt", "secret");
  const auto before = Bytes(path);
  ui.Enter("wrong");
  if (GetParam().cancelInMessage) {
    ui.Press(MsgResult::Cancel);
  } else {
    ui.Press(MsgResult::Ok).Cancel();
  }
  std::unique_ptr<vault::Vault> store;
  EXPECT_FALSE(OpenFlow(store, path));
  if (GetParam().cancelInMessage) {
    EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), O3()));
  } else {
    EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), O3(), PwdDlg("wrong")));
  }
  EXPECT_THAT(exits, ElementsAre(0));
  EXPECT_FALSE(vaultOpen);
  EXPECT_EQ(Bytes(path), before);
  EXPECT_FALSE(store);
}

INSTANTIATE_TEST_SUITE_P(Cancel, OpenGiveUp,
                         ::testing::Values(GiveUpCase{"InWrongPasswordMessage", true},
                                           GiveUpCase{"InRepeatedDialog", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenFlowTest, CancelInTheFirstDialogLeavesNoVault) {
  const std::string path = MakeVault("v.vlt", "secret");
  const auto before = Bytes(path);
  ui.Cancel();
  std::unique_ptr<vault::Vault> store;
  EXPECT_FALSE(OpenFlow(store, path));
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg("")));
  EXPECT_THAT(exits, IsEmpty());
  EXPECT_FALSE(vaultOpen);
  EXPECT_FALSE(store);
  EXPECT_EQ(Bytes(path), before);
}

TEST_F(OpenFlowTest, FilesThatAreNoVaultAreRefused) {
  // Right size but no vault table, and a short file.
  WriteBytes(Path("zeros.vlt"), std::vector<char>(kVaultSize, 0));
  WriteBytes(Path("short.vlt"), std::vector<char>(100, 'x'));
  for (const char* name : {"zeros.vlt", "short.vlt"}) {
    ui.seen.clear();
    ui.Press(MsgResult::Ok);
    std::unique_ptr<vault::Vault> store;
    EXPECT_FALSE(OpenFlow(store, Path(name)));
    EXPECT_THAT(ui.seen, ElementsAre(O2())) << name;
  }
  EXPECT_THAT(exits, IsEmpty());
  EXPECT_FALSE(vaultOpen);
}

// "w219104" is not the password of a vault made with "secret", though its key decrypts the root's
// first cipher block to "/" and 0 as the right key does: it is a wrong entry like any other.
TEST_F(OpenFlowTest, APasswordThatOnlyFitsTheRootsNameCountsAsWrong) {
  const std::string path = MakeVault("v.vlt", "secret");
  const auto before = Bytes(path);
  ui.Enter("w219104").Press(MsgResult::Ok).Enter("w219104").Press(MsgResult::Ok).Enter("secret");
  std::unique_ptr<vault::Vault> store;
  EXPECT_TRUE(OpenFlow(store, path));
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), O3(), PwdDlg("w219104"), O3(), PwdDlg("w219104")));
  EXPECT_EQ(Bytes(path), before);
}

TEST_F(OpenFlowTest, LongPasswordOpensOnlyWithAllItsBytes) {
  const std::string longPassword(40, 'k');
  const std::string path = MakeVault("v.vlt", longPassword + "end");
  ui.Enter(longPassword).Press(MsgResult::Ok).Enter(longPassword + "end");
  std::unique_ptr<vault::Vault> store;
  EXPECT_TRUE(OpenFlow(store, path));
  EXPECT_EQ(ui.seen.size(), 3u);
}

// --- Create ---

struct LevelCase {
  const char* name;
  int level;
  bool hint1;       // N2 before the save dialog
  bool saveDialog;  // the save dialog is shown
};

class CreateByLevel : public AccessTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CreateByLevel, HintsPasswordRulesAndPuk) {
  const LevelCase& c = GetParam();
  const std::string chosen = Path("chosen.vlt");
  if (c.hint1) ui.Press(MsgResult::Ok);
  if (!c.saveDialog) ui.Press(MsgResult::Ok);  // N1
  if (c.saveDialog) ui.Choose(chosen);
  ui.Enter("abc", "abd").Press(MsgResult::Ok);    // P1
  ui.Enter("abc", "abc").Press(MsgResult::Ok);    // P2
  ui.Enter("abcd", "abcd").Press(MsgResult::Ok);  // N3

  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  ASSERT_TRUE(Access().CreateVault(store, c.level, vaultOpen, vaultPath));

  // The PUK code: 16 lower-case hexadecimal digits right after the colon.
  const std::string text = ui.lastText;
  ASSERT_EQ(text.rfind(kN3Prefix, 0), 0u) << text;
  const std::string puk = text.substr(std::strlen(kN3Prefix));
  EXPECT_TRUE(std::regex_match(puk, std::regex("[0-9a-f]{16}"))) << puk;

  std::vector<std::string> expected;
  if (c.hint1) expected.push_back(N2());
  if (!c.saveDialog) expected.push_back(N1());
  if (c.saveDialog) expected.push_back(SaveDialog());
  expected.insert(expected.end(), {FirstPwdDlg("", ""), P1(), FirstPwdDlg("abc", "abd"), P2(),
                                   FirstPwdDlg("abc", "abc"), N3(puk)});
  EXPECT_EQ(ui.seen, expected);
  EXPECT_TRUE(ui.AllAnswersUsed());

  const std::string expectedPath = c.saveDialog ? chosen : Path("tessarel.vlt");
  EXPECT_EQ(vaultPath, expectedPath);
  EXPECT_TRUE(vaultOpen);
  EXPECT_THAT(exits, IsEmpty());
  EXPECT_EQ(std::filesystem::file_size(expectedPath), static_cast<std::uintmax_t>(kVaultSize));
  EXPECT_EQ(std::filesystem::exists(Path("tessarel.vlt")), !c.saveDialog);

  // The new vault is held open; once let go, it opens with the password and the PUK code
  // shown unblocks it.
  EXPECT_TRUE(store && store->IsOpen());
  store.reset();
  EXPECT_EQ(Identify(expectedPath), 1);
  {
    platform::File file;
    ASSERT_TRUE(file.Open(expectedPath, platform::Access::Read, platform::Share::DenyWrite));
    VaultStore check;
    check.DeferOpen(expectedPath);
    EXPECT_TRUE(check.CheckPassword("abcd", file));
    EXPECT_FALSE(check.CheckPassword("abc", file));
    ASSERT_TRUE(file.Open(expectedPath, platform::Access::ReadWrite, platform::Share::Exclusive));
    EXPECT_TRUE(BlockVaultFile(file));
  }
  ui.seen.clear();
  ui.Enter(puk).Press(MsgResult::Ok).Enter("newpass", "newpass").Press(MsgResult::Ok);
  EXPECT_TRUE(Access().UnblockVault(expectedPath));
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""), U4(), FirstPwdDlg("", ""), N3(PukOf("newpass"))));
  EXPECT_EQ(Identify(expectedPath), 1);
}

INSTANTIATE_TEST_SUITE_P(Levels, CreateByLevel,
                         ::testing::Values(LevelCase{"Beginner", 0, false, false},
                                           LevelCase{"Advanced", 1, true, true},
                                           LevelCase{"Expert", 2, false, true},
                                           LevelCase{"OutOfRange5", 5, false, true},
                                           LevelCase{"Negative", -1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class CreateFlowTest : public AccessTest {
 protected:
  // With a fresh script and no vault open in the program, opens `store` at `path` under
  // `password` through the open flow, with its file "note.txt" there; a failure is fatal.
  void OpenAfresh(std::unique_ptr<vault::Vault>& store, const std::string& path,
                  const std::string& password) {
    ui = ScriptedUi();
    vaultOpen = false;
    ui.Enter(password);
    ASSERT_TRUE(OpenFlow(store, path));
    ASSERT_TRUE(Holds(*store, "note.txt"));
  }
};

TEST_F(CreateFlowTest, BeginnerCancellingThePasswordCreatesNothing) {
  ui.Press(MsgResult::Ok).Cancel();
  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  EXPECT_FALSE(Access().CreateVault(store, 0, vaultOpen, vaultPath));
  EXPECT_THAT(ui.seen, ElementsAre(N1(), FirstPwdDlg("", "")));
  EXPECT_FALSE(std::filesystem::exists(Path("tessarel.vlt")));
  EXPECT_FALSE(vaultOpen);
  EXPECT_FALSE(store);
}

TEST_F(CreateFlowTest, NegativeLevelCancellingThePasswordEndsAfterTheSaveDialog) {
  ui.Choose(Path("a.vlt")).Cancel();
  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  EXPECT_FALSE(Access().CreateVault(store, -3, vaultOpen, vaultPath));
  EXPECT_THAT(ui.seen, ElementsAre(SaveDialog(), FirstPwdDlg("", "")));
  EXPECT_FALSE(std::filesystem::exists(Path("a.vlt")));
}

TEST_F(CreateFlowTest, CancelledPasswordBringsTheSaveDialogBack) {
  ui.Choose(Path("first.vlt")).Enter("pw12", "pw1x").Press(MsgResult::Ok).Cancel();
  ui.Choose(Path("second.vlt")).Enter("pw12", "pw12").Press(MsgResult::Ok);
  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  EXPECT_TRUE(Access().CreateVault(store, 2, vaultOpen, vaultPath));
  // The one password dialog keeps its entries across the second save dialog.
  ASSERT_EQ(ui.seen.size(), 7u);
  EXPECT_EQ(ui.seen[3], FirstPwdDlg("pw12", "pw1x"));
  EXPECT_EQ(ui.seen[4], SaveDialog());
  EXPECT_EQ(ui.seen[5], FirstPwdDlg("pw12", "pw1x"));
  EXPECT_EQ(vaultPath, Path("second.vlt"));
  EXPECT_FALSE(std::filesystem::exists(Path("first.vlt")));
  EXPECT_TRUE(std::filesystem::exists(Path("second.vlt")));
}

TEST_F(CreateFlowTest, CancelledSaveDialogCreatesNothing) {
  for (int level : {1, 2}) {
    ui = ScriptedUi();
    if (level == 1) ui.Press(MsgResult::Ok);
    ui.Cancel();
    std::unique_ptr<vault::Vault> store;
    std::string vaultPath;
    EXPECT_FALSE(Access().CreateVault(store, level, vaultOpen, vaultPath));
    EXPECT_EQ(ui.seen.back(), SaveDialog());
    EXPECT_TRUE(ui.AllAnswersUsed());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_FALSE(vaultOpen);
}

TEST_F(CreateFlowTest, ReplacesAFileAtTheChosenPath) {
  WriteBytes(Path("old.vlt"), std::vector<char>(5000, 'o'));
  ui.Choose(Path("old.vlt")).Enter("four", "four").Press(MsgResult::Ok);
  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  EXPECT_TRUE(Access().CreateVault(store, 2, vaultOpen, vaultPath));
  store.reset();
  EXPECT_EQ(Identify(Path("old.vlt")), 1);
}

// A new vault replaces a vault only after the user said Yes to the question, whose default is
// No: at level 0 (the name is always tessarel.vlt, no save dialog asks) and after the save
// dialog, for a vault that is blocked as well. No at level 0 ends the creation; after the save
// dialog it brings the dialog back for another name. The old vault keeps every byte until Yes.
TEST_F(CreateFlowTest, ReplacingAVaultAsksFirstWithNoTheDefault) {
  struct Case {
    const char* name;
    int level;
    bool blocked;
    MsgResult answer;
    bool created;         // a new vault is made (at the old path on Yes, else at other.vlt)
  };
  const Case cases[] = {
      {"level 0, No", 0, false, MsgResult::No, false},
      {"level 0, Yes", 0, false, MsgResult::Yes, true},
      {"level 2, No, then another name", 2, false, MsgResult::No, true},
      {"level 2, blocked, Yes", 2, true, MsgResult::Yes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("tessarel.vlt"));
    std::filesystem::remove(Path("other.vlt"));
    ui = ScriptedUi();
    vaultOpen = false;
    const std::string old = MakeVault("tessarel.vlt", "oldpass");
    if (c.blocked) {
      platform::File file;
      ASSERT_TRUE(file.Open(old, platform::Access::ReadWrite, platform::Share::Exclusive));
      ASSERT_TRUE(BlockVaultFile(file));
    }
    const auto before = Bytes(old);
    const std::string question =
        Box("A vault named tessarel.vlt already exists here. Replace it? All files in it will be "
            "lost.",
            std::string(kProduct) + " - create a new vault", MsgButtons::YesNoDefaultNo,
            MsgIcon::Warning);
    std::vector<std::string> expected;
    if (c.level == 0) {
      ui.Press(MsgResult::Ok);
      expected.push_back(N1());
    } else {
      ui.Choose(old);
      expected.push_back(SaveDialog());
    }
    ui.Press(c.answer);
    expected.push_back(question);
    if (c.level > 0 && c.answer == MsgResult::No) {
      ui.Choose(Path("other.vlt"));
      expected.push_back(SaveDialog());
    }
    if (c.created) {
      ui.Enter("newpass", "newpass").Press(MsgResult::Ok);
      expected.push_back(FirstPwdDlg("", ""));
      expected.push_back(N3(PukOf("newpass")));
    }

    std::unique_ptr<vault::Vault> store;
    std::string vaultPath;
    EXPECT_EQ(Access().CreateVault(store, c.level, vaultOpen, vaultPath), c.created);
    store.reset();
    EXPECT_EQ(ui.seen, expected);
    EXPECT_TRUE(ui.AllAnswersUsed());
    const bool replaced = c.answer == MsgResult::Yes;
    if (replaced) {
      EXPECT_EQ(vaultPath, old);
      EXPECT_EQ(Identify(old), 1);
      platform::File file;
      ASSERT_TRUE(file.Open(old, platform::Access::Read, platform::Share::DenyWrite));
      VaultStore check;
      check.DeferOpen(old);
      EXPECT_TRUE(check.CheckPassword("newpass", file));
      EXPECT_EQ(check.FindPath("note.txt"), -1);  // the new vault is empty
    } else {
      EXPECT_EQ(Bytes(old), before);
      EXPECT_EQ(std::filesystem::exists(Path("other.vlt")), c.created);
    }
  }
}

// The vault open in the program is held by it and cannot be replaced: instead of asking for a
// password and then blaming the folder, the flow says at once that this vault is open. At level 0
// the name cannot change, so the advice is to close it or to choose a level with a save dialog;
// at the other levels the save dialog comes back for another name.
TEST_F(CreateFlowTest, TheVaultOpenInTheProgramIsNotReplaced) {
  const std::string path = MakeVault("tessarel.vlt", "secret");
  const std::string caption = std::string(kProduct) + " - create a new vault";
  struct Case {
    const char* name;
    int level;
    const char* advice;
  };
  const Case cases[] = {
      {"level 0", 0,
       "To create it anew, close it first (open another vault, or exit the program), or choose "
       "Advanced or Expert in Tools > Options to name the new vault in a file dialog."},
      {"level 2", 2, "Choose another name for the new vault."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<vault::Vault> store;
    ASSERT_NO_FATAL_FAILURE(OpenAfresh(store, path, "secret"));
    const auto before = Bytes(path);
    ui.seen.clear();
    if (c.level == 0) {
      ui.Press(MsgResult::Ok).Press(MsgResult::Ok);
    } else {
      ui.Choose(path).Press(MsgResult::Ok).Cancel();
    }
    std::string vaultPath;
    // Named relative to the current directory, as a Beginner's vault is.
    EXPECT_FALSE(Access().CreateVault(store, c.level, vaultOpen, vaultPath, "tessarel.vlt"));
    const std::string told = Box(std::string("The vault tessarel.vlt is open in this program, so a "
                                             "new vault cannot replace it.\n") + c.advice,
                                 caption, MsgButtons::Ok, MsgIcon::Warning);
    if (c.level == 0) {
      EXPECT_THAT(ui.seen, ElementsAre(N1(), told));
    } else {
      EXPECT_THAT(ui.seen, ElementsAre(SaveDialog(), told, SaveDialog()));
    }
    EXPECT_TRUE(ui.AllAnswersUsed());
    EXPECT_TRUE(vaultOpen);
    EXPECT_TRUE(Holds(*store, "note.txt"));
    store.reset();
    EXPECT_EQ(Bytes(path), before);
  }
}

// A vault that is open (here in another store) cannot be replaced by a new one: the creation
// ends as a cancelled one and the open vault keeps every byte.
TEST_F(CreateFlowTest, AVaultInUseIsNotReplaced) {
  const std::string path = MakeVault("busy.vlt", "secret");
  VaultStore holder(path);
  ASSERT_TRUE(holder.IsOpen());
  const auto before = Bytes(path);
  ui.Choose(path).Press(MsgResult::Yes).Enter("four", "four").Press(MsgResult::Ok);
  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  EXPECT_FALSE(Access().CreateVault(store, 2, vaultOpen, vaultPath));
  EXPECT_EQ(ui.seen.back(), Box(kCannotCreate, "Error", MsgButtons::Ok, MsgIcon::Warning));
  EXPECT_EQ(Bytes(path), before);
  EXPECT_FALSE(vaultOpen);
}

TEST_F(CreateFlowTest, LongPasswordKeysTheVaultFromAllItsBytes) {
  const std::string longPassword = std::string(31, 'p') + "-and-more-than-thirty-one";
  ui.Choose(Path("long.vlt")).Enter(longPassword, longPassword).Press(MsgResult::Ok);
  std::unique_ptr<vault::Vault> store;
  std::string vaultPath;
  ASSERT_TRUE(Access().CreateVault(store, 2, vaultOpen, vaultPath));
  store.reset();
  platform::File file;
  ASSERT_TRUE(file.Open(vaultPath, platform::Access::Read, platform::Share::DenyWrite));
  VaultStore check;
  check.DeferOpen(vaultPath);
  EXPECT_FALSE(check.CheckPassword(longPassword.substr(0, 31), file));
  EXPECT_TRUE(check.CheckPassword(longPassword, file));
}

// A new vault whose rename into place the device did not confirm may be there or not, and its
// PUK code is shown only at its creation: the store's text says the creation is not confirmed, a
// note says when the code applies, and the code follows as on success. No vault is taken as
// open, and "cannot be created" is not said.
TEST_F(CreateFlowTest, AnUnconfirmedCreationStillShowsItsPukCode) {
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "in place of a vault" : "a new file");
    ui = ScriptedUi();
    const std::string path = Path(replacing ? "old.vlt" : "new.vlt");
    if (replacing) MakeVault("old.vlt", "oldpass");
    ui.Choose(path);
    if (replacing) ui.Press(MsgResult::Yes);  // the question before a vault is replaced
    ui.Enter("newpass", "newpass").Press(MsgResult::Ok).Press(MsgResult::Ok);
    FailFlushesFromChange(path, 1);
    std::unique_ptr<vault::Vault> store;
    std::string vaultPath;
    const bool created = Access().CreateVault(store, 2, vaultOpen, vaultPath);
    VaultIo::SetFaultHook(nullptr);

    EXPECT_FALSE(created);
    EXPECT_FALSE(vaultOpen);
    EXPECT_FALSE(store);
    EXPECT_TRUE(ui.AllAnswersUsed());
    if (replacing) ui.seen.erase(ui.seen.begin() + 1);  // the question, tested on its own
    ASSERT_EQ(ui.seen.size(), 4u) << ::testing::PrintToString(ui.seen);
    EXPECT_EQ(ui.seen[0], SaveDialog());
    EXPECT_EQ(ui.seen[1], FirstPwdDlg("", ""));
    EXPECT_EQ(ui.seen[2],
              Box(path + ": a new vault was written and renamed into place, but the device did "
                         "not confirm the rename, so its creation is not confirmed on disk; " +
                      path + " is either the new vault, whole, or as it was before.\nThe new "
                             "vault's PUK code follows: it applies if the new vault is there (it "
                             "opens with the new password), and it is shown only this once.",
                  "Error", MsgButtons::Ok, MsgIcon::Error));
    EXPECT_EQ(ui.seen[3], N3(PukOf("newpass")));

    // The device did rename it: the new vault is there, and the code shown fits it.
    ASSERT_TRUE(std::filesystem::exists(path));
    VaultStore check(path);
    EXPECT_TRUE(check.VerifyPuk(PukOf("newpass")));
  }
}

// A creation that fails while a vault is open leaves that vault open in the store, under its own
// password, as it was: its files are found, and a file added afterwards goes into it. Whatever
// the new path holds is not taken as the open vault.
TEST_F(CreateFlowTest, AFailedCreationKeepsTheOpenVault) {
  struct Case {
    const char* name;
    const char* target;
    bool unconfirmed;  // the device does not confirm the rename (the PUK code is shown)
  };
  const Case cases[] = {
      {"folder missing", "missing/new.vlt", false},
      {"rename unconfirmed", "new.vlt", true},
      // The open vault's own file is held by the store, as by another program: it is not
      // replaced by an empty vault.
      {"the open vault itself", "open.vlt", false},
  };
  const std::string path = MakeVault("open.vlt", "secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<vault::Vault> store;
    ASSERT_NO_FATAL_FAILURE(OpenAfresh(store, path, "secret"));

    const std::string target = Path(c.target);
    ui.Choose(target);
    // Not told which vault the program holds, the flow takes it for another vault and asks.
    if (std::filesystem::exists(target)) ui.Press(MsgResult::Yes);
    ui.Enter("newpass", "newpass").Press(MsgResult::Ok);
    if (c.unconfirmed) {
      ui.Press(MsgResult::Ok);
      FailFlushesFromChange(target, 1);
    }
    std::string vaultPath;
    const bool created = Access().CreateVault(store, 2, vaultOpen, vaultPath);
    VaultIo::SetFaultHook(nullptr);
    EXPECT_FALSE(created);
    EXPECT_TRUE(ui.AllAnswersUsed());
    if (!c.unconfirmed) {
      EXPECT_EQ(ui.seen.back(), Box(kCannotCreate, "Error", MsgButtons::Ok, MsgIcon::Warning));
    }

    EXPECT_TRUE(vaultOpen);
    ASSERT_TRUE(store && store->IsOpen());
    EXPECT_TRUE(Holds(*store, "note.txt"));
    const std::string added = "add";
    const vault::Status stored = store->Add(
        "added.txt", 3,
        [&added](std::int64_t offset, std::uint8_t* out, std::size_t size) {
          std::memcpy(out, added.data() + offset, size);
          return true;
        },
        3, {});
    EXPECT_TRUE(stored.ok()) << stored.text();
    store.reset();
    EXPECT_TRUE(Opens(path, "secret"));
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::Access::Read, platform::Share::DenyWrite));
    VaultStore check;
    check.DeferOpen(path);
    ASSERT_TRUE(check.CheckPassword("secret", file));
    file.Close();
    EXPECT_EQ(check.GetDataLength(check.FindPath("added.txt")), 3);
    EXPECT_TRUE(check.DeletePath("added.txt"));
  }
}

// --- Password change (File > Change password...) ---

using ChangePasswordFlowTest = AccessTest;

// The current password (a wrong one asked again), a new one twice, the vault re-keyed and the new
// PUK code shown as after unblocking. The new password opens the vault, the old one does not,
// its file reads back as before, and the new PUK code unblocks it after three wrong passwords.
TEST_F(ChangePasswordFlowTest, TheNewPasswordOpensAndItsPukUnblocks) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  std::unique_ptr<vault::Vault> store;
  ui.Enter("oldpass");
  ASSERT_TRUE(OpenFlow(store, path));
  ui = ScriptedUi();
  ui.Enter("wrong").Press(MsgResult::Ok).Enter("oldpass").Enter("newpass", "newpass").Press(
      MsgResult::Ok);
  EXPECT_EQ(Access().ChangePassword(*store, true), AccessResult::kDone);
  EXPECT_TRUE(ui.AllAnswersUsed());
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), O3(), PwdDlg("wrong"), FirstPwdDlg("", ""),
                                   N3(PukOf("newpass"))));
  EXPECT_TRUE(Holds(*store, "note.txt"));
  store.reset();
  EXPECT_FALSE(Opens(path, "oldpass"));
  EXPECT_TRUE(Opens(path, "newpass"));

  ui = ScriptedUi();
  ui.Enter("a").Press(MsgResult::Ok).Enter("b").Press(MsgResult::Ok).Enter("c").Press(
      MsgResult::Ok);
  EXPECT_FALSE(OpenFlow(store, path));
  EXPECT_EQ(Identify(path), 2);
  ui = ScriptedUi();
  ui.Enter(PukOf("oldpass")).Press(MsgResult::Ok).Enter(PukOf("newpass")).Press(MsgResult::Ok);
  ui.Enter("third", "third").Press(MsgResult::Ok);
  EXPECT_EQ(Access().Unblock(path), AccessResult::kDone);
  EXPECT_TRUE(ui.AllAnswersUsed());
  EXPECT_EQ(Identify(path), 1);
  EXPECT_TRUE(Opens(path, "third"));
}

// Nothing changes when the change is given up or a rule refuses the new password.
TEST_F(ChangePasswordFlowTest, CancelledOrRefusedChangesNothing) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  std::unique_ptr<vault::Vault> store;
  ui.Enter("oldpass");
  ASSERT_TRUE(OpenFlow(store, path));
  const auto before = Bytes(path);
  ui = ScriptedUi();
  ui.Cancel();  // the current password
  EXPECT_EQ(Access().ChangePassword(*store, true), AccessResult::kCancelled);
  ui = ScriptedUi();
  ui.Enter("oldpass").Enter("new1", "new2").Press(MsgResult::Ok).Cancel();  // P1, then Cancel
  EXPECT_EQ(Access().ChangePassword(*store, true), AccessResult::kCancelled);
  EXPECT_THAT(ui.seen, ElementsAre(PwdDlg(""), FirstPwdDlg("", ""), P1(), FirstPwdDlg("new1", "new2")));
  EXPECT_EQ(Bytes(path), before);
  EXPECT_TRUE(Holds(*store, "note.txt"));
}

// --- Unblock ---

using UnblockFlowTest = AccessTest;

void BlockOnDisk(const std::string& path) {
  platform::File file;
  ASSERT_TRUE(file.Open(path, platform::Access::ReadWrite, platform::Share::Exclusive));
  ASSERT_TRUE(BlockVaultFile(file));
}

TEST_F(UnblockFlowTest, WrongPukCodesRetryThenTheRightOneUnblocks) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  BlockOnDisk(path);
  const std::string puk = PukOf("oldpass");
  ui.Enter("0000000000000000").Press(MsgResult::Ok);
  ui.Enter("not hex at all").Press(MsgResult::Ok);
  ui.Enter(puk).Press(MsgResult::Ok);
  ui.Enter("new1", "new2").Press(MsgResult::Ok);
  ui.Enter("newpass", "newpass").Press(MsgResult::Ok);
  EXPECT_TRUE(Access().UnblockVault(path));
  // The new password has a new PUK code: it is shown once, as at the creation.
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""), U3(), PukDlg("0000000000000000"), U3(),
                                   PukDlg("not hex at all"), U4(), FirstPwdDlg("", ""), P1(),
                                   FirstPwdDlg("new1", "new2"), N3(PukOf("newpass"))));
  EXPECT_EQ(Identify(path), 1);
  EXPECT_TRUE(Opens(path, "newpass"));
  EXPECT_FALSE(Opens(path, "oldpass"));
}

// A 0 byte would end the text for the key derivation ("\0abc" keys like ""): such new passwords
// and PUK entries are refused before the store sees them.
TEST_F(UnblockFlowTest, EntriesWithAZeroByteAreRefused) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  BlockOnDisk(path);
  const auto blocked = Bytes(path);
  const std::string zeroPuk = std::string("\0", 1) + PukOf("oldpass").substr(1);
  const std::string zeroPassword("\0abcd", 5);
  ui.Enter(zeroPuk).Press(MsgResult::Ok).Cancel();
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""),
                                   Box(access_text::kPukZeroByte, kProduct, MsgButtons::Ok,
                                       MsgIcon::Error),
                                   PukDlg(zeroPuk)));
  EXPECT_EQ(Bytes(path), blocked);

  ui.seen.clear();
  ui.Enter(PukOf("oldpass")).Press(MsgResult::Ok);
  ui.Enter(zeroPassword, zeroPassword).Press(MsgResult::Ok).Enter("abcd", "abcd").Press(MsgResult::Ok);
  EXPECT_TRUE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""), U4(), FirstPwdDlg("", ""),
                                   Box(access_text::kPasswordZeroByte, "Incorrect password",
                                       MsgButtons::Ok, MsgIcon::Error),
                                   FirstPwdDlg(zeroPassword, zeroPassword), N3(PukOf("abcd"))));
  EXPECT_TRUE(Opens(path, "abcd"));
}

// A chain that runs into another file's blocks stops the re-keying before anything is written;
// the user is told the vault is damaged, and a blocked vault stays blocked.
TEST_F(UnblockFlowTest, ADamagedVaultIsReportedAndLeftAsItWas) {
  const std::string path = MakeVault("v.vlt", "oldpass");  // note.txt in blocks 256 and 257
  {
    VaultStore store;
    store.SetPassword("oldpass");
    ASSERT_TRUE(store.Open(path));
    const std::uint8_t data[10] = {};
    ASSERT_EQ(store.AddFile("second", data, 10), 258);
  }
  auto bytes = Bytes(path);
  bytes[257 * 4] = 2;  // table word 257: 258 (0x102) instead of -1
  bytes[257 * 4 + 1] = 1;
  bytes[257 * 4 + 2] = 0;
  bytes[257 * 4 + 3] = 0;
  WriteBytes(path, bytes);
  BlockOnDisk(path);
  const auto blocked = Bytes(path);
  ui.Enter(PukOf("oldpass")).Press(MsgResult::Ok).Enter("newpass", "newpass").Press(MsgResult::Ok);
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""), U4(), FirstPwdDlg("", ""),
                                   Box(access_text::kDamaged, "Error", MsgButtons::Ok,
                                       MsgIcon::Error)));
  EXPECT_EQ(Bytes(path), blocked);
}

TEST_F(UnblockFlowTest, CancelAfterTheRightPukLeavesABlockedVaultBlocked) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  BlockOnDisk(path);
  const auto blocked = Bytes(path);
  ui.Enter(PukOf("oldpass")).Press(MsgResult::Ok).Cancel();
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""), U4(), FirstPwdDlg("", "")));
  EXPECT_EQ(Identify(path), 2);
  EXPECT_EQ(Bytes(path), blocked);
}

TEST_F(UnblockFlowTest, CancelledPukEntryChangesNothing) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  BlockOnDisk(path);
  const auto blocked = Bytes(path);
  ui.Enter("1111222233334444").Press(MsgResult::Ok).Cancel();
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(PukDlg(""), U3(), PukDlg("1111222233334444")));
  EXPECT_EQ(Bytes(path), blocked);
}

TEST_F(UnblockFlowTest, NotBlockedVaultAsksFirst) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  const auto before = Bytes(path);
  ui.Press(MsgResult::No);
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(U2()));
  EXPECT_EQ(Bytes(path), before);

  // Yes, the right code and a new password re-encrypt the vault under the new password.
  ui.seen.clear();
  ui.Press(MsgResult::Yes).Enter(PukOf("oldpass")).Press(MsgResult::Ok).Enter("changed",
                                                                                "changed");
  ui.Press(MsgResult::Ok);
  EXPECT_TRUE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(U2(), PukDlg(""), U4(), FirstPwdDlg("", ""),
                                   N3(PukOf("changed"))));
  EXPECT_EQ(Identify(path), 1);
  EXPECT_TRUE(Opens(path, "changed"));
  EXPECT_FALSE(Opens(path, "oldpass"));
}

TEST_F(UnblockFlowTest, NotBlockedVaultStaysUsableAfterCancel) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  ui.Press(MsgResult::Yes).Enter(PukOf("oldpass")).Press(MsgResult::Ok).Cancel();
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_EQ(Identify(path), 1);
  EXPECT_TRUE(Opens(path, "oldpass"));
}

TEST_F(UnblockFlowTest, RefusesFilesThatAreNoVaultOrCannotBeOpened) {
  WriteBytes(Path("text.vlt"), std::vector<char>(10, 'x'));
  ui.Press(MsgResult::Ok).Press(MsgResult::Ok);
  EXPECT_FALSE(Access().UnblockVault(Path("text.vlt")));
  EXPECT_FALSE(Access().UnblockVault(Path("missing.vlt")));
  EXPECT_THAT(ui.seen,
              ElementsAre(U1(), Box(kCannotOpen, "Error", MsgButtons::Ok, MsgIcon::None)));
  EXPECT_FALSE(std::filesystem::exists(Path("missing.vlt")));
}

// Leaves the vault at `path` as a crash in the middle of a password change would: the new key's
// bytes written over the old ones, the change not committed, its journal beside the vault. The
// first write to the vault gets through; every later write and flush of it fails, so neither the
// commit nor the rollback can finish.
void InterruptPasswordChange(const std::string& path, const std::string& password) {
  int vaultWrites = 0;
  VaultIo::SetFaultHook([&](VaultIo::Op op, const std::string& file, std::int64_t,
                            std::size_t) -> VaultIo::Fault {
    if (file != path || (op != VaultIo::Op::Write && op != VaultIo::Op::Sync)) return {};
    return op == VaultIo::Op::Sync || vaultWrites++ > 0;
  });
  {
    VaultStore store(path);
    store.SetPassword(password);
    char puk[17] = {};
    store.GetPuk(puk);
    EXPECT_FALSE(store.ChangePassword(puk, "interrupted"));
  }
  VaultIo::SetFaultHook(nullptr);
  ASSERT_EQ(vaultWrites, 2);  // the re-key's write, then the rollback's, refused
  ASSERT_TRUE(std::filesystem::exists(JournalPath(path)));
}

// The change is rolled back before anything else: the vault is as before it, the journal gone,
// and the flow goes on as with any vault that is not blocked.
TEST_F(UnblockFlowTest, AnInterruptedChangeIsRolledBackFirst) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  const auto before = Bytes(path);
  InterruptPasswordChange(path, "oldpass");
  ASSERT_NE(Bytes(path), before);
  ui.Press(MsgResult::No);
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(U2()));
  EXPECT_EQ(Bytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(JournalPath(path)));
}

// A journal that does not fit the vault (here: another vault's; a byte-identical copy would fit)
// is never applied: the user is told why the vault stays closed, nothing is asked, and vault and journal stay as they are.
TEST_F(UnblockFlowTest, AJournalOfAnotherVaultKeepsTheVaultClosed) {
  const std::string other = MakeVault("other.vlt", "otherpass");
  InterruptPasswordChange(other, "otherpass");
  const std::string path = MakeVault("v.vlt", "oldpass");
  std::filesystem::rename(JournalPath(other), JournalPath(path));
  const auto before = Bytes(path), journal = Bytes(JournalPath(path));
  ui.Press(MsgResult::Ok);
  EXPECT_EQ(Access().Unblock(path), AccessResult::kCannotOpen);
  ASSERT_EQ(ui.seen.size(), 1u);
  EXPECT_THAT(ui.seen[0], ::testing::HasSubstr("does not fit the vault"));
  EXPECT_THAT(ui.seen[0], ::testing::HasSubstr(JournalPath(path)));
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(Bytes(JournalPath(path)), journal);
}

// A new password that the device did not confirm may stand, and then its PUK code is the only
// way back in: the store's text says the change is not confirmed, a note says the code applies
// only if the vault opens with the new password, and the code follows as on success. (In a
// blocked vault the lifted block is the first change, the new password the second.)
TEST_F(UnblockFlowTest, AnUnconfirmedNewPasswordStillShowsItsPukCode) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "blocked" : "not blocked");
    ui = ScriptedUi();
    const std::string path = MakeVault(blocked ? "blocked.vlt" : "normal.vlt", "oldpass");
    if (blocked) BlockOnDisk(path);
    if (!blocked) ui.Press(MsgResult::Yes);  // U2
    ui.Enter(PukOf("oldpass")).Press(MsgResult::Ok).Enter("newpass", "newpass");
    ui.Press(MsgResult::Ok).Press(MsgResult::Ok);
    FailFlushesFromChange(path, blocked ? 2 : 1);
    VaultAccess access = Access();
    const AccessResult result = access.Unblock(path);
    VaultIo::SetFaultHook(nullptr);

    EXPECT_EQ(result, AccessResult::kFailed);
    EXPECT_EQ(access.LastStatus().kind(), vault::ErrorKind::kUnconfirmed);
    EXPECT_TRUE(ui.AllAnswersUsed());
    std::vector<std::string> expected;
    if (!blocked) expected.push_back(U2());
    expected.insert(expected.end(), {PukDlg(""), U4(), FirstPwdDlg("", ""), "(the store's text)",
                                     N3(PukOf("newpass"))});
    ASSERT_EQ(ui.seen.size(), expected.size()) << ::testing::PrintToString(ui.seen);
    const std::string told = ui.seen[expected.size() - 2];
    ui.seen[expected.size() - 2] = "(the store's text)";
    EXPECT_EQ(ui.seen, expected);
    EXPECT_EQ(told.rfind("box [Error] \"" + path + ": a change was written", 0), 0u) << told;
    EXPECT_THAT(told, ::testing::HasSubstr("so the change is not confirmed on disk"));
    EXPECT_THAT(told, ::testing::HasSubstr(
                          "\nThe new password's PUK code follows: it applies only if the vault "
                          "opens with the new password; otherwise the old password and the old "
                          "PUK code still apply.\" OK error"));

    // The device did write it: the new password opens the vault, and the code shown fits it.
    EXPECT_FALSE(std::filesystem::exists(JournalPath(path)));
    EXPECT_TRUE(Opens(path, "newpass"));
    VaultStore store(path);
    EXPECT_TRUE(store.VerifyPuk(PukOf("newpass")));
  }
}

// A vault held open elsewhere is not touched: the store cannot take it.
TEST_F(UnblockFlowTest, AVaultInUseIsNotTouched) {
  const std::string path = MakeVault("v.vlt", "oldpass");
  VaultStore holder(path);
  ASSERT_TRUE(holder.IsOpen());
  ui.Press(MsgResult::Ok);
  EXPECT_FALSE(Access().UnblockVault(path));
  EXPECT_THAT(ui.seen, ElementsAre(Box(kCannotOpen, "Error", MsgButtons::Ok, MsgIcon::None)));
}

}  // namespace
