/*
 * Turns clock readings into seconds since midnight and measures the span between two.
 */
#include "door/time_of_day.h"

#include "pc/pc.h"

ClockTime StartTime;

int32_t SecondsOfDay(const ClockTime& time) {
  return static_cast<int32_t>(time.Hour) * 3600 + static_cast<int32_t>(time.Minute) * 60 +
         static_cast<int32_t>(time.Second);
}

int32_t SecondsOfDay() {
  uint16_t hour, minute, second, hundredths;
  GetTime(hour, minute, second, hundredths);
  return SecondsOfDay(ClockTime{hour, minute, second});
}

// A smaller `to` counts as past midnight: 86390 to 10 gives 10 + 86400 - 86390 = 20.
int32_t ElapsedSeconds(int32_t from, int32_t to) { return to >= from ? to - from : to + 86400 - from; }
