// PaneListCtrl and PaneIconWindow: the contents pane's list control and the drawing, layout,
// mouse and keyboard handling of its icon display modes.
#include "app/windows/pane_list.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

namespace {

// Layout of the icon modes, in pixels at 96 dots per inch.
constexpr int kMargin = 2;             // around the whole layout
constexpr int kLargeCellWidth = 76;    // a large-icon cell: icon, then up to two lines of name
constexpr int kLargeIconTop = 4;
constexpr int kLargeIconGap = 3;       // between the icon and the name
constexpr int kSmallIconGap = 4;       // between a small icon and its name
constexpr int kSmallLabelWidth = 140;  // longest name shown in small icons
constexpr int kListLabelWidth = 220;   // longest name shown in a column of the list
constexpr int kCellGap = 8;            // between the cells of a row or a column
constexpr int kLabelPad = 2;           // around a name's text, inside its highlight

bool IsIconMode(long mode) { return mode == wxLC_ICON || mode == wxLC_SMALL_ICON || mode == wxLC_LIST; }

// The selection of a pane that does not have the keyboard: a neutral fill under the list's own
// text colour. The desktop's renderer draws a selected row the same with and without the focus,
// so with two panes side by side nothing told which one Get and Delete act on.
void DrawUnfocusedSelection(wxDC& dc, const wxRect& rect) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawRectangle(rect);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
}

// The renderer of the program: as the desktop's, except that the table's rows window of a pane
// draws its selection without the focus in the unfocused style. The list control sets the text
// colour of a selected row before it asks for the selection's background and draws the text
// after, so the text takes the colour set here.
class PaneRenderer : public wxDelegateRendererNative {
 public:
  PaneRenderer() : wxDelegateRendererNative(wxRendererNative::GetDefault()) {}

  void DrawItemSelectionRect(wxWindow* win, wxDC& dc, const wxRect& rect, int flags) override {
    const bool paneRows = win != nullptr && dynamic_cast<PaneListCtrl*>(win->GetParent()) != nullptr;
    if (paneRows && (flags & wxCONTROL_SELECTED) != 0 && (flags & wxCONTROL_FOCUSED) == 0) {
      DrawUnfocusedSelection(dc, rect);
      return;
    }
    wxDelegateRendererNative::DrawItemSelectionRect(win, dc, rect, flags);
  }
};

void InstallPaneRenderer() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The toolkit owns the renderer from here on and deletes it when it shuts down.
  delete wxRendererNative::Set(new PaneRenderer);
}

}  // namespace

std::vector<wxString> WrapName(const wxString& text, wxDC& dc, int width, int maxLines, bool* cut) {
  std::vector<wxString> lines;
  wxString rest = text;
  while (!rest.empty() && static_cast<int>(lines.size()) < maxLines - 1) {
    if (dc.GetTextExtent(rest).x <= width) break;
    wxArrayInt extents;
    dc.GetPartialTextExtents(rest, extents);
    std::size_t fit = 0;  // how many characters fit on the line
    while (fit < extents.size() && extents[fit] <= width) ++fit;
    // The last blank after what fits (the blank itself is not drawn), else the last dash that
    // fits, else where the line is full. A dot parts a name from its type and a break after it
    // reads as two names, as does one after an underscore inside a word.
    std::size_t end = 0, next = 0;
    for (std::size_t i = std::min(fit, rest.length() - 1); i > 0 && end == 0; --i) {
      if (rest[i] == ' ') end = next = i;
    }
    if (end != 0) {
      ++next;
    } else {
      for (std::size_t i = fit; i > 1 && end == 0; --i) {
        if (rest[i - 1] == '-') end = next = i;
      }
      if (end == 0) end = next = std::max<std::size_t>(fit, 1);
    }
    lines.push_back(rest.Left(end));
    rest = rest.Mid(next);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  }
  const wxString last = wxControl::Ellipsize(rest, dc, wxELLIPSIZE_END, width);
  if (cut != nullptr) *cut = last != rest;
  if (!rest.empty() || lines.empty()) lines.push_back(last);
  return lines;
}

// ---------------------------------------------------------------------------------------------
// PaneIconWindow

