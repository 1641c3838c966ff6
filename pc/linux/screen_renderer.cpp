#include "pc/linux/screen_renderer.h"

#include <cstring>

#include "pc/linux/cp437.h"

namespace pc {
namespace {

// PC colour numbers (blue 1, green 2, cyan 3, red 4, ...) to the terminal's
// ANSI order (red 1, green 2, yellow 3, blue 4, ...).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

int ForegroundCode(uint8_t attribute) {
  int fg = attribute & 0x0F;
  return fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8];
}

int BackgroundCode(uint8_t attribute) { return 40 + kAnsiColour[(attribute >> 4) & 7]; }

// CSI n letter, with n left out when it is 1.
void AppendRelative(std::string& out, int n, char letter) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += letter;
}

std::string Horizontal(int from, int to) {
  std::string best;
  if (to == from) return best;
  if (to > from) {
    AppendRelative(best, to - from, 'C');
  } else {
    AppendRelative(best, from - to, 'D');
  }
  std::string viaReturn = "\r";
  if (to > 1) AppendRelative(viaReturn, to - 1, 'C');
  return viaReturn.size() < best.size() ? viaReturn : best;
}

size_t GlyphLength(uint8_t b) {
  char utf8[4];
  return static_cast<size_t>(Cp437Utf8(b, utf8));
}

void AppendGlyph(std::string& out, uint8_t b) {
  char utf8[4];
  int n = Cp437Utf8(b, utf8);
  out.append(utf8, static_cast<size_t>(n));
}

int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// The screen rows to cut from the top for `wanted` on a terminal of
// `rows`: enough to show the lowest row that is not blank and the cursor.
int RowsToCut(const ScreenImage& wanted, int rows) {
  if (rows <= 0 || rows >= kScreenRows) return 0;
  int lowest = wanted.cursorVisible ? Clamp(wanted.cursorRow, 1, kScreenRows) : 1;
  for (int row = kScreenRows; row > lowest; --row) {
    bool blank = true;
    for (int column = 1; column <= kScreenColumns && blank; ++column) {
      const size_t i = static_cast<size_t>(((row - 1) * kScreenColumns + column - 1) * 2);
      const uint8_t ch = wanted.cells[i];
      blank = (ch == ' ' || ch == 0 || ch == 0xFF) && (wanted.cells[i + 1] & 0x70) == 0;
    }
    if (!blank) {
      lowest = row;
      break;
    }
  }
  return lowest > rows ? lowest - rows : 0;
}

int ColumnsShown(const TerminalView& view) {
  return view.columns > 0 && view.columns < kScreenColumns ? view.columns : kScreenColumns;
}
// The last screen row shown.
int LastRowShown(const TerminalView& view) {
  return view.rows > 0 && view.rowsCut + view.rows < kScreenRows ? view.rowsCut + view.rows : kScreenRows;
}

}  // namespace

void ScreenToTerminal(const TerminalView& view, int& column, int& row) {
  const int cut = view.rowsCut;
  column = Clamp(column, 1, ColumnsShown(view));
  row = Clamp(row - cut, 1, LastRowShown(view) - cut);
}

std::string AttributeSgr(int from, uint8_t to) {
  std::string out;
  if (from == to) return out;
  bool blink = (to & 0x80) != 0;
  out = "\x1b[";
  if (from < 0 || ((from & 0x80) != 0 && !blink)) {
    out += "0;";
    if (blink) out += "5;";
    AppendNumber(out, ForegroundCode(to));
    out += ';';
    AppendNumber(out, BackgroundCode(to));
    out += 'm';
    return out;
  }
  bool first = true;
  auto part = [&](int code) {
    if (!first) out += ';';
    AppendNumber(out, code);
    first = false;
  };
  if (blink && (from & 0x80) == 0) part(5);
  if ((from & 0x0F) != (to & 0x0F)) part(ForegroundCode(to));
  if ((from & 0x70) != (to & 0x70)) part(BackgroundCode(to));
  out += 'm';
  return out;
}

std::string CursorMove(int fromColumn, int fromRow, int column, int row) {
  std::string absolute = "\x1b[";
  if (row != 1 || column != 1) {
    AppendNumber(absolute, row);
    if (column != 1) {
      absolute += ';';
      AppendNumber(absolute, column);
    }
  }
  absolute += 'H';
  if (fromColumn <= 0 || fromRow <= 0) return absolute;
  std::string relative;
  if (row > fromRow) AppendRelative(relative, row - fromRow, 'B');
  if (row < fromRow) AppendRelative(relative, fromRow - row, 'A');
  relative += Horizontal(fromColumn, column);
  return relative.size() < absolute.size() ? relative : absolute;
}

