// BBSTOOL.COM: what a BBS does around a door in the DOSBox tests, built on
// the same DOS PC as the door.
//   BBSTOOL ANSWER   sets COM1's modem to answer the next call (ATS0=1),
//                    waits for the carrier and takes the modem's result
//                    strings off the line, as a BBS does before it starts a
//                    door; exit code 1 when no call came within a minute.
//   BBSTOOL WAIT     raises DTR and RTS on COM1 (a null-modem line) and
//                    waits for the caller's first character, taking what
//                    arrives until the line is quiet for a second; exit code
//                    1 when no caller came within a minute.
//   BBSTOOL SHELL    types, into the BIOS keyboard buffer, what a sysop
//                    types for the shell: Alt-D, then VER>S and EXIT.
//   BBSTOOL SCREEN F writes the 4000 bytes of the text screen to F, then
//                    waits a second, so that the door's last bytes have left
//                    the line before DOSBox ends.
//   BBSTOOL LINES F  writes text lines to F with the door's file routines:
//                    "header", then "ab" without a line end, a line of 400
//                    "z", an empty line; then appends "new". Exit code 2
//                    when a routine failed.
// COM1 is polled (no interrupt), so nothing of the door's own driver is used.
#include <cstdint>
#include <cstring>

#include "pc/pc.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t RegLineControl = 3;
constexpr uint16_t RegModemControl = 4;
constexpr uint16_t RegLineStatus = 5;
constexpr uint16_t RegModemStatus = 6;
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrTransmitEmpty = 0x20;
constexpr uint8_t MsrCarrier = 0x80;
constexpr uint16_t TicksPerSecond = 18;

uint16_t Ticks() { return PeekWord(0x40, 0x6C); }

void Send(const char* text) {
  for (; *text != '\0'; ++text) {
    while ((PortIn(Com1 + RegLineStatus) & LsrTransmitEmpty) == 0) {
    }
    PortOut(Com1, static_cast<uint8_t>(*text));
  }
}

// Reads what the line holds; true when a byte came.
bool Drain() {
  bool any = false;
  while ((PortIn(Com1 + RegLineStatus) & LsrDataReady) != 0) {
    (void)PortIn(Com1);
    any = true;
  }
  return any;
}

void RaiseLine() {
  PortOut(Com1 + 1, 0);                  // no interrupts
  PortOut(Com1 + RegLineControl, 0x83);  // 8N1, divisor latch
  PortOut(Com1, 3);                      // 38400 bit/s
  PortOut(Com1 + 1, 0);
  PortOut(Com1 + RegLineControl, 0x03);
  PortOut(Com1 + RegModemControl, 0x03);  // DTR, RTS
  Drain();
}

// Waits until the line has carried something (and, with `carrier`, DCD is
// up), then until it is quiet for a second. 0, or 1 after a minute.
uint16_t AwaitCaller(bool carrier) {
  const uint16_t start = Ticks();
  uint16_t quietSince = Ticks();
  bool heard = carrier;
  for (;;) {
    if (Drain()) {
      quietSince = Ticks();
      heard = true;
    }
    const bool ready = heard && (!carrier || (PortIn(Com1 + RegModemStatus) & MsrCarrier) != 0);
    if (ready && static_cast<uint16_t>(Ticks() - quietSince) >= TicksPerSecond) return 0;
    if (static_cast<uint16_t>(Ticks() - start) >= 60 * TicksPerSecond) return 1;
  }
}

uint16_t Answer() {
  RaiseLine();
  Send("ATS0=1\r");
  return AwaitCaller(true);
}

uint16_t Wait() {
  RaiseLine();
  return AwaitCaller(false);
}

// Stores a key in the BIOS keyboard buffer (INT 16h AH=05h); false when the
// buffer is full.
bool TypeKey(uint8_t scanCode, uint8_t character) {
  Registers r{};
  r.ax = RegPair(0x05, 0);
  r.cx = RegPair(scanCode, character);
  Intr(0x16, r);
  return RegLow(r.ax) == 0;
}

uint16_t TypeShellKeys() {
  constexpr uint8_t ScanAltD = 0x20;
  bool stored = TypeKey(ScanAltD, 0);
  for (const char* c = "VER>S\rEXIT\r"; *c != '\0'; ++c) stored = TypeKey(0, static_cast<uint8_t>(*c)) && stored;
  return stored ? 0 : 1;
}

void PauseOneSecond() {
  const uint16_t start = Ticks();
  while (static_cast<uint16_t>(Ticks() - start) < TicksPerSecond) {
  }
}

uint16_t SaveScreen(const char* name) {
  static uint8_t cells[4000];
  MemoryRead(StartVideoMode() == 7 ? 0xB000 : 0xB800, 0, cells, sizeof cells);
  static DosFile file;
  AssignFile(file, name);
  if (RewriteText(file) != 0) return 2;
  const int error = WriteText(file, reinterpret_cast<const char*>(cells), sizeof cells);
  const uint16_t code = static_cast<uint16_t>(CloseFile(file) != 0 || error != 0 ? 2 : 0);
  PauseOneSecond();
  return code;
}

uint16_t WriteLines(const char* name) {
  static char longLine[400];
  memset(longLine, 'z', sizeof longLine);
  static DosFile file;
  AssignFile(file, name);
  if (RewriteText(file) != 0) return 2;
  int error = WriteTextLine(file, "header", 6);
  if (error == 0) error = WriteText(file, "ab", 2);
  if (error == 0) error = WriteTextLine(file, longLine, sizeof longLine);
  if (error == 0) error = WriteTextLine(file, "", 0);
  if (CloseFile(file) != 0 || error != 0) return 2;
  if (AppendText(file) != 0) return 2;
  error = WriteTextLine(file, "new", 3);
  return static_cast<uint16_t>(CloseFile(file) != 0 || error != 0 ? 2 : 0);
}

// The command's file name, argument 2.
bool FileArgument(char* name, int capacity) {
  if (ParamCount() != 2) return false;
  const int n = ParamStr(2, name, capacity - 1);
  name[n] = '\0';
  return true;
}

}  // namespace

void ProgramMain() {
  char command[16];
  const int length = ParamStr(1, command, sizeof command - 1);
  command[length] = '\0';
  if (strlen(command) == 6 && memcmp(command, "ANSWER", 6) == 0) Halt(Answer());
  if (strlen(command) == 4 && memcmp(command, "WAIT", 4) == 0) Halt(Wait());
  if (strlen(command) == 5 && memcmp(command, "SHELL", 5) == 0) Halt(TypeShellKeys());
  char name[80];
  if (strlen(command) == 6 && memcmp(command, "SCREEN", 6) == 0 && FileArgument(name, sizeof name)) {
    Halt(SaveScreen(name));
  }
  if (strlen(command) == 5 && memcmp(command, "LINES", 5) == 0 && FileArgument(name, sizeof name)) {
    Halt(WriteLines(name));
  }
  const char usage[] = "usage: BBSTOOL ANSWER | WAIT | SHELL | SCREEN FILE | LINES FILE\r\n";
  StdOutWrite(usage, sizeof usage - 1);
  Halt(3);
}