PaneIconWindow::PaneIconWindow(PaneListCtrl* list)
    : wxScrolledCanvas(list, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxBORDER_NONE | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      list_(list) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
  DisableKeyboardScrolling();
  Bind(wxEVT_PAINT, &PaneIconWindow::OnPaint, this);
  Bind(wxEVT_SIZE, &PaneIconWindow::OnSize, this);
  Bind(wxEVT_IDLE, &PaneIconWindow::OnIdle, this);
  Bind(wxEVT_LEFT_DOWN, &PaneIconWindow::OnMouseDown, this);
  Bind(wxEVT_RIGHT_DOWN, &PaneIconWindow::OnMouseDown, this);
  Bind(wxEVT_LEFT_DCLICK, &PaneIconWindow::OnDoubleClick, this);
  Bind(wxEVT_MOTION, &PaneIconWindow::OnMouseMove, this);
  Bind(wxEVT_KEY_DOWN, &PaneIconWindow::OnKeyDown, this);
  Bind(wxEVT_SET_FOCUS, &PaneIconWindow::OnFocusChange, this);
  Bind(wxEVT_KILL_FOCUS, &PaneIconWindow::OnFocusChange, this);
}

void PaneIconWindow::SetMode(long mode) {
  if (!IsIconMode(mode)) return;
  mode_ = mode;
  // Rows of cells scroll up and down, the columns of the list scroll sideways.
  if (mode_ == wxLC_LIST) {
    ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_NEVER);
  } else {
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  }
  Scroll(0, 0);
  anchor_ = -1;
  LayOutRows();
}

wxImageList* PaneIconWindow::Images() const {
  return list_->GetImageList(mode_ == wxLC_ICON ? wxIMAGE_LIST_NORMAL : wxIMAGE_LIST_SMALL);
}

wxSize PaneIconWindow::IconSize() const {
  const int side = mode_ == wxLC_ICON ? 32 : 16;
  return FromDIP(wxSize(side, side));
}

wxString PaneIconWindow::Name(long index) const {
  const PaneRowSource* rows = list_->Rows();
  return rows != nullptr ? rows->RowText(index, 0) : wxString();
}

std::vector<int> PaneIconWindow::VisibleStates() const {
  std::vector<int> states;
  if (!laidOut_) return states;
  const auto [first, last] = RowsIn(wxRect(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize()));
  states.reserve(static_cast<std::size_t>(last - first) + 2);
  states.push_back(static_cast<int>(first));
  for (long i = first; i < last; ++i) {
    states.push_back(list_->GetItemState(i, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED));
  }
  states.push_back(static_cast<int>(CurrentRow()));
  return states;
}

void PaneIconWindow::Sync() {
  const PaneRowSource* rows = list_->Rows();
  const long count = rows != nullptr ? rows->RowCount() : 0;
  const std::uint64_t generation = rows != nullptr ? rows->RowsGeneration() : 0;
  if (!laidOut_ || count != Count() || generation != generation_) {
    LayOutRows();
  } else if (VisibleStates() != shownStates_) {
    Refresh();
  }
}

