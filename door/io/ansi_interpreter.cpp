// STUB: placeholder until this module is written.
#include "door/io/ansi_interpreter.h"
#include "pc/pc.h"

ShortString AnsiBuffer{};
int16_t SavedAnsiRow{};
int16_t SavedAnsiColumn{};
void AnsiLocalChar(uint8_t) {}
bool IsDigit(char) { return {}; }
ShortString TakeAnsiNumber(const ShortString&, uint16_t&) { return Str(""); }
void ResetAnsiInterpreter() {}
