#include "pc/core/uart16550.h"

#include <mutex>

#include "pc/core/pic8259.h"
#include "pc/core/serial_line.h"

namespace pc {

Uart16550::Uart16550(uint16_t base, InterruptControllers& pics, int irq)
    : base_(base), pics_(pics), irq_(irq) {
  Reset();
}

void Uart16550::Reset() {
  rxHead_ = 0;
  SetReceiveCount(0);
  ier_ = 0;
  lcr_ = 0;
  mcr_.store(0, std::memory_order_relaxed);
  fcr_ = 0;
  scratch_ = 0;
  // The BIOS leaves 2400 bits per second, 8 data bits, no parity.
  dll_ = 0x30;
  dlm_ = 0;
  lcr_ = 0x03;
  transmitEmptyPending_ = false;
  fruitlessPolls_ = 0;
  seenProgress_ = progress_.load(std::memory_order_relaxed);
  reportedDivisor_ = 0;
  reportedFormat_ = 0;
  lastMsr_.store(ModemStatus() & 0xF0, std::memory_order_relaxed);
  if (irqLevel_) pics_.SetIrq(irq_, false);
  irqLevel_ = false;
}

void Uart16550::SetIrq(int irq) {
  if (irqLevel_) pics_.SetIrq(irq_, false);
  irq_ = irq;
  irqLevel_ = false;
  UpdateInterrupt();
}

void Uart16550::Attach(std::shared_ptr<SerialLine> line) {
  line_ = std::move(line);
  lineRaw_.store(line_.get(), std::memory_order_release);
  if (line_) {
    line_->SetModemControl((modemControl() & kMcrDtr) != 0, (modemControl() & kMcrRts) != 0);
    reportedDivisor_ = 0;
    FormatChanged();
  }
  lastMsr_.store(ModemStatus() & 0xF0, std::memory_order_relaxed);
}

void Uart16550::SetReceiveCount(size_t count) {
  rxCount_ = count;
  rxWaiting_.store(count, std::memory_order_relaxed);
}

void Uart16550::NoteProgress() {
  progress_.store(progress_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

size_t Uart16550::FifoCapacity() const { return (fcr_ & kFcrEnable) ? kFifoSize : 1; }

size_t Uart16550::TriggerLevel() const {
  if (!(fcr_ & kFcrEnable)) return 1;
  switch (fcr_ & kFcrTriggerMask) {
    case 0x00: return 1;
    case 0x40: return 4;
    case 0x80: return 8;
    default: return 14;
  }
}

size_t Uart16550::Receive(const uint8_t* bytes, size_t count) {
  size_t taken = 0;
  while (taken < count && rxCount_ < FifoCapacity()) {
    rx_[(rxHead_ + rxCount_) % kFifoSize] = bytes[taken++];
    SetReceiveCount(rxCount_ + 1);
  }
  if (taken > 0) UpdateInterrupt();
  return taken;
}

uint8_t Uart16550::Read(uint16_t port) {
  switch (port - base_) {
    case kData:
      if (lcr_ & kLcrDlab) return dll_;
      return ReadReceiveBuffer();
    case kInterruptEnable:
      if (lcr_ & kLcrDlab) return dlm_;
      return ier_;
    case kInterruptId:
      return InterruptIdentification();
    case kLineControl:
      return lcr_;
    case kModemControl:
      return modemControl();
    case kLineStatus: {
      uint8_t lsr = LineStatus();
      CountPoll((lsr & kLsrDataReady) != 0);
      return lsr;
    }
    case kModemStatus: {
      uint8_t msr = ModemStatus();
      uint8_t delta = 0;
      uint8_t changed = static_cast<uint8_t>(msr ^ lastMsr_.load(std::memory_order_relaxed));
      if (changed & kMsrCts) delta |= kMsrDeltaCts;
      if (changed & kMsrDsr) delta |= kMsrDeltaDsr;
      if (changed & kMsrDcd) delta |= kMsrDeltaDcd;
      lastMsr_.store(msr, std::memory_order_relaxed);
      CountPoll(delta != 0);
      return static_cast<uint8_t>(msr | delta);
    }
    default:
      return scratch_;
  }
}

void Uart16550::Write(uint16_t port, uint8_t value) {
  switch (port - base_) {
    case kData:
      if (lcr_ & kLcrDlab) {
        dll_ = value;
        return;
      }
      NoteProgress();
      if (line_) line_->Send(value);
      transmitEmptyPending_ = false;
      // The line takes the byte at once; the register is empty again as soon
      // as the line can take another.
      if (!line_ || line_->CanSend()) transmitEmptyPending_ = true;
      UpdateInterrupt();
      return;
    case kInterruptEnable:
      if (lcr_ & kLcrDlab) {
        dlm_ = value;
        return;
      }
      // Enabling the transmit interrupt with the register empty raises it.
      if ((value & kIerTransmitEmpty) && !(ier_ & kIerTransmitEmpty)) transmitEmptyPending_ = true;
      ier_ = value & 0x0F;
      UpdateInterrupt();
      return;
    case kInterruptId:
      WriteFifoControl(value);
      return;
    case kLineControl:
      lcr_ = value;
      if (!(lcr_ & kLcrDlab)) FormatChanged();
      return;
    case kModemControl:
      WriteModemControl(value);
      return;
    case kLineStatus:
    case kModemStatus:
      return;  // read-only here
    default:
      scratch_ = value;
      return;
  }
}

uint8_t Uart16550::ReadReceiveBuffer() {
  NoteProgress();
  if (rxCount_ == 0) return rx_[(rxHead_ + kFifoSize - 1) % kFifoSize];  // the last byte again
  uint8_t byte = rx_[rxHead_];
  rxHead_ = (rxHead_ + 1) % kFifoSize;
  SetReceiveCount(rxCount_ - 1);
  UpdateInterrupt();
  return byte;
}

uint8_t Uart16550::InterruptIdentification() {
  uint8_t fifoBits = (fcr_ & kFcrEnable) ? kIirFifosEnabled : 0;
  if ((ier_ & kIerReceivedData) && rxCount_ > 0) {
    // The host hands over whole bursts, so a FIFO below its trigger level
    // has already waited out the character time-out.
    uint8_t id = rxCount_ >= TriggerLevel() ? kIirReceivedData : kIirCharacterTimeout;
    return static_cast<uint8_t>(fifoBits | id);
  }
  if ((ier_ & kIerTransmitEmpty) && transmitEmptyPending_) {
    transmitEmptyPending_ = false;  // reading the indication clears it
    UpdateInterrupt();
    return static_cast<uint8_t>(fifoBits | kIirTransmitEmpty);
  }
  return static_cast<uint8_t>(fifoBits | kIirNone);
}

uint8_t Uart16550::LineStatusOf(SerialLine* line, size_t received) {
  uint8_t lsr = 0;
  if (received > 0) lsr |= kLsrDataReady;
  if (!line || line->CanSend()) lsr |= kLsrTransmitEmpty | kLsrTransmitterIdle;
  return lsr;
}

uint8_t Uart16550::LineStatus() { return LineStatusOf(line_.get(), rxCount_); }

uint8_t Uart16550::ModemStatusOf(SerialLine* line) {
  if (!line) return kMsrCts;  // nothing connected: no carrier, CTS on
  uint8_t msr = 0;
  bool carrier, clearToSend;
  line->ModemLines(carrier, clearToSend);
  if (clearToSend) msr |= kMsrCts;
  if (carrier) msr |= kMsrDcd | kMsrDsr;
  return msr;
}

uint8_t Uart16550::ModemStatus() { return ModemStatusOf(line_.get()); }

bool Uart16550::ReadStatusWithoutLock(uint16_t port, uint8_t& value) {
  SerialLine* line = lineRaw_.load(std::memory_order_acquire);
  if (port - base_ == kLineStatus) {
    value = LineStatusOf(line, rxWaiting_.load(std::memory_order_relaxed));
    CountPoll((value & kLsrDataReady) != 0);
    return true;
  }
  // MSR: without a change since the last read there are no delta bits, and
  // the read changes nothing in the device.
  const uint8_t msr = ModemStatusOf(line);
  if (msr != lastMsr_.load(std::memory_order_relaxed)) return false;
  value = msr;
  CountPoll(false);
  return true;
}

bool Uart16550::WriteDataWithoutLock(uint8_t value) {
  if ((lcr_.load(std::memory_order_relaxed) & kLcrDlab) ||
      (ier_.load(std::memory_order_relaxed) & kIerTransmitEmpty)) {
    return false;
  }
  SerialLine* line = lineRaw_.load(std::memory_order_acquire);
  NoteProgress();
  if (line) line->Send(value);
  // The transmit-empty indication is left alone: it counts only with the
  // transmit interrupt on, and turning that on raises it afresh.
  return true;
}

[[gnu::always_inline]] inline void Uart16550::CountPoll(bool fruitful) {
  if (InInterruptHandler()) return;
  NoteStatusPoll();
  const uint32_t progress = progress_.load(std::memory_order_relaxed);
  if (progress != seenProgress_) {
    seenProgress_ = progress;  // a byte moved since the last poll
    fruitlessPolls_ = 0;
  }
  if (fruitful) {
    fruitlessPolls_ = 0;
    return;
  }
  if (++fruitlessPolls_ >= kFruitlessPollsBeforeIdle) {
    fruitlessPolls_ = 0;
    RequestIdle();
  }
}

void Uart16550::WriteFifoControl(uint8_t value) {
  bool wasEnabled = (fcr_ & kFcrEnable) != 0;
  bool enabled = (value & kFcrEnable) != 0;
  // Switching the FIFO on or off, or the clear bit, empties it.
  if (wasEnabled != enabled || (value & kFcrClearReceive)) {
    rxHead_ = 0;
    SetReceiveCount(0);
  }
  fcr_ = static_cast<uint8_t>(value & (kFcrEnable | kFcrTriggerMask));
  if (!enabled) fcr_ = 0;
  UpdateInterrupt();
}

void Uart16550::WriteModemControl(uint8_t value) {
  const uint8_t mcr = static_cast<uint8_t>(value & 0x1F);
  uint8_t changed = static_cast<uint8_t>(modemControl() ^ mcr);
  mcr_.store(mcr, std::memory_order_relaxed);
  if (line_ && (changed & (kMcrDtr | kMcrRts)))
    line_->SetModemControl((mcr & kMcrDtr) != 0, (mcr & kMcrRts) != 0);
  if (changed & kMcrOut2) UpdateInterrupt();
}

void Uart16550::FormatChanged() {
  if (!line_) return;
  uint16_t div = divisor();
  uint8_t format = lcr_ & 0x7F;
  if (div == reportedDivisor_ && format == reportedFormat_) return;
  reportedDivisor_ = div;
  reportedFormat_ = format;
  line_->SetFormat(div, format);
}

void Uart16550::UpdateInterrupt() {
  bool pending = ((ier_ & kIerReceivedData) && rxCount_ > 0) ||
                 ((ier_ & kIerTransmitEmpty) && transmitEmptyPending_);
  // OUT2 gates the UART's interrupt output onto the bus, as wired on the PC.
  bool level = pending && (modemControl() & kMcrOut2);
  if (level == irqLevel_) return;
  irqLevel_ = level;
  pics_.SetIrq(irq_, level);
  if (level) NoteInterruptMayBeReady();
}

// --- The host side of the lines ----------------------------------------------

void AttachSerialLine(int port, std::shared_ptr<SerialLine> line) {
  std::shared_ptr<SerialLine> previous;
  {
    std::lock_guard<std::mutex> guard(DeviceLock());
    Uart16550* uart = ComUart(port);
    if (!uart) return;
    previous = uart->line();
    uart->Attach(std::move(line));
  }
  // The line that was there goes away outside the lock: its I/O thread may
  // be waiting for it.
  previous.reset();
}

void SetComIrq(int port, int irq) {
  std::lock_guard<std::mutex> guard(DeviceLock());
  if (Uart16550* uart = ComUart(port)) uart->SetIrq(irq);
}

size_t DeliverReceived(int port, const uint8_t* bytes, size_t count) {
  std::lock_guard<std::mutex> guard(DeviceLock());
  Uart16550* uart = ComUart(port);
  return uart ? uart->Receive(bytes, count) : 0;
}

size_t ReceiveFifoCount(int port) {
  std::lock_guard<std::mutex> guard(DeviceLock());
  Uart16550* uart = ComUart(port);
  return uart ? uart->ReceiveCount() : 0;
}

}  // namespace pc
