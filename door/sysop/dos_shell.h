// Alt-D: the sysop's shell while the caller waits.
#pragma once

#include <cstdint>

extern uint8_t ShellScreenBuffer[4000];

void DosShell();
