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
// reports itself as the NT family (see VersionFromKernelRelease).
bool QueryVersion(VersionRecord* record);

// The record a Linux host with the kernel release text `release` (as uname gives it, e.g.
// "6.1.0-18-amd64") reports: the NT family with the kernel's major and minor version, its patch
// level as the build and the release text as the service-pack text; a kernel older than 5.0, or
// a text without a version, reports 5.0 with build 0, so every Linux host passes the Windows
// 2000 test. Always true.
bool VersionFromKernelRelease(const std::string& release, VersionRecord* record);

// Replaces the host as the source of QueryVersion (tests); an empty function restores it.
void SetVersionSource(std::function<bool(VersionRecord*)> source);

}  // namespace platform
