// The sysop's status line on rows 24 and 25: written straight to the local
// console, never to the caller. The door screen's cursor and colour are the
// same after every draw as before.
#include "door/sysop/status_line.h"

#include "door/call_time.h"
#include "door/caller_info.h"
#include "door/startup/door_start.h"
#include "door/sysop/node_status.h"
#include "pc/pc.h"

bool StatusHelpShown = false;
uint16_t SavedCursorShape = 0xFFFF;

namespace {

const uint8_t kStatusAttribute = 112;  // black on light grey
const uint16_t kHiddenCursor = 0x2000;

// Window rows of the status window (rows 24 to 25 of the screen).
const int16_t kTopRow = 1;
const int16_t kBottomRow = 2;

void SetCursorShape(uint16_t shape) {
  Registers registers{};
  registers.ax = 0x0100;
  registers.cx = shape;
  Intr(0x10, registers);
}

void ReadCursorShapeOnce() {
  if (SavedCursorShape != 0xFFFF) return;
  Registers registers{};
  registers.ax = 0x0300;
  registers.bx = 0;  // display page 0
  Intr(0x10, registers);
  SavedCursorShape = registers.cx;
}

// A plain positioned console write: no ANSI, no copy to the caller.
void WriteAt(int16_t column, int16_t row, const ShortString& text) {
  ConsoleGoto(column, row);
  for (int i = 0; i < text.length; ++i) ConsoleWriteChar(static_cast<uint8_t>(text.text[i]));
}

void WriteAt(int16_t column, int16_t row, const char* text) { WriteAt(column, row, Str(text)); }

void DrawCallerLayout() {
  int32_t minutesOn = MinutesOn();

  ShortString name = CallerInfo.UserName;
  AppendChar(name, ' ');
  WriteAt(2, kTopRow, name);
  WriteAt(static_cast<int16_t>(40 - CallerInfo.DoorTitle.length / 2), kTopRow, CallerInfo.DoorTitle);
  ShortString timeOn = Str("Time On  : ");
  Append(timeOn, StrIntRight(minutesOn, 3));
  WriteAt(66, kTopRow, timeOn);

  ShortString security = Str("Security Level: ");
  Append(security, StrInt(CallerInfo.SecurityLevel));
  WriteAt(2, kBottomRow, security);
  WriteAt(33, kBottomRow, "[HOME] For Help");
  ShortString rate = Str("(LOCAL)");
  if (CallerInfo.BaudRate != 0) {
    rate = Str("(");
    Append(rate, StrInt(CallerInfo.BaudRate));
    AppendChar(rate, ')');
  }
  WriteAt(static_cast<int16_t>(55 - rate.length / 2), kBottomRow, rate);
  ShortString timeLeft = Str("Time Left :");
  Append(timeLeft, StrIntRight(CallerInfo.MinutesAllowed - minutesOn, 3));
  WriteAt(66, kBottomRow, timeLeft);
}

void DrawHotKeyLayout() {
  WriteAt(2, kTopRow, "[F6] Take 5 Minutes");
  WriteAt(30, kTopRow, "[ALT]+[D] Drop To DOS");
  WriteAt(65, kTopRow, "[F9] Quit Door");
  WriteAt(2, kBottomRow, "[F7] Give 5 Minutes");
  WriteAt(30, kBottomRow, "[F10] Chat Mode");
}

}  // namespace

void HideCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(kHiddenCursor);
}

void RestoreCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(SavedCursorShape);
}

void DrawStatusLine(bool clear) {
  HideCursor();
  int16_t column = CursorColumn();
  int16_t row = CursorRow();
  uint8_t attribute = TextAttribute;

  SetWindow(1, 24, 80, 25);
  TextAttribute = kStatusAttribute;
  if (clear) ClearWindow();
  if (StatusHelpShown) {
    DrawHotKeyLayout();
  } else {
    DrawCallerLayout();
  }

  SetWindow(1, 1, 80, 23);
  ConsoleGoto(column, row);
  TextAttribute = attribute;
  StatusLineDrawn = true;
  RestoreCursor();
  TellNodeStatus();
}
