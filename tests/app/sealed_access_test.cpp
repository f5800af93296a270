// The access flows with sealed vaults and the format choice: creating either kind, the 32-digit
// PUK code in groups and its entry in any form, opening and blocking, a password change that
// keeps a sealed vault's PUK code, and the conversion of an open classic vault. Every call that
// stretches a password is handed to the user interface as long work (RunBusy).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/flows/long_work.h"
#include "sealed/sealed_vault.h"
#include "tests/app/access_fixture.h"
#include "tests/app/recording_work.h"
#include "tests/sealed/cheap_keys.h"
#include "vault/vault.h"

namespace {

using namespace access_text;
using vault::FileKind;
using vault::Format;

// The vault save dialog of a conversion: no overwrite prompt (nothing is replaced), the classic
// vault's name with "-sealed" as the first proposal.
std::string ConvertDialog(const std::string& initialName) {
  return "save dialog ext=vlt filter=Veltrim vault(*.vlt)|*.vlt|All files|*.*|| name=" +
         initialName;
}
std::string Info(const char* text, const std::string& caption = kProduct) {
  return Box(text, caption, MsgButtons::Ok, MsgIcon::Information);
}

const std::regex kSealedPuk("[0-9A-F]{4}(-[0-9A-F]{4}){7}");
const std::regex kClassicPuk("[0-9a-f]{16}");

class SealedAccessTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    sealed_test::UseCheapKeys();
  }

  // A new vault of `format` at `name` under `password`, closed again; its PUK code.
  std::string MakeVaultOf(Format format, const std::string& name, const std::string& password) {
    vault::Status status;
    std::string puk;
    auto made = vault::CreateVaultFile(format, Path(name), password, false, puk, status);
    EXPECT_TRUE(made) << status.text();
    return puk;
  }
  static std::unique_ptr<vault::Vault> OpenWith(const std::string& path,
                                                const std::string& password) {
    vault::Status status;
    auto v = vault::OpenVaultFile(path, status);
    if (v && !v->Unlock(password).ok()) v.reset();
    return v;
  }
  static bool Has(vault::Vault& v, const std::string& path) {
    vault::Entry entry;
    return v.Find(path, entry).ok();
  }
  // The PUK code of the last PUK message seen ("" when the last line is none).
  std::string ShownPuk() const {
    const std::string line = ui.seen.empty() ? "" : ui.seen.back();
    const std::string prefix = "box [Please write your PUK code.] \"" + std::string(kN3Prefix);
    if (line.rfind(prefix, 0) != 0) return "";
    return line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());
  }
};

TEST_F(SealedAccessTest, CreateMakesTheChosenKindAndShowsItsPukCode) {
  struct Case {
    Format format;
    FileKind kind;
    const std::regex* puk;
  };
  const Case cases[] = {{Format::kClassic, FileKind::kClassic, &kClassicPuk},
                        {Format::kSealed, FileKind::kSealed, &kSealedPuk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format == Format::kSealed ? "sealed" : "classic");
    ui = ScriptedUi();
    std::filesystem::remove(Path("new.vlt"));
    ui.Choose(Path("new.vlt")).Enter("word", "word").Press(MsgResult::Ok);
    std::unique_ptr<vault::Vault> vault;
    bool vaultOpen = false;
    std::string vaultPath;
    ASSERT_TRUE(Access().CreateVault(vault, 2, vaultOpen, vaultPath, {}, c.format));
    const std::string puk = ShownPuk();
    EXPECT_EQ(ui.seen, (std::vector<std::string>{SaveDialog(), FirstPwdDlg("", ""), N3(puk)}));
    EXPECT_TRUE(std::regex_match(puk, *c.puk)) << puk;
    EXPECT_EQ(ui.busyRuns, 1) << "the creation stretches the password as long work";
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->GetFormat(), c.format);
    vault.reset();
    EXPECT_EQ(vault::IdentifyVaultFile(Path("new.vlt")), c.kind);
    EXPECT_TRUE(OpenWith(Path("new.vlt"), "word"));
  }
}

