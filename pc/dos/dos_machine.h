// The DOS PC's own pieces shared between the files of pc/dos: software
// interrupts with registers, far memory, the run-time's vectors, the
// console's start, the pending Ctrl-Break. Private to pc/dos.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace dos {

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;
constexpr uint16_t kInterruptFlag = 0x0200;

// The program's own segment (CS = DS = ES = SS in the tiny model).
uint16_t OwnSegment();
// The segment of the program's PSP (the same in a .COM).
inline uint16_t PspSegment() { return OwnSegment(); }

// INT n with the registers; the answer is left in them (flags included).
// The stack is the program's own again afterwards, whatever the service did.
void Interrupt(uint8_t vector, Registers& registers);
// INT 21h; the DOS error number (AX) when the carry flag came back set, else 0.
int DosCall(Registers& registers);

// Far memory through FS (the compiler's code never uses FS).
uint8_t FarByte(uint16_t segment, uint16_t offset);
uint16_t FarWord(uint16_t segment, uint16_t offset);
void SetFarByte(uint16_t segment, uint16_t offset, uint8_t value);
void SetFarWord(uint16_t segment, uint16_t offset, uint16_t value);

// The interrupt flag as it stands.
bool InterruptsEnabled();
// STI then HLT: waits for the next interrupt (a timer tick at the latest).
void WaitForInterrupt();
// Set by the entry stub each time one of the program's own interrupt
// handlers (installed with SetIntVec) runs.
extern "C" volatile uint8_t pc_dos_handler_ran;
// Waits for the next interrupt as WaitForInterrupt does, unless one of the
// program's handlers has run since the last call (what it received may not
// have been looked at yet); clears the mark either way. True when it halted.
// Leaves interrupts enabled.
bool HaltUnlessHandlerRan();

// Set by the Ctrl-Break (INT 1Bh) and Ctrl-C (INT 23h) handlers.
extern "C" volatile uint8_t pc_dos_break_pending;
// Ends the program with 255 when a Ctrl-Break is pending.
void CheckBreak();
// The end has begun (the exit chain runs).
bool Ending();

// The run-time's vectors (Ctrl-Break, Ctrl-C, critical error): taken over
// at start, the previous ones saved; put back at the end.
void TakeOverVectors();
void RestoreSavedVectors();

// The console's start: video mode and segment, cursor from the BIOS, the
// first TextAttribute from under the cursor.
void StartConsole();
// The command line and environment (from the PSP).
void StartRunTime();

}  // namespace dos
