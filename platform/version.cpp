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
  unsigned major = 0, minor = 0;
  unsigned long patch = 0;
  if (std::sscanf(name.release, "%u.%u.%lu", &major, &minor, &patch) < 2) return false;
  record->platformId = kPlatformNT;
  record->major = major;
  record->minor = minor;
  record->build = patch;
  record->servicePack = name.release;
  return true;
}

}  // namespace

bool QueryVersion(VersionRecord* record) {
  *record = VersionRecord{};
  return Source() ? Source()(record) : QueryHost(record);
}

void SetVersionSource(std::function<bool(VersionRecord*)> source) { Source() = std::move(source); }

}  // namespace platform
