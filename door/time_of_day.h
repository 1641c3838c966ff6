// Times of day in seconds (hour x 3600 + minute x 60 + second) and the
// start time of the call.
#pragma once

#include <cstdint>

struct ClockTime {
  uint16_t Hour, Minute, Second;
};

// Taken by DoorStart just before the first status line.
extern ClockTime StartTime;

// The current time of day in seconds, hundredths dropped.
int32_t SecondsOfDay();
int32_t SecondsOfDay(const ClockTime& time);
// Seconds from an earlier time of day to a later one, one midnight allowed.
int32_t ElapsedSeconds(int32_t from, int32_t to);
