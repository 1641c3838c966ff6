// The clock: time and date from DOS (INT 21h 2Ch and 2Ah), Delay through the
// BIOS wait (INT 15h 86h), or by the BIOS tick where that service is absent.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kSystemService = 0x15;
constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kTickCountOffset = 0x6C;
constexpr uint32_t kMillisecondsPerTick = 55;

// Waits by the BIOS tick, halting between interrupts.
void WaitTicks(uint32_t ms) {
  uint32_t ticks = (ms + kMillisecondsPerTick - 1) / kMillisecondsPerTick;
  uint16_t last = dos::FarWord(kBiosDataSegment, kTickCountOffset);
  while (ticks > 0) {
    dos::WaitForInterrupt();
    dos::CheckBreak();
    const uint16_t now = dos::FarWord(kBiosDataSegment, kTickCountOffset);
    if (now != last) {
      last = now;
      --ticks;
    }
  }
}

}  // namespace

void Delay(uint16_t ms) {
  dos::CheckBreak();
  // At most a second per BIOS wait, so a Ctrl-Break is seen within one.
  while (ms > 0) {
    const uint16_t part = ms > 1000 ? 1000 : ms;
    const uint32_t micros = static_cast<uint32_t>(part) * 1000;
    Registers r{};
    r.ax = RegPair(0x86, 0);
    r.cx = static_cast<uint16_t>(micros >> 16);
    r.dx = static_cast<uint16_t>(micros & 0xFFFF);
    dos::Interrupt(kSystemService, r);
    if ((r.flags & dos::kCarryFlag) != 0) WaitTicks(part);
    dos::CheckBreak();
    ms = static_cast<uint16_t>(ms - part);
  }
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  Registers r{};
  r.ax = RegPair(0x2C, 0);
  dos::DosCall(r);
  hour = RegHigh(r.cx);
  minute = RegLow(r.cx);
  second = RegHigh(r.dx);
  hundredths = RegLow(r.dx);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  Registers r{};
  r.ax = RegPair(0x2A, 0);
  dos::DosCall(r);
  year = r.cx;
  month = RegHigh(r.dx);
  day = RegLow(r.dx);
  dayOfWeek = RegLow(r.ax);
}
