#include "pc/core/port_bus.h"

#include <array>
#include <atomic>
#include <memory>

#include "pc/core/host.h"
#include "pc/core/pic8259.h"
#include "pc/core/serial_line.h"
#include "pc/core/uart16550.h"
#include "pc/pc.h"

namespace pc {

thread_local constinit bool tHoldsCpu = false;
thread_local constinit bool tInHandler = false;
thread_local constinit bool tStatusPolled = false;

namespace {

constexpr uint16_t kDecodedPorts = 0x400;  // the ISA bus decodes ten address bits
constexpr std::array<uint16_t, 4> kComBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<int, 4> kComIrqs = {4, 3, 4, 3};
constexpr int kMaxInterruptsPerRun = 256;

struct Devices {
  std::mutex lock;
  InterruptControllers pics;
  std::array<std::unique_ptr<Uart16550>, 4> com;
  std::array<PortDevice*, kDecodedPorts> map{};
  // The UART whose MCR is at a port (reads and unchanged writes of it need
  // not take the device lock).
  std::array<Uart16550*, kDecodedPorts> modemControlAt{};
  // The UART whose LSR or MSR is at a port (read without the device lock
  // while nothing in the device changes by the read).
  std::array<Uart16550*, kDecodedPorts> statusAt{};
  // The UART whose data register is at a port (a transmit write may go
  // without the device lock).
  std::array<Uart16550*, kDecodedPorts> dataAt{};
  std::function<void()> interruptReadyHook;

  Devices() {
    Map(pics.master().base(), 2, &pics.master());
    Map(pics.slave().base(), 2, &pics.slave());
    for (size_t i = 0; i < com.size(); ++i) {
      com[i] = std::make_unique<Uart16550>(kComBases[i], pics, kComIrqs[i]);
      Map(kComBases[i], Uart16550::kRegisterCount, com[i].get());
      modemControlAt[kComBases[i] + Uart16550::kModemControl] = com[i].get();
      statusAt[kComBases[i] + Uart16550::kLineStatus] = com[i].get();
      statusAt[kComBases[i] + Uart16550::kModemStatus] = com[i].get();
      dataAt[kComBases[i] + Uart16550::kData] = com[i].get();
    }
  }
  void Map(uint16_t first, uint16_t count, PortDevice* device) {
    for (uint16_t p = first; p < first + count; ++p) map[p] = device;
  }
};

// Built before main (nothing touches a port during static initialisation),
// so the bus needs no first-use check on every access.
Devices devices;

Devices& TheDevices() { return devices; }

// The emulated CPU's interrupt flag: held by the foreground between CLI and
// STI, and by whoever runs a hardware interrupt's handler.
// A lock of its own rather than a mutex: the foreground takes it for every
// character it sends, nearly always uncontended, so taking it is one
// compare-exchange and giving it back one exchange, inline; a thread waits
// on the futex only while the other side holds it.
class CpuFlagLock {
 public:
  void lock() {
    int expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) [[likely]] {
      return;
    }
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
      state_.wait(kContended, std::memory_order_relaxed);
    }
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kContended) [[unlikely]] {
      state_.notify_one();
    }
  }

 private:
  static constexpr int kFree = 0, kHeld = 1, kContended = 2;
  std::atomic<int> state_{kFree};
};

CpuFlagLock cpuLock;

// False only while the controllers are known to have no interrupt ready:
// stored under the device lock wherever that was last asked or an IRQ line
// was raised, read without it. A false here lets STI and an unchanged MCR
// write skip asking the controllers under the lock.
std::atomic<bool> mayBeReady{true};

std::atomic<bool> idleWanted{false};
std::atomic<bool> foregroundWorkWanted{false};
thread_local bool tInForegroundWork = false;

PortDevice* DeviceAt(Devices& d, uint16_t port) {
  return port < kDecodedPorts ? d.map[port] : nullptr;
}

void RunForegroundWork() {
  if (tInForegroundWork) return;
  std::array<std::shared_ptr<SerialLine>, 4> lines;
  {
    std::lock_guard<std::mutex> guard(DeviceLock());
    for (int port = 1; port <= 4; ++port) lines[port - 1] = ComUart(port)->line();
  }
  tInForegroundWork = true;
  struct Done {
    ~Done() { tInForegroundWork = false; }
  } done;
  for (auto& line : lines)
    if (line) line->ForegroundWork();
}