TEST_F(SealedAccessTest, ThreeWrongPasswordsBlockASealedVaultAndEachTryIsLongWork) {
  MakeVaultOf(Format::kSealed, "s.vlt", "word");
  ui.Enter("one").Press(MsgResult::Ok).Enter("two").Press(MsgResult::Ok).Enter("three")
      .Press(MsgResult::Ok);
  std::unique_ptr<vault::Vault> vault;
  std::string password;
  EXPECT_EQ(Access().Open(Path("s.vlt"), vault, password), AccessResult::kBlockedNow);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{PwdDlg(""), O3(), PwdDlg("one"), O3(),
                                               PwdDlg("two"), O4()}));
  EXPECT_EQ(ui.busyRuns, 3);
  EXPECT_FALSE(vault);
  EXPECT_EQ(vault::IdentifyVaultFile(Path("s.vlt")), FileKind::kSealedBlocked);
}

// The PUK dialog takes a sealed code as shown, without its separators, in lower case, or with
// blanks; a wrong one is said and asked for again. The vault then opens with the new password,
// and its PUK code stays.
TEST_F(SealedAccessTest, ASealedPukCodeIsTakenInAnyFormAndStays) {
  const std::string puk = MakeVaultOf(Format::kSealed, "s.vlt", "word");
  std::string bare, blanks;
  for (char c : puk) {
    if (c != '-') bare += c;
    blanks += c == '-' ? ' ' : c;
  }
  std::string lower = puk;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& entered : {puk, bare, lower, blanks}) {
    SCOPED_TRACE(entered);
    {
      auto v = OpenWith(Path("s.vlt"), "word");
      ASSERT_TRUE(v);
      ASSERT_TRUE(v->Block().ok());
    }
    ui = ScriptedUi();
    ui.Enter("0000-1111").Press(MsgResult::Ok).Enter(entered).Press(MsgResult::Ok)
        .Enter("fresh", "fresh").Press(MsgResult::Ok);
    EXPECT_EQ(Access().Unblock(Path("s.vlt")), AccessResult::kDone);
    EXPECT_EQ(ui.seen, (std::vector<std::string>{PukDlg(""), U3(), PukDlg("0000-1111"), U4(),
                                                 FirstPwdDlg("", ""),
                                                 Info(kUnblockedPukStays)}));
    EXPECT_EQ(vault::IdentifyVaultFile(Path("s.vlt")), FileKind::kSealed);
    auto v = OpenWith(Path("s.vlt"), "fresh");
    ASSERT_TRUE(v) << "opens with the new password";
    EXPECT_TRUE(v->VerifyPuk(puk).ok()) << "the PUK code stays";
    ASSERT_TRUE(v->ChangePassword("word", false, lower).ok());
  }
}

// A password change: a classic vault's PUK code follows the password and the new one is shown; a
// sealed vault keeps its own, and the message says so, unless a new one is asked for: then it is
// drawn and shown as a classic vault's, and the old one no longer fits.
TEST_F(SealedAccessTest, APasswordChangeShowsANewClassicCodeAndKeepsASealedOne) {
  const struct {
    Format format;
    bool newPuk;
  } cases[] = {{Format::kClassic, false}, {Format::kClassic, true},
               {Format::kSealed, false},  {Format::kSealed, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format == Format::kSealed ? "sealed" : "classic") +
                 (c.newPuk ? ", new PUK code" : ""));
    std::filesystem::remove(Path("v.vlt"));
    const std::string oldPuk = MakeVaultOf(c.format, "v.vlt", "word");
    auto v = OpenWith(Path("v.vlt"), "word");
    ASSERT_TRUE(v);
    ui = ScriptedUi();
    ui.Enter("word").Enter("other", "other").Press(MsgResult::Ok);
    ASSERT_EQ(Access().ChangePassword(*v, /*askCurrent=*/true, c.newPuk), AccessResult::kDone);
    if (c.format == Format::kSealed && !c.newPuk) {
      EXPECT_EQ(ui.seen, (std::vector<std::string>{PwdDlg(""), FirstPwdDlg("", ""),
                                                   Info(kPasswordChangedPukStays)}));
      EXPECT_EQ(ui.busyRuns, 2) << "the current password's test and the rewrap";
      EXPECT_TRUE(v->VerifyPuk(oldPuk).ok());
    } else {
      const std::string newPuk = ShownPuk();
      EXPECT_EQ(ui.seen, (std::vector<std::string>{PwdDlg(""), FirstPwdDlg("", ""), N3(newPuk)}));
      EXPECT_TRUE(std::regex_match(newPuk, c.format == Format::kSealed ? kSealedPuk : kClassicPuk))
          << newPuk;
      EXPECT_NE(newPuk, oldPuk);
      if (c.format == Format::kSealed) {
        EXPECT_FALSE(v->VerifyPuk(oldPuk).ok());
        EXPECT_TRUE(v->VerifyPuk(newPuk).ok());
      }
    }
    v.reset();
    EXPECT_FALSE(OpenWith(Path("v.vlt"), "word"));
    EXPECT_TRUE(OpenWith(Path("v.vlt"), "other"));
  }
}

