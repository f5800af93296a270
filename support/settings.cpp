// Application and user directories with their caches, the registry values that redirect them,
// and the settings file operations.
#include "support/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "support/identity.h"
#include "support/state.h"

// Set by GetUserDirectory when the current directory cannot be read; it can also be set from
// outside. While set, each user-directory lookup recopies the application directory.
bool userDirFollowsApp = false;

namespace {

// Empty until the first lookup finishes, so they also tell whether a lookup has run.
std::optional<std::string> appDirCache;
std::optional<std::string> userDirCache;
// Set while the matching lookup runs. They stop the two lookups from calling each other without
// end.
bool appDirGuard = false;
bool userDirGuard = false;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

void RemoveTrailingSeparator(std::string& dir) {
  if (!dir.empty() && IsSeparator(dir.back())) dir.pop_back();
}

// Hands the cached text out as the directory lookups do.
const char* Deliver(const std::optional<std::string>& cache, char* out) {
  const char* text = cache ? cache->c_str() : nullptr;
  if (!out) return text;
  std::size_t n = text ? strnlen(text, kMaxPath) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

// The answer to a lookup entered again while it runs: "" in `out` and null, or without `out`
// the cache as it stands.
const char* ReEntered(const std::optional<std::string>& cache, char* out) {
  if (out) {
    out[0] = '\0';
    return nullptr;
  }
  return cache ? cache->c_str() : nullptr;
}

// Clears the guard of a lookup however it leaves.
struct Guard {
  // Because the destructor clears the flag, an exception thrown inside a lookup still leaves the
  // guard cleared.
  explicit Guard(bool& flag) : flag(flag) { flag = true; }
  ~Guard() { flag = false; }
  bool& flag;
};

std::string SettingsPath(const char* file) {
  return file ? std::string(file) : GetSettingsFilePath();
}

// The value of a setting, or `def` when the file, section or key is missing.
std::string ReadValue(const char* section, const char* key, const char* def, const char* file) {
  std::string value;
  if (section && key &&
      platform::ReadProfileValue(SettingsPath(file), section, key, &value) ==
          platform::ProfileLookup::Found) {
    return value;
  }
  // A null section or key reads as missing and gives the default.
  return def ? def : "";
}

}  // namespace

namespace support_state {
void ResetDirectories() {
  appDirCache.reset();
  userDirCache.reset();
  appDirGuard = userDirGuard = false;
  userDirFollowsApp = false;
}
}  // namespace support_state

const char* GetAppDirectory(char* out) {
  if (appDirGuard) return ReEntered(appDirCache, out);
  Guard guard(appDirGuard);
  if (!appDirCache) {
    std::string dir;
    // A result of -1 (no key) or 0 (value missing or too long) both fall back to the program's
    // folder.
    if (ReadRegistryValue(&dir, "App Path") <= 0) {
      // A program path that does not fit a path buffer counts as unavailable rather than cut,
      // since a cut path would name some other folder.
      std::string program = moduleHandle.empty() ? platform::ExecutablePath() : moduleHandle;
      if (program.size() > static_cast<std::size_t>(kMaxPath)) program.clear();
      std::size_t sep = program.find_last_of("/\\");
      // A program path without a separator, or one cleared above, leaves dir empty, so the current
      // directory is used.
      dir = sep == std::string::npos ? std::string() : program.substr(0, sep);
      if (dir.empty()) {
        char current[kPathBufferSize];
        dir = GetCurrentDir(current, sizeof current) > 0 ? current : "";
      }
    }
    RemoveTrailingSeparator(dir);
    appDirCache = dir;
  }
  // When the user directory follows the application directory, its cache is refreshed here. The
  // nested call back into GetAppDirectory finds appDirGuard set and gets the finished cache.
  if (userDirFollowsApp) GetUserDirectory(nullptr);
  return Deliver(appDirCache, out);
}

const char* GetUserDirectory(char* out) {
  if (userDirGuard) return ReEntered(userDirCache, out);
  Guard guard(userDirGuard);
  if (!userDirCache) {
    std::string dir;
    if (ReadRegistryValue(&dir, "User Path") <= 0) {
      char current[kPathBufferSize];
      // The current directory is read only on the first lookup; later changes of the working
      // directory do not move the cached user directory.
      if (GetCurrentDir(current, sizeof current) > 0) {
        dir = current;
      } else {
        userDirFollowsApp = true;
      }
    }
    if (!userDirFollowsApp) {
      RemoveTrailingSeparator(dir);
      userDirCache = dir;
    }
  }
  if (userDirFollowsApp) {
    // This nested call runs while userDirGuard is set. Its own call back into GetUserDirectory
    // therefore returns early and does not recurse.
    const char* app = GetAppDirectory(nullptr);
    userDirCache = app ? app : "";
  }
  return Deliver(userDirCache, out);
}

std::string& JoinPath(std::string& dir, std::string_view name) {
  if (dir.empty()) {
    dir = name;
  } else {
    // For "/u" plus "x" the result is "/u/x"; for "/u/" plus "x" it is also "/u/x".
    if (!IsSeparator(dir.back())) dir += '/';
    dir += name;
  }
  return dir;
}

int GetCurrentDir(char* out, int size) {
  std::string dir;
  if (!platform::CurrentDirectory(&dir) || dir.size() > static_cast<std::size_t>(kMaxPath)) {
    if (out && size > 0) out[0] = '\0';
    return 0;
  }
  // The root "/" becomes "" here, so it reports length 0, the same as an unreadable directory.
  RemoveTrailingSeparator(dir);
  // Without a usable buffer, -2 is returned even though nothing was cut.
  if (!out || size <= 0) return -2;
  if (dir.size() + 1 > static_cast<std::size_t>(size)) {
    // With size 4 and "/home", "/ho" is stored and -2 returned.
    std::memcpy(out, dir.data(), static_cast<std::size_t>(size) - 1);
    out[size - 1] = '\0';
    return -2;
  }
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return static_cast<int>(dir.size());
}

int ReadRegistryValue(std::string* out, const char* valueName) {
  const IdentityRecord& id = Identity();
  std::string key = "Software\\";
  key += std::string(id.registryCompany, strnlen(id.registryCompany, sizeof id.registryCompany));
  key += "\\";
  key += std::string(id.registryProduct, strnlen(id.registryProduct, sizeof id.registryProduct));
  key += "\\";
  // With the vault defaults the key is Software\OVT\OVT_Win32\7.1.
  key += GetVersionKey();
  std::string value;
  switch (platform::ReadRegistryString(key, valueName ? valueName : "", &value)) {
    case platform::RegistryResult::NoKey:
      return -1;
    case platform::RegistryResult::NoValue:
      return 0;
    case platform::RegistryResult::Found:
      break;
  }
  // A value too long for a path buffer is treated as missing, so the directory lookups use their
  // fallbacks.
  if (value.size() > static_cast<std::size_t>(kMaxPath)) return 0;
  if (out) *out = value;
  return static_cast<int>(value.size());
}

std::string GetSettingsFilePath() {
  const char* user = GetUserDirectory(nullptr);
  std::string path = user ? user : "";
  const IdentityRecord& id = Identity();
  JoinPath(path, std::string_view(id.familyName, strnlen(id.familyName, sizeof id.familyName)));
  // With user directory "/u" and familyName "OVT" this gives "/u/OVT.ini".
  return path + ".ini";
}

char* ReadSettingString(const char* section, const char* key, const char* def, char* out,
                        int size, const char* file) {
  if (!out) return out;
  // When size is 0 or less, `out` must really hold 256 bytes.
  if (size <= 0) size = 256;
  std::string value = ReadValue(section, key, def, file);
  std::size_t n = std::min(value.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return out;
}

const char* WriteSettingString(const char* section, const char* key, const char* text,
                               const char* file) {
  if (section && key) {
    std::string value = text ? text : "";
    // Passing null instead of the empty value is what makes a null text remove the key.
    platform::WriteProfileValue(SettingsPath(file), section, key, text ? &value : nullptr);
  }
  return text;
}

int ReadSettingInt(const char* section, const char* key, int def, const char* file) {
  // The "" default makes a missing value and an empty value both give `def`.
  std::string value = ReadValue(section, key, "", file);
  if (value.empty()) return def;
  // Optional sign, then decimal digits up to the first other character, wrapping at 32 bits.
  std::size_t i = 0;
  bool negative = false;
  if (value[i] == '-' || value[i] == '+') negative = value[i++] == '-';
  std::uint32_t result = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so "4294967297" reads 1 and overflow stays defined.
    result = result * 10u + static_cast<std::uint32_t>(value[i] - '0');
  }
  // The value is negated in unsigned form, so "-5" gives 4294967291, which converts back to -5.
  if (negative) result = 0u - result;
  return static_cast<std::int32_t>(result);
}

long WriteSettingInt(const char* section, const char* key, long value, const char* format,
                     const char* file) {
  char text[64];
  // `format` must consume exactly one long.
  std::snprintf(text, sizeof text, format ? format : "%ld", value);
  WriteSettingString(section, key, text, file);
  return value;
}

long ReadSettingScanned(const char* section, const char* key, long def, const char* format,
                        const char* file) {
  char text[256];
  ReadSettingString(section, key, "", text, sizeof text, file);
  long result = 0;
  // With "%li", "0x1F" reads 31 and "017" reads 15; an empty value or no match gives `def`.
  if (text[0] && std::sscanf(text, format ? format : "%li", &result) == 1) return result;
  return def;
}

bool ReadSettingBool(const char* section, const char* key, bool def, const char* file) {
  char text[32];
  ReadSettingString(section, key, "", text, sizeof text, file);
  if (!text[0]) return def;
  // "Yes", "true" and "10" read true; "No", "false" and "0" read false.
  return std::strchr("123456789YyTt", text[0]) != nullptr;
}

bool WriteSettingBool(const char* section, const char* key, bool flag, const char* file) {
  WriteSettingString(section, key, flag ? "Yes" : "No", file);
  return flag;
}
