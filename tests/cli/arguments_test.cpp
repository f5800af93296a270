// The command-line parser of tessarel-cli in process: what each form of option gives, and the
// usage errors, whose messages never repeat an option's value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"

namespace {

TEST(ArgumentsTest, OptionsAndArgumentsAreReadInAnyOrder) {
  cli::Arguments a;
  std::string error;
  // Both value forms are read here: --as=one and --to /docs. --move given twice is kept once in
  // flags, and everything after -- is a plain argument, so --quiet lands in args.
  ASSERT_TRUE(cli::ParseArguments({"add", "--as=one", "v.vlt", "--to", "/docs", "--move", "--move",
                                   "--", "--quiet"},
                                  a, error))
      << error;
  ASSERT_NE(a.command, nullptr);
  EXPECT_STREQ(a.command->name, "add");
  EXPECT_EQ(a.args, (std::vector<std::string>{"v.vlt", "--quiet"}));
  EXPECT_EQ(a.flags, (std::vector<std::string>{"--move"}));
  EXPECT_TRUE(a.asGiven && a.toGiven && !a.salvageGiven);
  EXPECT_EQ(a.asName, "one");
  EXPECT_EQ(a.toFolder, "/docs");

  // An empty value after --salvage still counts as given: salvageGiven is set and salvageDir is
  // the empty string.
  ASSERT_TRUE(cli::ParseArguments({"check", "--repair", "--salvage", "", "v.vlt"}, a, error));
  EXPECT_TRUE(a.salvageGiven);
  EXPECT_EQ(a.salvageDir, "");
  // --version is accepted without any command, and command stays null.
  ASSERT_TRUE(cli::ParseArguments({"--version"}, a, error));
  EXPECT_TRUE(a.version && !a.help && a.command == nullptr);
  // help followed by a command name sets help and names that command, so get's own help is meant.
  ASSERT_TRUE(cli::ParseArguments({"help", "get"}, a, error));
  EXPECT_TRUE(a.help);
  EXPECT_STREQ(a.command->name, "get");
  // -h sets help even though list's vault argument is missing.
  ASSERT_TRUE(cli::ParseArguments({"list", "-h"}, a, error)) << "help needs no arguments";
  EXPECT_TRUE(a.help);
}

TEST(ArgumentsTest, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{}, "no command given"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"help", "frob"}, "unknown command 'frob'"},
      {{"frob", "v.vlt"}, "unknown command 'frob'"},
      {{"add", "--as", "a", "--as", "b", "v.vlt", "f"}, "option '--as' given twice"},
      {{"add", "--move=yes", "v.vlt", "f"}, "option '--move' takes no value"},
      {{"add", "v.vlt", "f", "--as"}, "option '--as' needs a value"},
      {{"get", "--puk=1234", "v.vlt", "f"}, "never taken from the command line"},
      {{"list", "--to", "/x", "v.vlt"}, "unknown option '--to' for list"},
      {{"get", "v.vlt"}, "wrong number of arguments; usage: tessarel-cli get VAULT PATH [DEST]"},
  };
  for (const Case& c : cases) {
    // A fresh Arguments and error for each case, so nothing from an earlier parse carries into the
    // next.
    cli::Arguments a;
    std::string error;
    EXPECT_FALSE(cli::ParseArguments(c.argv, a, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // This runs for every case, though only the --puk case carries 1234; no message may contain
    // that value.
    EXPECT_EQ(error.find("1234"), std::string::npos) << error;
  }
}

}  // namespace
