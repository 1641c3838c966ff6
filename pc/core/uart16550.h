// A 16550A UART as on a PC's COM port: receive buffer and transmit holding
// register, divisor latch behind DLAB, IER, IIR, FCR with the 16-byte
// receive FIFO and its trigger levels, LCR, MCR (DTR, RTS, OUT2), LSR and
// MSR. Its interrupt line follows IER and what is pending, gated by OUT2,
// and the interrupt controllers are told whenever it changes. The far side
// is a SerialLine; without one nothing is connected (no carrier, CTS on).
// It knows registers, FIFOs and its interrupt line only: what its accesses
// say about the door's waiting is watched on the port bus (poll_watch.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/core/line_ring.h"
#include "pc/core/port_bus.h"
#include "pc/core/serial_line.h"

namespace pc {

class InterruptControllers;

class Uart16550 final : public PortDevice {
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
  static constexpr uint8_t kMsrDeltaBits = kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd;
  static constexpr uint8_t kMsrCts = 0x10;
  static constexpr uint8_t kMsrDsr = 0x20;
  static constexpr uint8_t kMsrDcd = 0x80;

  static constexpr size_t kFifoSize = 16;

  Uart16550(uint16_t base, InterruptControllers& pics, int irq);

  // Port bus side. The driver reads MCR, MSR and LSR and writes MCR and
  // THR for every character it sends: those are taken here, inline, as
  // plain reads and writes of this device's fields and of its line's
  // ring on the door's thread; the other registers out of line.
  [[gnu::always_inline]] uint8_t Read(uint16_t port) override {
    const uint16_t reg = static_cast<uint16_t>(port - base_);
    if (reg == kLineStatus) return LineStatus();
    if (reg == kModemStatus) return ReadModemStatus();
    if (reg == kModemControl) return mcr_;
    return ReadRegister(reg);
  }
  [[gnu::always_inline]] void Write(uint16_t port, uint8_t value) override {
    const uint16_t reg = static_cast<uint16_t>(port - base_);
    if (reg == kData && !(lcr_ & kLcrDlab)) {
      WriteData(value);
      return;
    }
    // The driver writes MCR back unchanged before every character.
    if (reg == kModemControl && (value & 0x1F) == mcr_) return;
    WriteRegister(reg, value);
  }

  // Machine side.
  void Reset();
  void SetIrq(int irq);
  void Attach(std::shared_ptr<SerialLine> line);
  const std::shared_ptr<SerialLine>& line() const { return line_; }
  // Moves what the line has received into the receive FIFO (one byte of
  // holding register while the FIFO is off), as far as it has room.
  void TakeFromLine();
  // The door is about to wait: the line writes what it was handed.
  void FlushLine() {
    if (wire_ && wire_->ring().Flush()) wire_->DeliverOutput();
  }
  // From now on the modem and transmit side show nothing connected (no
  // carrier, CTS on, transmitter empty) and what is written to THR is
  // lost; received bytes still come from the line. Attach shows the line
  // again.
  void ShowNothingConnected();

  // For the watch on the bus: the register a port is, whether DLAB selects
  // the divisor latch, and whether THR can take a byte.
  [[gnu::always_inline]] uint16_t RegisterAt(uint16_t port) const { return static_cast<uint16_t>(port - base_); }
  [[gnu::always_inline]] bool DivisorLatchSelected() const { return (lcr_ & kLcrDlab) != 0; }
  [[gnu::always_inline]] bool TransmitterReady() { return ring_->CanSend(); }

  uint16_t divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }

 private:
  uint8_t ReadRegister(uint16_t reg);
  void WriteRegister(uint16_t reg, uint8_t value);
  uint8_t ReadReceiveBuffer();
  uint8_t InterruptIdentification();
  [[gnu::always_inline]] uint8_t LineStatus() {
    uint8_t lsr = rxCount_ > 0 ? kLsrDataReady : 0;
    if (ring_->CanSend()) lsr |= kLsrTransmitEmpty | kLsrTransmitterIdle;
    return lsr;
  }
  [[gnu::always_inline]] uint8_t ModemStatus() {
    bool carrier, clearToSend;
    ring_->ModemLines(carrier, clearToSend);
    return static_cast<uint8_t>((clearToSend ? kMsrCts : 0) | (carrier ? kMsrDcd | kMsrDsr : 0));
  }
  // MSR with the delta bits of what changed since the last read.
  [[gnu::always_inline]] uint8_t ReadModemStatus() {
    const uint8_t msr = ModemStatus();
    const uint8_t changed = static_cast<uint8_t>(msr ^ lastMsr_);
    uint8_t delta = 0;
    if (changed) {
      if (changed & kMsrCts) delta |= kMsrDeltaCts;
      if (changed & kMsrDsr) delta |= kMsrDeltaDsr;
      if (changed & kMsrDcd) delta |= kMsrDeltaDcd;
      lastMsr_ = msr;
    }
    return static_cast<uint8_t>(msr | delta);
  }
  [[gnu::always_inline]] void WriteData(uint8_t value) {
    if (ring_->TakenAsIs(value)) {
      if (ring_->Put(value)) wire_->DeliverOutput();
    } else if (wire_) {
      wire_->Send(value);
    }
    // The line takes the byte at once; the register is empty again as soon
    // as the line can take another. The indication counts only with the
    // transmit interrupt on (turning that on raises it afresh), so with it
    // off there is nothing more to do.
    if (ier_ & kIerTransmitEmpty) TransmitEmptyAgain();
  }
  void TransmitEmptyAgain();
  void WriteFifoControl(uint8_t value);
  void WriteModemControl(uint8_t value);
  void FormatChanged();
  void UpdateInterrupt();
  size_t FifoCapacity() const;
  size_t TriggerLevel() const;

  uint16_t base_;
  InterruptControllers& pics_;
  int irq_;
  std::shared_ptr<SerialLine> line_;
  SerialLine* wire_ = nullptr;  // line_.get(), for the per-character paths
  LineRing* ring_;  // the line's ring, or one with nothing connected

  std::array<uint8_t, kFifoSize> rx_{};
  size_t rxHead_ = 0;
  size_t rxCount_ = 0;

  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t fcr_ = 0;
  uint8_t scratch_ = 0;
  uint8_t dll_ = 0;
  uint8_t dlm_ = 0;
  uint8_t lastMsr_ = 0;  // the lines at the last MSR read, for the delta bits
  bool transmitEmptyPending_ = false;
  bool irqLevel_ = false;
  uint16_t reportedDivisor_ = 0;
  uint8_t reportedFormat_ = 0;
};

}  // namespace pc
