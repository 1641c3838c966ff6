// What the door's accesses to a UART say about how it waits, and when the
// door's thread may sleep for it. The port bus shows every UART access here;
// the UART itself knows nothing of it.
//   - A run of status reads (LSR, MSR) that find nothing, with no byte moved
//     in between, is a busy poll: after the access the door's thread blocks
//     briefly on the keyboard and the line (BlockBusyPoll), so a loop that
//     polls without releasing its time slice sleeps.
//   - A status read lets the pending end (Ctrl-Break, hang-up, terminate)
//     be looked at after the access.
//   - Once the end is hurried (EndHurried), a line that moves no byte for
//     kGiveUpMicros is given up: the UART then shows nothing connected on
//     it (no carrier, CTS on, transmitter empty, output dropped), so that
//     the end texts and the shut-down cannot hold the door (a caller who
//     sent XOFF or stopped reading holds no end).
// Everything here runs on the door's thread.
#pragma once

#include <cstdint>

#include "pc/core/cpu.h"
#include "pc/core/machine.h"
#include "pc/core/uart16550.h"

namespace pc {

// A run of this many status reads without a byte moved counts as a busy
// poll.
constexpr int kFruitlessPollsBeforeBlock = 50;
// At a hurried end, a line that moves no byte for this long is given up.
constexpr uint64_t kGiveUpMicros = 400000;

// What the watch keeps of one UART.
struct UartWatch {
  int fruitlessPolls = 0;    // status reads that found nothing since a byte moved
  bool timingMoves = false;  // the end is hurried and the line's byte moves are timed
  bool givenUp = false;      // the line is given up: the UART shows nothing connected
  uint64_t movedAt = 0;      // host micros of the last byte moved since timingMoves
};

// The busy poll's brief block is wanted after this access. Only with the
// interrupt flag on: inside the handler, and under CLI, a poll counts for
// nothing.
[[gnu::always_inline]] inline void RequestBusyPollBlock() {
  if (cpu.interruptFlag) RaiseDoorWork(kBusyPollBlock);
}
// A status register was polled: the pending end is looked at after this
// access when one was noted, and every kEndLookEvery polls in between
// (CheckPendingEnd's count).
[[gnu::always_inline]] inline void NoteStatusPoll() {
  if (cpu.interruptFlag && (endLookWanted.load(std::memory_order_relaxed) || --endLookCountdown <= 0))
    RaiseDoorWork(kEndLookDue);
}

// At a hurried end: the status read about to be made is where a line that
// moves nothing is given up (out of line, rare).
void WatchHurriedStatusRead(UartWatch& watch, Uart16550& uart, uint16_t reg);
void NoteTimedMove(UartWatch& watch);

// A byte moved (a received byte read, a byte written to THR): the run of
// fruitless status polls starts again.
[[gnu::always_inline]] inline void NoteByteMoved(UartWatch& watch) {
  watch.fruitlessPolls = 0;
  if (watch.timingMoves) [[unlikely]] NoteTimedMove(watch);
}

// A status read with the interrupt flag on that found something or not.
[[gnu::always_inline]] inline void CountStatusPoll(UartWatch& watch, bool fruitful) {
  if (!cpu.interruptFlag) return;
  NoteStatusPoll();
  if (fruitful) {
    watch.fruitlessPolls = 0;
    return;
  }
  if (++watch.fruitlessPolls >= kFruitlessPollsBeforeBlock) {
    watch.fruitlessPolls = 0;
    RequestBusyPollBlock();
  }
}

// Before the UART answers a read of `port`.
[[gnu::always_inline]] inline void BeforeUartRead(UartWatch& watch, Uart16550& uart, uint16_t port) {
  const uint16_t reg = uart.RegisterAt(port);
  if (EndHurried()) [[unlikely]] WatchHurriedStatusRead(watch, uart, reg);
  if (reg == Uart16550::kData && !uart.DivisorLatchSelected()) NoteByteMoved(watch);
}

// After the UART answered `value` to a read of `port`.
[[gnu::always_inline]] inline void AfterUartRead(UartWatch& watch, Uart16550& uart, uint16_t port, uint8_t value) {
  const uint16_t reg = uart.RegisterAt(port);
  if (reg == Uart16550::kLineStatus) {
    CountStatusPoll(watch, (value & Uart16550::kLsrDataReady) != 0);
  } else if (reg == Uart16550::kModemStatus) {
    CountStatusPoll(watch, (value & Uart16550::kMsrDeltaBits) != 0);
  }
}

// Before the UART takes a write of `port`.
[[gnu::always_inline]] inline void BeforeUartWrite(UartWatch& watch, Uart16550& uart, uint16_t port) {
  if (uart.RegisterAt(port) == Uart16550::kData && !uart.DivisorLatchSelected()) NoteByteMoved(watch);
}

// The busy poll's brief block (TakeDoorWork, for kBusyPollBlock).
void BlockBusyPoll();

// The program gave its time slice away (the idle release): the busy-poll
// blocks of the UART's status polls and of the keyboard leave out the next
// block, since the program waits already.
void NoteSliceReleased();
uint64_t SliceReleases();

// Power-on: no run of polls, no block pending.
void ResetPollWatch();

}  // namespace pc
