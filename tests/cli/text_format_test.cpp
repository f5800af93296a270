// Names made safe for terminals and JSON, and the time formats of the listing.
#include <gtest/gtest.h>

#include "cli/text_format.h"

namespace {

TEST(TextFormatTest, NamesAreEscapedForTerminalsAndJson) {
  struct Case {
    std::string name;
    const char* terminal;
    const char* json;
  } cases[] = {
      {"plain.txt", "plain.txt", "\"plain.txt\""},
      {"caf\xC3\xA9", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"esc\x1B[31mred", "esc\\x1b[31mred", "\"esc\\u001b[31mred\""},
      {"quote\"back\\", "quote\"back\\\\", "\"quote\\\"back\\\\\""},
      {"bad\xFFutf8", "bad\\xffutf8", "\"bad\xEF\xBF\xBDutf8\""},
      {"c1\xC2\x9B", "c1\\xc2\\x9b", "\"c1\xC2\x9B\""},
      {"line\nbreak", "line\\x0abreak", "\"line\\nbreak\""},
      {"overlong\xC0\xAF", "overlong\\xc0\\xaf", "\"overlong\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::TerminalSafe(c.name), c.terminal) << c.name;
    EXPECT_EQ(cli::JsonString(c.name), c.json) << c.name;
  }
  EXPECT_TRUE(cli::IsValidUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(cli::IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(cli::HexBytes("\x01\xFFz"), "01ff7a");
}

TEST(TextFormatTest, TimesAsUtcIso) {
  EXPECT_EQ(cli::UtcIso8601(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(cli::UtcIso8601(1074729600), "2004-01-22T00:00:00Z");
  EXPECT_EQ(cli::UtcIso8601(-1), "1969-12-31T23:59:59Z");
}

}  // namespace
