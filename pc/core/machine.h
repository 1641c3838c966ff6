// The machine's functions for its host: starting it, what the host reads
// to draw the sysop's screen, the exit notes, the pending-end checks and
// what the host's waits do for the lines. The Host interface itself is in
// host.h. Only pc/ includes this header.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc {

// Sets up the machine before the program runs: command line, the start
// video mode and first TextAttribute, vectors, the BIOS data area, the
// serial lines. The host must be set first.
void StartMachine(int argc, char** argv);

// What the host reads from the machine to draw the sysop's screen.
const uint8_t* VideoCells();                 // 80 x 25 cells, char then attribute
void CursorScreenPosition(int& x, int& y);   // 1-based screen column and row
uint16_t CursorShape();                      // 0x2000 hides the cursor
// Changes whenever video memory may have been written (the cells above
// are the same while it stays the same).
uint32_t VideoWriteCount();

// A note for the sysop written to standard error after the terminal has
// been put back at the end of the program (for example which QUILLORY_COMn
// variable to set). Thread-safe.
void AddExitNote(const char* note);

// Checks the host's pending end (Ctrl-Break, SIGHUP, SIGTERM) and halts.
// Called at console operations, key polls and line-status polls, several
// times for every character sent, so the host is asked only when it has
// noted a pending end (NotePendingEnd) and every kEndLookEvery calls in
// between (the host may look for a Ctrl-Break of its own then).
constexpr int kEndLookEvery = 64;
extern std::atomic<bool> endLookWanted;
extern int endLookCountdown;  // the door's thread only
void AskPendingEnd();
inline void CheckPendingEnd() {
  if (endLookWanted.load(std::memory_order_relaxed) || --endLookCountdown <= 0) AskPendingEnd();
}
// Ctrl-Break, a hang-up or a terminate has started the end (or came while
// it ran): output that cannot go out is dropped from now on, so that the
// end texts and the shut-down cannot hold the door (see Uart16550).
extern bool endHurried;  // the door's thread only
inline bool EndHurried() { return endHurried; }

// A pending end was recorded: the next check asks the host. Async-signal
// safe and thread-safe.
inline void NotePendingEnd() { endLookWanted.store(true, std::memory_order_relaxed); }

// Called by the port bus with every PortOut (port, value) when set; the test
// PC records the writes through it.
extern void (*PortWriteObserver)(uint16_t port, uint8_t value);

// For the host's waits, before they sleep and when they wake (cpu.h): the
// lines write what the door handed them, what they received reaches the
// UARTs and the ready interrupts run on the door's thread. True when a line
// had something (received bytes, a changed modem status).
bool ServiceLines();

}  // namespace pc
