// STUB: placeholder until this module is written.
#include "door/sysop/screen_copy.h"
#include "pc/pc.h"

void SaveScreen(int16_t, int16_t, int16_t, int16_t, uint8_t*) {}
void RestoreScreen(int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void ResendScreen(const uint8_t*) {}