void PaneIconWindow::LayOutRows() {
  const PaneRowSource* rows = list_->Rows();
  const long count = rows != nullptr ? rows->RowCount() : 0;
  generation_ = rows != nullptr ? rows->RowsGeneration() : 0;
  laidOut_ = true;
  cells_.assign(static_cast<std::size_t>(count), Cell());

  wxClientDC dc(this);
  dc.SetFont(GetFont());
  const int lineHeight = dc.GetCharHeight();
  const wxSize icon = IconSize();
  const int margin = FromDIP(kMargin);
  const int gap = FromDIP(kCellGap);
  const int pad = FromDIP(kLabelPad);

  // The widest name decides the cells of the small-icon rows and the list's columns.
  const int widest = mode_ != wxLC_ICON ? WidestName(dc, count) : 0;
  switch (mode_) {
    case wxLC_ICON:
      cellSize_ = wxSize(FromDIP(kLargeCellWidth),
                         FromDIP(kLargeIconTop) + icon.y + FromDIP(kLargeIconGap) +
                             2 * lineHeight + 2 * pad + gap / 2);
      break;
    case wxLC_SMALL_ICON:
      cellSize_ = wxSize(icon.x + FromDIP(kSmallIconGap) +
                             std::min(widest, FromDIP(kSmallLabelWidth)) + 2 * pad + gap,
                         std::max(icon.y, lineHeight + 2 * pad) + 2);
      break;
    default:
      cellSize_ = wxSize(icon.x + FromDIP(kSmallIconGap) +
                             std::min(widest, FromDIP(kListLabelWidth)) + 2 * pad + gap,
                         std::max(icon.y, lineHeight + 2 * pad) + 2);
      break;
  }

  // The cells go in lines: columns in List mode, rows in the icon modes. Once the lines need
  // more room across than the window has, they fill the room left by the scroll bar across them
  // (the horizontal one under the columns, the vertical one beside the rows). The client size
  // cannot tell that room: where the toolkit lays a bar over the contents it counts the bar in,
  // and where a bar takes room of its own it leaves it out only once the bar has shown, which a
  // change of mode does not wait for (so a column's bottom cell, or a row's last one, came to lie
  // under the bar). The room is the window's own size (it has no border), less the bar's.
  const bool columns = mode_ == wxLC_LIST;
  const wxSize size = GetSize();
  const int cellAlong = columns ? cellSize_.y : cellSize_.x;
  const int cellAcross = columns ? cellSize_.x : cellSize_.y;
  // A row's last cell needs no room for the space that parts it from a next one: the whole gap
  // in small icons, half of it in large icons, whose names take the other half.
  const int spare = columns ? 0 : mode_ == wxLC_ICON ? gap / 2 : gap;
  const auto cellsIn = [&](int r) { return std::max(1, (r - 2 * margin + spare) / cellAlong); };
  int room = columns ? size.y : size.x;  // along a line
  perLine_ = cellsIn(room);
  if (2 * margin + (count + perLine_ - 1) / perLine_ * cellAcross > (columns ? size.x : size.y)) {
    const int bar = wxSystemSettings::GetMetric(columns ? wxSYS_HSCROLL_Y : wxSYS_VSCROLL_X, this);
    room = std::max(0, room - std::max(0, bar));
    perLine_ = cellsIn(room);
  }
  const long lines = (count + perLine_ - 1) / perLine_;
  if (mode_ == wxLC_LIST) {
    SetScrollRate(cellSize_.x, 0);
    SetVirtualSize(2 * margin + static_cast<int>(lines) * cellSize_.x, room);
  } else {
    SetScrollRate(0, cellSize_.y);
    SetVirtualSize(room, 2 * margin + static_cast<int>(lines) * cellSize_.y);
  }
  shownStates_.clear();
  Refresh();
}

int PaneIconWindow::WidestName(wxDC& dc, long count) const {
  // Measuring every name takes the toolkit's text layout once per row, a third of a second for
  // 10,000 names. A name's width is close to the sum of its characters' widths (kerning takes a
  // little off): the sums pick the few widest candidates, and only those are measured.
  constexpr std::size_t kMeasured = 32;
  const PaneRowSource* rows = list_->Rows();
  std::unordered_map<wxUniChar::value_type, int> advance;
  std::vector<std::pair<int, long>> estimates;
  estimates.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    int width = 0;
    for (const wxUniChar c : rows->RowText(i, 0)) {
      auto known = advance.find(c.GetValue());
      if (known == advance.end()) {
        known = advance.emplace(c.GetValue(), dc.GetTextExtent(wxString(c)).x).first;
      }
      width += known->second;
    }
    estimates.emplace_back(width, i);
  }
  const std::size_t measured = std::min(kMeasured, estimates.size());
  std::partial_sort(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(measured),
                    estimates.end(), std::greater<>());
  int widest = 0;
  for (std::size_t k = 0; k < measured; ++k) {
    widest = std::max(widest, dc.GetTextExtent(rows->RowText(estimates[k].second, 0)).x);
  }
  return widest;
}

std::pair<long, long> PaneIconWindow::RowsIn(const wxRect& area) const {
  const int margin = FromDIP(kMargin);
  const bool columns = mode_ == wxLC_LIST;
  const int pitch = columns ? cellSize_.x : cellSize_.y;
  if (pitch <= 0 || cells_.empty()) return {0, 0};
  const int from = columns ? area.x : area.y;
  const int to = columns ? area.GetRight() : area.GetBottom();
  const long firstLine = std::max(0, (from - margin) / pitch);
  const long lastLine = std::max(0, (to - margin) / pitch);
  const long first = std::min(Count(), firstLine * perLine_);
  const long last = std::min(Count(), (lastLine + 1) * perLine_);
  return {first, last};
}

