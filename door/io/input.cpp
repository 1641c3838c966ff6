// Supervised input. Every wait for a key watches the call: the status line
// is kept current, a caller idle for a little over three minutes, a caller
// out of time and a remote caller without carrier end the door, idle time
// goes to a multitasker, and the sysop's hot keys are acted on.
#include "door/io/input.h"

#include "door/call_time.h"
#include "door/caller_info.h"
#include "door/io/output.h"
#include "door/serial/multitasker.h"
#include "door/serial/uart.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"

const char* const CarrierLostText = "Loss of Carrier Detected!  Returning to BBS!";
const char* const IdleExpiredText = "Keyboard input time has expired!";
const char* const TimeExpiredText = "Sorry, your time has expired!";

namespace {

constexpr char Backspace = 8;
constexpr char CarriageReturn = 13;
constexpr char Delete = 127;

// Seconds without a key that make one idle step (a step needs more than
// this), and the steps that end the door.
constexpr int32_t IdleStepSeconds = 60;
constexpr int16_t IdleStepsToEnd = 3;

bool ReceivedCharWaiting() { return RemoteCall() && ComCharReady(); }

// A local key is waiting or, on a remote call, a received character.
bool AnyKeyWaiting() { return LocalKeyWaiting() || ReceivedCharWaiting(); }

// A remote caller without carrier ends the door.
void TestCarrier() {
  if (RemoteCall() && !ComCarrier()) EndDoor(CallEnd::CarrierLost, CarrierLostText, false);
}

// Starts a supervised wait and waits until a key is waiting on either side,
// taking nothing. The reference time and the idle steps live for this wait
// only. The carrier is tested before the wait and on every pass of it, so a
// caller who hangs up frees the node at once instead of at the idle limit.
void SupervisedWait(bool delayEachPass) {
  int32_t reference = SecondsOfDay();
  DrawStatusLine(false);
  int16_t idleSteps = 0;
  TestCarrier();
  for (;;) {
    if (delayEachPass) Delay(1);
    if (AnyKeyWaiting()) return;
    TestCarrier();
    const int32_t now = SecondsOfDay();
    if (ElapsedSeconds(reference, now) > IdleStepSeconds) {
      DrawStatusLine(false);
      reference = SecondsOfDay();
      ++idleSteps;
      if (idleSteps >= IdleStepsToEnd) EndDoor(CallEnd::Idle, IdleExpiredText, true);
    }
    if (MinutesLeft() < 1) EndDoor(CallEnd::TimeUp, TimeExpiredText, true);
    if (MultitaskerKind != 0) ReleaseTimeSlice();
  }
}

bool IsControlCharacter(char c) {
  const uint8_t b = static_cast<uint8_t>(c);
  return b < 32 || b == 127;
}

// The edited line. With takeControls false, control characters other than
// Backspace and Enter are ignored like a key past the maximum.
void ReadEditedLine(ShortString& text, int16_t maximum, bool takeControls) {
  int limit = maximum <= 0 ? 80 : maximum;
  if (limit > 255) limit = 255;
  ShortString line = Str("");
  // The caller's burst overran the receive buffer and what it held has been
  // read: the rest, perhaps with the line's Enter, was lost. The line ends
  // there unless the caller's next character is an Enter (which then ends
  // it, once), so the caller's next line is a line of its own. An empty
  // line is left as it is (it would end an entry).
  bool overran = false;
  for (;;) {
    if (RemoteCall() && ComTakeOverrun() && line.length > 0) overran = true;
    if (overran) {
      DoorAwaitKey();
      if (!LocalKeyWaiting()) {
        overran = false;
        if (ComPeekChar() != CarriageReturn) {
          text = line;
          DoorWriteLn("");
          return;
        }
      }
    }
    const char key = DoorReadKey();
    // A caller's Backspace key often sends DEL: it edits as BS does.
    if (key == Backspace || key == Delete) {
      if (line.length > 0) {
        --line.length;
        // BS, blank, BS: the caller's terminal moves left without erasing
        // (as every terminal in use today does), so the blank takes the
        // character off the caller's screen as well as the local one.
        DoorWrite(Str("\b \b"));
      }
    } else if (key == CarriageReturn) {
      text = line;
      DoorWriteLn("");
      return;
    } else if (!takeControls && IsControlCharacter(key)) {
      // Not part of a line.
    } else if (line.length < limit) {
      AppendChar(line, key);
      DoorWrite(StrChar(key));
    }
  }
}

}  // namespace

[[noreturn]] void EndDoor(CallEnd how, const char* message, bool pause) {
  CallLogEnd(how);
  DoorGotoXY(1, 23);
  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  if (pause) Delay(1000);
  Halt(0);
}

char DoorReadKey() {
  for (;;) {
    SupervisedWait(false);
    if (LocalKeyWaiting()) {
      const char key = LocalKey();
      if (key != 0) return key;
      // A hot key was handled: a fresh wait.
      continue;
    }
    return ComGetChar();
  }
}

void DoorAwaitKey() { SupervisedWait(true); }

void DoorDelay(uint16_t ms) {
  // Short enough that a hang-up ends the door well within a second.
  constexpr uint16_t StepMs = 50;
  TestCarrier();
  while (ms > 0) {
    const uint16_t step = ms < StepMs ? ms : StepMs;
    Delay(step);
    ms = static_cast<uint16_t>(ms - step);
    TestCarrier();
  }
}

char LocalKey() {
  const char key = static_cast<char>(ReadLocalKey());
  if (key != 0) return key;
  const uint8_t scanCode = ReadLocalKey();
  for (uint8_t i = 0; i < SysopHotKeyCount; ++i) {
    if (SysopHotKeys[i].scanCode == scanCode) {
      SysopHotKeys[i].action();
      break;
    }
  }
  return 0;
}

bool HotKeyWaiting() {
  uint8_t character, scanCode;
  return PeekLocalKey(character, scanCode) && character == 0;
}

bool EndKeyWaiting() {
  uint8_t character, scanCode;
  return PeekLocalKey(character, scanCode) && character == 0 && scanCode == EndKeyScanCode;
}

bool DoorKeyPressed() { return AnyKeyWaiting(); }

void DoorReadLine(ShortString& text, int16_t maximum) { ReadEditedLine(text, maximum, true); }

void DoorReadPrintableLine(ShortString& text, int16_t maximum) { ReadEditedLine(text, maximum, false); }
