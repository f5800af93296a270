// Initialisation files ("key=value" lines under "[section]" headers) with the semantics the
// programs rely on: sections and keys compare without regard to ASCII case, the first match
// counts, and a write changes only the one line it concerns and keeps every other byte.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Result of looking up one key.
enum class ProfileLookup {
  NoFile,     // the file cannot be read
  NoSection,  // no section of that name
  NoKey,      // the section exists but not the key
  Found,
};

// Looks up `key` in `section` of the file at `path`. On Found, `value` receives the text after
// the "=", with surrounding blanks removed and one pair of enclosing quotes stripped.
ProfileLookup ReadProfileValue(const std::string& path, std::string_view section,
                               std::string_view key, std::string* value);

// Sets `key` in `section` to `value`, or removes the key when `value` is null. A missing
// section is appended at the end of the file, a missing key after the section's last entry,
// and a missing file is created. The file is replaced whole through a flushed temporary file in
// its folder, so a failed write leaves the old file; it keeps its mode, and through a symbolic
// link the link's target is replaced. Returns false when the file cannot be read or written.
bool WriteProfileValue(const std::string& path, std::string_view section, std::string_view key,
                       const std::string* value);

// True when `a` and `b` are equal without regard to ASCII letter case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
