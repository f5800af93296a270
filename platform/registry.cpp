// Registry stand-in: read-only lookups in $XDG_CONFIG_HOME/OVT/registry.ini.
#include "platform/registry.h"

#include <cstdlib>

#include "platform/profile.h"

namespace platform {

std::string RegistryFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return std::string();
    base = std::string(home) + "/.config";
  }
  return base + "/OVT/registry.ini";
}

RegistryResult ReadRegistryString(const std::string& keyPath, const std::string& valueName,
                                  std::string* value) {
  std::string path = RegistryFilePath();
  if (path.empty()) return RegistryResult::NoKey;
  switch (ReadProfileValue(path, keyPath, valueName, value)) {
    case ProfileLookup::Found:
      return RegistryResult::Found;
    case ProfileLookup::NoKey:
      return RegistryResult::NoValue;
    default:
      return RegistryResult::NoKey;
  }
}

}  // namespace platform