class ConvertFlowTest : public SealedAccessTest {
 protected:
  void SetUp() override {
    SealedAccessTest::SetUp();
    classicPath_ = MakeVault("notes.vlt", "word");
    classicBytes_ = Bytes(classicPath_);
    classic_ = OpenWith(classicPath_, "word");
    ASSERT_TRUE(classic_);
  }
  void TearDown() override {
    classic_.reset();
    made_.reset();
    SealedAccessTest::TearDown();
  }
  AccessResult Convert() { return Access().ConvertToSealed(*classic_, made_, madePath_); }

  std::string classicPath_;
  std::vector<char> classicBytes_;
  std::unique_ptr<vault::Vault> classic_, made_;
  std::string madePath_;
};

TEST_F(ConvertFlowTest, MakesASealedVaultWithThePasswordShowsItsCodeAndOpensIt) {
  ui.Choose(Path("sealed.vlt")).Enter("word").Press(MsgResult::Ok).Press(MsgResult::Ok);
  ASSERT_EQ(Convert(), AccessResult::kDone);
  const std::string puk = ShownPuk();
  EXPECT_EQ(ui.seen, (std::vector<std::string>{ConvertDialog("notes-sealed.vlt"), PwdDlg(""),
                                               Info(kConverted, kConvertCaption), N3(puk)}));
  EXPECT_TRUE(std::regex_match(puk, kSealedPuk)) << puk;
  EXPECT_EQ(ui.busyRuns, 3) << "the password's test, the conversion and the new vault's unlock";
  ASSERT_TRUE(made_);
  EXPECT_EQ(made_->GetFormat(), Format::kSealed);
  EXPECT_EQ(madePath_, Path("sealed.vlt"));
  EXPECT_TRUE(Has(*made_, "/note.txt")) << "open and unlocked, with the classic vault's file";
  EXPECT_TRUE(made_->VerifyPuk(puk).ok());
  EXPECT_TRUE(Has(*classic_, "/note.txt")) << "the classic vault stays open";
  classic_.reset();
  made_.reset();
  EXPECT_EQ(Bytes(classicPath_), classicBytes_) << "the classic vault is left as it was";
  EXPECT_TRUE(OpenWith(Path("sealed.vlt"), "word"));
}

// The copies run as long work of the caller's: its progress counts the classic vault's files
// and bytes, and a Cancel after the first file ends the conversion with nothing said and nothing
// made (no new vault, no work folder beside it) and the classic vault as it was. Run to its end,
// the same work makes the vault with every file.
TEST_F(ConvertFlowTest, ACancelledConversionMakesNothingAndSaysNothing) {
  const std::string more = "more text";
  const vault::Source source = [&more](std::int64_t offset, std::uint8_t* out, std::size_t n) {
    std::copy_n(more.data() + offset, n, out);
    return true;
  };
  ASSERT_TRUE(classic_->Add("more.txt", static_cast<std::int64_t>(more.size()), source, 1, {}).ok());
  const std::vector<char> before = Bytes(classicPath_);
  struct Case {
    int cancelAfter;  // items; -1: never
    AccessResult result;
  } cases[] = {{1, AccessResult::kCancelled}, {-1, AccessResult::kDone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelAfter);
    ui = ScriptedUi();
    ui.Choose(Path("sealed.vlt")).Enter("word");
    if (c.result == AccessResult::kDone) ui.Press(MsgResult::Ok).Press(MsgResult::Ok);
    RecordingWork work;
    work.cancelAfter = c.cancelAfter;
    const AccessResult result = Access().ConvertToSealed(
        *classic_, made_, madePath_,
        [&work](const std::vector<vault::Entry>& files, const VaultAccess::CopyOne& copy) {
          return RunEachFile(work, "Converting", files, copy);
        });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(work.title, "Converting");
    EXPECT_EQ(work.items, 2);
    EXPECT_EQ(work.bytes, static_cast<std::int64_t>(more.size() + std::strlen("the note's text")));
    EXPECT_EQ(ui.busyRuns, 3 - (result == AccessResult::kCancelled))
        << "the password's test, the new vault's creation (and its unlock)";
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(Path(""))) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (result == AccessResult::kCancelled) {
      EXPECT_EQ(work.names.size(), 1u);
      EXPECT_EQ(ui.seen, (std::vector<std::string>{ConvertDialog("notes-sealed.vlt"), PwdDlg("")}));
      EXPECT_FALSE(made_);
      EXPECT_EQ(names, std::vector<std::string>{"notes.vlt"});
    } else {
      EXPECT_EQ(work.names.size(), 2u);
      ASSERT_TRUE(made_);
      EXPECT_TRUE(Has(*made_, "/note.txt"));
      EXPECT_TRUE(Has(*made_, "/more.txt"));
      EXPECT_EQ(names, (std::vector<std::string>{"notes.vlt", "sealed.vlt"}));
    }
  }
  classic_.reset();
  EXPECT_EQ(Bytes(classicPath_), before) << "the classic vault is left as it was";
}

