// Supervised input: every key the door takes comes through DoorReadKey,
// which watches the caller's time, inactivity and carrier while it waits and
// acts on the sysop's hot keys.
#pragma once

#include <cstdint>

#include "door/short_string.h"

char DoorReadKey();
char LocalKey();
bool DoorKeyPressed();
void DoorReadLine(ShortString& text, int16_t maximum);
int16_t MinutesOn();
int16_t MinutesLeft();

// The three ends of a wait, with their texts.
extern const char* const CarrierLostText;   // "Loss of Carrier Detected!  Returning to BBS!"
extern const char* const IdleExpiredText;   // "Keyboard input time has expired!"
extern const char* const TimeExpiredText;   // "Sorry, your time has expired!"
// Writes the end lines (row 23, yellow), pauses 1 second when asked, and
// ends the program with exit code 0.
[[noreturn]] void EndDoor(const char* message, bool pause);
