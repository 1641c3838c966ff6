// STUB: placeholder until this module is written.
#include "door/sysop/status_line.h"
#include "pc/pc.h"

bool StatusHelpShown{};
uint16_t SavedCursorShape{};
void DrawStatusLine(bool) {}
void HideCursor() {}
void RestoreCursor() {}
