// The vault program's start-up without a display: the order of the steps, the exits with
// injected failures, the command line, the start dialog loop and the start dialog's OK
// decisions against real vault files.
#include "app/flows/startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/version.h"
#include "sealed/sealed_vault.h"
#include "store/vault_store.h"
#include "support/environment.h"
#include "support/testing.h"
#include "vault/vault.h"
#include "tests/app/startup_test_support.h"
#include "tests/sealed/cheap_keys.h"

namespace {

// Records every step by name; each step's outcome can be set.
struct RecordedStartup {
  // Each step appends its name here when it runs, so a test checks the order and the point where
  // start-up stopped by comparing the whole list.
  std::vector<std::string> calls;
  // The values the matching steps return; all start true so a fresh recorder runs to the end, and
  // a failure case sets one of them false through a member pointer.
  bool components = true, library = true, version = true, dialog = true, command = true;
  // Written into the caller's CommandLineInfo only when the start dialog step returns true.
  CommandLineInfo dialogSets{ShellCommand::FileNew, ""};
  // Starts with the file name "unset" so a test can tell a command that was processed from one
  // that never was.
  CommandLineInfo processed{ShellCommand::FileNew, "unset"};
  std::vector<std::string> warnings;

  // The callbacks capture this, so the returned StartupSteps may be used only while this recorder
  // lives.
  StartupSteps Steps() {
    StartupSteps s;
    s.initComponentServices = [this] { calls.push_back("components"); return components; };
    s.setModuleHandle = [this] { calls.push_back("module"); };
    s.setAppName = [this] { calls.push_back("name"); };
    s.loadResourceLibrary = [this] { calls.push_back("library"); return library; };
    s.startSplashProgram = [this] { calls.push_back("splash"); };
    s.prepareLogFile = [this] { calls.push_back("log"); };
    s.isWindows2000OrLater = [this] { calls.push_back("version"); return version; };
    s.readExperienceLevel = [this] { calls.push_back("level"); };
    s.registerDocTemplate = [this] { calls.push_back("template"); };
    // A cancelled dialog leaves `info` as RunStartup passed it in.
    s.runStartDialog = [this](CommandLineInfo& info) {
      calls.push_back("dialog");
      if (dialog) info = dialogSets;
      return dialog;
    };
    s.processShellCommand = [this](const CommandLineInfo& info) {
      calls.push_back("command");
      processed = info;
      return command;
    };
    // A warning is also noted in `calls`, which places it among the steps.
    s.warn = [this](const std::string& text) {
      calls.push_back("warn");
      warnings.push_back(text);
    };
    return s;
  }
};

TEST(Startup, RunsEveryStepInOrderThenTheStartDialog) {
  RecordedStartup r;
  r.dialogSets = {ShellCommand::FileOpen, "chosen.vlt"};
  // No arguments, so RunStartup has to take the start dialog's answer; the last argument is the
  // program name that appears in the old-Windows warning.
  const StartupResult result = RunStartup(r.Steps(), {}, "OVT/Win32");
  EXPECT_TRUE(result.run);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"components", "module", "name", "library", "splash",
                                               "log", "version", "level", "template", "dialog",
                                               "command"}));
  EXPECT_EQ(r.processed.command, ShellCommand::FileOpen);
  EXPECT_EQ(r.processed.fileName, "chosen.vlt");
  EXPECT_TRUE(r.warnings.empty());
}

TEST(Startup, ComponentServicesFailureWarnsAndGoesOn) {
  RecordedStartup r;
  r.components = false;
  EXPECT_TRUE(RunStartup(r.Steps(), {}, "OVT/Win32").run);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0],
            "OleInitialize failed.  Could not initialized OLE; Some functionality will not be "
            "allowed .");
  // The warning comes right after the components step and before "module", and start-up still goes
  // on to the command.
  EXPECT_EQ(r.calls[1], "warn");
  EXPECT_EQ(r.calls.back(), "command");
}

