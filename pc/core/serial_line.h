// The host side of a serial line behind one of the emulated UARTs: what the
// UART asks of the line (DTR/RTS, speed and format, the bytes received, a
// byte the line must transform), all on the door's thread, and the ring
// through which the UART reads the line's DCD and CTS and hands it the
// bytes it transmits without a call (line_ring.h). A line that has a
// thread of its own hands received bytes over through a ring with one
// writer and one reader, notes it with NoteLineAttention and wakes the
// door's thread; it never touches the machine itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/core/line_ring.h"

namespace pc {

class SerialLine {
 public:
  // `ringSize` bytes of transmit ring (0 for a line that never sends); the
  // transmit register reads full while `limit` bytes wait in it.
  SerialLine(size_t ringSize, size_t limit) : ring_(ringSize, limit) {}
  virtual ~SerialLine() = default;
  LineRing& ring() { return ring_; }
  const LineRing& ring() const { return ring_; }
  // Called by the UART on the door's thread (also from the door's
  // interrupt handler); implementations never call back into the port bus.
  // A byte that the ring does not take as it is (LineRing::TakenAsIs).
  virtual void Send(uint8_t byte) = 0;
  // The ring's Put or Flush found the line's thread asleep with output
  // due: wake it, or write a short output at once (on the door's thread,
  // which must then never block).
  virtual void DeliverOutput() {}
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // Divisor latch (115200 / divisor bits per second; 0 before any is set)
  // and the line control register's format bits (DLAB clear).
  virtual void SetFormat(uint16_t divisor, uint8_t lineControl) = 0;
  // Received bytes, at most `capacity`, into `bytes`; how many. The UART
  // asks whenever its receive FIFO has room and the line may have more.
  virtual size_t TakeReceived(uint8_t* bytes, size_t capacity) = 0;
  // Called on the door's thread with the interrupt flag on, outside the
  // UART's register access, after RequestForegroundWork (a listening line
  // waits for its caller here once the door has raised DTR).
  virtual void ForegroundWork() {}

 private:
  LineRing ring_;
};

// Attaches a line to COM port 1 to 4 (nullptr: no line; no carrier, CTS on).
void AttachSerialLine(int port, std::shared_ptr<SerialLine> line);
// Which IRQ the UART of COM port n is wired to (4 for COM1 and COM3, 3 for
// COM2 and COM4 at power-on).
void SetComIrq(int port, int irq);

// A line has received bytes or its modem status changed: the door's thread
// takes them at its next port access, STI or host wait. Thread-safe; the
// line also wakes the door's thread (Host::WakeForLineInput).
void NoteLineAttention();

// A line's ForegroundWork is wanted at the next port access made with
// interrupts enabled. Door's thread.
void RequestForegroundWork();

}  // namespace pc
