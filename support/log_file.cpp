// Log file preparation (rotation to the backup, writability test) and appends.
#include "support/log_file.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "support/identity.h"
#include "support/settings.h"
#include "support/state.h"

namespace {
// Set by mode -1 and cleared by -2; while set, PrepareLogFile returns the last result without
// preparing again.
bool logSuppressed = false;
// Result of the last preparation; mode 0 reuses it instead of rotating the log again.
bool logAvailable = false;
bool appendGuard = false;

std::string UserDirectory() {
  const char* dir = GetUserDirectory(nullptr);
  return dir ? dir : "";
}

bool Prepare() {
  logAvailable = false;
  std::string dot = UserDirectory();
  JoinPath(dot, ".");
  if (!platform::ReadableAndWritable(dot)) return false;
  std::string log = GetLogFilePath();
  std::string backup = log;
  // Replacing the last character turns "quandor.out" into the backup "quandor.ou_".
  backup.back() = '_';
  // The old backup is removed first because std::rename is not guaranteed to replace an existing
  // file.
  std::remove(backup.c_str());
  std::rename(log.c_str(), backup.c_str());
  std::remove(log.c_str());
  // A log that could be neither renamed nor removed counts as not writable.
  if (platform::Exists(log)) return false;
  if (std::FILE* f = std::fopen(log.c_str(), "w")) {
    logAvailable = true;
    std::fclose(f);
    // The test file is removed again, so the log is created by the first append.
    std::remove(log.c_str());
  }
  return logAvailable;
}
}  // namespace

namespace support_state {
void ResetLog() { logSuppressed = logAvailable = appendGuard = false; }
}  // namespace support_state

std::string GetLogFilePath() {
  char name[32];
  std::snprintf(name, sizeof name, "%s.out", GetAppName());
  std::string path = UserDirectory();
  JoinPath(path, ".");
  JoinPath(path, name);
  return path;
}

bool PrepareLogFile(int mode) {
  if (mode == -1) {
    logSuppressed = true;
    return logAvailable;
  }
  if (mode == -2) {
    logSuppressed = false;
    return logAvailable;
  }
  if (logSuppressed) return logAvailable;
  if (mode == 0 && logAvailable) return logAvailable;
  return Prepare();
}

bool AppendToLogFile(const char* text) {
  // A nested call returns false instead of preparing and appending again.
  if (appendGuard) return false;
  appendGuard = true;
  bool written = false;
  if (PrepareLogFile(0)) {
    if (std::FILE* f = std::fopen(GetLogFilePath().c_str(), "a")) {
      if (text) std::fputs(text, f);
      std::fclose(f);
      written = true;
    }
  }
  appendGuard = false;
  return written;
}
