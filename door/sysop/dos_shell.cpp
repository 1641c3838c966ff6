// STUB: placeholder until this module is written.
#include "door/sysop/dos_shell.h"
#include "pc/pc.h"

uint8_t ShellScreenBuffer[4000]{};
void DosShell() {}