// A busy poll blocks for at most a millisecond on the keyboard and the line.
// Input that is already there (a key the loop does not read) ends that wait
// at once; the next time the poll is still fruitless it sleeps the
// millisecond, so the loop never spins.
void IdleBriefly() {
  static bool lastWaitEndedEarly = false;
  Host& host = CurrentHost();
  if (lastWaitEndedEarly) {
    lastWaitEndedEarly = false;
    host.Sleep(1);
    return;
  }
  const uint64_t start = host.MonotonicMicros();
  host.WaitForInput(1);
  lastWaitEndedEarly = host.MonotonicMicros() - start < 500;
}

[[gnu::noinline]] void CallInterruptReadyHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(DeviceLock());
    hook = TheDevices().interruptReadyHook;
  }
  if (hook) hook();
}

[[gnu::noinline]] void TakeForegroundWork() {
  if (foregroundWorkWanted.exchange(false)) RunForegroundWork();
}

[[gnu::noinline]] void TakeIdle() {
  if (idleWanted.exchange(false)) IdleBriefly();
}

// What the foreground does after leaving the device lock: run a ready
// interrupt (or wake whoever delivers it), idle after a run of fruitless
// status polls, look for a pending end, and a line's foreground work.
// Runs at every port access: the rare parts are out of line, and the
// flags are looked at with plain loads first.
[[gnu::always_inline]] inline void AfterForegroundAccess(bool interruptReady) {
  if (tHoldsCpu) return;  // under CLI or inside a handler: nothing of this now
  if (interruptReady) CallInterruptReadyHook();
  if (foregroundWorkWanted.load(std::memory_order_relaxed)) TakeForegroundWork();
  if (tStatusPolled) {
    tStatusPolled = false;
    CheckPendingEnd();
  }
  if (idleWanted.load(std::memory_order_relaxed)) TakeIdle();
}

}  // namespace

std::mutex& DeviceLock() { return TheDevices().lock; }
InterruptControllers& Pics() { return TheDevices().pics; }
Uart16550* ComUart(int port) {
  if (port < 1 || port > 4) return nullptr;
  return TheDevices().com[port - 1].get();
}

void RequestIdle() {
  if (!tHoldsCpu) idleWanted.store(true, std::memory_order_relaxed);
}
void RequestForegroundWork() { foregroundWorkWanted.store(true); }
void NoteInterruptMayBeReady() { mayBeReady.store(true, std::memory_order_relaxed); }

void ResetDevices() {
  if (tHoldsCpu && !tInHandler) {
    // A test that ended inside a CLI section leaves the flag off.
    tHoldsCpu = false;
    cpuLock.unlock();
  }
  Devices& d = TheDevices();
  std::array<std::shared_ptr<SerialLine>, 4> previous;  // released outside the lock
  std::function<void()> previousHook;
  std::lock_guard<std::mutex> guard(d.lock);
  d.pics.Reset();
  for (size_t i = 0; i < d.com.size(); ++i) {
    previous[i] = d.com[i]->line();
    d.com[i]->SetIrq(kComIrqs[i]);
    d.com[i]->Attach(nullptr);
    d.com[i]->Reset();
  }
  previousHook.swap(d.interruptReadyHook);
  mayBeReady = d.pics.Ready();
  idleWanted = false;
  foregroundWorkWanted = false;
}

bool InterruptReady() {
  std::lock_guard<std::mutex> guard(DeviceLock());
  const bool ready = TheDevices().pics.Ready();
  mayBeReady = ready;
  return ready;
}

void SetInterruptReadyHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(DeviceLock());
  TheDevices().interruptReadyHook = std::move(hook);
}