namespace {

// The screen cell (column, row) in a ScreenImage's cells.
size_t CellIndex(int column, int row) { return static_cast<size_t>(((row - 1) * kScreenColumns + column - 1) * 2); }

bool CellDiffers(const TerminalView& view, const ScreenImage& wanted, size_t i) {
  return view.screen.cells[i] != wanted.cells[i] || view.screen.cells[i + 1] != wanted.cells[i + 1];
}

// Any of the first `width` cells of screen row `row` differs (one compare
// of the row: most rows are unchanged).
bool RowDiffers(const TerminalView& view, const ScreenImage& wanted, int row, int width) {
  const size_t i = CellIndex(1, row);
  return std::memcmp(view.screen.cells.data() + i, wanted.cells.data() + i, static_cast<size_t>(width) * 2) != 0;
}

// The rows cut for `wanted` on the terminal; a new cut moves every row, so
// the terminal is cleared to be painted anew. True when it was.
bool FitToTerminal(TerminalView& view, const ScreenImage& wanted, std::string& out) {
  const int cut = RowsToCut(wanted, view.rows);
  const bool full = !view.valid || cut != view.rowsCut;
  view.rowsCut = cut;
  if (!full) return false;
  // Autowrap off, so that the last column of the last row never scrolls;
  // then a clear terminal with its own colours.
  out += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  view.valid = true;
  view.attribute = -1;
  view.column = 1;
  view.row = 1;
  return true;
}

// At most kFewCells of the cells shown change.
constexpr int kFewCells = 8;
bool FewCellsChange(const TerminalView& view, const ScreenImage& wanted) {
  const int width = ColumnsShown(view);
  const int lastRow = LastRowShown(view);
  int changed = 0;
  for (int row = view.rowsCut + 1; row <= lastRow && changed <= kFewCells; ++row) {
    if (!RowDiffers(view, wanted, row, width)) continue;
    for (int column = 1; column <= width; ++column) {
      if (CellDiffers(view, wanted, CellIndex(column, row))) ++changed;
    }
  }
  return changed <= kFewCells;
}

// The cheapest way from the terminal's cursor to (column, terminalRow) of
// screen row `row`: a cursor move, or on the same row writing again the
// cells in between when they already show the right glyphs in the current
// colours.
std::string MoveOrRewrite(const TerminalView& view, int column, int row, int terminalRow) {
  std::string move = CursorMove(view.column, view.row, column, terminalRow);
  if (view.row != terminalRow || view.column <= 0 || view.column >= column || view.attribute < 0) return move;
  std::string rewrite;
  for (int c = view.column; c < column; ++c) {
    const size_t i = CellIndex(c, row);
    const uint8_t shownChar = view.screen.cells[i];
    if (view.screen.cells[i + 1] != view.attribute || rewrite.size() + GlyphLength(shownChar) >= move.size())
      return move;
    AppendGlyph(rewrite, shownChar);
  }
  return rewrite.size() < move.size() ? rewrite : move;
}

// Draws cell (column, row) of `wanted` at the terminal's row terminalRow.
void DrawCell(TerminalView& view, const ScreenImage& wanted, int column, int row, int terminalRow, int width,
              std::string& out) {
  const size_t index = CellIndex(column, row);
  const uint8_t ch = wanted.cells[index];
  const uint8_t attribute = wanted.cells[index + 1];
  if (view.row != terminalRow || view.column != column) out += MoveOrRewrite(view, column, row, terminalRow);
  if (view.attribute != attribute) {
    out += AttributeSgr(view.attribute, attribute);
    view.attribute = attribute;
  }
  AppendGlyph(out, ch);
  view.screen.cells[index] = ch;
  view.screen.cells[index + 1] = attribute;
  view.row = terminalRow;
  // At the last column drawn (the screen's or the terminal's) the cursor
  // may stay there (autowrap off) or mark a pending wrap: take it as
  // unknown.
  view.column = column < width ? column + 1 : 0;
}

// Every cell shown that differs (all of them after a clear), the cursor
// hidden first unless only a few change.
void DrawChangedCells(TerminalView& view, const ScreenImage& wanted, bool full, bool fewCells, std::string& out) {
  const int cut = view.rowsCut;
  const int width = ColumnsShown(view);
  const int lastRow = LastRowShown(view);
  bool hidden = fewCells;
  for (int row = cut + 1; row <= lastRow; ++row) {
    if (!full && !RowDiffers(view, wanted, row, width)) continue;
    for (int column = 1; column <= width; ++column) {
      if (!full && !CellDiffers(view, wanted, CellIndex(column, row))) continue;
      if (!hidden && view.cursorShown != 0) {
        out += "\x1b[?25l";
        view.cursorShown = 0;
      }
      hidden = true;
      DrawCell(view, wanted, column, row, row - cut, width, out);
    }
  }
}

// The cursor where `wanted` has it, shown or hidden as it is there.
void PlaceCursor(TerminalView& view, const ScreenImage& wanted, std::string& out) {
  view.screen.cursorColumn = Clamp(wanted.cursorColumn, 1, kScreenColumns);
  view.screen.cursorRow = Clamp(wanted.cursorRow, 1, kScreenRows);
  view.screen.cursorVisible = wanted.cursorVisible;
  int cursorColumn = view.screen.cursorColumn;
  int cursorRow = view.screen.cursorRow;
  ScreenToTerminal(view, cursorColumn, cursorRow);
  if (wanted.cursorVisible) {
    if (view.column != cursorColumn || view.row != cursorRow) {
      out += CursorMove(view.column, view.row, cursorColumn, cursorRow);
      view.column = cursorColumn;
      view.row = cursorRow;
    }
    if (view.cursorShown != 1) {
      out += "\x1b[?25h";
      view.cursorShown = 1;
    }
  } else if (view.cursorShown != 0) {
    out += "\x1b[?25l";
    view.cursorShown = 0;
  }
}

}  // namespace

RenderResult RenderScreen(const TerminalView& shown, const ScreenImage& wanted) {
  RenderResult result{std::string(), shown};
  TerminalView& view = result.view;
  std::string& out = result.bytes;
  const bool full = FitToTerminal(view, wanted, out);
  // Many cells are drawn with the cursor hidden, so it does not flicker
  // across the screen; a few are drawn as they come.
  const bool fewCells = !full && FewCellsChange(view, wanted);
  DrawChangedCells(view, wanted, full, fewCells, out);
  PlaceCursor(view, wanted, out);
  return result;
}

}  // namespace pc