const PaneIconWindow::Cell& PaneIconWindow::CellOf(long index) const {
  Cell& cell = cells_[static_cast<std::size_t>(index)];
  if (!cell.ready) LayOutCell(index, cell);
  return cell;
}

void PaneIconWindow::LayOutCell(long index, Cell& cell) const {
  auto* self = const_cast<PaneIconWindow*>(this);
  wxClientDC dc(self);
  dc.SetFont(GetFont());
  const int margin = FromDIP(kMargin);
  const long along = index % perLine_;
  const long line = index / perLine_;
  const wxPoint origin =
      mode_ == wxLC_LIST
          ? wxPoint(margin + static_cast<int>(line) * cellSize_.x, margin + static_cast<int>(along) * cellSize_.y)
          : wxPoint(margin + static_cast<int>(along) * cellSize_.x, margin + static_cast<int>(line) * cellSize_.y);
  const wxString name = Name(index);
  const wxSize icon = IconSize();
  const int pad = FromDIP(kLabelPad);
  const int lineHeight = dc.GetCharHeight();
  cell.ready = true;
  if (mode_ == wxLC_ICON) {
    // The icon centred at the top of the cell, the name centred below it on up to two lines.
    const int width = cellSize_.x - FromDIP(kCellGap) / 2;
    cell.icon = wxRect(wxPoint(origin.x + (width - icon.x) / 2, origin.y + FromDIP(kLargeIconTop)),
                       icon);
    cell.lines = WrapName(name, dc, width - 2 * pad, 2, &cell.cut);
    int textWidth = 0;
    for (const wxString& text : cell.lines) textWidth = std::max(textWidth, dc.GetTextExtent(text).x);
    const int labelWidth = textWidth + 2 * pad;
    cell.label = wxRect(origin.x + (width - labelWidth) / 2,
                        cell.icon.GetBottom() + 1 + FromDIP(kLargeIconGap), labelWidth,
                        static_cast<int>(cell.lines.size()) * lineHeight + 2 * pad);
    return;
  }
  // The small icon at the left of the cell, the name to its right on one line.
  const int labelLimit = FromDIP(mode_ == wxLC_SMALL_ICON ? kSmallLabelWidth : kListLabelWidth);
  const int height = cellSize_.y - 2;
  cell.icon = wxRect(wxPoint(origin.x, origin.y + (height - icon.y) / 2), icon);
  cell.lines = {wxControl::Ellipsize(name, dc, wxELLIPSIZE_END, labelLimit)};
  cell.cut = cell.lines[0] != name;
  const int labelHeight = lineHeight + 2 * pad;
  cell.label = wxRect(cell.icon.GetRight() + 1 + FromDIP(kSmallIconGap),
                      origin.y + (height - labelHeight) / 2,
                      dc.GetTextExtent(cell.lines[0]).x + 2 * pad, labelHeight);
}

PaneItemRects PaneIconWindow::ItemRects(long item) const {
  if (item < 0 || item >= Count()) return {};
  const Cell& cell = CellOf(item);
  return {wxRect(CalcScrolledPosition(cell.icon.GetPosition()), cell.icon.GetSize()),
          wxRect(CalcScrolledPosition(cell.label.GetPosition()), cell.label.GetSize())};
}

long PaneIconWindow::HitTest(const wxPoint& point) const {
  const wxPoint at = CalcUnscrolledPosition(point);
  const auto [first, last] = RowsIn(wxRect(at, wxSize(1, 1)));
  for (long i = first; i < last; ++i) {
    const Cell& cell = CellOf(i);
    if (cell.icon.Contains(at) || cell.label.Contains(at)) return i;
  }
  return -1;
}

long PaneIconWindow::CurrentRow() const {
  long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (row < 0) row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  return row;
}

void PaneIconWindow::SelectRow(long item) {
  SelectRange(item, item);
}

void PaneIconWindow::SelectRange(long anchor, long item) {
  const long first = std::min(anchor, item);
  const long last = std::max(anchor, item);
  for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (row < first || row > last) list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  }
  anchor_ = anchor;
  if (item >= 0) {
    for (long row = std::max(first, 0L); row <= last; ++row) {
      if (row != item) list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    list_->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ScrollToRow(item);
  }
  Sync();
}

