// The text console: 80 x 25 cells of character and attribute, a window, a
// cursor, and the console's write-a-character.
#include <cstring>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

uint8_t TextAttribute = 7;
bool SnowCheck = false;

namespace pc {
namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;

struct Console {
  uint8_t cells[kVideoBytes];
  // Window, 1-based screen coordinates, inclusive.
  int left, top, right, bottom;
  // Cursor, 1-based screen coordinates.
  int x, y;
  uint16_t cursorShape;
};

Console console;
// Counts the accesses that may write video memory (the sysop's screen
// compares the cells only when it changed).
uint32_t videoWrites = 0;

uint8_t* Cell(int x, int y) {
  ++videoWrites;
  return &console.cells[((y - 1) * kScreenColumns + (x - 1)) * 2];
}

void BlankRow(int y, int fromX, int toX) {
  for (int x = fromX; x <= toX; ++x) {
    uint8_t* cell = Cell(x, y);
    cell[0] = ' ';
    cell[1] = TextAttribute;
  }
}

// Moves the window's rows up by one and blanks its last row.
void ScrollWindowUp() {
  const int width = (console.right - console.left + 1) * 2;
  if (width == kScreenColumns * 2) {
    // Whole rows lie one after the other: one move.
    std::memmove(Cell(1, console.top), Cell(1, console.top + 1),
                 static_cast<size_t>(console.bottom - console.top) * kScreenColumns * 2);
  } else {
    for (int y = console.top; y < console.bottom; ++y) {
      std::memmove(Cell(console.left, y), Cell(console.left, y + 1), width);
    }
  }
  BlankRow(console.bottom, console.left, console.right);
}

void LineFeed() {
  if (console.y < console.bottom) {
    ++console.y;
  } else {
    ScrollWindowUp();
  }
}

[[gnu::always_inline]] inline void PutChar(uint8_t c) {
  switch (c) {
    case kBel:
      CurrentHost().Beep();
      return;
    case kBs:
      if (console.x > console.left) --console.x;
      return;
    case kCr:
      console.x = console.left;
      return;
    case kLf:
      LineFeed();
      return;
    default: {
      uint8_t* cell = Cell(console.x, console.y);
      cell[0] = c;
      cell[1] = TextAttribute;
      if (console.x < console.right) {
        ++console.x;
      } else {
        console.x = console.left;
        LineFeed();
      }
    }
  }
}

}  // namespace

void ResetConsole() {
  ++videoWrites;
  for (int i = 0; i < kVideoBytes; i += 2) {
    console.cells[i] = ' ';
    console.cells[i + 1] = 7;
  }
  console.left = 1;
  console.top = 1;
  console.right = kScreenColumns;
  console.bottom = kScreenRows;
  console.x = 1;
  console.y = 1;
  console.cursorShape = kInitialCursorShape;
  // The first attribute is the one under the cursor, without blink.
  TextAttribute = Cell(console.x, console.y)[1] & 0x7F;
  // Mode 3 on a VGA-class screen: no retrace to wait for.
  SnowCheck = false;
}

uint8_t* MutableVideoCells() {
  ++videoWrites;
  return console.cells;
}
const uint8_t* VideoCells() { return console.cells; }
uint32_t VideoWriteCount() { return videoWrites; }

void CursorScreenPosition(int& x, int& y) {
  x = console.x;
  y = console.y;
}

uint16_t CursorShape() { return console.cursorShape; }
void SetCursorShape(uint16_t shape) { console.cursorShape = shape; }

// Writes text without a pending-end check per byte (the caller checked).
static void WriteBytes(const char* text, int length) {
  for (int i = 0; i < length; ++i) PutChar(static_cast<uint8_t>(text[i]));
}

}  // namespace pc

uint8_t StartVideoMode() { return 3; }

void SetWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  pc::CheckPendingEnd();
  if (x1 < 1 || y1 < 1 || x2 > pc::kScreenColumns || y2 > pc::kScreenRows || x1 > x2 || y1 > y2) {
    return;
  }
  pc::console.left = x1;
  pc::console.top = y1;
  pc::console.right = x2;
  pc::console.bottom = y2;
  pc::console.x = x1;
  pc::console.y = y1;
}

void ConsoleGoto(int16_t x, int16_t y) {
  pc::CheckPendingEnd();
  const int sx = pc::console.left + x - 1;
  const int sy = pc::console.top + y - 1;
  if (x < 1 || y < 1 || sx > pc::console.right || sy > pc::console.bottom) return;
  pc::console.x = sx;
  pc::console.y = sy;
}

int16_t CursorColumn() {
  pc::CheckPendingEnd();
  return static_cast<int16_t>(pc::console.x - pc::console.left + 1);
}

int16_t CursorRow() {
  pc::CheckPendingEnd();
  return static_cast<int16_t>(pc::console.y - pc::console.top + 1);
}

void ClearWindow() {
  pc::CheckPendingEnd();
  for (int y = pc::console.top; y <= pc::console.bottom; ++y) {
    pc::BlankRow(y, pc::console.left, pc::console.right);
  }
  pc::console.x = pc::console.left;
  pc::console.y = pc::console.top;
  pc::CurrentHost().Present();
}

void ClearToLineEnd() {
  pc::CheckPendingEnd();
  pc::BlankRow(pc::console.y, pc::console.x, pc::console.right);
  pc::CurrentHost().Present();
}

// Written for every character the door shows: inlined into its callers in
// the product build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void ConsoleWriteChar(uint8_t c) {
  pc::CheckPendingEnd();
  pc::PutChar(c);
  pc::CurrentHost().Present();
}
#pragma GCC diagnostic pop

void StdOutWrite(const char* text, int length) {
  pc::CheckPendingEnd();
  if (length <= 0) return;
  pc::WriteBytes(text, length);
  pc::Host& host = pc::CurrentHost();
  if (!host.HasTerminal()) host.StdOutCopy(text, length);
  host.Present();
}

int StdInReadLine(char* line, int capacity, int* length) {
  pc::CheckPendingEnd();
  *length = 0;
  return pc::CurrentHost().ReadLine(line, capacity, length);
}

int16_t ComPortOnOwnTerminal() { return static_cast<int16_t>(pc::CurrentHost().ComPortOnTerminal()); }
