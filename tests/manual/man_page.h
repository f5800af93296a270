// Reads a manual page's roff source as plain text, part by part, so that tests can hold it
// against the help a program prints.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace man_test {

// One ".SH" section, or one ".SS" subsection of it.
struct ManPart {
  std::string section;     // heading of the ".SH", as shown
  std::string subsection;  // heading of the ".SS", "" for the section's own text
  std::string text;        // everything shown in the part, blanks collapsed
  // The ".TP" paragraphs: tag and body, blanks collapsed.
  std::vector<std::pair<std::string, std::string>> items;
};

struct ManPage {
  std::vector<ManPart> parts;
  // The part with that section and subsection; nullptr when there is none.
  const ManPart* Find(const std::string& section, const std::string& subsection = "") const;
  // The subsections of `section`, in order.
  std::vector<std::string> Subsections(const std::string& section) const;
};

ManPage ParseManPage(const std::string& roff);
ManPage ReadManPage(const std::string& path);

// `text` with every run of blanks and line ends turned into one blank, and none at either end.
std::string Collapse(const std::string& text);

// Runs `command` through the shell; its standard output, and its exit status in `status`.
std::string RunCommand(const std::string& command, int* status);

}  // namespace man_test
