// PaneRows: the rows one contents pane shows, in the order it shows them, and their sorting by a
// column. The list control of the pane is virtual: it asks this model for each row it draws, so a
// folder of many thousands of entries is listed without one control call per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a row stands for. The ".." row (back to the parent folder) always stays on top, folders
// come before files whichever way the rows are sorted.
enum class RowKind { kParent, kFolder, kFile };

struct PaneRow {
  std::string name;  // the stored name, byte for byte (not necessarily valid UTF-8)
  RowKind kind = RowKind::kFile;
  std::int64_t size = 0;  // data bytes of a file
  std::int64_t time = 0;  // seconds since 1970-01-01 00:00 UTC
  int image = -1;         // index of its icon in the pane's image lists, -1 for none
};

// The columns a pane can be sorted by; kNone keeps the order in which the rows came.
enum class SortColumn { kNone, kName, kTime, kSize, kKind };

class PaneRows {
 public:
  // Takes a new listing. The rows keep the order given until the pane is sorted; a sorted pane
  // sorts them at once by its column.
  void Assign(std::vector<PaneRow> rows);
  void Clear();

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const PaneRow& operator[](std::size_t index) const { return rows_[index]; }
  PaneRow& at(std::size_t index) { return rows_.at(index); }

  // Adds a row and returns where it went: on top while the pane is not sorted (below a ".."
  // row), as a file just stored has always been shown; at its place in the order otherwise.
  std::size_t Insert(PaneRow row);
  // Removes every row of that name but the ".." row; returns the indices the removed rows had,
  // highest first (so that a list control can delete them in that order).
  std::vector<std::size_t> RemoveNamed(const std::string& name);
  // The first row of that name, -1 for none.
  long Find(const std::string& name) const;

  // Sorts by `column` in the direction given; kNone leaves the rows where they are.
  void SortBy(SortColumn column, bool ascending);
  // A click on a column's header: the column of the current order again turns its direction,
  // another column sorts ascending by it.
  void ClickColumn(SortColumn column);
  SortColumn sortColumn() const { return column_; }
  bool ascending() const { return ascending_; }

  // Changes with every change of the rows or their order, so that a window that draws them can
  // tell whether what it laid out is still current.
  std::uint64_t generation() const { return generation_; }

 private:
  // Whether `a` goes before `b` in the current order.
  bool Before(const PaneRow& a, const PaneRow& b) const;
  void Sort();

  std::vector<PaneRow> rows_;
  SortColumn column_ = SortColumn::kNone;
  bool ascending_ = true;
  std::uint64_t generation_ = 0;
};

// The type part of a name for sorting and for the "Type" column: what follows the last dot,
// ASCII letters in lower case; empty when there is none (a name that starts with its only dot,
// such as ".profile", has none either).
std::string NameExtension(const std::string& name);
// The "Type" cell of a row: "Folder" for folders, "PDF file" for "a.pdf", "File" without a type
// part, empty for the ".." row.
std::string KindText(const PaneRow& row);
// Orders names as people read them: runs of digits by their value ("file2" before "file10"),
// letters without regard to case; names alike in that go by their bytes.
int CompareNames(const std::string& a, const std::string& b);
