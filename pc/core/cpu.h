// The PC's one CPU: the door's own thread. Its interrupt flag (CLI, STI),
// the hardware interrupts it takes between two of the program's bus
// operations, and what the machine does for the program at those points.
//
// Nothing here is touched by another thread except the line attention: a
// host line thread that has received bytes (or seen its modem status
// change) notes it and wakes the door's thread, and the door's thread moves
// the bytes into the UART at its next port access, at STI, or inside the
// host wait it is in. So the installed handler always runs on the door's
// thread, as on the PC, and the door kit's volatile ring indices need no
// more than that.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "pc/core/machine.h"

namespace pc {

struct CpuState {
  bool interruptFlag = true;      // IF: cleared by CLI and while a handler runs
  bool inHandler = false;         // a hardware interrupt's handler runs now
  // What waits for the end of the current bus access, looked at all at
  // once after every access.
  struct Wants {
    bool interruptRequest = false;  // INTR: the controllers have an interrupt ready
    bool endLookDue = false;        // the pending end is to be looked at
    bool idleWanted = false;        // a run of fruitless status polls: block briefly on input
    bool foregroundWorkWanted = false;  // a line asked for RequestForegroundWork
  } wants;
};
static_assert(sizeof(CpuState::Wants) == sizeof(uint32_t));
extern CpuState cpu;

// Set by a line thread when it has something for its UART. The only value
// here that another thread writes.
extern std::atomic<bool> lineAttention;

// The rare work after a bus access (out of line): line input, a ready
// interrupt, the pending-end look, a busy poll's brief block, a line's
// foreground work.
void TakeDoorWork();

// After every port access and at STI: what the CPU does between two of the
// program's operations. Two loads when there is nothing to do; the rest
// (also what waits for STI while the flag is off) out of line.
[[gnu::always_inline]] inline bool DoorWorkWaiting() {
  return std::bit_cast<uint32_t>(cpu.wants) != 0 || lineAttention.load(std::memory_order_relaxed);
}
[[gnu::always_inline]] inline void AfterBusAccess() {
  if (DoorWorkWaiting()) [[unlikely]] TakeDoorWork();
}

inline bool InInterruptHandler() { return cpu.inHandler; }

// Runs the handler (GetIntVec) of every interrupt the controllers have
// ready while the interrupt flag is set, with the flag cleared during each
// handler. Returns how many ran.
int RunInterrupts();

// For the host's waits, before it sleeps and when it wakes: lets the lines
// write what the door has handed them, moves what they received into the
// UARTs and runs the interrupts that are ready. True when a line had
// something (received bytes, a changed modem status).
bool ServiceLines();

// How many times a line has had something for its UART so far: a poll
// loop that the lines fed since it last looked is not idle.
uint64_t LineArrivals();

// The program gave its time slice away (the idle release): the busy-poll
// blocks of the UART's status polls and of the keyboard leave out the next
// block, since the program waits already.
void NoteSliceReleased();
uint64_t SliceReleases();

// A UART status read keeps finding nothing: block briefly on input after
// this access.
inline void RequestIdle() {
  if (cpu.interruptFlag) cpu.wants.idleWanted = true;
}
// A status register was polled: the pending end (Ctrl-Break, hang-up,
// terminate) is looked at after this access when one was noted, and every
// kEndLookEvery polls in between (CheckPendingEnd's count).
inline void NoteStatusPoll() {
  if (cpu.interruptFlag && (endLookWanted.load(std::memory_order_relaxed) || --endLookCountdown <= 0))
    cpu.wants.endLookDue = true;
}

// The CPU at power-on: interrupt flag set, nothing pending.
void ResetCpu();

}  // namespace pc
