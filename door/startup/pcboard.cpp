// STUB: placeholder until this module is written.
#include "door/startup/pcboard.h"
#include "pc/pc.h"

uint8_t PcboardSysRecord[128]{};
uint8_t PcboardUserRecord[400]{};
void ReadPcboard() {}
void TrimSpaces(ShortString&) {}