void PaneIconWindow::FocusRow(long item) {
  list_->SetItemState(item, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  ScrollToRow(item);
  Sync();
}

void PaneIconWindow::ScrollToRow(long item) {
  if (item < 0 || item >= Count()) return;
  const Cell& cell = CellOf(item);
  const wxRect bounds = cell.icon.Union(cell.label);
  const wxPoint start = CalcUnscrolledPosition(wxPoint(0, 0));
  const wxSize client = GetClientSize();
  int unitX = 0, unitY = 0;
  GetScrollPixelsPerUnit(&unitX, &unitY);
  if (mode_ == wxLC_LIST && unitX > 0) {
    if (bounds.x < start.x) Scroll(bounds.x / unitX, -1);
    else if (bounds.GetRight() >= start.x + client.x)
      Scroll((bounds.GetRight() - client.x + unitX) / unitX, -1);
  } else if (unitY > 0) {
    if (bounds.y < start.y) Scroll(-1, bounds.y / unitY);
    else if (bounds.GetBottom() >= start.y + client.y)
      Scroll(-1, (bounds.GetBottom() - client.y + unitY) / unitY);
  }
}

void PaneIconWindow::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  DoPrepareDC(dc);
  dc.SetFont(GetFont());
  const int lineHeight = dc.GetCharHeight();
  const int pad = FromDIP(kLabelPad);
  const wxRect visible(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
  wxImageList* images = Images();
  const PaneRowSource* rows = list_->Rows();
  const bool focused = HasFocus();
  const long current = CurrentRow();
  // Only the rows whose cells lie in the visible part are measured and drawn.
  const auto [first, last] = RowsIn(visible);
  for (long i = first; i < last; ++i) {
    const Cell& cell = CellOf(i);
    if (!visible.Intersects(cell.icon.Union(cell.label))) continue;
    const int image = rows != nullptr ? rows->RowImage(i) : -1;
    if (images != nullptr && image >= 0 && image < images->GetImageCount()) {
      images->Draw(image, dc, cell.icon.x, cell.icon.y, wxIMAGELIST_DRAW_TRANSPARENT);
    }
    const bool selected = list_->GetItemState(i, wxLIST_STATE_SELECTED) != 0;
    dc.SetTextForeground(wxSystemSettings::GetColour(
        selected && focused ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
    if (selected && focused) {
      wxRendererNative::Get().DrawItemSelectionRect(this, dc, cell.label,
                                                    wxCONTROL_SELECTED | wxCONTROL_FOCUSED);
    } else if (selected) {
      DrawUnfocusedSelection(dc, cell.label);
    }
    for (std::size_t line = 0; line < cell.lines.size(); ++line) {
      const int width = dc.GetTextExtent(cell.lines[line]).x;
      const int x = mode_ == wxLC_ICON ? cell.label.x + (cell.label.width - width) / 2
                                       : cell.label.x + pad;
      dc.DrawText(cell.lines[line], x, cell.label.y + pad + static_cast<int>(line) * lineHeight);
    }
    if (focused && i == current) {
      wxRendererNative::Get().DrawFocusRect(this, dc, cell.label, 0);
    }
  }
  shownStates_ = VisibleStates();
}

void PaneIconWindow::OnSize(wxSizeEvent& event) {
  event.Skip();
  LayOutRows();
}

void PaneIconWindow::OnIdle(wxIdleEvent& event) {
  event.Skip();
  if (IsShown()) Sync();
}

void PaneIconWindow::OnMouseDown(wxMouseEvent& event) {
  // A click selects the row under the mouse, or none in the empty space; a right click then
  // goes on to the context menu.
  if (editor_ != nullptr) EndLabelEdit(true);
  SetFocus();
  const long hit = HitTest(event.GetPosition());
  if (hit >= 0 || event.LeftDown()) SelectRow(hit);
  if (event.LeftDown()) {
    pressAt_ = event.GetPosition();
    pressRow_ = hit;
    dragSent_ = false;
  }
  event.Skip();
}

bool PaneIconWindow::SendListEvent(wxEventType type, long item, int keyCode) {
  wxListEvent listEvent(type, list_->GetId());
  listEvent.SetEventObject(list_);
  listEvent.m_itemIndex = item;
  listEvent.m_item.SetId(item);
  listEvent.m_code = keyCode;
  return list_->GetEventHandler()->ProcessEvent(listEvent);
}

void PaneIconWindow::OnMouseMove(wxMouseEvent& event) {
  event.Skip();
  // A row pulled with the left button further than the desktop's drag distance starts a drag,
  // as in the table.
  if (event.LeftIsDown() && pressRow_ >= 0 && !dragSent_) {
    const wxPoint moved = event.GetPosition() - pressAt_;
    if (std::abs(moved.x) > wxSystemSettings::GetMetric(wxSYS_DRAG_X, this) ||
        std::abs(moved.y) > wxSystemSettings::GetMetric(wxSYS_DRAG_Y, this)) {
      dragSent_ = true;
      SendListEvent(wxEVT_LIST_BEGIN_DRAG, pressRow_);
    }
  }
  // A name cut short shows whole in the tool tip of its cell.
  const long hit = HitTest(event.GetPosition());
  const bool cut = hit >= 0 && CellOf(hit).cut;
  const wxString tip = cut ? Name(hit) : wxString();
  if (tip == GetToolTipText()) return;
  if (tip.empty()) {
    UnsetToolTip();
  } else {
    SetToolTip(tip);
  }
}

void PaneIconWindow::OnDoubleClick(wxMouseEvent& event) {
  const long hit = HitTest(event.GetPosition());
  if (hit < 0) return;
  SendListEvent(wxEVT_LIST_ITEM_ACTIVATED, hit);
  event.Skip();
}

void PaneIconWindow::OnKeyDown(wxKeyEvent& event) {
  const long count = Count();
  // As in the table mode: with several rows selectable, Shift extends the selection from the
  // anchor to the new row and Ctrl moves only the keyboard; with one row selectable both move
  // the selection as the keys alone do. Other modifiers belong to someone else.
  const int modifiers = event.GetModifiers();
  if (count == 0 ||
      (modifiers != wxMOD_NONE && modifiers != wxMOD_SHIFT && modifiers != wxMOD_CONTROL)) {
    event.Skip();
    return;
  }
  const bool several = !list_->HasFlag(wxLC_SINGLE_SEL);
  const bool extend = several && modifiers == wxMOD_SHIFT;
  const bool focusOnly = several && modifiers == wxMOD_CONTROL;
  const long current = CurrentRow();
  // Steps of the arrow keys: along a row of cells one cell, across a row a whole row; in the
  // list's columns the other way round. The page keys go a visible page across.
  const long across = perLine_;
  const bool list = mode_ == wxLC_LIST;
  long next = current;
  switch (event.GetKeyCode()) {
    case WXK_LEFT: next = current - (list ? across : 1); break;
    case WXK_RIGHT: next = current + (list ? across : 1); break;
    case WXK_UP: next = current - (list ? 1 : across); break;
    case WXK_DOWN: next = current + (list ? 1 : across); break;
    case WXK_PAGEUP: next = current - PageStep(); break;
    case WXK_PAGEDOWN: next = current + PageStep(); break;
    case WXK_HOME: next = 0; break;
    case WXK_END: next = count - 1; break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      if (modifiers == wxMOD_NONE && current >= 0) SendListEvent(wxEVT_LIST_ITEM_ACTIVATED, current);
      return;
    default:
      // As the table's rows window does, the list's owner hears of the other keys.
      if (!SendListEvent(wxEVT_LIST_KEY_DOWN, current, event.GetKeyCode())) event.Skip();
      return;
  }
  if (current < 0) next = 0;
  if (next < 0 || next >= count) next = std::clamp(next, 0L, count - 1);
  if (extend) {
    // The anchor is the row last selected alone, while it stays selected; else the current row.
    const bool anchored = anchor_ >= 0 && anchor_ < count &&
                          list_->GetItemState(anchor_, wxLIST_STATE_SELECTED) != 0;
    SelectRange(anchored ? anchor_ : (current >= 0 ? current : next), next);
  } else if (focusOnly) {
    FocusRow(next);
  } else {
    SelectRow(next);
  }
}

long PaneIconWindow::PageStep() const {
  // The whole lines of cells the window shows at once, at least one, each of perLine_ cells.
  const wxSize client = GetClientSize();
  const int extent = mode_ == wxLC_LIST ? client.x : client.y;
  const int pitch = mode_ == wxLC_LIST ? cellSize_.x : cellSize_.y;
  const long lines = pitch > 0 ? std::max(1, extent / pitch) : 1;
  return lines * perLine_;
}

void PaneIconWindow::OnFocusChange(wxFocusEvent& event) {
  event.Skip();
  Refresh();
}

void PaneIconWindow::EditLabel(long item) {
  if (item < 0 || item >= static_cast<long>(cells_.size())) return;
  if (editor_ != nullptr) EndLabelEdit(true);
  ScrollToRow(item);
  const PaneItemRects rects = ItemRects(item);
  const int height = GetCharHeight() + FromDIP(12);
  const int width = std::max(rects.label.width + FromDIP(40), FromDIP(120));
  editing_ = item;
  editor_ = new wxTextCtrl(this, wxID_ANY, Name(item),
                           wxPoint(rects.label.x, rects.label.y), wxSize(width, height),
                           wxTE_PROCESS_ENTER);
  editor_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndLabelEdit(false); });
  editor_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& key) {
    if (key.GetKeyCode() == WXK_ESCAPE) {
      EndLabelEdit(true);
    } else {
      key.Skip();
    }
  });
  editor_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& focus) {
    focus.Skip();
    CallAfter([this] {
      if (editor_ != nullptr) EndLabelEdit(true);
    });
  });
  editor_->SetFocus();
  editor_->SelectAll();
}

