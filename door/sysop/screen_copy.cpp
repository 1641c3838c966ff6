// Copies of rectangles of text video memory, and the rebuild of the door
// screen on both channels from a whole-screen copy.
//
// A copy holds the cells of the rectangle in row order, two bytes a cell
// (character, then attribute), the rows one after the other without a gap.
#include "door/sysop/screen_copy.h"

#include "door/caller_info.h"
#include "door/io/output.h"
#include "door/short_string.h"
#include "door/startup/door_start.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t CgaStatusPort = 0x3DA;
constexpr uint16_t CgaModeControlPort = 0x3D8;
constexpr uint8_t CgaVerticalRetrace = 0x08;   // status port bit 3
constexpr uint8_t CgaDisplayOff = 0x25;         // 80-column text, video off
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BiosCgaModeValue = 0x0065;  // the mode-control value the BIOS keeps

constexpr int16_t ScreenColumns = 80;
constexpr int16_t ScreenRows = 25;
constexpr uint16_t BytesPerRow = 160;

// A CGA shows snow when video memory is touched while it draws: wait for the
// vertical retrace and switch the display off for the copy.
void SnowStepsBefore() {
  if (!SnowCheck) return;
  while ((PortIn(CgaStatusPort) & CgaVerticalRetrace) == 0) {
  }
  PortOut(CgaModeControlPort, CgaDisplayOff);
}

// The display back on, with the mode the BIOS set.
void SnowStepsAfter() {
  if (!SnowCheck) return;
  PortOut(CgaModeControlPort, PeekByte(BiosDataSegment, BiosCgaModeValue));
}

// The rectangle lies on the 80 x 25 screen, corners in order.
bool OnScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= ScreenColumns && y2 <= ScreenRows && x1 <= x2 && y1 <= y2;
}

uint16_t CellOffset(int16_t x, int16_t y) {
  return static_cast<uint16_t>((y - 1) * BytesPerRow + (x - 1) * 2);
}

}  // namespace

void SaveScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
  if (!OnScreen(x1, y1, x2, y2)) return;
  uint16_t source = CellOffset(x1, y1);
  const uint16_t rowBytes = static_cast<uint16_t>((x2 - x1 + 1) * 2);
  const int16_t rowCount = static_cast<int16_t>(y2 - y1 + 1);
  SnowStepsBefore();
  for (int16_t row = 0; row < rowCount; ++row) {
    MemoryRead(VideoSegment, source, buffer, rowBytes);
    source = static_cast<uint16_t>(source + BytesPerRow);
    buffer += rowBytes;
  }
  SnowStepsAfter();
}

void RestoreScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
  if (!OnScreen(x1, y1, x2, y2)) return;
  uint16_t destination = CellOffset(x1, y1);
  const uint16_t rowBytes = static_cast<uint16_t>((x2 - x1 + 1) * 2);
  const int16_t rowCount = static_cast<int16_t>(y2 - y1 + 1);
  SnowStepsBefore();
  for (int16_t row = 0; row < rowCount; ++row) {
    MemoryWrite(VideoSegment, destination, buffer, rowBytes);
    destination = static_cast<uint16_t>(destination + BytesPerRow);
    buffer += rowBytes;
  }
  SnowStepsAfter();
}

// Rows 1 to 23 go out cell by cell; each row follows the one before by the
// 80-column wrap of both screens. Row 23 stops at column 78 so that neither
// screen scrolls. A colour command goes out only where the attribute changes.
void ResendScreen(const uint8_t* copy) {
  uint8_t lastAttribute = 0;
  for (int16_t row = 1; row <= 23; ++row) {
    const int16_t lastColumn = row == 23 ? 78 : ScreenColumns;
    for (int16_t column = 1; column <= lastColumn; ++column) {
      const uint8_t* cell = copy + CellOffset(column, row);
      if (CallerInfo.AnsiGraphics && cell[1] != lastAttribute) {
        lastAttribute = cell[1];
        DoorWrite(AnsiColorSequence(lastAttribute));
      }
      DoorWrite(StrChar(static_cast<char>(cell[0])));
    }
  }
}
