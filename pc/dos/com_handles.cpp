// Lines handed over by handle (a BBS's socket or tty descriptor): a DOS PC
// has no such lines; its COM ports are the UARTs themselves, wired to their
// IRQs by the card's jumpers, and its console is its own screen and
// keyboard.
#include <cstdint>

#include "pc/pc.h"

int AttachComHandle(int16_t, int32_t, ComHandleKind) { return DosInvalidFunction; }

int16_t ComPortOnOwnTerminal() { return 0; }

int WireComIrq(int16_t, int16_t) { return 0; }
