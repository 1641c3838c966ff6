// STUB: placeholder until this module is written.
#include "pc/pc.h"

uint8_t PortIn(uint16_t) { return {}; }
void PortOut(uint16_t, uint8_t) {}
void DisableInterrupts() {}
void EnableInterrupts() {}
