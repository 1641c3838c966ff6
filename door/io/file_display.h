// Text files shown line by line on both channels, with an optional stop
// prompt every so many lines.
#pragma once

#include <cstdint>

#include "door/short_string.h"

void DisplayFile(const ShortString& name, bool pause);
void DisplayFilePaged(const ShortString& name, int16_t lines);
