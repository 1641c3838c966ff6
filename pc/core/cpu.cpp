#include "pc/core/cpu.h"

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/core/pic8259.h"
#include "pc/core/poll_watch.h"
#include "pc/core/port_bus.h"
#include "pc/core/serial_line.h"
#include "pc/core/uart16550.h"
#include "pc/pc.h"

namespace pc {

CpuState cpu;
std::atomic<uint32_t> doorWork{0};

namespace {

constexpr int kMaxInterruptsPerRun = 256;

bool inForegroundWork = false;
uint64_t lineArrivals = 0;  // times a line had something for its UART

// Moves what the lines received into their UARTs' receive FIFOs.
bool TakeLineInput() {
  if (!DoorWorkRaised(kLineAttention)) return false;
  if (!(doorWork.fetch_and(~uint32_t{kLineAttention}, std::memory_order_acquire) & kLineAttention)) return false;
  ++lineArrivals;
  int count = 0;
  Uart16550* const* uarts = UartsWithLines(count);
  for (int i = 0; i < count; ++i) uarts[i]->TakeFromLine();
  return true;
}

void RunForegroundWork() {
  ClearDoorWork(kForegroundWork);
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

}  // namespace

void TakeDoorWork() {
  if (DoorWorkRaised(kEndLookDue)) {
    ClearDoorWork(kEndLookDue);
    AskPendingEnd();
  }
  TakeLineInput();
  if (!cpu.interruptFlag) return;  // under CLI or inside a handler: the rest waits for STI
  if (DoorWorkRaised(kInterruptRequest)) RunInterrupts();
  if (DoorWorkRaised(kForegroundWork)) RunForegroundWork();
  if (DoorWorkRaised(kBusyPollBlock)) {
    ClearDoorWork(kBusyPollBlock);
    BlockBusyPoll();
  }
}

int RunInterrupts() {
  if (!cpu.interruptFlag || cpu.inHandler) return 0;
  int count = 0;
  InterruptControllers& pics = Pics();
  while (DoorWorkRaised(kInterruptRequest) && count < kMaxInterruptsPerRun) {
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
  if (cpu.interruptFlag && DoorWorkRaised(kInterruptRequest)) RunInterrupts();
  return had;
}

void ResetCpu() {
  // The controllers' output stays: they are reset with it.
  cpu = CpuState{};
  doorWork.store(DoorWorkRaised(kInterruptRequest) ? uint32_t{kInterruptRequest} : 0, std::memory_order_relaxed);
  inForegroundWork = false;
  ResetPollWatch();
  ForgetTicks();
}

uint64_t LineArrivals() { return lineArrivals; }

void NoteLineAttention() { doorWork.fetch_or(kLineAttention, std::memory_order_release); }
void RequestForegroundWork() { RaiseDoorWork(kForegroundWork); }

}  // namespace pc

void DisableInterrupts() { pc::cpu.interruptFlag = false; }

void EnableInterrupts() {
  if (pc::cpu.inHandler) return;  // the handler's IRET sets the flag
  pc::cpu.interruptFlag = true;
  pc::AfterBusAccess();
}
