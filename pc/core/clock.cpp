// Time of day, date, Delay and the BIOS tick count, from the host's clock.
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

namespace pc {

// The BIOS timer: 1193180 / 65536 ticks a second, counted from midnight
// (1573040 ticks make a day).
uint32_t Host::BiosTickCount() {
  const LocalDateTime now = Now();
  const uint64_t msOfDay =
      ((now.hour * 60ull + now.minute) * 60ull + now.second) * 1000ull + now.hundredths * 10ull;
  return static_cast<uint32_t>(msOfDay * 1193180ull / 65536000ull);
}

TickReads tickReads;

uint32_t ReadBiosTicks() {
  Host& host = CurrentHost();
  tickReads.ticks = host.BiosTickCount();
  tickReads.left = host.TickReadsPerClockRead() - 1;
  return tickReads.ticks;
}

}  // namespace pc

void Delay(uint16_t ms) {
  pc::CheckPendingEnd();
  pc::CurrentHost().Sleep(ms);
  pc::CheckPendingEnd();
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  const pc::LocalDateTime now = pc::CurrentHost().Now();
  hour = now.hour;
  minute = now.minute;
  second = now.second;
  hundredths = now.hundredths;
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  const pc::LocalDateTime now = pc::CurrentHost().Now();
  year = now.year;
  month = now.month;
  day = now.day;
  dayOfWeek = now.dayOfWeek;
}
