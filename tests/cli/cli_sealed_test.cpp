// tessarel-cli on sealed vaults: folders, trees in and out, moves, password and PUK changes,
// blocking marks, conversion of a classic vault, the classic format's refusals, and (at the
// real cost of the password function) the independent reader on a vault the tool made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <regex>

#include "access/vault_access.h"
#include "cli/exit_status.h"
#include "cli_fixture.h"
#include "platform/atomic_output_file.h"
#include "platform/file.h"
#include "sealed/sealed_vault.h"
#include "tests/sealed/cheap_keys.h"
#include "tests/sealed/sqlite_fault_shim.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// The PUK code in what create, convert, passwd or unblock printed: after the access flows'
// words.
std::string PukIn(const std::string& out) {
  const std::string label = "Your PUK code is:";
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return "";
  const std::size_t from = at + label.size();
  return out.substr(from, out.find('\n', from) - from);
}

class CliSealedTest : public CliTest {
 protected:
  // The command in a child of this test, with the password function at its cheapest (the
  // floor lowered with it), as the engine tests run it.
  RunResult Sealed(const std::vector<std::string>& args, const std::string& input = "",
                   const std::function<void()>& more = {}) const {
    return RunInProcess(dir_, args, input, [&more] {
      sealed::SetDefaultOptionsForTests(Cheap());
      if (more) more();
    });
  }
  // The command on a pseudo-terminal, in a child of this test, with the same cheap options.
  std::unique_ptr<TerminalSession> SealedOnTerminal(const std::vector<std::string>& args) const {
    return std::make_unique<TerminalSession>(
        dir_, args, [] { sealed::SetDefaultOptionsForTests(Cheap()); });
  }
  static sealed::Options Cheap() { return sealed_test::FastOptions(); }

