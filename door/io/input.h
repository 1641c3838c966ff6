// Supervised input: every key the door takes comes through DoorReadKey,
// which watches the caller's time, inactivity and carrier while it waits and
// acts on the sysop's hot keys.
#pragma once

#include <cstdint>

#include "door/short_string.h"
#include "pc/pc.h"

char DoorReadKey();
// The next local key: an ordinary key is returned; an extended key is looked
// up in SysopHotKeys, its action run, and 0 returned (an extended key not in
// the table is swallowed).
char LocalKey();

// A sysop's hot key: the scan code of an extended key and what it does. The
// table is the sysop's kit's (door/sysop/hot_keys.cpp), so the supervised
// input acts on the keys without knowing the chat, the shell or the status
// line.
struct HotKey {
  uint8_t scanCode;
  void (*action)();
};
extern const HotKey SysopHotKeys[];
extern const uint8_t SysopHotKeyCount;
// F9, the sysop's end key: EndKeyWaiting looks for it alone.
constexpr uint8_t EndKeyScanCode = 67;

// For the door's waits that read no keys, which look at the next local key
// and leave it waiting: an extended key (each hot key is one, for LocalKey
// to act on), and the sysop's end key (F9) alone. An ordinary key stays
// for the next read either way.
bool HotKeyWaiting();
bool EndKeyWaiting();
bool DoorKeyPressed();
// The edited line. DEL (127), which many terminals send for their Backspace
// key, edits as Backspace does: it drops the last character and echoes BS.
// A caller's burst that overran the receive buffer ends the line (when it
// holds anything) where the rest was lost, as its lost Enter would have,
// unless the caller's next character is an Enter.
void DoorReadLine(ShortString& text, int16_t maximum);
// DoorReadLine for text that is stored and shown to other callers: control
// characters (0 to 31) other than Backspace and Enter are ignored like a key
// past the maximum (not echoed, not stored); DEL edits as Backspace.
void DoorReadPrintableLine(ShortString& text, int16_t maximum);
// A supervised wait as DoorReadKey's (status line, carrier, idle steps,
// time limit, idle time given away), with a 1 ms pause each pass, that
// returns as soon as a key is waiting on either side and takes nothing.
void DoorAwaitKey();
// A pause of the door's display (the start-up check, the logo): `ms`
// milliseconds, in short steps; a remote caller who hangs up meanwhile ends
// the door at the next step with the loss-of-carrier end. Keys typed
// meanwhile stay waiting.
void DoorDelay(uint16_t ms);

// The three ends of a wait, with their texts.
extern const char* const CarrierLostText;   // "Loss of Carrier Detected!  Returning to BBS!"
extern const char* const IdleExpiredText;   // "Keyboard input time has expired!"
extern const char* const TimeExpiredText;   // "Sorry, your time has expired!"
// Writes the end lines (row 23, yellow), pauses 1 second when asked, and
// ends the program with exit code 0; `how` goes to the log of calls.
[[noreturn]] void EndDoor(CallEnd how, const char* message, bool pause);
