// The machine's own state shared between the pieces of pc/core: video
// memory and cursor, the BIOS tick, vectors, the command line, program end.
// Private to pc/core.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace pc {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;
constexpr uint16_t kInitialCursorShape = 0x0607;

// Console (console.cpp).
void ResetConsole();
uint8_t* MutableVideoCells();
void SetCursorShape(uint16_t shape);

// Keyboard (keyboard.cpp).
void ResetKeyboard();

// Clock (clock.cpp): the BIOS count since midnight, 1193180/65536 a second,
// read from the host once for every Host::TickReadsPerClockRead reads, and
// afresh after every wait (ForgetTicks, from ServiceLines).
struct TickReads {
  uint32_t ticks = 0;
  int left = 0;
};
extern TickReads tickReads;
uint32_t ReadBiosTicks();
inline uint32_t BiosTicks() {
  if (tickReads.left > 0) {
    --tickReads.left;
    return tickReads.ticks;
  }
  return ReadBiosTicks();
}
inline void ForgetTicks() { tickReads.left = 0; }

// Memory (memory.cpp).
void ResetBiosData();

// Vectors (vectors.cpp): power-on table, then the run-time's own vectors
// taken over (their previous values saved); restored at the end.
void ResetVectors();
void RestoreSavedVectors();

// Software interrupts (software_interrupts.cpp): called with one entry per
// service call ("INT 2Fh AX=1680h", "HLT 35CA") when set.
extern void (*ServiceCallObserver)(const char* entry);

// Command line (dos_runtime.cpp).
void SetArguments(int argc, char** argv);

// Program end (program_end.cpp).
void ResetProgramEnd();

// The call log (call_log.cpp): how the call ends, as first told (Unknown
// when nothing was), taken once by the end of the program.
CallEnd TakeCallEnd();

}  // namespace pc
