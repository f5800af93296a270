// Escaping of vault names for terminals and JSON, hexadecimal bytes and time formatting.
#include "cli/text_format.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/file_time.h"

namespace cli {
namespace {

// Length of the UTF-8 sequence starting at bytes[i], or 0 when it is malformed.
size_t Utf8SequenceLength(const std::string& bytes, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2; min = 0x80; cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3; min = 0x800; cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4; min = 0x10000; cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > bytes.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string Hex2(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", c);
  return buf;
}

std::string Format(const struct tm& t, const char* pattern) {
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, pattern, &t);
  return std::string(buf, n);
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string TerminalSafe(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      out += "\\x" + Hex2(c);
      ++i;
    } else if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
      // C1 control characters (U+0080 to U+009F) act on terminals too.
      out += "\\x" + Hex2(c) + "\\x" + Hex2(static_cast<unsigned char>(bytes[i + 1]));
      i += 2;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.append(bytes, i, n);
        }
    }
    i += n;
  }
  return out + "\"";
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += Hex2(static_cast<unsigned char>(c));
  return out;
}

std::string LocalDateTime(std::int32_t time) {
  std::tm local {};
  if (!platform::LocalCalendarTime(time, local)) return std::to_string(time);
  return Format(local, "%Y-%m-%d %H:%M:%S");
}

std::string UtcIso8601(std::int32_t time) {
  std::tm utc {};
  if (!platform::UtcCalendarTime(time, utc)) return "";
  return Format(utc, "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace cli
