// Identity record: application name lengths, version key and line, notice years.
#include "support/identity.h"

#include <cstring>

#include "support_fixture.h"

namespace {

using IdentityTest = SupportTest;

TEST_F(IdentityTest, DefaultsOfBothPrograms) {
  EXPECT_STREQ(GetProductName(), "OVT/Win32");
  EXPECT_STREQ(GetAppName(), "quandor");
  EXPECT_STREQ(GetVersionText(), "7.1");
  EXPECT_EQ(Identity().buildStamp, 20020902);
  EXPECT_STREQ(Identity().familyName, "OVT");
  LoadIdentityDefaults(IdentityDefaults::Splash);
  EXPECT_STREQ(GetVersionText(), "7.5");
  EXPECT_EQ(Identity().releaseDate, 20040223);
  EXPECT_EQ(Identity().buildStamp, 20040223);
  EXPECT_STREQ(GetProductName(), "OVT/Win32");
}

TEST_F(IdentityTest, SetAppNameKeepsAtMostEightCharacters) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"Tessarel", "Tessarel"}, {"brisolet", "brisolet"}, {"Tessarelx", "Tessarel"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGH"}, {"ab", "ab"}, {"", ""}, {nullptr, ""},
  };
  for (const auto& c : cases) {
    std::memset(Identity().appName, 'x', sizeof Identity().appName);  // no stale bytes survive
    SetAppName(c.given);
    EXPECT_STREQ(GetAppName(), c.expected) << (c.given ? c.given : "(null)");
    for (std::size_t i = std::strlen(c.expected); i < sizeof Identity().appName; ++i) {
      EXPECT_EQ(Identity().appName[i], '\0') << "byte " << i;
    }
  }
  EXPECT_STREQ(GetProductName(), "OVT/Win32");  // neighbours untouched
  EXPECT_STREQ(GetVersionText(), "7.1");
}

TEST_F(IdentityTest, VersionKeyCutsAtTheSecondDot) {
  struct Case {
    const char* version;
    const char* key;
  } cases[] = {{"7.1", "7.1"}, {"7.1.3", "7.1"}, {"7", "7"}, {"7.1.", "7.1"}, {"", ""},
               {"1.2.3.4", "1.2"}};
  for (const auto& c : cases) {
    std::strcpy(Identity().versionText, c.version);
    EXPECT_EQ(GetVersionKey(), c.key) << c.version;
  }
}

TEST_F(IdentityTest, VersionLine) {
  EXPECT_EQ(FormatVersionLine(), " OVT/Win32 7.1 02/09/02");
  LoadIdentityDefaults(IdentityDefaults::Splash);
  EXPECT_EQ(FormatVersionLine(), " OVT/Win32 7.5 04/02/23");
  Identity().releaseDate = 19991231;
  EXPECT_EQ(FormatVersionLine(), " OVT/Win32 7.5 99/12/31");
}

TEST_F(IdentityTest, NoticeYears) {
  struct Case {
    const char* notice;
    const char* years;
  } cases[] = {
      {"(c) 2002-2004, OVT", "2002-2004"},
      {"(c) 2002 OVT", "2002"},
      {"Copyright  1999-2001. OVT 2005", "1999-2001"},
      {"2003 OVT", "2003"},
      {"(c) OVT", kDefaultNoticeYears},
      {"", kDefaultNoticeYears},
      {"(c) 1234567890123456789012345678901234567890 x", "1234567890123456789012345678901"},
  };
  for (const auto& c : cases) {
    std::strcpy(Identity().legalNotice, c.notice);
    EXPECT_EQ(GetNoticeYears(), c.years) << c.notice;
  }
  LoadIdentityDefaults(IdentityDefaults::Vault);
  EXPECT_EQ(GetNoticeYears(), "2002");
}

}  // namespace
