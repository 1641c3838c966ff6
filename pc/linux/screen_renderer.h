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
struct TerminalView {
  bool valid = false;
  ScreenImage screen;
  int attribute = -1;    // the terminal's SGR state as a PC attribute; -1 unknown
  int column = 0;        // the terminal's cursor; 0 when unknown
  int row = 0;
  int cursorShown = -1;  // 1 shown, 0 hidden, -1 unknown
};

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
