// The process-wide identity of a program (product, application name, version, dates, registry
// key names, banner, notice) and the texts derived from it.
#pragma once

#include <cstdint>
#include <string>

// Field widths include the terminating zero byte.
struct IdentityRecord {
  std::int32_t buildStamp;   // shown after the application name in the About box when non-zero
  std::int32_t releaseDate;  // decimal yyyymmdd
  char productName[32];      // caption of the programs' message boxes
  char familyName[11];       // base name of the settings file
  char appName[9];           // at most 8 characters; base name of the log file
  char versionText[8];
  char productBanner[208];   // painted on the splash window
  char registryProduct[16];  // second registry key level
  char registryCompany[16];  // first registry key level
  char legalNotice[72];      // notice mark, year or year range, holder
};

// Which program's build-time defaults the record holds.
enum class IdentityDefaults { Vault, Splash };

// The record of this process. It starts with the vault program's defaults.
IdentityRecord& Identity();

// Puts the defaults of `which` program into the record. The splash program calls this with
// IdentityDefaults::Splash before SetAppName; the vault program needs no call.
void LoadIdentityDefaults(IdentityDefaults which);

// The module the program stands for: the path of its program file, or empty for the running
// executable itself. Set at start (before SetAppName) when the program has one to give.
extern std::string moduleHandle;

// Copies at most 8 characters of `text` into appName and zero-fills the rest; the byte after
// the eighth character stays zero. A null text gives the empty name.
void SetAppName(const char* text);

const char* GetProductName();
const char* GetAppName();
const char* GetVersionText();

// versionText cut at its second ".": "7.1" stays "7.1", "7.1.3" becomes "7.1".
std::string GetVersionKey();

// " <productName> <versionText> yy/mm/dd" from releaseDate, e.g. " OVT/Win32 7.1 02/09/02".
std::string FormatVersionLine();

// The year token of legalNotice (the first blank-separated word that begins with a digit, with
// trailing non-digits removed), or kDefaultNoticeYears when there is none. At most 31 characters.
std::string GetNoticeYears();

inline constexpr const char kDefaultNoticeYears[] = "2002-2004";
