// The host side of a serial line behind one of the emulated UARTs: what the
// UART asks of the line (send a byte, can it take one, DTR/RTS, speed and
// format, DCD and CTS), and how the host hands received bytes to the UART.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Called by the UART with the machine's device lock held: implementations
  // queue or read flags, never call back into the port bus.
  virtual void Send(uint8_t byte) = 0;
  virtual bool CanSend() = 0;  // the transmit holding register reads empty
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // Divisor latch (115200 / divisor bits per second; 0 before any is set)
  // and the line control register's format bits (DLAB clear).
  virtual void SetFormat(uint16_t divisor, uint8_t lineControl) = 0;
  // DCD and CTS at once, for the UART's modem status reads (the driver
  // polls them for every character).
  virtual void ModemLines(bool& carrier, bool& clearToSend) = 0;
  // Called on the foreground thread, outside every lock and with the
  // interrupt flag on, after RequestForegroundWork (a listening line waits
  // for its caller here once the door has raised DTR).
  virtual void ForegroundWork() {}
};

// Attaches a line to COM port 1 to 4 (nullptr: no line; no carrier, CTS on).
void AttachSerialLine(int port, std::shared_ptr<SerialLine> line);
// Which IRQ the UART of COM port n is wired to (4 for COM1 and COM3, 3 for
// COM2 and COM4 at power-on).
void SetComIrq(int port, int irq);

// Host to UART: received bytes into the receive FIFO of COM port n, as many
// as it has room for; returns how many were taken. Thread-safe.
size_t DeliverReceived(int port, const uint8_t* bytes, size_t count);
// Bytes waiting in the receive FIFO of COM port n. Thread-safe.
size_t ReceiveFifoCount(int port);

// A line's ForegroundWork is wanted at the foreground's next port access
// made with interrupts enabled. Thread-safe.
void RequestForegroundWork();

}  // namespace pc
