// The sysop's status line on rows 24 and 25 of the local console.
#pragma once

#include <cstdint>

extern bool StatusHelpShown;
extern uint16_t SavedCursorShape;  // 0xFFFF until read

void DrawStatusLine(bool clear);
void HideCursor();
void RestoreCursor();