struct FailureCase {
  const char* name;
  // Names the one flag of RecordedStartup that the case sets false, applied as r.*c.step.
  bool RecordedStartup::*step;
  // The status RunStartup reports when it stops: 1 for a failed resource load, 0 for the other
  // failures.
  int exitStatus;
  std::vector<std::string> calls;  // the steps that ran, in order
  std::vector<std::string> warnings;
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsTheProgramWhereTheStepFails) {
  const FailureCase& c = GetParam();
  RecordedStartup r;
  // Only this one step fails; every other step keeps returning true.
  r.*c.step = false;
  const StartupResult result = RunStartup(r.Steps(), {}, "OVT/Win32");
  EXPECT_FALSE(result.run);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(r.calls, c.calls);
  EXPECT_EQ(r.warnings, c.warnings);
}

// A failed load stops right after "library" with status 1 and no warning; old Windows warns and
// stops after "version"; a cancelled dialog stops before "command"; a failed command stops after
// it, all with status 0. The last argument names each instance after its `name`.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFailure,
    ::testing::Values(
        FailureCase{"NoResourceLibrary", &RecordedStartup::library, 1,
                    {"components", "module", "name", "library"}, {}},
        FailureCase{"OldWindows", &RecordedStartup::version, 0,
                    {"components", "module", "name", "library", "splash", "log", "version", "warn"},
                    {"OVT/Win32 now works with only Win2000 and later."}},
        FailureCase{"StartDialogCancelled", &RecordedStartup::dialog, 0,
                    {"components", "module", "name", "library", "splash", "log", "version", "level",
                     "template", "dialog"},
                    {}},
        FailureCase{"CommandFails", &RecordedStartup::command, 0,
                    {"components", "module", "name", "library", "splash", "log", "version", "level",
                     "template", "dialog", "command"},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain argument becomes a FileOpen of that path, and the dialog step never runs.
TEST(Startup, VaultOnTheCommandLineSkipsTheStartDialog) {
  RecordedStartup r;
  EXPECT_TRUE(RunStartup(r.Steps(), {"/home/u/notes.vlt"}, "OVT/Win32").run);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "dialog"), 0);
  EXPECT_EQ(r.processed.command, ShellCommand::FileOpen);
  EXPECT_EQ(r.processed.fileName, "/home/u/notes.vlt");
}

