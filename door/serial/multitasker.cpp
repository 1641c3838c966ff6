// STUB: placeholder until this module is written.
#include "door/serial/multitasker.h"
#include "pc/pc.h"

uint16_t MultitaskerKind{};
const MultitaskerTest MultitaskerTests[5] = {};
const MultitaskerRelease MultitaskerReleases[5] = {};
uint16_t DetectMultitasker() { return {}; }
void ReleaseTimeSlice() {}
