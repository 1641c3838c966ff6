// The log of calls: a DOS PC keeps none (a BBS there keeps its own), so what
// the door tells about its call is not kept.
#include <cstdint>

#include "pc/pc.h"

void CallLogCaller(int16_t, const char*, int) {}
void CallLogStart(int16_t) {}
void CallLogEnd(CallEnd) {}
