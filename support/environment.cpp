// Version code, resource library loading, help lookup and the splash program start.
#include "support/environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/shared_library.h"
#include "platform/version.h"
#include "resources/ovtdllid.h"
#include "support/identity.h"
#include "support/settings.h"
#include "support/state.h"
#include "support/ui_hooks.h"

namespace {
// Handle of the loaded resource library, shared by every call of LoadResourceLibrary; null until a
// load succeeds and again after a call with a negative mode closes it.
void* resourceLibrary = nullptr;

// The record the last version query read; the service-pack text given out lives here.
platform::VersionRecord lastVersion;

// An empty string when GetAppDirectory gives null, so the help and splash paths are then joined
// onto nothing.
std::string AppDirectory() {
  const char* dir = GetAppDirectory(nullptr);
  return dir ? dir : "";
}

// Where an installed program's help books lie, relative to its folder.
#ifndef TESSAREL_HELP_DIR_FROM_BIN
#define TESSAREL_HELP_DIR_FROM_BIN "../share/tessarel/help"
#endif

// The help book `name` + extension in the application directory, or in the installation's help
// folder beside it; empty when it is in neither.
std::string FindHelpBook(const std::string& name) {
  const std::string file = name + kHelpBookExtension;
  // The application directory is tried first; the empty entry skips the extra join, so only the
  // second pass looks in the help folder.
  for (const char* sub : {"", TESSAREL_HELP_DIR_FROM_BIN}) {
    std::string book = AppDirectory();
    if (sub[0]) JoinPath(book, sub);
    JoinPath(book, file);
    if (platform::Exists(book)) return book;
  }
  return std::string();
}
}  // namespace

namespace support_state {
// Closes any loaded resource library, drops the version source and forgets the last version
// record, so the next query starts from nothing.
void ResetEnvironment() {
  LoadResourceLibrary(-1, nullptr);
  platform::SetVersionSource(nullptr);
  lastVersion = platform::VersionRecord{};
}
}  // namespace support_state

int GetWindowsVersionCode(unsigned long* outBuild, std::string* outComment) {
  int code = 0;
  unsigned long build = 0;
  bool known = platform::QueryVersion(&lastVersion);
  // A failed query leaves a zeroed record, so the code and build stay 0 and the comment is empty.
  if (!known) lastVersion = platform::VersionRecord{};
  // For example, major 5 and minor 0 give base 500; the NT case makes that 5000, while the Windows
  // case returns 500 as it is.
  const int base = static_cast<int>(lastVersion.major * 100 + lastVersion.minor);
  if (known) {
    switch (lastVersion.platformId) {
      case platform::kPlatformWin32s:
        code = 310;
        build = lastVersion.build & 0xFFFF;
        break;
      case platform::kPlatformWindows:
        code = base;
        build = lastVersion.build & 0xFFFF;
        break;
      case platform::kPlatformNT:
        code = base * 10;
        build = lastVersion.build;
        break;
      default:
        // An unrecognised platform id returns code 0 and, being marked unknown, gives an empty
        // comment.
        known = false;
        break;
    }
  }
  if (outBuild) *outBuild = build;
  if (outComment) *outComment = known ? lastVersion.servicePack : std::string();
  return code;
}

bool IsWindows2000OrLater() { return GetWindowsVersionCode() >= 5000; }

// A negative mode closes the library. Mode 0 loads it silently, mode 1 shows a fatal message and
// exits on failure, and other modes show the message and return null. Once it is loaded, the
// handle is returned whatever the directory.
void* LoadResourceLibrary(int mode, const char* directory) {
  if (mode < 0) {
    if (resourceLibrary) platform::CloseSharedLibrary(resourceLibrary);
    resourceLibrary = nullptr;
    return nullptr;
  }
  if (resourceLibrary) return resourceLibrary;
  std::string path;
  if (directory) {
    path = directory;
    // A separator is added only when the directory lacks one; an empty directory leaves just the
    // library name.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
  }
  path += kResourceLibraryName;
  resourceLibrary = platform::OpenSharedLibrary(path);
  if (!resourceLibrary && mode != 0) {
    char text[512];
    std::snprintf(text, sizeof text, "Cannot load '%s' %s !", path.c_str(), "");
    ShowSupportMessage(text, "Fatal Error",
                       kMbIconHand | kMbSystemModal | kMbTaskModal | kMbSetForeground);
    if (mode == 1) std::exit(1);
  }
  return resourceLibrary;
}

void* GetResourceLibrary() { return LoadResourceLibrary(0, nullptr); }

bool FindLibraryResource(int kind, int number, const unsigned char** data, unsigned long* size) {
  auto find = reinterpret_cast<OvtFindResourceFunction>(
      platform::FindLibrarySymbol(GetResourceLibrary(), "OvtFindResource"));
  // False when the library or its symbol is missing, or when the lookup returns anything but 1.
  return find && find(kind, number, data, size) == 1;
}

// Tries the named book, then the general book for a nonzero topic, then the name as a path.
// Without an owner it returns 2 or 1 for a found book, and 0 when none is found.
int OpenHelp(void* owner, int topic, const char* name, bool nameIsPath) {
  const bool haveName = name && name[0];
  if (!nameIsPath && haveName) {
    std::string book = FindHelpBook(name);
    if (!book.empty()) {
      return owner ? ShowSupportHelp(owner, book, HelpCommand::Contents, 0) : 2;
    }
  }
  if (topic != 0) {
    std::string book = FindHelpBook("ovthelp");
    if (!book.empty()) {
      if (!owner) return 1;
      return topic > 0 ? ShowSupportHelp(owner, book, HelpCommand::Context, topic)
                       : ShowSupportHelp(owner, book, HelpCommand::Contents, 0);
    }
  }
  if (nameIsPath && haveName) {
    std::string book = std::string(name) + kHelpBookExtension;
    if (platform::Exists(book)) {
      return owner ? ShowSupportHelp(owner, book, HelpCommand::Contents, 0) : 2;
    }
  }
  return 0;
}

void StartSplashProgram() {
  std::string program = GetShortPath(AppDirectory());
  JoinPath(program, kSplashProgramName);
  platform::StartProgram(program);
}

// Returns the path unchanged.
std::string GetShortPath(const std::string& path) { return path; }
