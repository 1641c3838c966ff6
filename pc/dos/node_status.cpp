// The list of running doors: a DOS PC runs one program at a time and keeps
// no such list, so what the door tells about its node is not kept.
#include <cstdint>

#include "pc/pc.h"

void NodeStatus(int16_t, const char*, int, int16_t, int16_t, const char*) {}
