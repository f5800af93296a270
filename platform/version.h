// The host's version record, in the form of the Windows version query, with a hook so tests can
// inject records.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Platform identifiers of the Windows version query.
enum : int {
  kPlatformWin32s = 0,
  kPlatformWindows = 1,  // the Windows 95 family
  kPlatformNT = 2,
};

struct VersionRecord {
  int platformId = kPlatformNT;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long build = 0;
  std::string servicePack;  // the service-pack text ("" when none)
};

// Fills `record` from the host; false when the version cannot be read. On Linux the host
// reports itself as the NT family with the kernel's major and minor version, its patch level as
// the build and the kernel release text as the service-pack text.
bool QueryVersion(VersionRecord* record);

// Replaces the host as the source of QueryVersion (tests); an empty function restores it.
void SetVersionSource(std::function<bool(VersionRecord*)> source);

}  // namespace platform
