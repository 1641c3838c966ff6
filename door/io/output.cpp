// STUB: placeholder until this module is written.
#include "door/io/output.h"
#include "pc/pc.h"

void DoorWrite(const ShortString&) {}
void DoorWrite(const char*) {}
void DoorWriteLn(const ShortString&) {}
void DoorWriteLn(const char*) {}
void DoorColor(int16_t, int16_t) {}
void DoorGotoXY(int16_t, int16_t) {}
void DoorClearScreen() {}
int16_t CurrentForeground() { return {}; }
int16_t CurrentBackground() { return {}; }
ShortString AnsiColorSequence(int16_t) { return Str(""); }
void LocalWrite(const ShortString&) {}
void LocalColor(int16_t, int16_t) {}
void RemoteWrite(const ShortString&) {}
