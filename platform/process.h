// The running process and its surroundings: the program's own path, the current directory, and
// starting another program without waiting for it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Absolute path of the running program file (/proc/self/exe), or empty when it cannot be had.
std::string ExecutablePath();

// The working directory of the process, or false when it cannot be read.
bool CurrentDirectory(std::string* out);

// Starts the program file `path` with `args` (argv[0] is `path`) and returns its process id, or
// -1 when it cannot be started. Nothing waits for it: a detached thread collects its exit status,
// so no zombie stays behind.
int StartProgram(const std::string& path, const std::vector<std::string>& args = {});

}  // namespace platform