TEST(Startup, ParsesTheFirstPlainArgument) {
  struct Case {
    std::vector<std::string> args;
    ShellCommand command;
    std::string file;
  };
  // Arguments starting with '-' and empty strings are passed over, only the first remaining
  // argument counts ("b.vlt" is ignored), and a path with a space is kept whole; with no plain
  // argument the result is FileNew with an empty name.
  const Case cases[] = {
      {{}, ShellCommand::FileNew, ""},
      {{"-x"}, ShellCommand::FileNew, ""},
      {{"a.vlt"}, ShellCommand::FileOpen, "a.vlt"},
      {{"-x", "a.vlt", "b.vlt"}, ShellCommand::FileOpen, "a.vlt"},
      {{"", "my vault.vlt"}, ShellCommand::FileOpen, "my vault.vlt"},
  };
  for (const Case& c : cases) {
    const CommandLineInfo info = ParseCommandLine(c.args);
    // The arguments are printed so that a failing case can be told apart.
    EXPECT_EQ(info.command, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(info.fileName, c.file) << ::testing::PrintToString(c.args);
  }
}

// The main window shows before the command only when it stretches a sealed vault's key.
TEST(Startup, OnlyACommandThatStretchesASealedKeyShowsTheWindowFirst) {
  using vault::FileKind;
  using vault::Format;
  struct Case {
    ShellCommand command;
    FileKind kind;
    Format newVaults;
    bool first;
  };
  // An open depends only on the file's kind: sealed or sealed and blocked gives true, whatever the
  // format of new vaults. A new vault depends only on that format: sealed gives true, classic
  // false.
  const Case cases[] = {
      {ShellCommand::FileOpen, FileKind::kSealed, Format::kClassic, true},
      {ShellCommand::FileOpen, FileKind::kSealedBlocked, Format::kClassic, true},
      {ShellCommand::FileOpen, FileKind::kClassic, Format::kSealed, false},
      {ShellCommand::FileOpen, FileKind::kClassicBlocked, Format::kSealed, false},
      {ShellCommand::FileOpen, FileKind::kNotVault, Format::kSealed, false},
      {ShellCommand::FileNew, FileKind::kNotVault, Format::kSealed, true},
      {ShellCommand::FileNew, FileKind::kNotVault, Format::kClassic, false},
  };
  for (const Case& c : cases) {
    // The enums are printed as numbers to identify the failing case.
    EXPECT_EQ(CommandStretchesKey(c.command, c.kind, c.newVaults), c.first)
        << static_cast<int>(c.command) << " " << static_cast<int>(c.kind) << " "
        << static_cast<int>(c.newVaults);
  }
}

// The real version test of the support library with injected version records.
TEST(Startup, OldVersionRecordEndsWithTheMessage) {
  struct Case {
    platform::VersionRecord record;
    bool runs;
  };
  const Case cases[] = {
      {{platform::kPlatformNT, 4, 0, 1381, ""}, false},   // NT 4.0
      {{platform::kPlatformWindows, 4, 90, 3000, ""}, false},  // Me
      {{platform::kPlatformNT, 5, 0, 2195, ""}, true},    // 2000
      {{platform::kPlatformNT, 5, 1, 2600, ""}, true},    // XP
  };
  for (const Case& c : cases) {
    // Support state is reset before each case, and again after the loop, so that each case starts
    // from the same state and the tests after this one get the normal state back.
    ResetSupportForTesting();
    // The injected source fills in the case's record and returns true, so the real
    // IsWindows2000OrLater judges exactly that record.
    platform::SetVersionSource([&c](platform::VersionRecord* out) {
      *out = c.record;
      return true;
    });
    RecordedStartup r;
    StartupSteps steps = r.Steps();
    // Only the version step is real; the others are still recorded by `r`.
    steps.isWindows2000OrLater = [] { return IsWindows2000OrLater(); };
    const StartupResult result = RunStartup(steps, {}, "OVT/Win32");
    EXPECT_EQ(result.run, c.runs) << c.record.major << "." << c.record.minor;
    // A refused version gives exactly one warning, and an accepted one gives none.
    EXPECT_EQ(r.warnings.size(), c.runs ? 0u : 1u);
  }
  ResetSupportForTesting();
}

// This test program lies in a folder without the resource library, so the real load fails: the
// support library's fatal message goes to standard error (no message box is installed) and the
// process ends with status 1 before anything after the load runs.
TEST(StartupDeathTest, MissingResourceLibraryShowsTheFatalMessageAndExitsWithOne) {
  // The threadsafe style runs the death test's body in a child that re-runs the test program, not
  // in a fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern must match the child's entire standard error, so "splash started" or "start-up
  // went on" would fail it. Likewise, a start-up that returned from RunStartup would end with
  // _Exit(7) instead of status 1.
  EXPECT_EXIT(
      {
        ResetSupportForTesting();
        RecordedStartup r;
        StartupSteps steps = r.Steps();
        steps.loadResourceLibrary = [] { return LoadResourceLibrary(1, nullptr) != nullptr; };
        steps.startSplashProgram = [] { std::fputs("splash started\n", stderr); };
        RunStartup(steps, {}, "OVT/Win32");
        std::fputs("start-up went on\n", stderr);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(1), "^Fatal Error: Cannot load 'libovtdllid.so'  !\n$");
}

// The start dialog as a script: each showing ends with the next (result, choice, path).
class ScriptedStartDialog : public StartDialogView {
 public:
  // `ok` is what ShowModal returns; `choice` and `path` are what Choice() and VaultPath() report
  // until the next showing.
  struct Showing {
    bool ok;
    int choice;
    std::string path;
  };
  explicit ScriptedStartDialog(std::deque<Showing> script) : script_(std::move(script)) {}
  // Each call takes the next scripted showing. One showing more than scripted fails the test and
  // returns false, as a cancelled dialog would, so the loop cannot spin forever.
  bool ShowModal() override {
    ++showings;
    if (script_.empty()) {
      ADD_FAILURE() << "the start dialog was shown once more than expected";
      return false;
    }
    const Showing s = script_.front();
    script_.pop_front();
    choice_ = s.choice;
    path_ = s.path;
    return s.ok;
  }
  int Choice() const override { return choice_; }
  std::string VaultPath() const override { return path_; }
  void StandIn(bool shown) override { calls.push_back(shown ? "stand in" : "hidden"); }
  int showings = 0;
  std::vector<std::string> calls;  // StandIn in order, with what a test adds
  // True once every scripted showing was used, which tells that the dialog was not shown fewer
  // times than scripted.
  bool Done() const { return script_.empty(); }

 private:
  std::deque<Showing> script_;
  int choice_ = 0;
  std::string path_;
};

TEST(StartDialogLoop, CreateOpenAndCancel) {
  struct Case {
    const char* name;
    std::deque<ScriptedStartDialog::Showing> script;
    bool result;
    ShellCommand command;
    std::string file;
  };
  // A cancel leaves `info` at its default of FileNew with no file; create gives FileNew; open
  // gives FileOpen of the chosen path. None of the three may call the unblock callback.
  const Case cases[] = {
      {"cancel", {{false, 0, ""}}, false, ShellCommand::FileNew, ""},
      {"create", {{true, kStartCreate, ""}}, true, ShellCommand::FileNew, ""},
      {"open", {{true, kStartOpen, "/v/a.vlt"}}, true, ShellCommand::FileOpen, "/v/a.vlt"},
  };
  for (const Case& c : cases) {
    ScriptedStartDialog dialog(c.script);
    CommandLineInfo info;
    int unblocks = 0;
    // The comma expression counts the call and then reports success.
    EXPECT_EQ(RunStartDialogLoop(dialog, [&](const std::string&) { return ++unblocks, true; }, info),
              c.result)
        << c.name;
    EXPECT_EQ(info.command, c.command) << c.name;
    EXPECT_EQ(info.fileName, c.file) << c.name;
    EXPECT_EQ(unblocks, 0) << c.name;
    EXPECT_TRUE(dialog.Done()) << c.name;
  }
}

TEST(StartDialogLoop, FailedUnblockShowsTheDialogAgainAndSucceededUnblockOpens) {
  // The callback succeeds only on its third call, so the first two unblocks fail and each one
  // shows the dialog again; only the last path is opened.
  ScriptedStartDialog dialog({{true, kStartUnblock, "/v/b.vlt"},
                              {true, kStartUnblock, "/v/b.vlt"},
                              {true, kStartUnblock, "/v/c.vlt"}});
  std::vector<std::string> unblocked;
  CommandLineInfo info;
  EXPECT_TRUE(RunStartDialogLoop(
      dialog,
      [&](const std::string& path) {
        unblocked.push_back(path);
        return unblocked.size() == 3;
      },
      info));
  EXPECT_EQ(dialog.showings, 3);
  EXPECT_EQ(unblocked, (std::vector<std::string>{"/v/b.vlt", "/v/b.vlt", "/v/c.vlt"}));
  EXPECT_EQ(info.command, ShellCommand::FileOpen);
  EXPECT_EQ(info.fileName, "/v/c.vlt");
}

TEST(StartDialogLoop, CreateAfterAFailedUnblockStaysANewVault) {
  // The second showing still carries the old path, yet create gives FileNew: the path of the
  // failed unblock does not turn it into an open.
  ScriptedStartDialog dialog({{true, kStartUnblock, "/v/b.vlt"}, {true, kStartCreate, "/v/b.vlt"}});
  CommandLineInfo info;
  EXPECT_TRUE(RunStartDialogLoop(dialog, [](const std::string&) { return false; }, info));
  EXPECT_EQ(info.command, ShellCommand::FileNew);
  EXPECT_EQ(dialog.showings, 2);
}

// The dialog stands in for the program around an unblock only where the unblock stretches a
// sealed vault's key; a classic vault's unblock runs as it always has, the dialog hidden.
TEST(StartDialogLoop, TheDialogStandsInOnlyWhileASealedVaultIsUnblocked) {
  // A fresh folder that is the current directory for this test, with the vault files made below
  // it.
  TempCurrentDir dir;
  sealed_test::UseCheapKeys();
  // The classic vault is made blocked on disk.
  MakeVault(dir.Path("classic.vlt"), true);
  {
    vault::Status status;
    std::string puk;
    // A sealed vault under "word", made and then blocked, closed again at the end of the block;
    // `puk` and `status` are outputs of the call.
    auto made = vault::CreateVaultFile(vault::Format::kSealed, dir.Path("sealed.vlt"), "word",
                                       false, puk, status);
    ASSERT_TRUE(made) << status.text();
    ASSERT_TRUE(made->Block().ok());
  }
  struct Case {
    const char* file;
    bool unblocked;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"sealed.vlt", true, {"stand in", "unblock", "hidden"}},
      {"sealed.vlt", false, {"stand in", "unblock", "hidden"}},
      {"classic.vlt", true, {"unblock"}},
      {"missing.vlt", true, {"unblock"}},
  };
  for (const Case& c : cases) {
    std::deque<ScriptedStartDialog::Showing> script{{true, kStartUnblock, dir.Path(c.file)}};
    // A refused unblock shows the dialog again, so a cancelling second showing is scripted to end
    // the loop.
    if (!c.unblocked) script.push_back({false, kStartCreate, ""});
    ScriptedStartDialog dialog(script);
    CommandLineInfo info;
    // The loop's result is not checked here, only the order of the calls.
    RunStartDialogLoop(
        dialog,
        [&](const std::string&) {
          dialog.calls.push_back("unblock");
          return c.unblocked;
        },
        info);
    EXPECT_EQ(dialog.calls, c.calls) << c.file << (c.unblocked ? "" : " (refused)");
    EXPECT_TRUE(dialog.Done()) << c.file;
  }
}

// A temporary folder that is the current directory while the test runs.
class StartDialogOk : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // `path` is both input and output: DecideStartDialogOk may replace it, and it is checked after
  // the call.
  bool Decide(int choice, int level, std::string& path) {
    return DecideStartDialogOk(choice, level, path, ui_, "OVT/Win32");
  }

  TempCurrentDir dir_;
  // Records in `seen` each dialog and message box shown, and answers them from the replies queued
  // with Choose, Cancel or Press.
  ScriptedUi ui_;
};

