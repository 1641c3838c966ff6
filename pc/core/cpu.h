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
#include <cstdint>

#include "pc/core/machine.h"

namespace pc {

struct CpuState {
  bool interruptFlag = true;      // IF: cleared by CLI and while a handler runs
  bool inHandler = false;         // a hardware interrupt's handler runs now
};
extern CpuState cpu;

// The door work that waits for the end of the current bus access, in one
// word so that the look after every access is one load. The door's thread
// raises and clears its own bits; a line thread that has something for its
// UART (received bytes, a changed modem status) raises kLineAttention and
// wakes the door's thread. The only value here that another thread writes.
enum DoorWork : uint32_t {
  kInterruptRequest = 0x01,  // INTR: the controllers have an interrupt ready
  kEndLookDue = 0x02,        // the pending end is to be looked at
  kBusyPollBlock = 0x04,     // a run of fruitless status polls: block briefly on input (poll_watch.h)
  kForegroundWork = 0x08,    // a line asked for RequestForegroundWork
  kLineAttention = 0x10,     // a line has something for its UART
};
extern std::atomic<uint32_t> doorWork;
[[gnu::always_inline]] inline bool DoorWorkRaised(uint32_t bits) {
  return (doorWork.load(std::memory_order_relaxed) & bits) != 0;
}
// The door's thread: a locked operation only when the bit changes.
[[gnu::always_inline]] inline void RaiseDoorWork(uint32_t bit) {
  if (!DoorWorkRaised(bit)) doorWork.fetch_or(bit, std::memory_order_relaxed);
}
[[gnu::always_inline]] inline void ClearDoorWork(uint32_t bit) {
  if (DoorWorkRaised(bit)) doorWork.fetch_and(~bit, std::memory_order_relaxed);
}
// The controllers' output, the CPU's INTR line.
inline void SetInterruptRequest(bool level) {
  if (level) {
    RaiseDoorWork(kInterruptRequest);
  } else {
    ClearDoorWork(kInterruptRequest);
  }
}

// The rare work after a bus access (out of line): line input, a ready
// interrupt, the pending-end look, a busy poll's brief block, a line's
// foreground work.
void TakeDoorWork();

// After every port access and at STI: what the CPU does between two of the
// program's operations. Two loads when there is nothing to do; the rest
// (also what waits for STI while the flag is off) out of line.
[[gnu::always_inline]] inline bool DoorWorkWaiting() { return doorWork.load(std::memory_order_relaxed) != 0; }
[[gnu::always_inline]] inline void AfterBusAccess() {
  if (DoorWorkWaiting()) [[unlikely]] TakeDoorWork();
}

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

// The CPU at power-on: interrupt flag set, nothing pending.
void ResetCpu();

}  // namespace pc
