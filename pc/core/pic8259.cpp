/*
 * Models the two interrupt controllers as register state plus one derived output. Devices raise
 * lines through SetIrq and the program writes masks and end-of-interrupt commands; both paths end
 * in Update, which feeds the slave's result into the master and reports a changed output.
 * Acknowledge then moves the ready line into service, where it holds off its own and lower
 * priorities until an end-of-interrupt clears it.
 */
#include "pc/core/pic8259.h"

namespace pc {

namespace {
constexpr int kCascadeLine = 2;
// Power-on masks as the BIOS leaves them: timer, keyboard and the cascade
// open on the master, every slave line closed.
constexpr uint8_t kMasterPowerOnMask = 0xB8;
constexpr uint8_t kSlavePowerOnMask = 0xFF;
}  // namespace

Pic8259::Pic8259(uint16_t base, uint8_t vectorBase, uint8_t powerOnMask)
    : base_(base), powerOnVectorBase_(vectorBase), powerOnMask_(powerOnMask) {
  Reset();
}

void Pic8259::Reset() {
  vectorBase_ = powerOnVectorBase_;
  mask_ = powerOnMask_;
  request_ = 0;
  inService_ = 0;
  readInService_ = false;
  nextInitWord_ = 0;
  expectIcw4_ = false;
  singleMode_ = false;
}

uint8_t Pic8259::Read(uint16_t port) {
  if (port - base_ == kData) return mask_;
  return readInService_ ? inService_ : request_;
}

void Pic8259::Write(uint16_t port, uint8_t value) {
  if (port - base_ == kData) {
    // ICW2 (vector base), ICW3 (cascade wiring), ICW4 (mode).
    if (nextInitWord_ == 2) {
      vectorBase_ = static_cast<uint8_t>(value & 0xF8);
      // A single controller has no cascade word, so ICW3 is skipped; 0 returns the data port to
      // mask writes.
      nextInitWord_ = !singleMode_ ? 3 : (expectIcw4_ ? 4 : 0);
      return;
    }
    if (nextInitWord_ == 3) {
      nextInitWord_ = expectIcw4_ ? 4 : 0;
      return;
    }
    if (nextInitWord_ == 4) {
      nextInitWord_ = 0;
      return;
    }
    mask_ = value;
    if (pair_) pair_->Update();
    return;
  }
  if (value & kIcw1) {
    singleMode_ = (value & 0x02) != 0;
    expectIcw4_ = (value & 0x01) != 0;
    nextInitWord_ = 2;
    // The mask opens completely until the program writes a new one. request_ stays, since it
    // mirrors levels the devices still hold.
    mask_ = 0;
    inService_ = 0;
    readInService_ = false;
    if (pair_) pair_->Update();
    return;
  }
  if (value & kOcw3) {
    // With bit 1 clear the command selects no register, and the earlier choice stands.
    if (value & 0x02) readInService_ = (value & 0x01) != 0;
    return;
  }
  EndOfInterrupt(value);
  if (pair_) pair_->Update();
}

void Pic8259::EndOfInterrupt(uint8_t command) {
  uint8_t kind = command & 0xE0;
  if (kind == kNonSpecificEoi) {
    for (int line = 0; line < 8; ++line) {
      if (inService_ & (1u << line)) {
        inService_ = static_cast<uint8_t>(inService_ & ~(1u << line));
        return;
      }
    }
  } else if (kind == kSpecificEoi) {
    inService_ = static_cast<uint8_t>(inService_ & ~(1u << (command & 7)));
  }
}

void Pic8259::SetRequest(int line, bool level) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  request_ = level ? static_cast<uint8_t>(request_ | bit) : static_cast<uint8_t>(request_ & ~bit);
}

int Pic8259::ReadyLine() const {
  for (int line = 0; line < 8; ++line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (inService_ & bit) return -1;  // equal or lower priority held off
    if ((request_ & bit) && !(mask_ & bit)) return line;
  }
  return -1;
}

uint8_t Pic8259::Acknowledge(int line) {
  inService_ = static_cast<uint8_t>(inService_ | (1u << line));
  return static_cast<uint8_t>(vectorBase_ + line);
}

InterruptControllers::InterruptControllers()
    : master_(0x20, 0x08, kMasterPowerOnMask), slave_(0xA0, 0x70, kSlavePowerOnMask) {
  master_.pair_ = this;
  slave_.pair_ = this;
  Update();
}

void InterruptControllers::Reset() {
  master_.Reset();
  slave_.Reset();
  Update();
}

void InterruptControllers::ConnectOutput(void (*line)(bool level)) {
  output_ = line;
  // Update reports changes only, so the present level is passed on at once.
  if (output_) output_(ready_);
}

void InterruptControllers::SetIrq(int irq, bool level) {
  if (irq < 0 || irq > 15) return;
  if (irq < 8) {
    master_.SetRequest(irq, level);
  } else {
    slave_.SetRequest(irq - 8, level);
  }
  Update();
}

void InterruptControllers::Update() {
  // The slave comes first because its output is an input of the master.
  master_.SetRequest(kCascadeLine, slave_.ReadyLine() >= 0);
  const int line = master_.ReadyLine();
  const bool ready = line >= 0 && (line != kCascadeLine || slave_.ReadyLine() >= 0);
  if (ready == ready_) return;
  ready_ = ready;
  if (output_) output_(ready_);
}

int InterruptControllers::Acknowledge() {
  int line = master_.ReadyLine();
  if (line < 0) return -1;
  if (line != kCascadeLine) {
    const uint8_t vector = master_.Acknowledge(line);
    Update();
    return vector;
  }
  int slaveLine = slave_.ReadyLine();
  if (slaveLine < 0) return -1;
  master_.Acknowledge(kCascadeLine);
  int vector = slave_.Acknowledge(slaveLine);
  Update();
  return vector;
}

}  // namespace pc
