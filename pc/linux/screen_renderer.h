// The sysop's screen on a terminal: a pure function from what the terminal
// shows to what it should show, giving the bytes that turn one into the
// other. Only changed cells are sent, with the cheapest cursor move and SGR
// colours only where they change; every cell byte goes out as its code page
// 437 glyph in UTF-8, so no cell ever acts as a control on the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCellBytes = kScreenColumns * kScreenRows * 2;

// What the PC's screen holds: cells of character then attribute, the
// 1-based cursor position and whether the cursor is shown.
struct ScreenImage {
  std::array<uint8_t, kScreenCellBytes> cells{};
  int cursorColumn = 1;
  int cursorRow = 1;
  bool cursorVisible = true;
};

// What the terminal is known to show. A view that is not valid is unknown:
// the next render clears the terminal and paints every cell.
//
// A terminal smaller than the PC's screen shows part of it. With fewer
// than 25 rows, rows are cut from the top, as many as it takes to show the
// lowest row that holds anything (the status rows, whole, while they are
// there) and the cursor, and no more: a screen used only in its upper part
// (a start-up message) is shown from row 1. With fewer than 80 columns the
// left columns are shown, cut at the terminal's edge, so nothing wraps. A
// larger terminal shows the screen in its top left corner.
struct TerminalView {
  bool valid = false;
  ScreenImage screen;    // the screen's cells as far as the terminal shows them
  int attribute = -1;    // the terminal's SGR state as a PC attribute; -1 unknown
  int column = 0;        // the terminal's cursor, on the terminal; 0 when unknown
  int row = 0;
  int cursorShown = -1;  // 1 shown, 0 hidden, -1 unknown
  int columns = kScreenColumns;  // the terminal's size
  int rows = kScreenRows;
  int rowsCut = 0;               // screen rows above the terminal's first
};

// Where screen position (column, row) is on the terminal of `view`: moved
// up by the rows cut from the top, and held inside the part shown.
void ScreenToTerminal(const TerminalView& view, int& column, int& row);

struct RenderResult {
  std::string bytes;
  TerminalView view;  // what the terminal shows once the bytes are written
};

// The bytes that turn `shown` into `wanted`, and the view after them.
RenderResult RenderScreen(const TerminalView& shown, const ScreenImage& wanted);

// The SGR sequence that changes the terminal's colours from attribute
// `from` (-1 unknown) to `to`; empty when nothing changes.
std::string AttributeSgr(int from, uint8_t to);

// The shortest cursor move from (fromColumn, fromRow) (0 unknown) to
// (column, row).
std::string CursorMove(int fromColumn, int fromRow, int column, int row);

}  // namespace pc