void PaneIconWindow::EndLabelEdit(bool cancelled) {
  if (editor_ == nullptr) return;
  wxTextCtrl* editor = editor_;
  const long item = editing_;
  editor_ = nullptr;
  editing_ = -1;
  wxListEvent end(wxEVT_LIST_END_LABEL_EDIT, list_->GetId());
  end.SetEventObject(list_);
  end.m_itemIndex = item;
  end.m_item.SetId(item);
  end.m_item.SetText(editor->GetValue());
  end.SetEditCanceled(cancelled);
  SetFocus();
  // The field goes once its own event is over.
  editor->Hide();
  CallAfter([editor] { editor->Destroy(); });
  list_->GetEventHandler()->ProcessEvent(end);
}

// ---------------------------------------------------------------------------------------------
// PaneListCtrl

PaneListCtrl::PaneListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN) {
  InstallPaneRenderer();
  icons_ = new PaneIconWindow(this);
  icons_->Hide();
  Bind(wxEVT_SIZE, &PaneListCtrl::OnSize, this);
}

// The list control's rows window and header are of classes of its own: they are found among its
// children, each a window first of all.
wxWindow* PaneListCtrl::InnerWindow() const {
  for (wxWindow* child : GetChildren()) {
    if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin)) return child;
  }
  return const_cast<PaneListCtrl*>(this);
}

