// The local ANSI interpreter: the subset of ANSI that callers' terminals
// understand, acted on in the console window.
#pragma once

#include <cstdint>

#include "door/short_string.h"

extern ShortString AnsiBuffer;   // the sequence collected so far; its length is the state
extern int16_t SavedAnsiRow;     // stored by ESC[s
extern int16_t SavedAnsiColumn;

void AnsiLocalChar(uint8_t c);
bool IsDigit(char c);
// Sets n to the value of the leading decimal digits (16-bit, wrapping) and
// returns the text without them.
ShortString TakeAnsiNumber(const ShortString& text, uint16_t& n);
// Back to Idle with both saved positions 1 (start of the run).
void ResetAnsiInterpreter();
