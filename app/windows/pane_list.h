// PaneListCtrl, the list control of one contents pane, and PaneIconWindow, which draws its rows in
// the three icon display modes the way the desktop's list views do: large icons with the name
// below in rows, small icons with the name to the right in rows, and a list of small icons in
// columns from top to bottom. No column header shows outside table mode. The rows are not kept
// in the control: it asks a PaneRowSource for what it draws (a virtual list), so that a folder of
// tens of thousands of entries is shown without a control call per row.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/listctrl.h>
#include <wx/scrolwin.h>

class PaneListCtrl;
class wxDC;
class wxTextCtrl;

// Splits a name into lines no wider than `width` for a large icon's label: at most `maxLines`,
// the last one shortened with an ellipsis when the rest does not fit (`cut` then says so). A line
// breaks at a blank (not drawn), else after a dash, else where it is full.
std::vector<wxString> WrapName(const wxString& text, wxDC& dc, int width, int maxLines,
                               bool* cut = nullptr);

// What the list control of a pane draws: the number of rows and each row's texts and icon, asked
// for the rows on the screen only. `RowsGeneration` changes whenever the rows or their order do.
class PaneRowSource {
 public:
  virtual ~PaneRowSource() = default;
  virtual long RowCount() const = 0;
  virtual wxString RowText(long row, long column) const = 0;
  virtual int RowImage(long row) const = 0;
  virtual std::uint64_t RowsGeneration() const = 0;
};

// Where a row is drawn: its icon and its name.
struct PaneItemRects {
  wxRect icon;
  wxRect label;
};

// Draws the rows of its list control in the icon modes and lets the user select them with the
// mouse and the keyboard. The rows come from the list control's row source and their states stay
// in the list control: this window reads them and writes the selection back, so everything that
// works on the list control (selecting rows, their count) works in every mode. The cells lie in a
// grid, so that where a row is drawn follows from its number: only the cells on the screen are
// measured and drawn.
class PaneIconWindow : public wxScrolledCanvas {
 public:
  explicit PaneIconWindow(PaneListCtrl* list);

  // wxLC_ICON, wxLC_SMALL_ICON or wxLC_LIST.
  void SetMode(long mode);
  long Mode() const { return mode_; }
  // Lays the rows out anew when they changed; redraws when only the states of the rows on the
  // screen did.
  void Sync();
  // Where `item` is drawn, in this window's client coordinates; empty rectangles for no row.
  PaneItemRects ItemRects(long item) const;
  // The row at a point in client coordinates, -1 for none.
  long HitTest(const wxPoint& point) const;
  // Edits the name of `item` in place, in a text field over its label: Enter ends the edit,
  // Escape or a click elsewhere cancels it. The list control's handlers hear of the end as of
  // the table's own edit (wxEVT_LIST_END_LABEL_EDIT).
  void EditLabel(long item);

 private:
  struct Cell {
    bool ready = false;           // measured since the last layout
    wxRect icon;                  // in unscrolled coordinates
    wxRect label;
    std::vector<wxString> lines;  // the name as drawn (wrapped or shortened)
    bool cut = false;             // the name is shortened with an ellipsis
  };

  void LayOutRows();
  // The cell of a row (0 <= index < count), measured when first asked for.
  const Cell& CellOf(long index) const;
  void LayOutCell(long index, Cell& cell) const;
  long Count() const { return static_cast<long>(cells_.size()); }
  wxString Name(long index) const;
  // The width of the widest of the first `count` names on `dc`.
  int WidestName(wxDC& dc, long count) const;
  // The rows whose cells may show in the unscrolled rectangle `area`, as [first, last).
  std::pair<long, long> RowsIn(const wxRect& area) const;
  // What the rows on the screen look like now: their states and the current row.
  std::vector<int> VisibleStates() const;
  wxImageList* Images() const;
  wxSize IconSize() const;
  // The row that has the keyboard: the focused row, else the selected one, else -1.
  long CurrentRow() const;
  // Selects `item` alone (none for -1) and gives it the keyboard; it becomes the anchor.
  void SelectRow(long item);
  // Selects the rows from `anchor` to `item` alone and gives `item` the keyboard.
  void SelectRange(long anchor, long item);
  // Gives `item` the keyboard and leaves the selection as it is.
  void FocusRow(long item);
  // How many rows PageUp and PageDown move.
  long PageStep() const;
  void ScrollToRow(long item);

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnMouseDown(wxMouseEvent& event);
  void OnDoubleClick(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  // Sends a list event about `item` to the list control's handlers, as the table's rows window
  // does; true when one handled it.
  bool SendListEvent(wxEventType type, long item, int keyCode = 0);
  void OnKeyDown(wxKeyEvent& event);
  void OnFocusChange(wxFocusEvent& event);
  void EndLabelEdit(bool cancelled);

  PaneListCtrl* list_;
  wxTextCtrl* editor_ = nullptr;  // the name being edited in place
  long editing_ = -1;
  wxPoint pressAt_;       // where the left button went down on a row, for the start of a drag
  long pressRow_ = -1;
  bool dragSent_ = false;
  long mode_ = wxLC_ICON;
  std::uint64_t generation_ = 0;  // of the rows laid out
  bool laidOut_ = false;
  mutable std::vector<Cell> cells_;
  std::vector<int> shownStates_;  // VisibleStates() as last drawn
  wxSize cellSize_;
  int perLine_ = 1;  // cells per row (icon modes) or per column (list mode)
  long anchor_ = -1;  // where Shift with the keys extends the selection from
};

// The list control of a pane. In table mode it draws itself; in the icon modes its icon window
// covers it and its own rows window and scroll bars stay hidden. Underneath it is always a
// virtual table (the toolkit's own list draws virtual rows in table mode only): the display mode
// is the pane's, and GetWindowStyleFlag() reports it in place of the table bit.
class PaneListCtrl : public wxListCtrl {
 public:
  PaneListCtrl(wxWindow* parent, wxWindowID id);

  // The rows to show (not owned; null: none). RowsChanged() tells the control that they did.
  void SetRows(const PaneRowSource* rows);
  const PaneRowSource* Rows() const { return rows_; }
  void RowsChanged();
  struct Column {
    wxString heading;
    wxListColumnFormat format;
    int width;
  };
  // Replaces the columns of table mode.
  void SetColumns(const std::vector<Column>& columns);
  // wxLC_ICON, wxLC_SMALL_ICON, wxLC_LIST or wxLC_REPORT.
  long DisplayMode() const { return mode_; }

  // The list's own rows window (table mode). On GTK it is an inner window that takes the focus;
  // the pane needs it to learn when the user clicks into it.
  wxWindow* InnerWindow() const;
  PaneIconWindow* IconWindow() const { return icons_; }
  // The column header of table mode, nullptr when there is none.
  wxWindow* HeaderWindow() const;
  // The window that shows the rows in the current mode.
  wxWindow* RowsWindow() const;
  // Where `item` is drawn in the current mode, in this control's client coordinates.
  PaneItemRects ItemRects(long item);
  // The row under a point of the screen in the current mode, -1 for none.
  long RowAt(const wxPoint& screenPoint);
  // Edits the name of `item` in place in the current mode.
  void EditRowLabel(long item);

  void SetWindowStyleFlag(long style) override;
  long GetWindowStyleFlag() const override;
  void SetFocus() override;

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;

 private:
  void OnSize(wxSizeEvent& event);
  // Makes the virtual list's own row of texts for the current columns.
  void MakeTextRow();

  PaneIconWindow* icons_ = nullptr;
  const PaneRowSource* rows_ = nullptr;
  long mode_ = wxLC_REPORT;
};
