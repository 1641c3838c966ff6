#include "pc/core/uart16550.h"

#include "pc/core/pic8259.h"
#include "pc/core/serial_line.h"

namespace pc {

namespace {

// The ring of a port without a line: nothing connected (no carrier, CTS
// on), and what is sent is dropped.
LineRing& NothingConnected() {
  static LineRing ring(0, 0);
  return ring;
}

}  // namespace

Uart16550::Uart16550(uint16_t base, InterruptControllers& pics, int irq)
    : base_(base), pics_(pics), irq_(irq), ring_(&NothingConnected()) {
  Reset();
}

void Uart16550::Reset() {
  rxHead_ = 0;
  rxCount_ = 0;
  ier_ = 0;
  mcr_ = 0;
  fcr_ = 0;
  scratch_ = 0;
  // The BIOS leaves 2400 bits per second, 8 data bits, no parity.
  dll_ = 0x30;
  dlm_ = 0;
  lcr_ = 0x03;
  transmitEmptyPending_ = false;
  reportedDivisor_ = 0;
  reportedFormat_ = 0;
  lastMsr_ = ModemStatus() & 0xF0;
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
  wire_ = line_.get();
  ring_ = wire_ ? &wire_->ring() : &NothingConnected();
  if (line_) {
    line_->SetModemControl((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
    reportedDivisor_ = 0;
    FormatChanged();
  }
  lastMsr_ = ModemStatus() & 0xF0;
  NoteLinesChanged();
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

void Uart16550::TakeFromLine() {
  if (!wire_) return;
  const size_t capacity = FifoCapacity();
  if (rxCount_ >= capacity) return;
  uint8_t bytes[kFifoSize];
  const size_t taken = wire_->TakeReceived(bytes, capacity - rxCount_);
  for (size_t i = 0; i < taken; ++i) rx_[(rxHead_ + rxCount_ + i) % kFifoSize] = bytes[i];
  rxCount_ += taken;
  if (taken > 0) UpdateInterrupt();
}

// The registers Read does not take inline (MCR, LSR and MSR it does).
uint8_t Uart16550::ReadRegister(uint16_t reg) {
  switch (reg) {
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
    default:
      return scratch_;
  }
}

// The writes Write does not take inline (THR and an unchanged MCR it does).
void Uart16550::WriteRegister(uint16_t reg, uint8_t value) {
  switch (reg) {
    case kData:
      dll_ = value;  // DLAB is set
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

void Uart16550::ShowNothingConnected() { ring_ = &NothingConnected(); }

void Uart16550::TransmitEmptyAgain() {
  transmitEmptyPending_ = ring_->CanSend();
  UpdateInterrupt();
}

uint8_t Uart16550::ReadReceiveBuffer() {
  if (rxCount_ == 0) return rx_[(rxHead_ + kFifoSize - 1) % kFifoSize];  // the last byte again
  const uint8_t byte = rx_[rxHead_];
  rxHead_ = (rxHead_ + 1) % kFifoSize;
  --rxCount_;
  // The line's next bytes follow into the FIFO as it empties.
  TakeFromLine();
  UpdateInterrupt();
  return byte;
}

uint8_t Uart16550::InterruptIdentification() {
  const uint8_t fifoBits = (fcr_ & kFcrEnable) ? kIirFifosEnabled : 0;
  if ((ier_ & kIerReceivedData) && rxCount_ > 0) {
    // The host hands over whole bursts, so a FIFO below its trigger level
    // has already waited out the character time-out.
    const uint8_t id = rxCount_ >= TriggerLevel() ? kIirReceivedData : kIirCharacterTimeout;
    return static_cast<uint8_t>(fifoBits | id);
  }
  if ((ier_ & kIerTransmitEmpty) && transmitEmptyPending_) {
    transmitEmptyPending_ = false;  // reading the indication clears it
    UpdateInterrupt();
    return static_cast<uint8_t>(fifoBits | kIirTransmitEmpty);
  }
  return static_cast<uint8_t>(fifoBits | kIirNone);
}

void Uart16550::WriteFifoControl(uint8_t value) {
  const bool wasEnabled = (fcr_ & kFcrEnable) != 0;
  const bool enabled = (value & kFcrEnable) != 0;
  // Switching the FIFO on or off, or the clear bit, empties it.
  if (wasEnabled != enabled || (value & kFcrClearReceive)) {
    rxHead_ = 0;
    rxCount_ = 0;
  }
  fcr_ = static_cast<uint8_t>(value & (kFcrEnable | kFcrTriggerMask));
  if (!enabled) fcr_ = 0;
  UpdateInterrupt();
}

void Uart16550::WriteModemControl(uint8_t value) {
  const uint8_t mcr = static_cast<uint8_t>(value & 0x1F);
  const uint8_t changed = static_cast<uint8_t>(mcr_ ^ mcr);
  if (changed == 0) return;  // the driver writes it back unchanged before every character
  mcr_ = mcr;
  if (line_ && (changed & (kMcrDtr | kMcrRts)))
    line_->SetModemControl((mcr & kMcrDtr) != 0, (mcr & kMcrRts) != 0);
  if (changed & kMcrOut2) UpdateInterrupt();
}

void Uart16550::FormatChanged() {
  if (!line_) return;
  const uint16_t div = divisor();
  const uint8_t format = lcr_ & 0x7F;
  if (div == reportedDivisor_ && format == reportedFormat_) return;
  reportedDivisor_ = div;
  reportedFormat_ = format;
  line_->SetFormat(div, format);
}

void Uart16550::UpdateInterrupt() {
  const bool pending = ((ier_ & kIerReceivedData) && rxCount_ > 0) ||
                       ((ier_ & kIerTransmitEmpty) && transmitEmptyPending_);
  // OUT2 gates the UART's interrupt output onto the bus, as wired on the PC.
  const bool level = pending && (mcr_ & kMcrOut2);
  if (level == irqLevel_) return;
  irqLevel_ = level;
  pics_.SetIrq(irq_, level);
}

// --- The host side of the lines ----------------------------------------------

void AttachSerialLine(int port, std::shared_ptr<SerialLine> line) {
  Uart16550* uart = ComUart(port);
  if (!uart) return;
  std::shared_ptr<SerialLine> previous = uart->line();
  uart->Attach(std::move(line));
  // The line that was there goes away after the UART has let go of it (its
  // thread is stopped and joined then).
  previous.reset();
}

void SetComIrq(int port, int irq) {
  if (Uart16550* uart = ComUart(port)) uart->SetIrq(irq);
}

}  // namespace pc
