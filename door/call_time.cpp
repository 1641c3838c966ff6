/*
 * Recomputes the call's minutes from the clock on each request.
 */
#include "door/call_time.h"

#include "door/caller_info.h"
#include "door/time_of_day.h"

// Part minutes are dropped: 119 elapsed seconds give 1.
int16_t MinutesOn() {
  return static_cast<int16_t>(ElapsedSeconds(SecondsOfDay(StartTime), SecondsOfDay()) / 60);
}

int16_t MinutesLeft() { return static_cast<int16_t>(CallerInfo.MinutesAllowed - MinutesOn()); }
