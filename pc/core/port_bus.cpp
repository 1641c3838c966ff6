#include "pc/core/port_bus.h"

#include <array>
#include <memory>

#include "pc/core/cpu.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/pic8259.h"
#include "pc/core/poll_watch.h"
#include "pc/core/serial_line.h"
#include "pc/core/uart16550.h"
#include "pc/pc.h"

namespace pc {

namespace {

constexpr uint16_t kDecodedPorts = 0x400;  // the ISA bus decodes ten address bits
constexpr std::array<uint16_t, 4> kComBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<int, 4> kComIrqs = {4, 3, 4, 3};

struct Devices {
  InterruptControllers pics;
  std::array<std::unique_ptr<Uart16550>, 4> com;
  // Which device answers each port: a slot number (0 for none) per port,
  // and the device in each slot. Where a UART answers, the call goes
  // straight to the UART's own inline paths for the registers the driver
  // polls, and the poll watch sees the access (poll_watch.h).
  static constexpr size_t kSlots = 8;
  std::array<uint8_t, kDecodedPorts> slotOf{};
  std::array<PortDevice*, kSlots> deviceIn{};
  std::array<Uart16550*, kSlots> uartIn{};
  std::array<UartWatch, kSlots> watchIn{};
  uint8_t slots = 1;
  std::array<Uart16550*, 4> withLines{};
  int lines = 0;

  Devices() {
    pics.ConnectOutput(&SetInterruptRequest);
    Map(pics.master().base(), 2, &pics.master(), nullptr);
    Map(pics.slave().base(), 2, &pics.slave(), nullptr);
    for (size_t i = 0; i < com.size(); ++i) {
      com[i] = std::make_unique<Uart16550>(kComBases[i], pics, kComIrqs[i]);
      Map(kComBases[i], Uart16550::kRegisterCount, com[i].get(), com[i].get());
    }
  }
  void Map(uint16_t first, uint16_t count, PortDevice* device, Uart16550* uart) {
    const uint8_t slot = slots++;
    deviceIn[slot] = device;
    uartIn[slot] = uart;
    for (uint16_t p = first; p < first + count; ++p) slotOf[p] = slot;
  }
  uint8_t SlotAt(uint16_t port) const { return port < kDecodedPorts ? slotOf[port] : 0; }
  PortDevice* DeviceAt(uint16_t port) const { return deviceIn[port < kDecodedPorts ? slotOf[port] : 0]; }
};

// Built before main (nothing touches a port during static initialisation),
// so the bus needs no first-use check on every access.
Devices devices;

}  // namespace

InterruptControllers& Pics() { return devices.pics; }

Uart16550* ComUart(int port) {
  if (port < 1 || port > 4) return nullptr;
  return devices.com[port - 1].get();
}

Uart16550* const* UartsWithLines(int& count) {
  count = devices.lines;
  return devices.withLines.data();
}

void NoteLinesChanged() {
  devices.lines = 0;
  for (const auto& uart : devices.com) {
    // (A UART attaches its nothing-connected state while the bus is built.)
    if (uart && uart->line()) devices.withLines[static_cast<size_t>(devices.lines++)] = uart.get();
  }
}

void ResetDevices() {
  std::array<std::shared_ptr<SerialLine>, 4> previous;  // released after the reset
  ResetCpu();
  devices.pics.Reset();
  for (size_t i = 0; i < devices.com.size(); ++i) {
    previous[i] = devices.com[i]->line();
    devices.com[i]->SetIrq(kComIrqs[i]);
    devices.com[i]->Attach(nullptr);
    devices.com[i]->Reset();
  }
  devices.watchIn.fill(UartWatch{});
}

}  // namespace pc

namespace {

// The door work after an access that read `value` (out of line, so that the
// UART's paths need no frame of their own).
[[gnu::noinline]] uint8_t AfterReading(uint8_t value) {
  pc::TakeDoorWork();
  return value;
}

[[gnu::noinline]] uint8_t ReadOtherPort(uint16_t port) {
  uint8_t value = 0xFF;
  if (pc::PortDevice* device = pc::devices.DeviceAt(port)) value = device->Read(port);
  pc::AfterBusAccess();
  return value;
}

[[gnu::noinline]] void WriteOtherPort(uint16_t port, uint8_t value) {
  if (pc::PortDevice* device = pc::devices.DeviceAt(port)) device->Write(port, value);
  pc::AfterBusAccess();
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] uint8_t PortIn(uint16_t port) {
  const uint8_t slot = pc::devices.SlotAt(port);
  pc::Uart16550* uart = pc::devices.uartIn[slot];
  if (!uart) return ReadOtherPort(port);
  pc::UartWatch& watch = pc::devices.watchIn[slot];
  pc::BeforeUartRead(watch, *uart, port);
  const uint8_t value = uart->Read(port);
  pc::AfterUartRead(watch, *uart, port, value);
  if (pc::DoorWorkWaiting()) [[unlikely]] return AfterReading(value);
  return value;
}

[[gnu::always_inline]] void PortOut(uint16_t port, uint8_t value) {
  if (pc::PortWriteObserver) [[unlikely]] pc::PortWriteObserver(port, value);
  const uint8_t slot = pc::devices.SlotAt(port);
  pc::Uart16550* uart = pc::devices.uartIn[slot];
  if (!uart) return WriteOtherPort(port, value);
  pc::BeforeUartWrite(pc::devices.watchIn[slot], *uart, port);
  uart->Write(port, value);
  if (pc::DoorWorkWaiting()) [[unlikely]] pc::TakeDoorWork();
}
#pragma GCC diagnostic pop
