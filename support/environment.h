// The program's surroundings: the Windows-style version code, the resource library, help books
// and starting the splash program.
#pragma once

#include <string>

// The resource library's file name and the help books' file extension on this platform.
inline constexpr char kResourceLibraryName[] = "libovtdllid.so";
inline constexpr char kHelpBookExtension[] = ".htb";
inline constexpr char kSplashProgramName[] = "brisolet";

// Win32s 310; Windows 95 family major*100+minor; NT family (major*100+minor)*10; 0 for another
// platform or when the version cannot be read. `outBuild` gets the build number (its low 16 bits
// except on the NT family), `outComment` the service-pack text ("" with code 0).
int GetWindowsVersionCode(unsigned long* outBuild = nullptr, std::string* outComment = nullptr);

// True when the version code is at least 5000.
bool IsWindows2000OrLater();

// Mode 0 or above: returns the loaded resource library, loading it first when needed. The file
// is `directory`/kResourceLibraryName, or without a directory the bare name, looked for beside
// the program and then on the library path. When loading fails in a non-zero mode the message
// "Cannot load '<path>'  !" (caption "Fatal Error") is shown; mode 1 then ends the process with
// exit status 1, other modes return null. Mode 0 fails silently.
// Mode below 0: releases a loaded library; returns null.
void* LoadResourceLibrary(int mode, const char* directory = nullptr);

// LoadResourceLibrary(0, nullptr).
void* GetResourceLibrary();

// Looks up a resource (kinds and numbers of resources/ovtdllid.h) in GetResourceLibrary().
// False when the library or the resource is missing.
bool FindLibraryResource(int kind, int number, const unsigned char** data, unsigned long* size);

// Opens help, trying in turn: <app dir>/<name>.htb (contents) when `name` is not a path;
// <app dir>/ovthelp.htb when `topic` is not 0 (topic above 0: that section, below 0: contents);
// (a book missing from <app dir> is also looked for in an installation's help folder,
// <app dir>/../share/tessarel/help);
// <name>.htb as given when `nameIsPath`. With `owner` the help hook's result is returned; without,
// nothing opens and the result tells which file was found: 2 the program's own, 1 the family's.
// 0 when no file was found.
int OpenHelp(void* owner, int topic, const char* name, bool nameIsPath);

// Starts <application directory>/brisolet without arguments, without waiting and without
// checking that it started.
void StartSplashProgram();

// The short form of `path`. This platform has no separate short names: the path itself.
std::string GetShortPath(const std::string& path);
