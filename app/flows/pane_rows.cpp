// PaneRows: a pane's rows, their order and the texts of their type.
#include "app/flows/pane_rows.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where a kind of row goes: the ".." row first, then folders, then files.
int KindRank(RowKind kind) {
  switch (kind) {
    case RowKind::kParent: return 0;
    case RowKind::kFolder: return 1;
    default: return 2;
  }
}

}  // namespace

std::string NameExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string();
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), FoldCase);
  return extension;
}

std::string KindText(const PaneRow& row) {
  switch (row.kind) {
    case RowKind::kParent: return std::string();
    case RowKind::kFolder: return "Folder";
    default: break;
  }
  std::string extension = NameExtension(row.name);
  if (extension.empty()) return "File";
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension + " file";
}

int CompareNames(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Two runs of digits: by their value, their leading zeros left out. The longer run without
      // them is the larger number, so values of any length compare without overflow.
      std::size_t endA = i, endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      std::size_t startA = i, startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      if (endA - startA != endB - startB) return endA - startA < endB - startB ? -1 : 1;
      const int order = a.compare(startA, endA - startA, b, startB, endB - startB);
      if (order != 0) return order < 0 ? -1 : 1;
      i = endA;
      j = endB;
      continue;
    }
    // Anything else byte by byte, letters without regard to case. A digit against another byte
    // goes as its byte: the digits lie together, so any digit stands for its run alike.
    const auto x = static_cast<unsigned char>(FoldCase(a[i]));
    const auto y = static_cast<unsigned char>(FoldCase(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Names alike so far (but for case or leading zeros): as the bytes go, upper case first.
  return a < b ? -1 : (b < a ? 1 : 0);
}

void PaneRows::Assign(std::vector<PaneRow> rows) {
  rows_ = std::move(rows);
  Sort();
  ++generation_;
}

void PaneRows::Clear() {
  rows_.clear();
  ++generation_;
}

bool PaneRows::Before(const PaneRow& a, const PaneRow& b) const {
  const int rankA = KindRank(a.kind), rankB = KindRank(b.kind);
  if (rankA != rankB) return rankA < rankB;
  int order = 0;
  switch (column_) {
    case SortColumn::kTime: order = a.time < b.time ? -1 : (b.time < a.time ? 1 : 0); break;
    case SortColumn::kSize: order = a.size < b.size ? -1 : (b.size < a.size ? 1 : 0); break;
    case SortColumn::kKind: order = NameExtension(a.name).compare(NameExtension(b.name)); break;
    default: break;
  }
  // Rows alike in the column go by name, so that the order never depends on the listing's.
  if (order == 0) order = CompareNames(a.name, b.name);
  return ascending_ ? order < 0 : order > 0;
}

void PaneRows::Sort() {
  if (column_ == SortColumn::kNone) return;
  std::stable_sort(rows_.begin(), rows_.end(),
                   [this](const PaneRow& a, const PaneRow& b) { return Before(a, b); });
}

std::size_t PaneRows::Insert(PaneRow row) {
  std::size_t at = 0;
  if (column_ == SortColumn::kNone || row.kind == RowKind::kParent) {
    // A new row goes on top, below the ".." row that leads out of the folder.
    while (row.kind != RowKind::kParent && at < rows_.size() && rows_[at].kind == RowKind::kParent) {
      ++at;
    }
  } else {
    at = static_cast<std::size_t>(
        std::upper_bound(rows_.begin(), rows_.end(), row,
                         [this](const PaneRow& a, const PaneRow& b) { return Before(a, b); }) -
        rows_.begin());
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  ++generation_;
  return at;
}

std::vector<std::size_t> PaneRows::RemoveNamed(const std::string& name) {
  std::vector<std::size_t> removed;
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (rows_[i].kind == RowKind::kParent || rows_[i].name != name) continue;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    removed.push_back(i);
  }
  if (!removed.empty()) ++generation_;
  return removed;
}

long PaneRows::Find(const std::string& name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind != RowKind::kParent && rows_[i].name == name) return static_cast<long>(i);
  }
  return -1;
}

void PaneRows::SortBy(SortColumn column, bool ascending) {
  column_ = column;
  ascending_ = ascending;
  Sort();
  ++generation_;
}

void PaneRows::ClickColumn(SortColumn column) {
  SortBy(column, column == column_ ? !ascending_ : true);
}
