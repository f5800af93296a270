// The running process and its surroundings: its standard descriptors, the program's own path, the
// current directory, and starting another program without waiting for it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Which standard descriptors OpenStandardDescriptors found closed (bit n: descriptor n).
inline constexpr int kStdinWasClosed = 1, kStdoutWasClosed = 2, kStderrWasClosed = 4;

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on each one that is closed (a
// launcher may start a program with them closed). Every program calls it first thing in main,
// before anything opens a file: otherwise the next file opened gets such a number, and text
// meant for standard output or error is written into that file. Returns the kStd*WasClosed bits
// of the descriptors it opened, or -1 when one could not be opened (the program must then stop
// before it opens anything).
int OpenStandardDescriptors();

// Absolute path of the running program file (/proc/self/exe), or empty when it cannot be had.
std::string ExecutablePath();

// The working directory of the process, or false when it cannot be read.
bool CurrentDirectory(std::string* out);

// Starts the program file `path` with `args` (argv[0] is `path`) and returns its process id, or
// -1 when it cannot be started. Nothing waits for it: a detached thread collects its exit status,
// so no zombie stays behind.
int StartProgram(const std::string& path, const std::vector<std::string>& args = {});

// For a short run that allocates and frees large buffers again and again: memory freed (up to a
// few MiB a buffer) is kept for the next buffer instead of going back to the system at once, so
// that its pages are not touched fresh each time. Call it before the work starts.
void KeepFreedMemoryForReuse();

}  // namespace platform
