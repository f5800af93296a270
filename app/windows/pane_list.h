// PaneListCtrl, the list control of one contents pane, and PaneIconWindow, which draws its rows in
// the three icon display modes the way the desktop's list views do: large icons with the name
// below in rows, small icons with the name to the right in rows, and a list of small icons in
// columns from top to bottom. No column header shows outside table mode.
#pragma once

#include <vector>

#include <wx/listctrl.h>
#include <wx/scrolwin.h>

class PaneListCtrl;
class wxDC;

// Splits a name into lines no wider than `width` for a large icon's label: at most `maxLines`,
// the last one shortened with an ellipsis when the rest does not fit (`cut` then says so). A line
// breaks at a blank (not drawn), else after a dash, else where it is full.
std::vector<wxString> WrapName(const wxString& text, wxDC& dc, int width, int maxLines,
                               bool* cut = nullptr);

// Where a row is drawn: its icon and its name.
struct PaneItemRects {
  wxRect icon;
  wxRect label;
};

// Draws the rows of its list control in the icon modes and lets the user select them with the
// mouse and the keyboard. The rows, their icons and their states stay in the list control: this
// window reads them and writes the selection back, so everything that works on the list control
// (inserting, deleting, selecting rows) works in every mode.
class PaneIconWindow : public wxScrolledCanvas {
 public:
  explicit PaneIconWindow(PaneListCtrl* list);

  // wxLC_ICON, wxLC_SMALL_ICON or wxLC_LIST.
  void SetMode(long mode);
  long Mode() const { return mode_; }
  // Reads the list control's rows again; lays them out anew when they changed, redraws when only
  // their states did.
  void Sync();
  // Where `item` is drawn, in this window's client coordinates; empty rectangles for no row.
  PaneItemRects ItemRects(long item) const;
  // The row at a point in client coordinates, -1 for none.
  long HitTest(const wxPoint& point) const;

 private:
  struct Row {
    wxString name;
    int image = -1;
    int state = 0;
  };
  struct Cell {
    wxRect icon;                // in unscrolled coordinates
    wxRect label;
    std::vector<wxString> lines;  // the name as drawn (wrapped or shortened)
    bool cut = false;             // the name is shortened with an ellipsis
  };

  void LayOutRows();
  void LayOutCell(std::size_t index, const wxPoint& origin, wxDC& dc);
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

  PaneListCtrl* list_;
  long mode_ = wxLC_ICON;
  std::vector<Row> rows_;
  std::vector<Cell> cells_;
  wxSize cellSize_;
  int perLine_ = 1;  // cells per row (icon modes) or per column (list mode)
  long anchor_ = -1;  // where Shift with the keys extends the selection from
};

// The list control of a pane. In table mode it draws itself; in the icon modes its icon window
// covers it and its own rows window and scroll bars stay hidden.
class PaneListCtrl : public wxListCtrl {
 public:
  PaneListCtrl(wxWindow* parent, wxWindowID id);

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

  void SetWindowStyleFlag(long style) override;
  void SetFocus() override;

 private:
  void OnSize(wxSizeEvent& event);

  PaneIconWindow* icons_ = nullptr;
};
