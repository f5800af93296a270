// Plain-text reading of the few roff requests the project's manual pages use: .SH, .SS, .TP,
// .PP, .br, .nf/.fi, the font requests (.B, .I, .BR, ...) and the escapes \f?, \-, \e, \&.
#include "man_page.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace man_test {
namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char next = s[++i];
    if (next == 'f' && i + 1 < s.size()) {
      ++i;  // font change: no text
    } else if (next == '-') {
      out += '-';
    } else if (next == 'e') {
      out += '\\';
    } else if (next == '&') {
    } else if (next == '(' && s.compare(i + 1, 2, "dq") == 0) {
      out += '"';
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

// The arguments of a request: blank-separated, double quotes group.
std::vector<std::string> Arguments(const std::string& s) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    std::string arg;
    if (s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') arg += s[i++];
      ++i;
    } else {
      while (i < s.size() && s[i] != ' ') arg += s[i++];
    }
    args.push_back(arg);
  }
  return args;
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

}  // namespace

std::string Collapse(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

ManPage ParseManPage(const std::string& roff) {
  ManPage page;
  page.parts.push_back({});
  enum { Text, Tag, Body } state = Text;
  std::istringstream in(roff);
  std::string line;
  auto add = [&](const std::string& shown) {
    ManPart& part = page.parts.back();
    part.text += shown + "\n";
    if (state == Tag) {
      part.items.push_back({shown, ""});
      state = Body;
    } else if (state == Body) {
      part.items.back().second += shown + "\n";
    }
  };
  while (std::getline(in, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (line.empty() || line[0] != '.') {
      add(Unescape(line));
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string request = line.substr(1, space == std::string::npos ? space : space - 1);
    const std::vector<std::string> args =
        Arguments(space == std::string::npos ? "" : line.substr(space + 1));
    if (request == "SH" || request == "SS") {
      ManPart part;
      part.section = request == "SH" ? Unescape(Join(args, " ")) : page.parts.back().section;
      if (request == "SS") part.subsection = Unescape(Join(args, " "));
      page.parts.push_back(part);
      state = Text;
    } else if (request == "TP") {
      state = Tag;
    } else if (request == "B" || request == "I") {
      add(Unescape(Join(args, " ")));
    } else if (request.size() == 2 && std::string("BIR").find(request[0]) != std::string::npos &&
               std::string("BIR").find(request[1]) != std::string::npos) {
      add(Unescape(Join(args, "")));  // alternating fonts, set without blanks between
    } else if (state == Body) {
      state = Text;  // .PP, .br, .nf, .fi, .RS, .RE end a tagged paragraph
    }
  }
  for (ManPart& part : page.parts) {
    part.text = Collapse(part.text);
    for (auto& [tag, body] : part.items) {
      tag = Collapse(tag);
      body = Collapse(body);
    }
  }
  return page;
}

ManPage ReadManPage(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return ParseManPage(text.str());
}

const ManPart* ManPage::Find(const std::string& section, const std::string& subsection) const {
  for (const ManPart& part : parts) {
    if (part.section == section && part.subsection == subsection) return &part;
  }
  return nullptr;
}

std::vector<std::string> ManPage::Subsections(const std::string& section) const {
  std::vector<std::string> names;
  for (const ManPart& part : parts) {
    if (part.section == section && !part.subsection.empty()) names.push_back(part.subsection);
  }
  return names;
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace man_test
