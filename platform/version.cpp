// Version record of the host from uname, replaceable for tests.
#include "platform/version.h"

#include <sys/utsname.h>

#include <cstdio>

namespace platform {
namespace {

std::function<bool(VersionRecord*)>& Source() {
  static std::function<bool(VersionRecord*)> source;
  return source;
}

bool QueryHost(VersionRecord* record) {
  struct utsname name {};
  if (::uname(&name) != 0) return false;
  return VersionFromKernelRelease(name.release, record);
}

}  // namespace

bool VersionFromKernelRelease(const std::string& release, VersionRecord* record) {
  unsigned major = 0, minor = 0;
  unsigned long patch = 0;
  // Any Linux host runs the programs, so it counts as at least NT 5.0 (the Windows 2000 level
  // that the vault program requires): older kernels, 4.19 for example, and release texts that
  // do not parse report 5.0.
  if (std::sscanf(release.c_str(), "%u.%u.%lu", &major, &minor, &patch) < 2 || major < 5) {
    major = 5;
    minor = 0;
    patch = 0;
  }
  record->platformId = kPlatformNT;
  record->major = major;
  record->minor = minor;
  record->build = patch;
  record->servicePack = release;
  return true;
}

bool QueryVersion(VersionRecord* record) {
  *record = VersionRecord{};
  return Source() ? Source()(record) : QueryHost(record);
}

void SetVersionSource(std::function<bool(VersionRecord*)> source) { Source() = std::move(source); }

}  // namespace platform
