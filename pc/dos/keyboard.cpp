// The local keyboard through the BIOS (INT 16h): a key waiting, and the key
// itself, an extended key as 0 then its scan code. The 0000h that the BIOS
// stores for Ctrl-Break is taken out (the break itself arrives through INT
// 1Bh). A poll that keeps finding nothing halts until the next interrupt (a
// timer tick, a received character, a key), so a polling door gives the
// processor away as it waits. It does not halt when one of the program's
// own interrupt handlers ran since it last looked: what that handler took
// in (a received character) may be waiting for the program's next look,
// and a halt would hold it until the next timer tick.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kKeyboardService = 0x16;
// Two, so that the one look a program takes at the keyboard right after a
// wait that ended for a received character never halts.
constexpr int kEmptyPollsBeforeHalting = 2;

int emptyPolls = 0;
int pendingScanCode = -1;

// The key at the head of the BIOS buffer, or -1 when there is none.
int KeyAtHead() {
  Registers r{};
  r.ax = RegPair(0x01, 0);
  dos::Interrupt(kKeyboardService, r);
  if ((r.flags & dos::kZeroFlag) != 0) return -1;
  return r.ax;
}

uint16_t TakeKey() {
  Registers r{};
  r.ax = RegPair(0x00, 0);
  dos::Interrupt(kKeyboardService, r);
  return r.ax;
}

}  // namespace

bool LocalKeyWaiting() {
  dos::CheckBreak();
  if (pendingScanCode >= 0) return true;
  int key = KeyAtHead();
  while (key == 0) {  // Ctrl-Break's empty key
    TakeKey();
    dos::CheckBreak();
    key = KeyAtHead();
  }
  if (key >= 0) {
    emptyPolls = 0;
    return true;
  }
  if (++emptyPolls >= kEmptyPollsBeforeHalting) {
    // Once idle, every empty poll halts, until a handler has run.
    emptyPolls = kEmptyPollsBeforeHalting;
    if (!dos::InterruptsEnabled() || !dos::HaltUnlessHandlerRan()) emptyPolls = 0;
    dos::CheckBreak();
  }
  return false;
}

bool PeekLocalKey(uint8_t& character, uint8_t& scanCode) {
  character = scanCode = 0;
  // Half a key (the scan code of an extended key whose 0 was read) is no
  // whole key.
  dos::CheckBreak();
  if (pendingScanCode >= 0) return false;
  const int key = KeyAtHead();
  if (key <= 0) return false;  // none, or Ctrl-Break's empty key
  const uint8_t low = RegLow(static_cast<uint16_t>(key));
  if (low == 0 || low == 0xE0) {
    scanCode = RegHigh(static_cast<uint16_t>(key));
  } else {
    character = low;
  }
  return true;
}

uint8_t ReadLocalKey() {
  dos::CheckBreak();
  emptyPolls = 0;
  if (pendingScanCode >= 0) {
    const uint8_t scan = static_cast<uint8_t>(pendingScanCode);
    pendingScanCode = -1;
    return scan;
  }
  for (;;) {
    const uint16_t key = TakeKey();
    dos::CheckBreak();
    if (key == 0) continue;
    const uint8_t character = RegLow(key);
    if (character == 0 || character == 0xE0) {
      pendingScanCode = RegHigh(key);
      return 0;
    }
    return character;
  }
}
