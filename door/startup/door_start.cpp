// STUB: placeholder until this module is written.
#include "door/startup/door_start.h"
#include "pc/pc.h"

int16_t IrqOverride{};
ExitProcedure PreviousExitHandler{};
uint16_t VideoSegment{};
int16_t DetectedMultitasker{};
bool StatusLineDrawn{};
void DoorStart() {}
void ReadConfig() {}
void DoorShutdown() {}
bool FileExists(const ShortString&) { return {}; }
ShortString FirstNameOf(const ShortString&) { return Str(""); }
void LocalMessage(const ShortString&, bool) {}
[[noreturn]] void StartupError(const ShortString&) { Halt(0); }
