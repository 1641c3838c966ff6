// Lines handed over by handle (a BBS's socket or tty descriptor): a DOS PC
// has no such lines; its COM ports are the UARTs themselves.
#include <cstdint>

#include "pc/pc.h"

int AttachComHandle(int16_t, int32_t, ComHandleKind) { return DosInvalidFunction; }