wxWindow* PaneListCtrl::HeaderWindow() const {
  if (m_headerWin == nullptr) return nullptr;
  for (wxWindow* child : GetChildren()) {
    if (static_cast<const void*>(child) == static_cast<const void*>(m_headerWin)) return child;
  }
  return nullptr;
}

wxWindow* PaneListCtrl::RowsWindow() const {
  return icons_ && icons_->IsShown() ? static_cast<wxWindow*>(icons_) : InnerWindow();
}

PaneItemRects PaneListCtrl::ItemRects(long item) {
  wxWindow* rows = RowsWindow();
  const wxPoint offset = rows->GetPosition();
  if (rows == icons_) {
    icons_->Sync();
    PaneItemRects rects = icons_->ItemRects(item);
    rects.icon.Offset(offset);
    rects.label.Offset(offset);
    return rects;
  }
  PaneItemRects rects;
  if (item < 0 || item >= GetItemCount()) return rects;
  GetItemRect(item, rects.icon, wxLIST_RECT_ICON);
  GetItemRect(item, rects.label, wxLIST_RECT_LABEL);
  return rects;
}

void PaneListCtrl::SetRows(const PaneRowSource* rows) {
  rows_ = rows;
  RowsChanged();
}

void PaneListCtrl::RowsChanged() {
  const long count = rows_ != nullptr ? rows_->RowCount() : 0;
  if (count != GetItemCount()) SetItemCount(count);
  // The rows window asks again for the rows it shows; the icon window lays them out anew.
  if (InnerWindow()->IsShown()) InnerWindow()->Refresh();
  if (icons_ != nullptr && icons_->IsShown()) icons_->Sync();
}

