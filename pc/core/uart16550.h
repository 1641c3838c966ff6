// A 16550A UART as on a PC's COM port: receive buffer and transmit holding
// register, divisor latch behind DLAB, IER, IIR, FCR with the 16-byte
// receive FIFO and its trigger levels, LCR, MCR (DTR, RTS, OUT2), LSR and
// MSR. Its interrupt line follows IER and what is pending, gated by OUT2,
// and the interrupt controllers are told whenever it changes. The far side
// is a SerialLine; without one nothing is connected (no carrier, CTS on).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/core/port_bus.h"

namespace pc {

class InterruptControllers;
class SerialLine;

class Uart16550 : public PortDevice {
 public:
  // Register offsets from the base.
  static constexpr uint16_t kData = 0;            // RBR (read), THR (write), DLL (DLAB)
  static constexpr uint16_t kInterruptEnable = 1; // IER, DLM (DLAB)
  static constexpr uint16_t kInterruptId = 2;     // IIR (read), FCR (write)
  static constexpr uint16_t kLineControl = 3;     // LCR
  static constexpr uint16_t kModemControl = 4;    // MCR
  static constexpr uint16_t kLineStatus = 5;      // LSR
  static constexpr uint16_t kModemStatus = 6;     // MSR
  static constexpr uint16_t kScratch = 7;
  static constexpr uint16_t kRegisterCount = 8;

  // IER bits.
  static constexpr uint8_t kIerReceivedData = 0x01;
  static constexpr uint8_t kIerTransmitEmpty = 0x02;
  // IIR values (low nibble) and the FIFO-enabled bits.
  static constexpr uint8_t kIirNone = 0x01;
  static constexpr uint8_t kIirTransmitEmpty = 0x02;
  static constexpr uint8_t kIirReceivedData = 0x04;
  static constexpr uint8_t kIirCharacterTimeout = 0x0C;
  static constexpr uint8_t kIirFifosEnabled = 0xC0;
  // FCR bits.
  static constexpr uint8_t kFcrEnable = 0x01;
  static constexpr uint8_t kFcrClearReceive = 0x02;
  static constexpr uint8_t kFcrClearTransmit = 0x04;
  static constexpr uint8_t kFcrTriggerMask = 0xC0;
  // LCR bits.
  static constexpr uint8_t kLcrDlab = 0x80;
  // MCR bits.
  static constexpr uint8_t kMcrDtr = 0x01;
  static constexpr uint8_t kMcrRts = 0x02;
  static constexpr uint8_t kMcrOut2 = 0x08;
  // LSR bits.
  static constexpr uint8_t kLsrDataReady = 0x01;
  static constexpr uint8_t kLsrTransmitEmpty = 0x20;
  static constexpr uint8_t kLsrTransmitterIdle = 0x40;
  // MSR bits.
  static constexpr uint8_t kMsrDeltaCts = 0x01;
  static constexpr uint8_t kMsrDeltaDsr = 0x02;
  static constexpr uint8_t kMsrDeltaDcd = 0x08;
  static constexpr uint8_t kMsrCts = 0x10;
  static constexpr uint8_t kMsrDsr = 0x20;
  static constexpr uint8_t kMsrDcd = 0x80;

  static constexpr size_t kFifoSize = 16;
  // A run of this many status reads without a byte moved counts as a busy
  // poll: the foreground then blocks briefly on input.
  static constexpr int kFruitlessPollsBeforeIdle = 50;

  Uart16550(uint16_t base, InterruptControllers& pics, int irq);

  // Port bus side (device lock held).
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

  // Machine side (device lock held).
  void Reset();
  void SetIrq(int irq);
  void Attach(std::shared_ptr<SerialLine> line);
  const std::shared_ptr<SerialLine>& line() const { return line_; }
  // Received bytes into the FIFO (one byte of holding register while the
  // FIFO is off); returns how many it took.
  size_t Receive(const uint8_t* bytes, size_t count);
  size_t ReceiveCount() const { return rxCount_; }

  uint16_t divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }
  // MCR: written only through the port bus, so it may also be read without
  // the device lock (the port bus does, for the driver's read-modify-write
  // of it before every character).
  uint8_t modemControl() const { return mcr_.load(std::memory_order_relaxed); }

  // LSR and MSR read without the device lock, on the foreground (never in
  // an interrupt handler): the driver polls both for every character. The
  // line's flags are its own atomics, the receive count is mirrored here,
  // and an MSR whose lines changed since the last read (delta bits to
  // report) is left to the locked read: false then, and nothing was read.
  // Lines are attached and the devices reset on the foreground, so the
  // line cannot go away during such a read.
  bool ReadStatusWithoutLock(uint16_t port, uint8_t& value);

  // The transmit holding register written without the device lock, where
  // that write changes nothing but what the line has to send: DLAB clear
  // and the transmit interrupt off, so the register's empty indication
  // cannot move the interrupt line. False when it is not such a write
  // (nothing done: the locked write does it). Lines are attached on the
  // foreground, so the line cannot go away meanwhile.
  bool WriteDataWithoutLock(uint8_t value);

 private:
  uint8_t ReadReceiveBuffer();
  uint8_t InterruptIdentification();
  uint8_t LineStatus();
  uint8_t ModemStatus();
  static uint8_t ModemStatusOf(SerialLine* line);
  static uint8_t LineStatusOf(SerialLine* line, size_t received);
  void SetReceiveCount(size_t count);
  // A byte moved (received byte read, byte transmitted): the run of
  // fruitless status polls starts again. Under the device lock, or on the
  // foreground by the unlocked transmit write (two bumps at once may count
  // as one, which still shows that something moved).
  void NoteProgress();
  void WriteFifoControl(uint8_t value);
  void WriteModemControl(uint8_t value);
  void FormatChanged();
  void UpdateInterrupt();
  void CountPoll(bool fruitful);
  size_t FifoCapacity() const;
  size_t TriggerLevel() const;

  uint16_t base_;
  InterruptControllers& pics_;
  int irq_;
  std::shared_ptr<SerialLine> line_;
  std::atomic<SerialLine*> lineRaw_{nullptr};  // line_, for the lock-free status reads

  std::array<uint8_t, kFifoSize> rx_{};
  size_t rxHead_ = 0;
  size_t rxCount_ = 0;
  std::atomic<size_t> rxWaiting_{0};  // rxCount_, for the lock-free status reads

  // IER and LCR are written under the device lock and read without it by
  // the unlocked transmit write.
  std::atomic<uint8_t> ier_{0};
  std::atomic<uint8_t> lcr_{0};
  std::atomic<uint8_t> mcr_{0};
  uint8_t fcr_ = 0;
  uint8_t scratch_ = 0;
  uint8_t dll_ = 0;
  uint8_t dlm_ = 0;
  std::atomic<uint8_t> lastMsr_{0};  // stored under the device lock
  bool transmitEmptyPending_ = false;
  bool irqLevel_ = false;
  // Counted by the foreground's status polls only; progress_ is bumped
  // under the device lock wherever a byte moves (also in the handler).
  int fruitlessPolls_ = 0;
  uint32_t seenProgress_ = 0;
  std::atomic<uint32_t> progress_{0};
  uint16_t reportedDivisor_ = 0;
  uint8_t reportedFormat_ = 0;
};

}  // namespace pc
