// The caller's minutes: on since the start of the call, and left of those
// allowed.
#pragma once

#include <cstdint>

// Whole minutes since StartTime, one midnight allowed.
int16_t MinutesOn();
// CallerInfo.MinutesAllowed less MinutesOn; below 1 the caller's time is up.
int16_t MinutesLeft();
