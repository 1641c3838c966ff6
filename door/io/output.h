// Dual-channel output: every text goes to the local console through the
// local ANSI interpreter and, on a remote call, unchanged to the caller.
#pragma once

#include <cstdint>

#include "door/short_string.h"

void DoorWrite(const ShortString& text);
void DoorWrite(const char* text);
void DoorWriteLn(const ShortString& text);
void DoorWriteLn(const char* text);
void DoorColor(int16_t foreground, int16_t background);
void DoorGotoXY(int16_t x, int16_t y);
// Clears the screen on both channels, then redraws the status line.
void DoorClearScreen();
// The clear alone: ESC[2J ESC[H to a caller with ANSI graphics (clear, then
// home, which not every ANSI terminal does on the clear), else a form feed.
// The local window is cleared either way.
void DoorClearWindow();
int16_t CurrentForeground();
int16_t CurrentBackground();

// The sequence that sets exactly the given attribute (low 8 bits count).
ShortString AnsiColorSequence(int16_t attribute);
void LocalWrite(const ShortString& text);
void LocalColor(int16_t foreground, int16_t background);
void RemoteWrite(const ShortString& text);
