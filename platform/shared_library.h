// Loading shared libraries at run time, looked for in the program's own directory first.
#pragma once

#include <string>

namespace platform {

// Opens a shared library. A `name` with a "/" is taken as a path; a bare name is looked for
// beside the running program first, then in the project's private library folder of an
// installation (<bin>/../lib/tessarel), then along the system's library search path. Returns the
// handle, or null (LastLibraryError says why).
void* OpenSharedLibrary(const std::string& name);
void CloseSharedLibrary(void* handle);
// The address of `symbol` in the library, or null.
void* FindLibrarySymbol(void* handle, const char* symbol);
// The loader's text for the last failure of this thread.
std::string LastLibraryError();

}  // namespace platform
