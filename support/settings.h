// The application and user directories, the read-only registry values that redirect them, and
// the settings file <user directory>/<familyName>.ini with its read and write operations.
#pragma once

#include <string>
#include <string_view>

// Paths hold at most this many characters; buffers for them hold one more.
inline constexpr int kMaxPath = 255;
inline constexpr int kPathBufferSize = kMaxPath + 1;

// The application directory: the "App Path" registry value, else the folder of the program
// file (moduleHandle, or the running executable), else the current directory; never with a
// trailing separator. Determined once and cached. With `out` (kPathBufferSize bytes) the text is
// copied there and `out` returned; without, the cached text itself. A lookup entered again while
// one runs gives "" in `out` and returns null (or the cache as it stands, without `out`).
const char* GetAppDirectory(char* out = nullptr);

// The user directory: the "User Path" registry value, else the current directory at the first
// lookup, else the application directory. Cached like the application directory.
const char* GetUserDirectory(char* out = nullptr);

// When set, the user directory is the application directory.
extern bool userDirFollowsApp;

// Appends `name` to `dir`: an empty `dir` becomes `name`; after a trailing "/" or "\" the name
// is appended directly, else after a "/". Returns `dir`.
std::string& JoinPath(std::string& dir, std::string_view name);

// The working directory into `out` (of `size` bytes) without one trailing separator: its length,
// -2 when it had to be cut to fit `size`, or 0 when it cannot be read or is longer than kMaxPath.
int GetCurrentDir(char* out, int size);

// Reads `valueName` under Software\<registryCompany>\<registryProduct>\<GetVersionKey()> of the
// registry stand-in. Returns -1 when the key is missing; 0 when the value is missing or longer
// than kMaxPath; else its length, with the text in `out`.
int ReadRegistryValue(std::string* out, const char* valueName);

// <user directory>/<familyName>.ini
std::string GetSettingsFilePath();

// The settings operations. A null `file` means GetSettingsFilePath(). Sections and keys compare
// without regard to case; a missing file, section or key gives the default; failed writes are
// lost silently.

// Copies the value (or `def`, "" when null) into `out` of `size` bytes, cut to fit and always
// terminated; a size of 0 or less means 256. Returns `out`.
char* ReadSettingString(const char* section, const char* key, const char* def, char* out,
                        int size, const char* file = nullptr);
// Writes `text`; a null text removes the key. Returns `text`.
const char* WriteSettingString(const char* section, const char* key, const char* text,
                               const char* file = nullptr);
// The leading decimal integer of the value ("12abc" reads 12, "abc" reads 0); `def` when the
// value is missing or empty.
int ReadSettingInt(const char* section, const char* key, int def, const char* file = nullptr);
// Writes `value` formatted with `format` ("%ld" when null). Returns `value`.
long WriteSettingInt(const char* section, const char* key, long value,
                     const char* format = nullptr, const char* file = nullptr);
// The one integer that `format` ("%li" when null) scans from the value, else `def`.
long ReadSettingScanned(const char* section, const char* key, long def,
                        const char* format = nullptr, const char* file = nullptr);
// True when the value begins with one of "123456789YyTt"; `def` when it is missing or empty.
bool ReadSettingBool(const char* section, const char* key, bool def, const char* file = nullptr);
// Writes "Yes" or "No". Returns `flag`.
bool WriteSettingBool(const char* section, const char* key, bool flag,
                      const char* file = nullptr);
