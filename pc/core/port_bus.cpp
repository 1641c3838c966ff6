// STUB: placeholder until this module is written.
#include "pc/pc.h"
#include "pc/core/host.h"

uint8_t PortIn(uint16_t) { return {}; }
void PortOut(uint16_t port, uint8_t value) {
  if (pc::PortWriteObserver) pc::PortWriteObserver(port, value);
}
void DisableInterrupts() {}
void EnableInterrupts() {}
namespace pc {
void ResetDevices() {}
}
