// Copies of rectangles of text video memory, and the rebuild of the door
// screen on both channels from a whole-screen copy.
#pragma once

#include <cstdint>

void SaveScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
void RestoreScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);
void ResendScreen(const uint8_t* copy);
