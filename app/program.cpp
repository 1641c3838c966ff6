// STUB: placeholder until the main program is written.
#include "pc/pc.h"

void ProgramMain() {}
