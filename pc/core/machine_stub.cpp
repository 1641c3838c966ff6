// STUB: placeholder until this module is written.
#include "pc/pc.h"
#include "pc/core/host.h"
#include <cstdlib>

// Gives the console, memory, interrupt, program and host functions bodies that let callers link
// while no device or host is touched. Number, flag and pointer results come back as zero, false or
// null, and the other arguments are ignored. Halt is the exception among the calls: it ends the
// process.
uint8_t TextAttribute = 7;
bool SnowCheck = false;
ExitProcedure ExitProc = nullptr;
uint16_t ExitCode = 0;

uint8_t StartVideoMode() { return {}; }
void SetWindow(int16_t, int16_t, int16_t, int16_t) {}
void ConsoleGoto(int16_t, int16_t) {}
int16_t CursorColumn() { return {}; }
int16_t CursorRow() { return {}; }
void ClearWindow() {}
void ClearToLineEnd() {}
void ConsoleWriteChar(uint8_t) {}
void StdOutWrite(const char*, int) {}
int StdInReadLine(char*, int, int*) { return {}; }
bool LocalKeyWaiting() { return {}; }
uint8_t ReadLocalKey() { return {}; }
void Delay(uint16_t) {}
// The four references are not written, so a caller sees whatever its variables held before the
// call.
void GetTime(uint16_t&, uint16_t&, uint16_t&, uint16_t&) {}
void GetDate(uint16_t&, uint16_t&, uint16_t&, uint16_t&) {}
uint8_t PeekByte(uint16_t, uint16_t) { return {}; }
uint16_t PeekWord(uint16_t, uint16_t) { return {}; }
void PokeByte(uint16_t, uint16_t, uint8_t) {}
// The buffer keeps its old content; no zeros are put into it.
void MemoryRead(uint16_t, uint16_t, void*, uint16_t) {}
void MemoryWrite(uint16_t, uint16_t, const void*, uint16_t) {}
InterruptHandler GetIntVec(uint8_t) { return {}; }
void SetIntVec(uint8_t, InterruptHandler) {}
void SwapVectors() {}
void Intr(uint8_t, Registers&) {}
void HaltIdleSignature() {}
int ParamCount() { return {}; }
int ParamStr(int, char*, int) { return {}; }
bool GetEnv(const char*, char*, int, int*) { return {}; }
int Exec(const char*, const char*) { return {}; }
// A [[noreturn]] function must not come back, so an empty body would not do here.
[[noreturn]] void Halt(uint16_t) { std::exit(0); }
void IoCheck(int) {}
namespace pc {
Host& CurrentHost() { return *static_cast<Host*>(nullptr); }
void SetHost(Host*) {}
void CheckPendingEnd() {}
void AddExitNote(const char*) {}
void StartMachine(int, char**) {}
const uint8_t* VideoCells() { return nullptr; }
void CursorScreenPosition(int&, int&) {}
uint16_t CursorShape() { return 0; }
}
