// The text console in video memory (B800h, B000h in mode 7): a window, the
// cursor (kept here and shown through the BIOS), and the console's
// write-a-character. Scrolling and blanking go through the BIOS's
// scroll-window service, which blanks in the given attribute.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

uint8_t TextAttribute = 7;
bool SnowCheck = false;

namespace {

constexpr uint8_t kVideoService = 0x10;
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kMonochromeMode = 7;

struct Console {
  uint8_t startMode;
  uint16_t videoSegment;
  // Window, 1-based screen coordinates, inclusive.
  int16_t left, top, right, bottom;
  // Cursor, 1-based screen coordinates.
  int16_t x, y;
};

Console console = {3, 0xB800, 1, 1, kScreenColumns, kScreenRows, 1, 1};

uint16_t CellOffset(int x, int y) { return static_cast<uint16_t>(((y - 1) * kScreenColumns + (x - 1)) * 2); }

void ShowCursor() {
  Registers r{};
  r.ax = RegPair(0x02, 0);
  r.bx = 0;
  r.dx = RegPair(static_cast<uint8_t>(console.y - 1), static_cast<uint8_t>(console.x - 1));
  dos::Interrupt(kVideoService, r);
}

// Scrolls the rectangle up by `lines` (0 blanks it), blanking in
// TextAttribute.
void ScrollUp(uint8_t lines, int left, int top, int right, int bottom) {
  Registers r{};
  r.ax = RegPair(0x06, lines);
  r.bx = RegPair(TextAttribute, 0);
  r.cx = RegPair(static_cast<uint8_t>(top - 1), static_cast<uint8_t>(left - 1));
  r.dx = RegPair(static_cast<uint8_t>(bottom - 1), static_cast<uint8_t>(right - 1));
  dos::Interrupt(kVideoService, r);
}

void Beep() {
  Registers r{};
  r.ax = RegPair(0x0E, kBel);
  dos::Interrupt(kVideoService, r);
}

void LineFeed() {
  if (console.y < console.bottom) {
    ++console.y;
  } else {
    ScrollUp(1, console.left, console.top, console.right, console.bottom);
  }
}

void PutChar(uint8_t c) {
  switch (c) {
    case kBel:
      Beep();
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
    default:
      dos::SetFarWord(console.videoSegment, CellOffset(console.x, console.y), RegPair(TextAttribute, c));
      if (console.x < console.right) {
        ++console.x;
      } else {
        console.x = console.left;
        LineFeed();
      }
  }
}

}  // namespace

namespace dos {

void StartConsole() {
  Registers r{};
  r.ax = RegPair(0x0F, 0);
  Interrupt(kVideoService, r);
  console.startMode = static_cast<uint8_t>(RegLow(r.ax) & 0x7F);
  console.videoSegment = console.startMode == kMonochromeMode ? 0xB000 : 0xB800;
  r = Registers{};
  r.ax = RegPair(0x03, 0);
  Interrupt(kVideoService, r);
  console.x = static_cast<int16_t>(RegLow(r.dx) + 1);
  console.y = static_cast<int16_t>(RegHigh(r.dx) + 1);
  if (console.x > kScreenColumns) console.x = kScreenColumns;
  if (console.y > kScreenRows) console.y = kScreenRows;
  // The first attribute is the one under the cursor, without blink.
  TextAttribute = static_cast<uint8_t>(FarByte(console.videoSegment, CellOffset(console.x, console.y) + 1) & 0x7F);
  // A CGA in text modes 0 to 3 shows snow when video memory is touched
  // outside the retrace; an EGA or better answers the EGA information call.
  r = Registers{};
  r.ax = RegPair(0x12, 0);
  r.bx = 0xFF10;
  Interrupt(kVideoService, r);
  SnowCheck = console.startMode <= 3 && RegLow(r.bx) == 0x10;
}

}  // namespace dos

uint8_t StartVideoMode() { return console.startMode; }

void SetWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  dos::CheckBreak();
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  console.left = x1;
  console.top = y1;
  console.right = x2;
  console.bottom = y2;
  console.x = x1;
  console.y = y1;
  ShowCursor();
}

void ConsoleGoto(int16_t x, int16_t y) {
  dos::CheckBreak();
  const int sx = console.left + x - 1;
  const int sy = console.top + y - 1;
  if (x < 1 || y < 1 || sx > console.right || sy > console.bottom) return;
  console.x = static_cast<int16_t>(sx);
  console.y = static_cast<int16_t>(sy);
  ShowCursor();
}

int16_t CursorColumn() {
  dos::CheckBreak();
  return static_cast<int16_t>(console.x - console.left + 1);
}

int16_t CursorRow() {
  dos::CheckBreak();
  return static_cast<int16_t>(console.y - console.top + 1);
}

void ClearWindow() {
  dos::CheckBreak();
  ScrollUp(0, console.left, console.top, console.right, console.bottom);
  console.x = console.left;
  console.y = console.top;
  ShowCursor();
}

void ClearToLineEnd() {
  dos::CheckBreak();
  ScrollUp(0, console.x, console.y, console.right, console.y);
}

void ConsoleWriteChar(uint8_t c) {
  dos::CheckBreak();
  PutChar(c);
  ShowCursor();
}

void StdOutWrite(const char* text, int length) {
  dos::CheckBreak();
  if (length <= 0) return;
  for (int i = 0; i < length; ++i) PutChar(static_cast<uint8_t>(text[i]));
  ShowCursor();
}

int StdInReadLine(char* line, int capacity, int* length) {
  dos::CheckBreak();
  *length = 0;
  for (;;) {
    const uint8_t key = ReadLocalKey();
    if (key == 0) {
      ReadLocalKey();  // an extended key has no place in a line
    } else if (key == kCr) {
      ConsoleWriteChar(kCr);
      ConsoleWriteChar(kLf);
      return 0;
    } else if (key == kBs) {
      if (*length > 0) {
        --*length;
        ConsoleWriteChar(kBs);
        ConsoleWriteChar(' ');
        ConsoleWriteChar(kBs);
      }
    } else if (key >= 32 && *length < capacity) {
      line[(*length)++] = static_cast<char>(key);
      ConsoleWriteChar(key);
    }
  }
}
