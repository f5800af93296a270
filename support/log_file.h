// The program's log file <user directory>/<appName>.out and its backup <appName>.ou_.
#pragma once

#include <string>

// Mode -1 switches logging off and -2 on again (nothing else happens); with logging off every
// other mode returns at once. Mode 0 prepares only when no preparation has succeeded yet; any
// other mode always prepares: the old log becomes the backup and the directory is tested by
// creating and removing the log. Returns whether a log can be written.
bool PrepareLogFile(int mode);

// Appends `text` unchanged to the log (after PrepareLogFile(0)); false when the log is not
// available, the file cannot be opened, or the call re-enters itself.
bool AppendToLogFile(const char* text);

// <user directory>/./<appName>.out, the path the log lives at.
std::string GetLogFilePath();
