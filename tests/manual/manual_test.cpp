// The manual pages against the programs: every command, option and exit status that
// "tessarel-cli --help" and "tessarel-cli COMMAND --help" print is in tessarel-cli(1) with the
// same words, and nothing else is; tessarel(1) names the options "tessarel --help" prints, which
// answers on the terminal without a display.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "man_page.h"

namespace {

using man_test::Collapse;
using man_test::ManPage;
using man_test::ReadManPage;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a program with `args` and no display; its output, or a test failure.
std::string Help(const std::string& program, const std::string& args) {
  int status = -1;
  std::string out = man_test::RunCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY " + program + " " + args + " 2>&1", &status);
  EXPECT_EQ(status, 0) << program << " " << args << "\n" << out;
  return out;
}

// The "  --option VALUE    text" lines of a help text under "Options:", continuation lines
// joined; --help left out unless `withHelp`.
std::map<std::string, std::string> HelpOptions(const std::vector<std::string>& lines,
                                               bool withHelp = false) {
  std::map<std::string, std::string> options;
  bool inOptions = false;
  std::string last;
  static const std::regex option("^  (--[a-z-]+(?: [A-Z]+)?|-[a-z]) {2,}(.*)$");  // -r too
  for (const std::string& line : lines) {
    if (line == "Options:") {
      inOptions = true;
      continue;
    }
    if (!inOptions) continue;
    if (line.empty()) break;
    std::smatch m;
    if (std::regex_match(line, m, option)) {
      last = m[1];
      options[last] = m[2];
    } else if (!last.empty()) {
      options[last] += " " + line;
    }
  }
  if (!withHelp) options.erase("--help");
  for (auto& [name, text] : options) text = Collapse(text);
  return options;
}

// The "  NN  text" lines under "Exit status:".
std::map<std::string, std::string> HelpExitStatuses(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> statuses;
  bool in = false;
  static const std::regex status("^ +([0-9]+)  (.*)$");
  for (const std::string& line : lines) {
    if (line == "Exit status:") in = true;
    std::smatch m;
    if (in && std::regex_match(line, m, status)) statuses[m[1]] = Collapse(m[2]);
  }
  return statuses;
}

std::map<std::string, std::string> Items(const man_test::ManPart* part) {
  std::map<std::string, std::string> items;
  if (part) items.insert(part->items.begin(), part->items.end());
  return items;
}

class CliManualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = ReadManPage(MAN_DIR "/tessarel-cli.1");
    overview_ = Lines(Help(TESSAREL_CLI_PATH, "--help"));
    static const std::regex command("^  ([a-z]+) .*$");
    bool in = false;
    for (const std::string& line : overview_) {
      if (line == "Commands:") in = true;
      if (line.empty()) in = false;
      std::smatch m;
      if (in && std::regex_match(line, m, command)) commands_.push_back(m[1]);
    }
  }
  ManPage page_;
  std::vector<std::string> overview_;
  std::vector<std::string> commands_;
};

TEST_F(CliManualTest, SameCommandsInTheSameOrder) {
  ASSERT_FALSE(commands_.empty());
  EXPECT_EQ(page_.Subsections("COMMANDS"), commands_);
}

TEST_F(CliManualTest, EachCommandWithItsUsageTextAndOptions) {
  for (const std::string& name : commands_) {
    SCOPED_TRACE(name);
    const std::vector<std::string> help = Lines(Help(TESSAREL_CLI_PATH, name + " --help"));
    const man_test::ManPart* part = page_.Find("COMMANDS", name);
    ASSERT_NE(part, nullptr);
    ASSERT_GE(help.size(), 4u);
    ASSERT_EQ(help[0].rfind("Usage: ", 0), 0u);
    EXPECT_NE(part->text.find(Collapse(help[0].substr(7))), std::string::npos) << part->text;
    // The summary, then the paragraph up to the options.
    std::string details;
    std::size_t i = 4;
    for (; i < help.size() && help[i] != "Options:"; ++i) details += help[i] + "\n";
    for (const std::string& text : {Collapse(help[2]), Collapse(details)}) {
      EXPECT_NE(part->text.find(text), std::string::npos) << "missing: " << text;
    }
    EXPECT_EQ(Items(part), HelpOptions(help));
  }
}

TEST_F(CliManualTest, ExitStatusesAndGeneralOptions) {
  const auto statuses = HelpExitStatuses(overview_);
  ASSERT_GE(statuses.size(), 10u);
  EXPECT_EQ(Items(page_.Find("EXIT STATUS")), statuses);
  const auto general = page_.Find("OPTIONS");
  ASSERT_NE(general, nullptr);
  for (const char* option : {"--help", "--version"}) {
    EXPECT_NE(Items(general).count(option), 0u) << option;
  }
  EXPECT_EQ(Help(TESSAREL_CLI_PATH, "--version"), "tessarel-cli " PROJECT_VERSION "\n");
}

// The vault program answers both without opening a window: there is no display to open one on.
TEST(VaultProgramManualTest, HelpAndVersionOnTheTerminal) {
  const std::string help = Help(TESSAREL_PATH, "--help");
  EXPECT_EQ(help.rfind("Usage: tessarel [VAULT]\n", 0), 0u) << help;
  EXPECT_EQ(Help(TESSAREL_PATH, "--version"), "tessarel " PROJECT_VERSION "\n");
  EXPECT_EQ(Help(TESSAREL_PATH, "some.vlt --version"), "tessarel " PROJECT_VERSION "\n");
  const ManPage page = ReadManPage(MAN_DIR "/tessarel.1");
  const auto options = HelpOptions(Lines(help), true);
  EXPECT_EQ(options.size(), 2u);
  EXPECT_EQ(Items(page.Find("OPTIONS")), options);
}

}  // namespace
