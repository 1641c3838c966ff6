// The sysop's hot keys, acted on by every supervised read of a local key:
// Alt-D the shell, F6 and F7 five minutes less or more, F9 the end of the
// door, F10 the chat, Home the status line's help.
#include "door/caller_info.h"
#include "door/io/input.h"
#include "door/sysop/chat.h"
#include "door/sysop/dos_shell.h"
#include "door/sysop/status_line.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t ScanAltD = 32;
constexpr uint8_t ScanF6 = 64;
constexpr uint8_t ScanF7 = 65;
constexpr uint8_t ScanF10 = 68;
constexpr uint8_t ScanHome = 71;

void ChangeMinutesAllowed(int16_t minutes) {
  CallerInfo.MinutesAllowed = static_cast<int16_t>(CallerInfo.MinutesAllowed + minutes);
  DrawStatusLine(false);
}

void TakeFiveMinutes() { ChangeMinutesAllowed(-5); }

void GiveFiveMinutes() { ChangeMinutesAllowed(5); }

// At once, without an end text: the sysop ends the call.
void EndBySysop() {
  CallLogEnd(CallEnd::Sysop);
  Halt(0);
}

// One chat at a time: F10 during a chat is swallowed.
void StartChat() {
  if (!ChatActive) ChatMode();
}

void ToggleStatusHelp() {
  StatusHelpShown = !StatusHelpShown;
  DrawStatusLine(true);
}

}  // namespace

const HotKey SysopHotKeys[] = {
    {ScanAltD, DosShell},        {ScanF6, TakeFiveMinutes}, {ScanF7, GiveFiveMinutes},
    {EndKeyScanCode, EndBySysop}, {ScanF10, StartChat},      {ScanHome, ToggleStatusHelp},
};
const uint8_t SysopHotKeyCount = sizeof(SysopHotKeys) / sizeof(SysopHotKeys[0]);
