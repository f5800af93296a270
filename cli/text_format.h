// Text helpers of tessarel-cli: names made safe for a terminal and for JSON, and time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// True when `bytes` is well-formed UTF-8.
bool IsValidUtf8(const std::string& bytes);

// A vault name for a terminal: valid UTF-8 stays, control characters and bytes that are not
// UTF-8 become \xNN and a backslash becomes "\\", so a name can never move the cursor or
// change the terminal.
std::string TerminalSafe(const std::string& bytes);

// A JSON string literal with quotes. Bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(const std::string& bytes);

// Lower-case hexadecimal digits of every byte.
std::string HexBytes(const std::string& bytes);

// A stored time (seconds since 1970-01-01 UTC, signed 32-bit) as local "YYYY-MM-DD HH:MM:SS",
// and as UTC ISO 8601 "YYYY-MM-DDTHH:MM:SSZ".
std::string LocalDateTime(std::int32_t time);
std::string UtcIso8601(std::int32_t time);

}  // namespace cli