  std::string CreateSealed(const std::string& vault, const std::string& password) {
    const RunResult r = Sealed({"create", "--sealed", "--password-stdin", vault}, password + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return PukIn(r.out);
  }
};

TEST_F(CliSealedTest, TreesGoInAndComeOutWithFoldersMovesAndDeletes) {
  const std::string puk = CreateSealed("s.vlt", "word");
  EXPECT_TRUE(std::regex_match(puk, std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){7}"))) << puk;
  RunResult r = Sealed({"identify", "s.vlt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sealed vault\n");

  fs::create_directories(Path("src/inner/deeper"));
  MakeFile("src/a.bin", Pattern(200000, 1));
  MakeFile("src/inner/b.txt", Pattern(10, 2));
  MakeFile("src/inner/deeper/c", Pattern(0, 3));
  MakeFile("loose.txt", Pattern(65536, 4));
  r = Sealed({"add", "-r", "--password-stdin", "s.vlt", "src"}, "word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Sealed({"add", "--password-stdin", "s.vlt", "src"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitRefused) << "a host folder needs -r";
  ASSERT_EQ(Sealed({"mkdir", "--password-stdin", "s.vlt", "/docs"}, "word\n").status, 0);
  r = Sealed({"add", "--to", "/docs", "--as", "renamed.txt", "--move", "--password-stdin",
              "s.vlt", "loose.txt"},
             "word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(Path("loose.txt")));

  r = Sealed({"list", "-r", "--json", "--password-stdin", "s.vlt"}, "word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* entry :
       {R"("path": "/src/inner/deeper/c", "type": "file", "size": 0)",
        R"("path": "/src/inner", "type": "folder")",
        R"("path": "/docs/renamed.txt", "type": "file", "size": 65536)"}) {
    EXPECT_NE(r.out.find(entry), std::string::npos) << entry << "\n" << r.out;
  }
  r = Sealed({"list", "--password-stdin", "s.vlt", "/src/inner"}, "word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/src/inner/deeper/\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("a.bin"), std::string::npos) << r.out;

  ASSERT_EQ(Sealed({"get", "-r", "--password-stdin", "s.vlt", "/", "out"}, "word\n").status, 0);
  EXPECT_EQ(ReadBytes(Path("out/src/a.bin")), Pattern(200000, 1));
  EXPECT_EQ(ReadBytes(Path("out/src/inner/b.txt")), Pattern(10, 2));
  EXPECT_TRUE(fs::exists(Path("out/src/inner/deeper/c")));
  EXPECT_EQ(ReadBytes(Path("out/docs/renamed.txt")), Pattern(65536, 4));
  r = Sealed({"get", "--password-stdin", "s.vlt", "/src/a.bin", "out/src"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitRefused) << "an existing file is not replaced";
  r = Sealed({"get", "--password-stdin", "s.vlt", "/src"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitRefused) << "a folder needs -r";

  ASSERT_EQ(Sealed({"move", "--password-stdin", "s.vlt", "/src/inner", "/docs"}, "word\n").status, 0);
  r = Sealed({"move", "--password-stdin", "s.vlt", "/docs", "/docs/inner/x"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitRefused);
  r = Sealed({"delete", "--password-stdin", "s.vlt", "/docs"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitRefused) << "not empty without -r";
  r = Sealed({"delete", "--password-stdin", "s.vlt", "/none", "/src/a.bin"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitNotFound);
  ASSERT_EQ(Sealed({"delete", "-r", "--password-stdin", "s.vlt", "/docs"}, "word\n").status, 0);
  r = Sealed({"list", "-r", "--password-stdin", "s.vlt"}, "word\n");
  EXPECT_EQ(r.out.find("/src/a.bin"), std::string::npos) << "deleted above, after the missing name";
  EXPECT_EQ(r.out.find("docs"), std::string::npos);
  r = Sealed({"check", "--password-stdin", "s.vlt"}, "word\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sound vault\n");
}

// A folder of many files (read ahead while the ones before them are stored): every kind of
// entry in it lands where it belongs, a file another program holds is reported and left out,
// and the rest come out as they went in.
TEST_F(CliSealedTest, AFolderOfManyFilesGoesInWholeAndAHeldFileIsReported) {
  CreateSealed("s.vlt", "word");
  fs::create_directories(Path("many/sub"));
  std::vector<std::pair<std::string, Bytes>> files;
  for (int i = 0; i < 30; ++i) {
    const std::size_t size = i == 5 ? 100000 : i == 6 ? 0 : 1000 + i;  // one large, one empty
    files.emplace_back("many/f" + std::to_string(10 + i), Pattern(size, i));
  }
  files.emplace_back("many/sub/inner", Pattern(300, 99));
  for (const auto& [name, bytes] : files) MakeFile(name, bytes);
  const std::string held = "many/f17";
  platform::File holder;
  ASSERT_TRUE(holder.Open(Path(held), platform::Access::ReadWrite, platform::Share::Exclusive));
  RunResult r = Sealed({"add", "-r", "--password-stdin", "s.vlt", "many"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitIo) << r.err;
  EXPECT_NE(r.err.find(held), std::string::npos) << r.err;
  holder.Close();
  ASSERT_EQ(Sealed({"get", "-r", "--password-stdin", "s.vlt", "/many", "out"}, "word\n").status, 0);
  for (const auto& [name, bytes] : files) {
    const std::string out = "out/" + name.substr(std::string("many/").size());
    if (name == held) {
      EXPECT_FALSE(fs::exists(Path(out)));
    } else {
      EXPECT_EQ(ReadBytes(Path(out)), bytes) << name;
    }
  }
  r = Sealed({"check", "--password-stdin", "s.vlt"}, "word\n");
  EXPECT_EQ(r.out, "sound vault\n");
}

TEST_F(CliSealedTest, GetWritesAFileToStandardOutputPieceByPiece) {
  CreateSealed("s.vlt", "word");
  MakeFile("big", Pattern(300000, 5));
  ASSERT_EQ(Sealed({"mkdir", "--password-stdin", "s.vlt", "/docs"}, "word\n").status, 0);
  ASSERT_EQ(Sealed({"add", "--to", "/docs", "--password-stdin", "s.vlt", "big"}, "word\n").status, 0);
  RunResult r = Sealed({"get", "--stdout", "--password-stdin", "s.vlt", "/docs/big"}, "word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Pattern(300000, 5));

  const struct {
    std::vector<std::string> args;
    int status;
    const char* error;
  } refused[] = {
      {{"get", "--stdout", "--password-stdin", "s.vlt", "/none"}, cli::kExitNotFound, "/none"},
      {{"get", "--stdout", "--password-stdin", "s.vlt", "/docs"}, cli::kExitRefused, "is a folder"},
      {{"get", "--stdout", "--password-stdin", "s.vlt", "/docs/big", "out"}, cli::kExitUsage,
       "--stdout takes no DEST"},
  };
  for (const auto& c : refused) {
    r = Sealed(c.args, "word\n");
    EXPECT_EQ(r.status, c.status) << c.args[4] << ": " << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(Path("out")));

  // A third piece that fails authentication: the two before it are out, and nothing after.
  const std::string flip =
      "cd '" + dir_ + "' && /usr/bin/python3 -c \"import sqlite3; c = sqlite3.connect('s.vlt'); "
      "i, b = c.execute('SELECT id, sealed FROM chunk WHERE idx = 2').fetchone(); "
      "b = bytearray(b); b[len(b) // 2] ^= 1; "
      "c.execute('UPDATE chunk SET sealed = ? WHERE id = ?', (bytes(b), i)); c.commit()\"";
  ASSERT_EQ(std::system(flip.c_str()), 0);
  r = Sealed({"get", "--stdout", "--password-stdin", "s.vlt", "/docs/big"}, "word\n");
  EXPECT_EQ(r.status, cli::kExitDamaged) << r.err;
  const Bytes whole = Pattern(300000, 5);
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Bytes(whole.begin(), whole.begin() + 2 * 65536));
}

TEST_F(CliSealedTest, PasswordChangeKeepsThePukCodeAndOnlyThePukCodeUnblocks) {
  const std::string puk = CreateSealed("s.vlt", "word");
  RunResult r = Sealed({"passwd", "--password-stdin", "s.vlt"}, "word\nnewer\nnewer\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(access_text::kPasswordChangedPukStays), std::string::npos) << r.err;
  EXPECT_EQ(Sealed({"list", "--password-stdin", "s.vlt"}, "word\n").status, cli::kExitWrongSecret);
  ASSERT_EQ(Sealed({"list", "--password-stdin", "s.vlt"}, "newer\n").status, 0);

  {  // three wrong passwords typed in one open block it: the mark, set as the access flow sets it
    vault::Status s;
    auto v = sealed::OpenSealedVault(Path("s.vlt"), s, Cheap());
    ASSERT_TRUE(v && v->Block().ok());
  }
  r = Sealed({"identify", "s.vlt"});
  EXPECT_EQ(r.status, cli::kExitBlocked);
  EXPECT_EQ(r.out, "blocked sealed vault\n");
  EXPECT_EQ(Sealed({"list", "--password-stdin", "s.vlt"}, "newer\n").status, cli::kExitBlocked);
  r = Sealed({"unblock", "--puk-stdin", "--password-stdin", "s.vlt"},
             "0000000000000000000000000000000A\nthird\n");
  EXPECT_EQ(r.status, cli::kExitWrongSecret);
  std::string lower;
  for (char c : puk) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r = Sealed({"unblock", "--puk-stdin", "--password-stdin", "s.vlt"}, lower + "\nthird\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Sealed({"identify", "s.vlt"}).out, "sealed vault\n");
  ASSERT_EQ(Sealed({"list", "--password-stdin", "s.vlt"}, "third\n").status, 0);

  r = Sealed({"passwd", "--new-puk", "--password-stdin", "s.vlt"}, "third\nfourth\nfourth\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string newPuk = PukIn(r.out);
  EXPECT_TRUE(std::regex_match(newPuk, std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){7}"))) << r.out;
  r = Sealed({"unblock", "--yes", "--puk-stdin", "--password-stdin", "s.vlt"}, puk + "\nfifth\n");
  EXPECT_EQ(r.status, cli::kExitWrongSecret) << "the old PUK code stopped working";
  r = Sealed({"unblock", "--yes", "--puk-stdin", "--password-stdin", "s.vlt"}, newPuk + "\nfifth\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

// unblock and passwd take a vault of either format through the same steps: the same question for
// a vault that is not blocked, the same attempts at the PUK code on a terminal, the same line on
// success, and a new PUK code with passwd --new-puk. What each format's PUK code does stays
// true: a classic vault's follows the password and is printed, a sealed vault's stays (and says
// so) unless --new-puk draws a new one.
TEST_F(CliSealedTest, UnblockAndPasswdTakeBothFormatsThroughTheSameSteps) {
  const auto block = [this](const std::string& name, bool sealedVault) {
    vault::Status s;
    std::unique_ptr<vault::Vault> v;
    if (sealedVault) {
      v = sealed::OpenSealedVault(Path(name), s, Cheap());
    } else {
      v = vault::OpenVaultFile(Path(name), s);
    }
    ASSERT_TRUE(v && v->Block().ok()) << s.text();
  };
  const std::string done = "The vault has a new password.\n";
  for (const bool sealedVault : {false, true}) {
    SCOPED_TRACE(sealedVault ? "sealed" : "classic");
    const std::string name = sealedVault ? "s.vlt" : "c.vlt";
    std::vector<std::string> create = {"create", "--password-stdin", name};
    if (sealedVault) create.insert(create.begin() + 1, "--sealed");
    RunResult r = Sealed(create, "word\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string puk = PukIn(r.out);

    {  // not blocked, no --yes, no terminal to ask on: nothing changes
      SCOPED_TRACE("not blocked");
      r = Sealed({"unblock", "--puk-stdin", "--password-stdin", name}, puk + "\nfresh\n");
      EXPECT_EQ(r.status, cli::kExitUsage);
      EXPECT_NE(r.err.find("give --yes to answer yes"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Sealed({"list", "--password-stdin", name}, "word\n").status, 0);
    }
    {  // blocked, the PUK code from standard input: the line on success and the PUK code's fate
      SCOPED_TRACE("standard input");
      block(name, sealedVault);
      r = Sealed({"unblock", "--puk-stdin", "--password-stdin", name}, puk + "\nthird\n");
      ASSERT_EQ(r.status, 0) << r.err;
      if (sealedVault) {
        EXPECT_EQ(r.out, done);
        EXPECT_NE(r.err.find(access_text::kUnblockedPukStays), std::string::npos) << r.err;
      } else {
        const std::string newPuk = PukIn(r.out);
        EXPECT_EQ(r.out, PukCodeText(newPuk.c_str()) + "\n" + done);
        EXPECT_NE(newPuk, puk);
        puk = newPuk;
      }
      EXPECT_EQ(Sealed({"list", "--password-stdin", name}, "third\n").status, 0);
    }
    {  // passwd --new-puk: a new code, printed as the access flows print one; the old one fails
      SCOPED_TRACE("passwd --new-puk");
      r = Sealed({"passwd", "--new-puk", "--password-stdin", name}, "third\nfourth\nfourth\n");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string newPuk = PukIn(r.out);
      EXPECT_EQ(r.out, PukCodeText(newPuk.c_str()) + "\n");
      EXPECT_NE(newPuk, puk);
      r = Sealed({"unblock", "--yes", "--puk-stdin", "--password-stdin", name}, puk + "\nfifth\n");
      EXPECT_EQ(r.status, cli::kExitWrongSecret) << "the old PUK code stopped working";
      r = Sealed({"unblock", "--yes", "--puk-stdin", "--password-stdin", name},
                 newPuk + "\nfifth\n");
      ASSERT_EQ(r.status, 0) << r.err;
      puk = sealedVault ? newPuk : PukIn(r.out);
    }
    {  // blocked, a wrong PUK code typed on the terminal, then the right one
      SCOPED_TRACE("terminal");
      block(name, sealedVault);
      const auto session = SealedOnTerminal({"unblock", name});
      TerminalSession& t = *session;
      ASSERT_TRUE(t.Expect("Enter your PUK code: ")) << t.Transcript();
      t.Type("0000000000000000000000000000000A");
      ASSERT_TRUE(t.Expect("Sory, but your PUK code is wrong.")) << t.Transcript();
      ASSERT_TRUE(t.Expect("Enter your PUK code: ")) << t.Transcript();
      t.Type(puk);
      ASSERT_TRUE(t.Expect("Enter the password: ")) << t.Transcript();
      t.Type("fresh");
      ASSERT_TRUE(t.Expect("Re-Enter the password: ")) << t.Transcript();
      t.Type("fresh");
      EXPECT_EQ(t.Wait(), 0) << t.Transcript();
      EXPECT_EQ(Sealed({"list", "--password-stdin", name}, "fresh\n").status, 0);
    }
  }
}

// passwd from standard input reads three lines, whatever the vault's format: the password, the
// new one, and the new one again. A confirmation that differs, or none, refuses the change in
// the terminal's words (status 1) and leaves the vault as it was, opening with the old password.
TEST_F(CliSealedTest, PasswdFromStandardInputReadsTheNewPasswordTwice) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string input;
    int status;
    const char* said;  // in the error output; nullptr: nothing to say
    const char* opens;  // the password the vault opens with afterwards
  } cases[] = {
      {"three matching lines", {}, "word\nnewer\nnewer\n", cli::kExitOk, nullptr, "newer"},
      {"three matching lines, --new-puk", {"--new-puk"}, "word\nnewer\nnewer\n", cli::kExitOk,
       nullptr, "newer"},
      {"a confirmation that differs", {}, "word\nnewer\nnewest\n", cli::kExitRefused,
       access_text::kMismatch, "word"},
      {"no confirmation", {}, "word\nnewer\n", cli::kExitRefused,
       "standard input ended before the new password was read again", "word"},
      {"no confirmation, --new-puk", {"--new-puk"}, "word\nnewer\n", cli::kExitRefused,
       "standard input ended before the new password was read again", "word"},
  };
  for (const bool sealedVault : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sealedVault ? "sealed, " : "classic, ") + c.what);
      fs::remove(Path("v.vlt"));
      std::vector<std::string> create = {"create", "--password-stdin", "v.vlt"};
      if (sealedVault) create.insert(create.begin() + 1, "--sealed");
      ASSERT_EQ(Sealed(create, "word\n").status, 0);
      const Bytes before = ReadBytes(Path("v.vlt"));

      std::vector<std::string> args = {"passwd", "--password-stdin"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back("v.vlt");
      const RunResult r = Sealed(args, c.input);
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.said) {
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      }
      if (c.status != cli::kExitOk) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadBytes(Path("v.vlt")), before) << "a refused change touches nothing";
      }
      const std::string other = std::string(c.opens) == "word" ? "newer" : "word";
      EXPECT_EQ(Sealed({"list", "--password-stdin", "v.vlt"}, std::string(c.opens) + "\n").status,
                cli::kExitOk);
      EXPECT_EQ(Sealed({"list", "--password-stdin", "v.vlt"}, other + "\n").status,
                cli::kExitWrongSecret);
    }
  }
}

// A password from standard input has one attempt, whatever the vault's format: a wrong one, or
// none, is said in the same words with the same status, and the vault stays unblocked.
TEST_F(CliSealedTest, APasswordFromStandardInputIsTakenAsForAClassicVault) {
  CreateVault("c.vlt", "word");
  CreateSealed("s.vlt", "word");
  const struct {
    const char* name;
    const char* input;
    int status;
    const char* err;
  } cases[] = {
      {"wrong", "not it\n", cli::kExitWrongSecret, "tessarel-cli: wrong password\n"},
      {"none", "", cli::kExitRefused,
       "tessarel-cli: standard input ended before the line was read\n"},
  };
  for (const char* vault : {"c.vlt", "s.vlt"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(vault) + ", " + c.name);
      const RunResult r = Sealed({"list", "--password-stdin", vault}, c.input);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(Sealed({"identify", vault}).status, 0) << "not blocked";
    }
  }
}

TEST_F(CliSealedTest, ConvertCopiesAClassicVaultAndLeavesItUntouched) {
  CreateVault("c.vlt", "word");
  MakeFile("one", Pattern(5000, 1));
  MakeFile("two", Pattern(0, 2));
  ASSERT_EQ(Cli({"add", "--password-stdin", "c.vlt", "one", "two"}, "word\n").status, 0);
  const Bytes classic = ReadBytes(Path("c.vlt"));
  RunResult r = Sealed({"convert", "--password-stdin", "c.vlt", "s.vlt"}, "word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, PukCodeText(PukIn(r.out).c_str()) + "\n");  // the PUK code, as create says it
  EXPECT_TRUE(std::regex_match(PukIn(r.out), std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){7}"))) << r.out;
  EXPECT_EQ(ReadBytes(Path("c.vlt")), classic);
  EXPECT_EQ(Sealed({"identify", "s.vlt"}).out, "sealed vault\n");
  const std::string classicList = Cli({"list", "--json", "--password-stdin", "c.vlt"}, "word\n").out;
  ASSERT_EQ(Sealed({"get", "-r", "--password-stdin", "s.vlt", "/", "out"}, "word\n").status, 0);
  EXPECT_EQ(ReadBytes(Path("out/one")), Pattern(5000, 1));
  EXPECT_EQ(ReadBytes(Path("out/two")), Bytes{});
  r = Sealed({"list", "--json", "--password-stdin", "s.vlt"}, "word\n");
  const std::regex time("\"time\": [0-9]+");
  std::vector<std::string> classicTimes, sealedTimes;
  for (auto it = std::sregex_iterator(classicList.begin(), classicList.end(), time);
       it != std::sregex_iterator(); ++it) {
    classicTimes.push_back(it->str());
  }
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), time);
       it != std::sregex_iterator(); ++it) {
    sealedTimes.push_back(it->str());
  }
  EXPECT_EQ(sealedTimes, classicTimes);
  EXPECT_EQ(Sealed({"convert", "--password-stdin", "c.vlt", "s.vlt"}, "word\n").status,
            cli::kExitRefused);
}

// A new vault's PUK code is printed in the access flows' words, whatever made the vault: create
// of either format and convert print the same message with the code after its colon, on
// standard output; where standard output cannot take it, the message goes to standard error
// after a line saying why, and the status (12) says the vault was made all the same.
TEST_F(CliSealedTest, CreateAndConvertPrintThePukCodeAsTheAccessFlowsShowIt) {
  CreateVault("c.vlt", "word");
  const std::string classicCode = "[0-9a-f]{16}", sealedCode = "[0-9A-F]{4}(-[0-9A-F]{4}){7}";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string code;  // the PUK code's form
  } cases[] = {
      {"create", {"create", "--password-stdin", "n.vlt"}, classicCode},
      {"create --sealed", {"create", "--sealed", "--password-stdin", "n.vlt"}, sealedCode},
      {"convert", {"convert", "--password-stdin", "c.vlt", "n.vlt"}, sealedCode},
  };
  const auto toFull = [] {
    const int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
    close(fd);
  };
  for (const auto& c : cases) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (full ? ", standard output full" : ""));
      fs::remove(Path("n.vlt"));
      const RunResult r = Sealed(c.args, "word\n", full ? std::function<void()>(toFull) : nullptr);
      const std::regex message(std::regex_replace(PukCodeText(""), std::regex("[.]"), "[.]") +
                               c.code + "\n");
      if (full) {
        EXPECT_EQ(r.status, cli::kExitPukElsewhere) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string why =
            "tessarel-cli: the PUK code could not be written to standard output (";
        ASSERT_NE(r.err.find(why), std::string::npos) << r.err;
        const std::string shown = r.err.substr(r.err.find('\n', r.err.find(why)) + 1);
        EXPECT_TRUE(std::regex_match(shown, message)) << shown;
      } else {
        EXPECT_EQ(r.status, cli::kExitOk) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, message)) << r.out;
      }
      EXPECT_EQ(Sealed({"list", "--password-stdin", "n.vlt"}, "word\n").status, cli::kExitOk);
    }
  }
}

// A new sealed vault, made or converted, is in place once renamed; should the flush of its folder
// fail then, it is reported not confirmed, and its PUK code is printed all the same, as the access
// flows show it: it is shown only this once, and the vault is likely there.
TEST_F(CliSealedTest, ANewVaultNotConfirmedOnDiskStillGivesItsPukCode) {
  CreateVault("c.vlt", "word");
  const std::vector<std::vector<std::string>> commands = {
      {"create", "--sealed", "--password-stdin", "s.vlt"},
      {"convert", "--password-stdin", "c.vlt", "s.vlt"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    fs::remove(Path("s.vlt"));
    // The vault's own folder does not flush; a conversion's work folder does.
    const RunResult r = Sealed(command, "word\n", [] {
      platform::SetFolderFlushForTests([](const std::string& folder) {
        return folder.find(".convert") == std::string::npos ? EIO : 0;
      });
    });
    EXPECT_EQ(r.status, cli::kExitIo) << r.err;
    EXPECT_NE(r.err.find("not confirmed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(access_text::kCreatedPukUnconfirmed), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_match(PukIn(r.out), std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){7}")))
        << r.out;
    EXPECT_EQ(r.out, PukCodeText(PukIn(r.out).c_str()) + "\n");  // and nothing else
    EXPECT_EQ(Sealed({"list", "--password-stdin", "s.vlt"}, "word\n").status, 0);
  }
}

TEST_F(CliSealedTest, ClassicVaultsRefuseWhatTheirFormatCannotHold) {
  CreateVault("c.vlt", "word");
  MakeFile("f", Pattern(10, 1));
  const std::vector<std::string> commands[] = {
      {"mkdir", "--password-stdin", "c.vlt", "/docs"},
      {"move", "--password-stdin", "c.vlt", "f", "g"},
      {"list", "--password-stdin", "c.vlt", "/docs"},
      {"add", "--to", "/docs", "--password-stdin", "c.vlt", "f"},
      {"add", "-r", "--password-stdin", "c.vlt", "f"},
  };
  const Bytes before = ReadBytes(Path("c.vlt"));
  for (const auto& args : commands) {
    const RunResult r = Cli(args, "word\n");
    EXPECT_EQ(r.status, cli::kExitRefused) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("classic vault"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadBytes(Path("c.vlt")), before);
}

// A full disk, as a file-size limit in the child: the add fails (disk full, or an I/O error
// where the system reports the limit so) and the vault is as before, whole.
TEST_F(CliSealedTest, AnAddThatFindsTheDiskFullLeavesTheVaultAsBefore) {
  CreateSealed("s.vlt", "word");
  MakeFile("small", Pattern(1000, 1));
  ASSERT_EQ(Sealed({"add", "--password-stdin", "s.vlt", "small"}, "word\n").status, 0);
  const Bytes before = ReadBytes(Path("s.vlt"));
  MakeFile("big", Pattern(3 << 20, 2));
  const auto limit = static_cast<rlim_t>(before.size() + (1 << 20));
  RunResult r = Sealed({"add", "--password-stdin", "s.vlt", "big"}, "word\n", [limit] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit fsize = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
  });
  EXPECT_TRUE(r.status == cli::kExitNoSpace || r.status == cli::kExitIo) << r.status << r.err;
  r = Sealed({"check", "--password-stdin", "s.vlt"}, "word\n");
  EXPECT_EQ(r.status, 0) << r.out;
  r = Sealed({"list", "--password-stdin", "s.vlt"}, "word\n");
  EXPECT_NE(r.out.find("/small"), std::string::npos);
  EXPECT_EQ(r.out.find("/big"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("s.vlt-journal")));
}

// A batch that SQLite rolls back after a failed write of the vault loses its files. Every write
// to the vault file beyond a point fails: 4 MiB, which an add of many 64 KiB files reaches when
// SQLite writes out part of its batch (its page cache full) long before the batch is; or the
// vault's size, which the first commit of a few files reaches. The add stops at the failure with
// the reason and one message that the batch's files were not stored (not a line for each file
// after it), exits with the I/O status, and the vault holds nothing of the batch.
TEST_F(CliSealedTest, AnAddWhoseBatchIsLostStopsAtOnceAndSaysItsFilesWereNotStored) {
  CreateSealed("s.vlt", "word");
  fs::create_directories(Path("many"));
  fs::create_directories(Path("few"));
  std::vector<std::string> loose = {"add", "--password-stdin", "s.vlt"};
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(1000 + i);
    MakeFile("many/" + name, Pattern(65536, static_cast<unsigned>(i)));
    loose.push_back("many/" + name);
  }
  for (int i = 0; i < 5; ++i) MakeFile("few/g" + std::to_string(i), Pattern(65536, 7));
  const auto soundSize = static_cast<sqlite3_int64>(fs::file_size(Path("s.vlt")));
  const struct {
    const char* name;
    std::vector<std::string> args;
    sqlite3_int64 failFrom;
    const char* neverListed;
  } cases[] = {
      {"a tree, lost on the way", {"add", "-r", "--password-stdin", "s.vlt", "many"}, 4 << 20,
       "many"},
      {"loose files, lost on the way", loose, 4 << 20, "f1000"},
      {"a tree, lost at its commit", {"add", "-r", "--password-stdin", "s.vlt", "few"}, soundSize,
       "few"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sqlite3_int64 failFrom = c.failFrom;
    RunResult r = Sealed(c.args, "word\n", [failFrom] {
      sealed_test::Shim::Install();
      sealed_test::Shim::failWritesFrom = failFrom;
    });
    EXPECT_EQ(r.status, cli::kExitIo) << r.err;
    EXPECT_NE(r.err.find("were not stored"), std::string::npos) << r.err;
    // The failure's reason and the batch's loss; nothing about the files after it.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.err.find("f1149"), std::string::npos) << r.err;
    r = Sealed({"list", "-r", "--password-stdin", "s.vlt"}, "word\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(c.neverListed), std::string::npos) << r.out;
  }
  EXPECT_EQ(Sealed({"check", "--password-stdin", "s.vlt"}, "word\n").status, 0);
}

// At the production cost of the password function (256 MiB, 3 passes, about a second per call):
// the independent reader, written from docs/sealed-format.md, opens what the tool made.
TEST_F(CliSealedTest, TheIndependentReaderOpensAVaultTheToolMade) {
  ASSERT_EQ(Cli({"create", "--sealed", "--password-stdin", "s.vlt"}, "real cost\n").status, 0);
  fs::create_directories(Path("tree/sub"));
  MakeFile("tree/x", Pattern(150000, 7));
  MakeFile("tree/sub/y", Pattern(3, 8));
  RunResult r = Cli({"add", "-r", "--password-stdin", "s.vlt", "tree"}, "real cost\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string reader = std::string(TESSAREL_SOURCE_DIR) + "/tests/sealed/independent_reader.py";
  const std::string command = "cd '" + dir_ + "' && echo 'real cost' | /usr/bin/python3 '" + reader +
                              "' s.vlt read > listing 2> errors";
  ASSERT_EQ(std::system(command.c_str()), 0) << std::string(ReadBytes(Path("errors")).begin(),
                                                            ReadBytes(Path("errors")).end());
  const Bytes listing = ReadBytes(Path("listing"));
  r.out.assign(listing.begin(), listing.end());
  EXPECT_EQ(ReadBytes(Path("read/tree/x")), Pattern(150000, 7));
  EXPECT_EQ(ReadBytes(Path("read/tree/sub/y")), Pattern(3, 8));
  EXPECT_NE(r.out.find("folder\t/tree/sub\t0"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace cli_test
