// The PC's I/O port bus. Devices (one class per chip) claim a range of
// ports; PortIn and PortOut find the device by address alone and hand it
// the access, and after every access the CPU does what it does between two
// of the program's operations (cpu.h: a ready interrupt, line input). Ports
// no device claims read 0xFF and ignore writes, as on the ISA bus. The bus
// knows nothing of any device's registers: whatever makes a register cheap
// to read or write lives in its device. Every UART access is also shown to
// the poll watch (poll_watch.h), which decides when the door's thread may
// sleep. Everything here runs on the door's thread, the PC's one CPU.
#pragma once

#include <cstdint>

namespace pc {

class InterruptControllers;
class Uart16550;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
};

// Every device and the CPU back at power-on values, no line on any COM
// port, the interrupt flag on (the test PC's power-on). Every PortOut is
// passed to PortWriteObserver (machine.h) when it is set.
void ResetDevices();

InterruptControllers& Pics();
// The UART of COM port 1 to 4; nullptr for another number.
Uart16550* ComUart(int port);
// The UARTs that have a line now, in port order, for the work of the
// host's waits; `count` of them. Kept by NoteLinesChanged, which a UART
// calls whenever a line is attached or taken away.
Uart16550* const* UartsWithLines(int& count);
void NoteLinesChanged();

}  // namespace pc