TEST_F(StartDialogOk, OpenAtLevelZeroOrLessTakesTheDefaultVaultWithoutAFileDialog) {
  // The default vault is the bare name "tessarel.vlt", found in the current directory set up by
  // the fixture.
  MakeVault(Path("tessarel.vlt"), false);
  for (int level : {0, -3}) {
    std::string path = "previous";
    EXPECT_TRUE(Decide(kStartOpen, level, path)) << level;
    EXPECT_EQ(path, "tessarel.vlt") << level;
  }
  // Neither a file dialog nor a message box was shown.
  EXPECT_TRUE(ui_.seen.empty());
}

TEST_F(StartDialogOk, OpenAtHigherLevelsAsksForTheFile) {
  MakeVault(Path("mine.vlt"), false);
  for (int level : {1, 5}) {
    // One file choice is queued for each Decide, since at these levels each open shows a file
    // dialog.
    ui_.Choose(Path("mine.vlt"));
    std::string path;
    EXPECT_TRUE(Decide(kStartOpen, level, path)) << level;
    EXPECT_EQ(path, Path("mine.vlt")) << level;
  }
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{OpenVaultDialog(), OpenVaultDialog()}));
}

TEST_F(StartDialogOk, CancelledFileDialogKeepsTheDialogOpenAndThePath) {
  // Two cancels are queued, one for each Decide below.
  ui_.Cancel().Cancel();
  std::string path = "/v/old.vlt";
  EXPECT_FALSE(Decide(kStartOpen, 1, path));
  // An unblock shows its file dialog even at level 0, where an open would take the default vault.
  EXPECT_FALSE(Decide(kStartUnblock, 0, path));
  EXPECT_EQ(path, "/v/old.vlt");
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{OpenVaultDialog(), UnblockVaultDialog()}));
}

