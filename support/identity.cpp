// The identity record with both programs' build-time defaults, and the texts derived from it.
#include "support/identity.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies `text` into a fixed field, cut to fit, zero-filling the rest.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  // Zeroing the whole field first leaves every byte after the copied text zero, so shorter text
  // never leaves traces of an earlier value.
  std::memset(field, 0, N);
  // Copying at most N-1 bytes keeps the last byte zero, so the field is always terminated; a null
  // text leaves it empty.
  if (text) std::memcpy(field, text, strnlen(text, N - 1));
}

IdentityRecord MakeDefaults(IdentityDefaults which) {
  IdentityRecord r{};
  const bool splash = which == IdentityDefaults::Splash;
  r.buildStamp = splash ? 20040223 : 20020902;
  r.releaseDate = splash ? 20040223 : 20020902;
  Put(r.productName, "OVT/Win32");
  Put(r.familyName, "OVT");
  Put(r.appName, "quandor");
  Put(r.versionText, splash ? "7.5" : "7.1");
  Put(r.productBanner, "OVT");
  Put(r.registryProduct, "OVT_Win32");
  Put(r.registryCompany, "OVT");
  Put(r.legalNotice, splash ? "(c) 2002-2004 OVT" : "(c) 2002 OVT");
  return r;
}

}  // namespace

std::string moduleHandle;

IdentityRecord& Identity() {
  // Built on the first call, so the record holds the vault defaults before any caller can read it.
  static IdentityRecord record = MakeDefaults(IdentityDefaults::Vault);
  return record;
}

// Replaces the whole record, so a name set earlier by SetAppName is overwritten; this is why
// SetAppName must come after.
void LoadIdentityDefaults(IdentityDefaults which) { Identity() = MakeDefaults(which); }

void SetAppName(const char* text) {
  char* name = Identity().appName;
  std::memset(name, 0, sizeof Identity().appName);
  // With the 9-byte field, at most 8 characters are copied and the memset keeps the ninth byte
  // zero.
  if (text) std::memcpy(name, text, strnlen(text, 8));
}

const char* GetProductName() { return Identity().productName; }
const char* GetAppName() { return Identity().appName; }
const char* GetVersionText() { return Identity().versionText; }

std::string GetVersionKey() {
  // strnlen bounds the read to the field, so a versionText written to its last byte without a
  // terminator still gives a string.
  std::string key(Identity().versionText,
                  strnlen(Identity().versionText, sizeof Identity().versionText));
  std::size_t first = key.find('.');
  // Text with no dot, or with one dot, is returned whole.
  if (first != std::string::npos) {
    std::size_t second = key.find('.', first + 1);
    if (second != std::string::npos) key.resize(second);
  }
  return key;
}

std::string FormatVersionLine() {
  const IdentityRecord& r = Identity();
  long date = r.releaseDate;
  char line[128];
  std::snprintf(line, sizeof line, " %s %s %02ld/%02ld/%02ld", r.productName, r.versionText,
                (date / 10000) % 100, (date / 100) % 100, date % 100);
  return line;
}

std::string GetNoticeYears() {
  const IdentityRecord& r = Identity();
  std::string notice(r.legalNotice, strnlen(r.legalNotice, sizeof r.legalNotice));
  std::size_t pos = 0;
  // For "(c) 2002-2004 OVT", "(c)" is skipped because it does not start with a digit, and
  // "2002-2004" is returned.
  while (pos < notice.size()) {
    while (pos < notice.size() && notice[pos] == ' ') ++pos;
    std::size_t end = notice.find(' ', pos);
    if (end == std::string::npos) end = notice.size();
    std::string token = notice.substr(pos, end - pos);
    if (!token.empty() && token[0] >= '0' && token[0] <= '9') {
      while (token.back() < '0' || token.back() > '9') token.pop_back();
      if (token.size() > 31) token.resize(31);
      return token;
    }
    pos = end;
  }
  return kDefaultNoticeYears;
}
