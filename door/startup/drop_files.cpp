// STUB: placeholder until this module is written.
#include "door/startup/drop_files.h"
#include "pc/pc.h"

void ReadDoorSys() {}
void ReadDorinfo() {}
void ReadCallinfo() {}
void ReadSfdoors() {}
void ReadChainTxt() {}
void ReadTribbsSys() {}
[[noreturn]] void DropFileError(const ShortString&, const ShortString&) { Halt(0); }