struct RefusalCase {
  const char* name;
  // The state in which the default vault is left before OK is pressed.
  enum { kMissing, kInUse, kBlocked, kNotVault, kEmpty } file;
  // Gives the message box line that the case expects in the transcript.
  std::string (*box)();
};

class StartDialogRefusal : public StartDialogOk,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartDialogRefusal, ShowsItsMessageAndStaysOpen) {
  const RefusalCase& c = GetParam();
  const std::string vault = Path("tessarel.vlt");
  // Declared outside the switch so that the in-use case keeps the vault open through Decide.
  VaultStore holder;
  switch (c.file) {
    case RefusalCase::kMissing: break;
    case RefusalCase::kInUse:
      MakeVault(vault, false);
      holder.SetPassword("secret");
      ASSERT_TRUE(holder.Open(vault));  // another program holds it open
      break;
    case RefusalCase::kBlocked: MakeVault(vault, true); break;
    // A long file of 'x' bytes that is not a vault.
    case RefusalCase::kNotVault: MakeFile(vault, std::string(1056768, 'x')); break;
    case RefusalCase::kEmpty: MakeFile(vault, ""); break;
  }
  // One OK press is queued, for the single message box that each refusal shows.
  ui_.Press(MsgResult::Ok);
  std::string path;
  // Level 0 takes the default vault without a file dialog, so the message box is the only thing
  // shown.
  EXPECT_FALSE(Decide(kStartOpen, 0, path));
  EXPECT_EQ(ui_.seen, std::vector<std::string>{c.box()});
}