TEST_F(ConvertFlowTest, ATakenNameIsSaidAndNothingIsReplaced) {
  WriteBytes(Path("taken.vlt"), {'m', 'i', 'n', 'e'});
  ui.Choose(Path("taken.vlt")).Press(MsgResult::Ok).Choose(classicPath_).Press(MsgResult::Ok)
      .Cancel();
  EXPECT_EQ(Convert(), AccessResult::kCancelled);
  const std::string taken = Box(std::string(kConvertNameTaken) + "taken.vlt" + kConvertNameTakenEnd,
                                kConvertCaption, MsgButtons::Ok, MsgIcon::Warning);
  const std::string classicTaken =
      Box(std::string(kConvertNameTaken) + "notes.vlt" + kConvertNameTakenEnd, kConvertCaption,
          MsgButtons::Ok, MsgIcon::Warning);
  EXPECT_EQ(ui.seen, (std::vector<std::string>{ConvertDialog("notes-sealed.vlt"), taken,
                                               ConvertDialog("notes-sealed.vlt"), classicTaken,
                                               ConvertDialog("notes-sealed.vlt")}));
  EXPECT_EQ(Bytes(Path("taken.vlt")), (std::vector<char>{'m', 'i', 'n', 'e'}));
  EXPECT_FALSE(made_);
  EXPECT_EQ(ui.busyRuns, 0);
}

TEST_F(ConvertFlowTest, ThreeWrongPasswordsBlockTheClassicVaultAndMakeNothing) {
  ui.Choose(Path("sealed.vlt")).Enter("one").Press(MsgResult::Ok).Enter("two")
      .Press(MsgResult::Ok).Enter("three").Press(MsgResult::Ok);
  EXPECT_EQ(Convert(), AccessResult::kBlockedNow);
  EXPECT_EQ(ui.seen,
            (std::vector<std::string>{ConvertDialog("notes-sealed.vlt"), PwdDlg(""), O3(),
                                      PwdDlg("one"), O3(), PwdDlg("two"), O4()}));
  EXPECT_FALSE(made_);
  EXPECT_FALSE(std::filesystem::exists(Path("sealed.vlt")));
  classic_.reset();
  EXPECT_EQ(vault::IdentifyVaultFile(classicPath_), FileKind::kClassicBlocked);
}

TEST_F(ConvertFlowTest, ASealedVaultIsNotConverted) {
  MakeVaultOf(Format::kSealed, "s.vlt", "word");
  auto sealedVault = OpenWith(Path("s.vlt"), "word");
  ASSERT_TRUE(sealedVault);
  ui.Press(MsgResult::Ok);
  EXPECT_EQ(Access().ConvertToSealed(*sealedVault, made_, madePath_), AccessResult::kRefused);
  EXPECT_EQ(ui.seen, std::vector<std::string>{Box(kConvertNotClassic, kConvertCaption,
                                                  MsgButtons::Ok, MsgIcon::Warning)});
  EXPECT_FALSE(made_);
}

}  // namespace
