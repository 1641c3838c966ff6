#include "pc/core/poll_watch.h"

#include "pc/core/host.h"

namespace pc {

namespace {

bool lastBlockEndedEarly = false;
uint64_t sliceReleases = 0;  // times the program gave its time slice away
uint64_t releasesSeenByBlock = 0;

}  // namespace

void NoteTimedMove(UartWatch& watch) { watch.movedAt = CurrentHost().MonotonicMicros(); }

void WatchHurriedStatusRead(UartWatch& watch, Uart16550& uart, uint16_t reg) {
  if (watch.givenUp) {
    uart.ShowNothingConnected();  // also over a line attached since
    return;
  }
  // The modem status is where a stuck line is seen; the line status only
  // while the transmitter is full.
  const bool looks =
      reg == Uart16550::kModemStatus || (reg == Uart16550::kLineStatus && !uart.TransmitterReady());
  if (!looks) return;
  const uint64_t now = CurrentHost().MonotonicMicros();
  if (!watch.timingMoves) {
    watch.timingMoves = true;
    watch.movedAt = now;
  }
  if (now - watch.movedAt < kGiveUpMicros) return;
  watch.givenUp = true;
  uart.ShowNothingConnected();
}

// A busy poll blocks for at most a millisecond on the keyboard and the line.
// A local key that is already there (one the loop does not read) ends that
// wait at once; the next time the poll is still fruitless it sleeps the
// millisecond (taking what the lines bring meanwhile), so the loop never
// spins. A wait that a line ended is no such case: the next one waits for
// the line again.
void BlockBusyPoll() {
  Host& host = CurrentHost();
  // A program that gave its time slice away since the last block is no
  // busy poller: it waits already, and a block of its own would only wake
  // it once more.
  if (sliceReleases != releasesSeenByBlock) {
    releasesSeenByBlock = sliceReleases;
    return;
  }
  if (lastBlockEndedEarly) {
    lastBlockEndedEarly = false;
    host.Sleep(1);
    return;
  }
  const uint64_t start = host.MonotonicMicros();
  const uint64_t arrivals = LineArrivals();
  host.WaitForInput(1);
  lastBlockEndedEarly = host.MonotonicMicros() - start < 500 && LineArrivals() == arrivals;
}

void NoteSliceReleased() { ++sliceReleases; }
uint64_t SliceReleases() { return sliceReleases; }

void ResetPollWatch() { lastBlockEndedEarly = false; }

}  // namespace pc