void PaneListCtrl::SetColumns(const std::vector<Column>& columns) {
  // A virtual list keeps one row of its own for the texts it draws, made with the columns there
  // were when it was first needed, and the toolkit does not widen it when columns come: it goes
  // with the rows first and is made again at once for the new columns.
  if (GetItemCount() == 0) SetItemCount(1);
  DeleteAllItems();
  DeleteAllColumns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    InsertColumn(static_cast<long>(i), columns[i].heading, columns[i].format, columns[i].width);
  }
  MakeTextRow();
  SetItemCount(rows_ != nullptr ? rows_->RowCount() : 0);
}

void PaneListCtrl::MakeTextRow() {
  // The toolkit makes that row with one text per column only while the control says it is a
  // table, which outside table mode GetWindowStyleFlag() does not: it is made here, as a table.
  const long mode = mode_;
  mode_ = wxLC_REPORT;
  const bool empty = GetItemCount() == 0;
  if (empty) SetItemCount(1);
  GetItemText(0, 0);
  if (empty) SetItemCount(0);
  mode_ = mode;
}

wxString PaneListCtrl::OnGetItemText(long item, long column) const {
  if (rows_ == nullptr || item < 0 || item >= rows_->RowCount()) return wxString();
  return rows_->RowText(item, column);
}

int PaneListCtrl::OnGetItemImage(long item) const {
  if (rows_ == nullptr || item < 0 || item >= rows_->RowCount()) return -1;
  return rows_->RowImage(item);
}

long PaneListCtrl::GetWindowStyleFlag() const {
  return (wxListCtrl::GetWindowStyleFlag() & ~wxLC_MASK_TYPE) | mode_;
}

long PaneListCtrl::RowAt(const wxPoint& screenPoint) {
  wxWindow* rows = RowsWindow();
  if (rows == icons_) return icons_->HitTest(icons_->ScreenToClient(screenPoint));
  int flags = 0;
  // The generic list control tests a point of its own rows window.
  const long row = HitTest(rows->ScreenToClient(screenPoint), flags);
  return (flags & wxLIST_HITTEST_ONITEM) != 0 ? row : -1;
}

void PaneListCtrl::EditRowLabel(long item) {
  if (item < 0 || item >= GetItemCount()) return;
  if (icons_ && icons_->IsShown()) {
    icons_->EditLabel(item);
  } else {
    EditLabel(item);
  }
}

void PaneListCtrl::SetWindowStyleFlag(long style) {
  // The control stays a virtual table; the mode asked for is the pane's (the toolkit drops the
  // virtual bit when the display type changes: it is set again here).
  const long mode = style & wxLC_MASK_TYPE;
  if (mode != 0) mode_ = mode;
  wxListCtrl::SetWindowStyleFlag((style & ~wxLC_MASK_TYPE) | wxLC_REPORT | wxLC_VIRTUAL);
  if (icons_ == nullptr) return;
  const bool iconMode = IsIconMode(mode_);
  const bool hadFocus = RowsWindow()->HasFocus();
  // In the icon modes the icon window covers the whole control: the list's own rows window,
  // its header and its scroll bars stay out of sight.
  ShowScrollbars(iconMode ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT,
                 iconMode ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT);
  if (HeaderWindow()) HeaderWindow()->Show(!iconMode);
  InnerWindow()->Show(!iconMode);
  if (iconMode) {
    icons_->SetSize(GetClientSize());
    icons_->SetMode(mode_);
  }
  icons_->Show(iconMode);
  if (hadFocus) RowsWindow()->SetFocus();
}

void PaneListCtrl::SetFocus() {
  if (icons_ && icons_->IsShown()) {
    icons_->SetFocus();
  } else {
    wxListCtrl::SetFocus();
  }
}

void PaneListCtrl::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (icons_ && icons_->IsShown()) icons_->SetSize(GetClientSize());
}
