// Shared libraries through dlopen, program directory first.
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "platform/file.h"
#include "platform/process.h"

namespace platform {
namespace {
thread_local std::string lastError;

// Where an installed program finds the project's private libraries, relative to its folder.
#ifndef TESSAREL_LIBRARY_DIR_FROM_BIN
#define TESSAREL_LIBRARY_DIR_FROM_BIN "../lib/tessarel"
#endif
}  // namespace

void* OpenSharedLibrary(const std::string& name) {
  lastError.clear();
  if (name.empty()) {
    lastError = "empty library name";
    return nullptr;
  }
  if (name.find('/') == std::string::npos) {
    std::string program = ExecutablePath();
    std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = program.substr(0, slash + 1);
      for (const std::string& candidate :
           {folder + name, folder + TESSAREL_LIBRARY_DIR_FROM_BIN + "/" + name}) {
        if (!Exists(candidate)) continue;
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
      }
    }
  }
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    lastError = why ? why : "cannot load library";
  }
  return handle;
}

void CloseSharedLibrary(void* handle) {
  if (handle) ::dlclose(handle);
}

void* FindLibrarySymbol(void* handle, const char* symbol) {
  return handle ? ::dlsym(handle, symbol) : nullptr;
}

std::string LastLibraryError() { return lastError; }

}  // namespace platform
