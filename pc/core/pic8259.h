// The two 8259A interrupt controllers of the PC/AT: the master at 0x20/0x21
// with vectors 0x08 + n for IRQ 0 to 7, the slave at 0xA0/0xA1 with vectors
// 0x70 + (n - 8) for IRQ 8 to 15, cascaded on the master's IRQ 2.
#pragma once

#include <cstdint>

#include "pc/core/port_bus.h"

namespace pc {

class Pic8259 : public PortDevice {
 public:
  // Register offsets from the base.
  static constexpr uint16_t kCommand = 0;  // OCW2/OCW3 and ICW1 (write), IRR or ISR (read)
  static constexpr uint16_t kData = 1;     // interrupt mask register, ICW2 to ICW4
  // Commands.
  static constexpr uint8_t kNonSpecificEoi = 0x20;
  static constexpr uint8_t kSpecificEoi = 0x60;  // OR the line number
  static constexpr uint8_t kIcw1 = 0x10;         // bit 4: initialisation
  static constexpr uint8_t kOcw3 = 0x08;         // bit 3 (with bit 4 clear)

  Pic8259(uint16_t base, uint8_t vectorBase, uint8_t powerOnMask);

  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  void Reset();

  // The request line `line` (0 to 7) is held at `level`.
  void SetRequest(int line, bool level);
  // The line the controller would interrupt for now: requested, unmasked
  // and not held off by an in-service line of equal or higher priority;
  // -1 when none.
  int ReadyLine() const;
  // The CPU takes the interrupt of `line`: it goes in service. Returns the
  // vector.
  uint8_t Acknowledge(int line);

  uint16_t base() const { return base_; }
  uint8_t mask() const { return mask_; }

 private:
  friend class InterruptControllers;
  void EndOfInterrupt(uint8_t command);

  InterruptControllers* pair_ = nullptr;  // told of every register write
  uint16_t base_;
  uint8_t powerOnVectorBase_;
  uint8_t powerOnMask_;
  uint8_t vectorBase_ = 0;
  uint8_t mask_ = 0;
  uint8_t request_ = 0;
  uint8_t inService_ = 0;
  bool readInService_ = false;
  int nextInitWord_ = 0;  // ICW2, 3 or 4 expected on the data port; 0 none
  bool expectIcw4_ = false;
  bool singleMode_ = false;
};

// The master and the slave wired as on the AT. The master's output (the
// CPU's INTR line) is worked out whenever a request line, a mask or an
// in-service bit changes, so that asking for it costs one load; when
// connected, it is also stored where the CPU looks for it.
class InterruptControllers {
 public:
  InterruptControllers();
  InterruptControllers(const InterruptControllers&) = delete;
  InterruptControllers& operator=(const InterruptControllers&) = delete;
  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }
  void Reset();
  // IRQ 0 to 15 held at `level`.
  void SetIrq(int irq, bool level);
  // An interrupt would be taken now if the CPU's interrupt flag allowed it.
  bool Ready() const { return ready_; }
  // Takes the interrupt that is ready: marks it in service on the
  // controllers and returns its vector, or -1 when none is ready.
  int Acknowledge();
  // The CPU's INTR line: `line` is called with Ready() from now on, at
  // every change.
  void ConnectOutput(void (*line)(bool level));

 private:
  friend class Pic8259;
  // After any change: the slave's output on the master's IRQ 2, and the
  // master's output.
  void Update();

  Pic8259 master_;
  Pic8259 slave_;
  bool ready_ = false;
  void (*output_)(bool level) = nullptr;
};

}  // namespace pc
