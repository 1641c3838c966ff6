#include "pc/core/cpu.h"

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/core/pic8259.h"
#include "pc/core/port_bus.h"
#include "pc/core/serial_line.h"
#include "pc/core/uart16550.h"
#include "pc/pc.h"

namespace pc {

CpuState cpu;
std::atomic<uint32_t> cpuWants{0};

namespace {

constexpr int kMaxInterruptsPerRun = 256;

bool inForegroundWork = false;
bool lastWaitEndedEarly = false;
uint64_t lineArrivals = 0;  // times a line had something for its UART
uint64_t sliceReleases = 0;  // times the program gave its time slice away
uint64_t releasesSeenByIdle = 0;

// Moves what the lines received into their UARTs' receive FIFOs.
bool TakeLineInput() {
  if (!Wants(kLineAttention)) return false;
  if (!(cpuWants.fetch_and(~uint32_t{kLineAttention}, std::memory_order_acquire) & kLineAttention)) return false;
  ++lineArrivals;
  int count = 0;
  Uart16550* const* uarts = UartsWithLines(count);
  for (int i = 0; i < count; ++i) uarts[i]->TakeFromLine();
  return true;
}

void RunForegroundWork() {
  Unwant(kForegroundWork);
  if (inForegroundWork) return;
  inForegroundWork = true;
  struct Done {
    ~Done() { inForegroundWork = false; }
  } done;
  // A copy: the work may attach or take away lines.
  int count = 0;
  Uart16550* const* withLines = UartsWithLines(count);
  Uart16550* uarts[4];
  for (int i = 0; i < count; ++i) uarts[i] = withLines[i];
  for (int i = 0; i < count; ++i) {
    if (SerialLine* line = uarts[i]->line().get()) line->ForegroundWork();
  }
}

// A busy poll blocks for at most a millisecond on the keyboard and the line.
// A local key that is already there (one the loop does not read) ends that
// wait at once; the next time the poll is still fruitless it sleeps the
// millisecond (taking what the lines bring meanwhile), so the loop never
// spins. A wait that a line ended is no such case: the next one waits for
// the line again.
void IdleBriefly() {
  Host& host = CurrentHost();
  // A program that gave its time slice away since the last block is no
  // busy poller: it waits already, and a block of its own would only wake
  // it once more.
  if (sliceReleases != releasesSeenByIdle) {
    releasesSeenByIdle = sliceReleases;
    return;
  }
  if (lastWaitEndedEarly) {
    lastWaitEndedEarly = false;
    host.Sleep(1);
    return;
  }
  const uint64_t start = host.MonotonicMicros();
  const uint64_t arrivals = lineArrivals;
  host.WaitForInput(1);
  lastWaitEndedEarly = host.MonotonicMicros() - start < 500 && lineArrivals == arrivals;
}

}  // namespace

void TakeDoorWork() {
  if (Wants(kEndLookDue)) {
    Unwant(kEndLookDue);
    AskPendingEnd();
  }
  TakeLineInput();
  if (!cpu.interruptFlag) return;  // under CLI or inside a handler: the rest waits for STI
  if (Wants(kInterruptRequest)) RunInterrupts();
  if (Wants(kForegroundWork)) RunForegroundWork();
  if (Wants(kIdleWanted)) {
    Unwant(kIdleWanted);
    IdleBriefly();
  }
}

int RunInterrupts() {
  if (!cpu.interruptFlag || cpu.inHandler) return 0;
  int count = 0;
  InterruptControllers& pics = Pics();
  while (Wants(kInterruptRequest) && count < kMaxInterruptsPerRun) {
    const int vector = pics.Acknowledge();
    if (vector < 0) break;
    ++count;
    // The CPU clears the flag as it takes the interrupt; IRET sets it again.
    cpu.interruptFlag = false;
    cpu.inHandler = true;
    struct Iret {
      ~Iret() {
        cpu.inHandler = false;
        cpu.interruptFlag = true;
      }
    } iret;
    if (InterruptHandler handler = GetIntVec(static_cast<uint8_t>(vector))) {
      handler();
    } else {
      // No handler installed: end the interrupt as the BIOS's default does.
      if (vector >= 0x70) pics.slave().Write(pics.slave().base(), Pic8259::kNonSpecificEoi);
      pics.master().Write(pics.master().base(), Pic8259::kNonSpecificEoi);
    }
  }
  return count;
}

bool ServiceLines() {
  // Every host wait comes here before it sleeps: the tick word is read
  // afresh after it.
  ForgetTicks();
  if (cpu.inHandler) return false;
  int count = 0;
  Uart16550* const* uarts = UartsWithLines(count);
  for (int i = 0; i < count; ++i) uarts[i]->FlushLine();
  const bool had = TakeLineInput();
  if (cpu.interruptFlag && Wants(kInterruptRequest)) RunInterrupts();
  return had;
}

void ResetCpu() {
  // The controllers' output stays: they are reset with it.
  cpu = CpuState{};
  cpuWants.store(Wants(kInterruptRequest) ? uint32_t{kInterruptRequest} : 0, std::memory_order_relaxed);
  inForegroundWork = false;
  lastWaitEndedEarly = false;
  ForgetTicks();
}

uint64_t LineArrivals() { return lineArrivals; }

void NoteSliceReleased() { ++sliceReleases; }
uint64_t SliceReleases() { return sliceReleases; }

void NoteLineAttention() { cpuWants.fetch_or(kLineAttention, std::memory_order_release); }
void RequestForegroundWork() { Want(kForegroundWork); }

}  // namespace pc

void DisableInterrupts() { pc::cpu.interruptFlag = false; }

void EnableInterrupts() {
  if (pc::cpu.inHandler) return;  // the handler's IRET sets the flag
  pc::cpu.interruptFlag = true;
  pc::AfterBusAccess();
}
