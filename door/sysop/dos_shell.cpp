// Alt-D: the sysop leaves for the command interpreter while the caller
// waits, and comes back to the screen that was showing.
#include "door/sysop/dos_shell.h"

#include "door/io/output.h"
#include "door/short_string.h"
#include "door/sysop/screen_copy.h"
#include "pc/pc.h"

uint8_t ShellScreenBuffer[4000];

namespace {

constexpr uint8_t DosServices = 0x21;
constexpr uint8_t DosGetDrive = 0x19;
constexpr uint8_t DosSelectDrive = 0x0E;

// A plain console write, past the ANSI interpreter and never to the caller.
void ConsoleWriteLine(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) ConsoleWriteChar(static_cast<uint8_t>(*c));
  ConsoleWriteChar('\r');
  ConsoleWriteChar('\n');
}

}  // namespace

void DosShell() {
  const int16_t column = CursorColumn();
  const int16_t row = CursorRow();
  const int16_t foreground = CurrentForeground();
  const int16_t background = CurrentBackground();

  SaveScreen(1, 1, 80, 25, ShellScreenBuffer);

  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn("Your sysop has dropped to DOS.....");

  Registers registers{};
  registers.ax = RegPair(DosGetDrive, 0);
  Intr(DosServices, registers);
  const uint8_t drive = RegLow(registers.ax);
  char directory[256];
  int directoryLength = 0;
  const bool directoryKnown = GetDir(0, directory, 255, &directoryLength) == 0;
  directory[directoryKnown ? directoryLength : 0] = '\0';

  TextAttribute = 7;
  ClearWindow();
  ConsoleWriteLine("Type EXIT to return to the door.....");

  // No interpreter named, or one that cannot be started: straight on.
  char program[256];
  int programLength = 0;
  if (GetEnv("COMSPEC", program, 255, &programLength) && programLength > 0) {
    program[programLength] = '\0';
    SwapVectors();
    Exec(program, "");
    SwapVectors();
  }

  // A drive that cannot be selected is ignored; a directory that cannot be
  // entered again (removed in the shell) is a fatal I/O error.
  registers = Registers{};
  registers.ax = RegPair(DosSelectDrive, 0);
  registers.dx = drive;
  Intr(DosServices, registers);
  if (directoryKnown) IoCheck(ChDir(directory));

  RestoreScreen(1, 1, 80, 25, ShellScreenBuffer);
  ConsoleGoto(column, row);
  DoorColor(foreground, background);
  DoorClearScreen();
  ResendScreen(ShellScreenBuffer);
  DoorColor(foreground, background);
  DoorWrite(" \b");
  DoorGotoXY(column, row);
}