int RunInterrupts() {
  if (tHoldsCpu) return 0;
  std::lock_guard<CpuFlagLock> cpu(cpuLock);
  tHoldsCpu = true;
  tInHandler = true;
  struct Leave {
    ~Leave() {
      tInHandler = false;
      tHoldsCpu = false;
    }
  } leave;
  int count = 0;
  Devices& d = TheDevices();
  while (count < kMaxInterruptsPerRun) {
    int vector;
    {
      std::lock_guard<std::mutex> guard(d.lock);
      vector = d.pics.Acknowledge();
      if (vector < 0) mayBeReady = false;  // nothing ready: Acknowledge found none
    }
    if (vector < 0) break;
    ++count;
    InterruptHandler handler = GetIntVec(static_cast<uint8_t>(vector));
    if (handler) {
      handler();
    } else {
      // No handler installed: end the interrupt as the BIOS's default does.
      std::lock_guard<std::mutex> guard(d.lock);
      if (vector >= 0x70) d.pics.slave().Write(0xA0, Pic8259::kNonSpecificEoi);
      d.pics.master().Write(0x20, Pic8259::kNonSpecificEoi);
      d.pics.UpdateCascade();
      mayBeReady = true;  // the end of this one may let another through
    }
  }
  return count;
}

// A port read under the device lock, out of line, so that PortIn, which the
// driver calls several times for every character, holds little more than
// the lock-free reads.
[[gnu::noinline]] uint8_t PortInLocked(uint16_t port) {
  Devices& d = TheDevices();
  uint8_t value = 0xFF;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    if (PortDevice* device = DeviceAt(d, port)) value = device->Read(port);
  }
  AfterForegroundAccess(false);
  return value;
}

// A port write under the device lock, out of line (see PortInLocked).
[[gnu::noinline]] void PortOutLocked(uint16_t port, uint8_t value) {
  Devices& d = TheDevices();
  bool ready;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    if (PortWriteObserver) PortWriteObserver(port, value);
    PortDevice* device = DeviceAt(d, port);
    if (device) {
      device->Write(port, value);
      if (device == &d.pics.slave()) d.pics.UpdateCascade();
    }
    const bool picWrite = device == &d.pics.master() || device == &d.pics.slave();
    if (!picWrite && !mayBeReady.load(std::memory_order_relaxed)) {
      // Nothing was ready, and a write to a UART (or to no device) makes
      // an interrupt ready only by raising its IRQ line, which notes it.
      ready = false;
    } else {
      ready = d.pics.Ready();
      mayBeReady.store(ready, std::memory_order_relaxed);
    }
  }
  AfterForegroundAccess(ready);
}

}  // namespace pc

uint8_t PortIn(uint16_t port) {
  pc::Devices& d = pc::TheDevices();
  if (port < pc::kDecodedPorts) {
    if (pc::Uart16550* uart = d.modemControlAt[port]) {
      // The MCR changes only by a port write: no device lock for a read.
      const uint8_t value = uart->modemControl();
      pc::AfterForegroundAccess(false);
      return value;
    }
    if (pc::Uart16550* uart = d.statusAt[port]; uart && !pc::tInHandler) {
      uint8_t value;
      if (uart->ReadStatusWithoutLock(port, value)) {
        pc::AfterForegroundAccess(false);
        return value;
      }
    }
  }
  return pc::PortInLocked(port);
}

void PortOut(uint16_t port, uint8_t value) {
  pc::Devices& d = pc::TheDevices();
  if (port < pc::kDecodedPorts && !pc::PortWriteObserver) {
    // A character for the line, with the transmit interrupt off.
    if (pc::Uart16550* uart = d.dataAt[port]; uart && uart->WriteDataWithoutLock(value)) {
      pc::AfterForegroundAccess(false);
      return;
    }
    // The driver writes the MCR back unchanged before every character: with
    // no interrupt ready that write changes nothing, and needs no lock.
    pc::Uart16550* uart = d.modemControlAt[port];
    if (uart && static_cast<uint8_t>(value & 0x1F) == uart->modemControl() &&
        !pc::mayBeReady.load(std::memory_order_relaxed)) {
      pc::AfterForegroundAccess(false);
      return;
    }
  }
  pc::PortOutLocked(port, value);
}

void DisableInterrupts() {
  if (pc::tHoldsCpu) return;
  pc::cpuLock.lock();
  pc::tHoldsCpu = true;
}

void EnableInterrupts() {
  if (!pc::tHoldsCpu || pc::tInHandler) return;
  pc::tHoldsCpu = false;
  pc::cpuLock.unlock();
  pc::AfterForegroundAccess(pc::mayBeReady.load(std::memory_order_relaxed) && pc::InterruptReady());
}
