// PaneRows: the order of a pane's rows unsorted and sorted by each column (folders first, ".."
// on top), new rows and removed rows in either order, and the texts of the "Type" column.
#include "app/flows/pane_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

PaneRow File(const std::string& name, std::int64_t size, std::int64_t time) {
  PaneRow row;
  row.name = name;
  row.size = size;
  row.time = time;
  return row;
}

PaneRow Folder(const std::string& name, std::int64_t time = 0) {
  PaneRow row = File(name, 0, time);
  row.kind = RowKind::kFolder;
  return row;
}

PaneRow Parent() {
  PaneRow row = Folder("..");
  row.kind = RowKind::kParent;
  return row;
}

std::vector<std::string> Names(const PaneRows& rows) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows.size(); ++i) names.push_back(rows[i].name);
  return names;
}

// A folder as a listing gives it: "..", files and folders mixed, names in mixed case.
std::vector<PaneRow> Listing() {
  return {Parent(),
          File("b.TXT", 300, 20),
          Folder("zeta", 5),
          File("A.pdf", 100, 30),
          File("c", 200, 10),
          Folder("Alpha", 50),
          File("a.txt", 100, 40)};
}

TEST(PaneRowsTest, KeepsTheListingsOrderUntilSorted) {
  PaneRows rows;
  rows.Assign(Listing());
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"..", "b.TXT", "zeta", "A.pdf", "c", "Alpha",
                                                   "a.txt"}));
  EXPECT_EQ(rows.sortColumn(), SortColumn::kNone);
}

TEST(PaneRowsTest, SortsByEachColumnWithFoldersFirstAndTheParentRowOnTop) {
  struct Case {
    SortColumn column;
    bool ascending;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {SortColumn::kName, true, {"..", "Alpha", "zeta", "A.pdf", "a.txt", "b.TXT", "c"}},
      {SortColumn::kName, false, {"..", "zeta", "Alpha", "c", "b.TXT", "a.txt", "A.pdf"}},
      // Equal sizes go by name.
      {SortColumn::kSize, true, {"..", "Alpha", "zeta", "A.pdf", "a.txt", "c", "b.TXT"}},
      {SortColumn::kSize, false, {"..", "zeta", "Alpha", "b.TXT", "c", "a.txt", "A.pdf"}},
      {SortColumn::kTime, true, {"..", "zeta", "Alpha", "c", "b.TXT", "A.pdf", "a.txt"}},
      {SortColumn::kTime, false, {"..", "Alpha", "zeta", "a.txt", "A.pdf", "b.TXT", "c"}},
      // By type: none first, then "pdf", then "txt" in any case.
      {SortColumn::kKind, true, {"..", "Alpha", "zeta", "c", "A.pdf", "a.txt", "b.TXT"}},
      {SortColumn::kKind, false, {"..", "zeta", "Alpha", "b.TXT", "a.txt", "A.pdf", "c"}},
  };
  for (const Case& c : cases) {
    PaneRows rows;
    rows.Assign(Listing());
    rows.SortBy(c.column, c.ascending);
    EXPECT_EQ(Names(rows), c.names) << static_cast<int>(c.column) << " " << c.ascending;
    // A new listing keeps the order chosen.
    rows.Assign(Listing());
    EXPECT_EQ(Names(rows), c.names) << "listed again";
  }
}

TEST(PaneRowsTest, AClickOnTheSameColumnTurnsTheOrderAnotherSortsAscending) {
  PaneRows rows;
  rows.Assign(Listing());
  const auto generation = rows.generation();
  rows.ClickColumn(SortColumn::kSize);
  EXPECT_EQ(rows.sortColumn(), SortColumn::kSize);
  EXPECT_TRUE(rows.ascending());
  EXPECT_NE(rows.generation(), generation);
  rows.ClickColumn(SortColumn::kSize);
  EXPECT_FALSE(rows.ascending());
  rows.ClickColumn(SortColumn::kName);
  EXPECT_EQ(rows.sortColumn(), SortColumn::kName);
  EXPECT_TRUE(rows.ascending());
}

