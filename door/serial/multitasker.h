// Multitasker detection at start, and giving idle time away while waiting.
#pragma once

#include <cstdint>

extern uint16_t MultitaskerKind;  // 0 none, 1 DESQview, 2 Windows, 3 and 4 OS/2

using MultitaskerTest = bool (*)();
using MultitaskerRelease = void (*)();
extern const MultitaskerTest MultitaskerTests[5];
extern const MultitaskerRelease MultitaskerReleases[5];

uint16_t DetectMultitasker();
void ReleaseTimeSlice();