// A missing file and one held open give the same cannot-open box; an empty file gives the same box
// as a file that is not a vault.
INSTANTIATE_TEST_SUITE_P(
    Files, StartDialogRefusal,
    ::testing::Values(RefusalCase{"Missing", RefusalCase::kMissing, &CannotOpenBox},
                      RefusalCase{"InUse", RefusalCase::kInUse, &CannotOpenBox},
                      RefusalCase{"Blocked", RefusalCase::kBlocked, &BlockedBox},
                      RefusalCase{"NotAVault", RefusalCase::kNotVault, &NotVaultBox},
                      RefusalCase{"EmptyFile", RefusalCase::kEmpty, &NotVaultBox}),
    [](const auto& info) { return std::string(info.param.name); });

// The chosen file never exists, and OK still succeeds: the unblock choice returns the path without
// opening or checking the file.
TEST_F(StartDialogOk, UnblockAlwaysAsksForTheFileAndLeavesItUnexamined) {
  for (int level : {0, 1, 5}) {
    ui_.Choose(Path("absent.vlt"));
    std::string path;
    EXPECT_TRUE(Decide(kStartUnblock, level, path)) << level;
    EXPECT_EQ(path, Path("absent.vlt"));
  }
  EXPECT_EQ(ui_.seen, (std::vector<std::string>{UnblockVaultDialog(), UnblockVaultDialog(),
                                                UnblockVaultDialog()}));
}

// Create returns true at once, with the path unchanged and nothing shown.
TEST_F(StartDialogOk, CreateClosesAtOnce) {
  std::string path = "kept";
  EXPECT_TRUE(Decide(kStartCreate, 5, path));
  EXPECT_EQ(path, "kept");
  EXPECT_TRUE(ui_.seen.empty());
}

}  // namespace
