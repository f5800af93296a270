// The read-only stand-in for the per-user registry: an initialisation file with one section per
// key path, e.g. "[Software\OVT\OVT_Win32\7.1]" with "App Path=" and "User Path=" values.
#pragma once

#include <string>

namespace platform {

// $XDG_CONFIG_HOME/OVT/registry.ini, with ~/.config for an unset or relative XDG_CONFIG_HOME.
// Empty when neither that nor HOME is set.
std::string RegistryFilePath();

enum class RegistryResult {
  NoKey,    // the file or the key's section is missing
  NoValue,  // the key exists without that value
  Found,
};

// Reads `valueName` under `keyPath` (backslash-separated, compared without regard to case).
// Never creates or changes anything.
RegistryResult ReadRegistryString(const std::string& keyPath, const std::string& valueName,
                                  std::string* value);

}  // namespace platform
