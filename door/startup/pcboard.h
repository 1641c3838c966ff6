// PCBOARD.SYS and the caller's record in USERS.
#pragma once

#include <cstdint>

#include "door/short_string.h"

extern uint8_t PcboardSysRecord[128];
extern uint8_t PcboardUserRecord[400];

void ReadPcboard();
void TrimSpaces(ShortString& text);
