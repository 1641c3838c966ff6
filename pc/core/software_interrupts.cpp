// The software interrupts the door calls, answered as the PC would: the
// BIOS cursor shape, the DOS drive and version, and the multitasker calls
// of DESQview, Windows and OS/2, whose answers come from the host's DOS
// personality. A release of the time slice blocks on the keyboard and the
// line for at most one tick and wakes at once on input.
#include "pc/core/cpu.h"
#include "pc/core/dos_paths.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/core/poll_watch.h"
#include "pc/pc.h"

namespace pc {

// Hook for the test PC's service log; empty outside it.
void (*ServiceCallObserver)(const char* entry) = nullptr;

namespace {

constexpr uint8_t kVideoService = 0x10;
constexpr uint8_t kSystemService = 0x15;
constexpr uint8_t kDosService = 0x21;
constexpr uint8_t kMultiplexService = 0x2F;

constexpr uint32_t kOneTickMs = 55;
constexpr uint8_t kDrivesAvailable = 26;

void Log(const char* entry) {
  if (ServiceCallObserver) ServiceCallObserver(entry);
}

void LogCall(uint8_t vector, uint16_t ax) {
  // Outside the test PC nobody reads the entry: it is not built.
  if (ServiceCallObserver == nullptr) return;
  static const char hex[] = "0123456789ABCDEF";
  char entry[] = "INT xxh AX=xxxxh";
  entry[4] = hex[vector >> 4];
  entry[5] = hex[vector & 15];
  entry[11] = hex[(ax >> 12) & 15];
  entry[12] = hex[(ax >> 8) & 15];
  entry[13] = hex[(ax >> 4) & 15];
  entry[14] = hex[ax & 15];
  Log(entry);
}

// Gives away the rest of the time slice: at most one tick, woken by input.
void ReleaseSlice() {
  CurrentHost().WaitForInput(kOneTickMs);
  NoteSliceReleased();
  CheckPendingEnd();
}

bool ReleasesTimeSlices(const DosPersonality& dos) {
  return (dos.windowsAnswer >= 3 && dos.windowsAnswer != 0x80 && dos.windowsAnswer != 0xFF) ||
         dos.dosMajor >= 20;
}

void Video(Registers& r) {
  switch (RegHigh(r.ax)) {
    case 0x01:  // set cursor shape
      SetCursorShape(r.cx);
      CurrentHost().Present();
      break;
    case 0x0F:  // video mode: AL mode, AH columns, BH page
      r.ax = RegPair(kScreenColumns, StartVideoMode());
      r.bx = RegPair(0, RegLow(r.bx));
      break;
    case 0x03: {  // read cursor position and shape (page 0)
      int x = 1;
      int y = 1;
      CursorScreenPosition(x, y);
      r.cx = CursorShape();
      r.dx = RegPair(static_cast<uint8_t>(y - 1), static_cast<uint8_t>(x - 1));
      break;
    }
    default:
      break;
  }
}

void Dos(Registers& r) {
  const DosPersonality dos = CurrentHost().Personality();
  switch (RegHigh(r.ax)) {
    case 0x0E:  // select drive DL; AL = drives available
      SelectDrive(RegLow(r.dx));
      r.ax = RegPair(RegHigh(r.ax), kDrivesAvailable);
      break;
    case 0x19:  // current drive, 0 = A
      r.ax = RegPair(RegHigh(r.ax), CurrentDrive());
      break;
    case 0x2B:  // set date; DESQview answers its own call with AL = 0
      if (RegLow(r.ax) == 0x01 && r.cx == 0x4445 && r.dx == 0x5351 && dos.desqview) {
        r.ax = RegPair(RegHigh(r.ax), 0x00);
        r.bx = 0x0200;  // DESQview 2.00
      } else {
        r.ax = RegPair(RegHigh(r.ax), 0xFF);  // an impossible date is refused
      }
      break;
    case 0x30:  // DOS version: AL major, AH minor
      r.ax = RegPair(dos.dosMinor, dos.dosMajor);
      r.bx = 0;
      r.cx = 0;
      break;
    default:
      break;
  }
}

void Multiplex(Registers& r) {
  const DosPersonality dos = CurrentHost().Personality();
  switch (r.ax) {
    case 0x1600:  // Windows enhanced-mode installation check
      r.ax = RegPair(RegHigh(r.ax), dos.windowsAnswer);
      break;
    case 0x1680:  // release the current virtual machine's time slice
      if (ReleasesTimeSlices(dos)) {
        r.ax = RegPair(RegHigh(r.ax), 0x00);
        ReleaseSlice();
      }
      break;
    default:
      break;
  }
}

void System(Registers& r) {
  const DosPersonality dos = CurrentHost().Personality();
  if (r.ax == 0x1000 && dos.desqview) ReleaseSlice();  // DESQview: give up the processor
}

}  // namespace
}  // namespace pc

void Intr(uint8_t vector, Registers& registers) {
  pc::LogCall(vector, registers.ax);
  switch (vector) {
    case pc::kVideoService:
      pc::Video(registers);
      break;
    case pc::kSystemService:
      pc::System(registers);
      break;
    case pc::kDosService:
      pc::Dos(registers);
      break;
    case pc::kMultiplexService:
      pc::Multiplex(registers);
      break;
    default:
      break;
  }
}

void HaltIdleSignature() {
  pc::Log("HLT 35CA");
  EnableInterrupts();  // the STI before the HLT
  // The HLT waits for the next interrupt: at most a timer tick, or input.
  pc::ReleaseSlice();
}