TEST(PaneRowsTest, ANewRowGoesOnTopUnsortedAndToItsPlaceSorted) {
  PaneRows rows;
  rows.Assign(Listing());
  // Unsorted: on top, below "..".
  EXPECT_EQ(rows.Insert(File("new.bin", 5, 0)), 1u);
  EXPECT_EQ(rows[1].name, "new.bin");

  rows.SortBy(SortColumn::kName, true);
  EXPECT_EQ(rows.Insert(File("B.doc", 1, 0)), 5u);  // after A.pdf, a.txt; before b.TXT
  EXPECT_EQ(rows.Insert(Folder("mid")), 2u);         // among the folders
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"..", "Alpha", "mid", "zeta", "A.pdf", "a.txt",
                                                   "B.doc", "b.TXT", "c", "new.bin"}));

  PaneRows plain;  // no ".." row: a new row is the first one
  plain.Assign({File("x", 1, 1)});
  EXPECT_EQ(plain.Insert(File("y", 1, 1)), 0u);
}

TEST(PaneRowsTest, RemovesEveryRowOfANameButNeverTheParentRow) {
  PaneRows rows;
  rows.Assign({Parent(), File("a", 1, 1), File("b", 1, 1), File("a", 2, 2)});
  EXPECT_EQ(rows.RemoveNamed("a"), (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"..", "b"}));
  EXPECT_TRUE(rows.RemoveNamed("..").empty());
  EXPECT_TRUE(rows.RemoveNamed("none").empty());
  EXPECT_EQ(rows.Find("b"), 1);
  EXPECT_EQ(rows.Find(".."), -1);
  EXPECT_EQ(rows.Find("a"), -1);
}

TEST(PaneRowsTest, TypeTexts) {
  struct Case {
    PaneRow row;
    const char* kind;
    const char* extension;
  };
  const Case cases[] = {
      {File("report.PDF", 1, 1), "PDF file", "pdf"},
      {File("archive.tar.gz", 1, 1), "GZ file", "gz"},
      {File("README", 1, 1), "File", ""},
      {File(".profile", 1, 1), "File", ""},
      {File("trailing.", 1, 1), "File", ""},
      {Folder("photos.2024"), "Folder", "2024"},
      {Parent(), "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindText(c.row), c.kind) << c.row.name;
    EXPECT_EQ(NameExtension(c.row.name), c.extension) << c.row.name;
  }
}

TEST(PaneRowsTest, NamesCompareWithoutCaseThenByBytes) {
  EXPECT_LT(CompareNames("apple", "Banana"), 0);
  EXPECT_GT(CompareNames("banana", "Apple"), 0);
  EXPECT_LT(CompareNames("A", "a"), 0);  // alike but for case: upper case first
  EXPECT_EQ(CompareNames("same", "same"), 0);
  EXPECT_LT(CompareNames("ab", "abc"), 0);
  // Bytes beyond ASCII (UTF-8 or not) sort after the letters, and never crash the order.
  EXPECT_LT(CompareNames("z", "\xc3\xa9"), 0);
  EXPECT_LT(CompareNames("\xff", "\xff\x01"), 0);
}

// Runs of digits compare by their value, as people count: "file2" before "file10".
TEST(PaneRowsTest, NumbersInNamesCompareByTheirValue) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"file2", "file10"},
      {"File2.txt", "file10.txt"},  // still without regard to case
      {"a9b", "a10a"},
      {"2024-1-9 notes", "2024-1-10 notes"},
      {"track 99", "track 100"},
      {"x7", "x7a"},
      {"x 5", "x5"},  // a blank or a dot (below the digits) before a number, as bytes go
      {"x.5", "x5"},
      {"x5", "x_5"},  // a letter or an underscore after it
      {"v1.9", "v1.10"},
      {"photo", "photo1"},
      {"1", "a"},  // numbers before letters, as digits are
      // Equal values: the names' bytes decide, so that the order is total.
      {"x007", "x7"},
      {"x07b", "x7c"},
      // Runs far beyond 64 bits compare without overflow.
      {"n99999999999999999999999", "n100000000000000000000000"},
      {"n000000000000000000000000000001", "n2"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(CompareNames(c.before, c.after), 0) << c.before << " < " << c.after;
    EXPECT_GT(CompareNames(c.after, c.before), 0) << c.after << " > " << c.before;
  }
  EXPECT_EQ(CompareNames("file10", "file10"), 0);

  PaneRows rows;
  rows.Assign({File("file10", 1, 1), File("file9", 1, 1), File("File1", 1, 1), File("file100", 1, 1)});
  rows.SortBy(SortColumn::kName, true);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"File1", "file9", "file10", "file100"}));
  EXPECT_EQ(rows.Insert(File("file11", 1, 1)), 3u);
}

}  // namespace
