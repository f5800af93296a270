// Initialisation files: line-preserving reads and edits of "[section]" / "key=value" text.
#include "platform/profile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The file split into lines, each without its line end.
struct Lines {
  std::vector<std::string> lines;  // a CR before the LF stays part of its line
  bool crlf = false;               // the file ends its lines with CR LF
  bool endsWithEol = true;         // the last line has a line end
};

std::optional<std::string> ReadWhole(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

Lines Split(const std::string& text) {
  Lines result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      result.lines.push_back(text.substr(start));
      result.endsWithEol = false;
      break;
    }
    std::string line = text.substr(start, end - start);
    if (result.lines.empty() && !line.empty() && line.back() == '\r') result.crlf = true;
    result.lines.push_back(std::move(line));
    start = end + 1;
  }
  return result;
}

// The section name when `line` is a section header.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  std::size_t close = line.find(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  return Trim(line);
}

// The key and value when `line` is an entry.
bool SplitEntry(std::string_view line, std::string_view* key, std::string_view* value) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view k = Trim(line.substr(0, eq));
  if (k.empty() || k.front() == ';') return false;
  *key = k;
  *value = Trim(line.substr(eq + 1));
  return true;
}

// Where a section lies: its header line and one past its last line.
struct SectionSpan {
  std::size_t header;
  std::size_t end;
};

std::optional<SectionSpan> FindSection(const Lines& file, std::string_view section) {
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    auto name = SectionName(file.lines[i]);
    if (!name || !EqualsIgnoringCase(*name, Trim(section))) continue;
    std::size_t end = i + 1;
    while (end < file.lines.size() && !SectionName(file.lines[end])) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const Lines& file, SectionSpan span, std::string_view key) {
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    std::string_view k, v;
    if (SplitEntry(file.lines[i], &k, &v) && EqualsIgnoringCase(k, Trim(key))) return i;
  }
  return std::nullopt;
}

// The file a write lands in: `path` itself, or the file that the symbolic link at `path` leads
// to (relative links taken from the link's folder, chains followed), so that links stay links.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) break;
    std::string next(target, static_cast<std::size_t>(n));
    if (next.front() != '/') {
      std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  return path;
}

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the file at `path` with `text` at once: the text goes to a new file in the same
// folder, which is flushed to the disk and then renamed over the old one. A crash or a full disk
// leaves either the old file or the new one, never a cut one. The file keeps its mode (and its
// owner where the process may set it); a new file gets 0666 less the process's mask.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string target = FollowLinks(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;

  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + base + "." + std::to_string(::getpid()) + "-" +
           std::to_string(++counter) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
  }
  if (fd < 0) return false;

  bool ok = true;
  if (existed) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ProfileLookup ReadProfileValue(const std::string& path, std::string_view section,
                               std::string_view key, std::string* value) {
  auto text = ReadWhole(path);
  if (!text) return ProfileLookup::NoFile;
  Lines file = Split(*text);
  auto span = FindSection(file, section);
  if (!span) return ProfileLookup::NoSection;
  auto at = FindKey(file, *span, key);
  if (!at) return ProfileLookup::NoKey;
  std::string_view k, v;
  SplitEntry(file.lines[*at], &k, &v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  if (value) value->assign(v);
  return ProfileLookup::Found;
}

bool WriteProfileValue(const std::string& path, std::string_view section, std::string_view key,
                       const std::string* value) {
  auto text = ReadWhole(path);
  if (!text && errno != ENOENT) return false;
  Lines file = Split(text ? *text : std::string());
  const std::string cr = file.crlf ? "\r" : "";
  std::string entry = value ? std::string(Trim(key)) + "=" + *value + cr : std::string();

  auto span = FindSection(file, section);
  if (!span) {
    if (!value) return true;  // nothing to remove
    file.lines.push_back("[" + std::string(Trim(section)) + "]" + cr);
    file.lines.push_back(entry);
    file.endsWithEol = true;
  } else if (auto at = FindKey(file, *span, key)) {
    if (!value) {
      file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    } else {
      // Keep the key as the file spells it and the blanks before it.
      std::string& line = file.lines[*at];
      const bool lineCr = !line.empty() && line.back() == '\r';
      std::size_t eq = line.find('=');
      std::string_view before(line.data(), eq);
      while (!before.empty() && IsBlank(before.back())) before.remove_suffix(1);
      line = std::string(before) + "=" + *value + (lineCr ? "\r" : "");
    }
  } else {
    if (!value) return true;
    // After the section's last non-blank line, so blank separators stay where they are.
    std::size_t insert = span->end;
    while (insert > span->header + 1 && Trim(file.lines[insert - 1]).empty()) --insert;
    if (insert == file.lines.size()) file.endsWithEol = true;
    file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
  }

  std::string out;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    out += file.lines[i];
    if (i + 1 < file.lines.size() || file.endsWithEol) out += '\n';
  }
  return WriteWhole(path, out);
}

}  // namespace platform
