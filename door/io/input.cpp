// STUB: placeholder until this module is written.
#include "door/io/input.h"
#include "pc/pc.h"

const char* const CarrierLostText = "";
const char* const IdleExpiredText = "";
const char* const TimeExpiredText = "";
char DoorReadKey() { return {}; }
char LocalKey() { return {}; }
bool DoorKeyPressed() { return {}; }
void DoorReadLine(ShortString&, int16_t) {}
int16_t MinutesOn() { return {}; }
int16_t MinutesLeft() { return {}; }
[[noreturn]] void EndDoor(const char*, bool) { Halt(0); }
