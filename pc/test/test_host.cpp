// STUB: placeholder until the test PC is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "pc/test_pc.h"

namespace testpc {
void Reset(const std::vector<std::string>& arguments) {}
int Run(const std::function<void()>& body) { return {}; }
void PushKey(uint8_t character) {}
void PushKeys(const std::string& characters) {}
void PushExtendedKey(uint8_t scanCode) {}
void PushStdInLine(const std::string& line) {}
size_t KeysLeft() { return {}; }
void SetClock(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {}
void AdvanceMs(uint64_t ms) {}
uint64_t NowMs() { return {}; }
void SetIdleHook(std::function<void()> hook) {}
uint8_t ScreenChar(int x, int y) { return {}; }
uint8_t ScreenAttr(int x, int y) { return {}; }
std::string ScreenRow(int y) { return {}; }
int CursorScreenX() { return {}; }
int CursorScreenY() { return {}; }
uint16_t CursorShape() { return {}; }
int BeepCount() { return {}; }
std::string StdOutText() { return {}; }
const std::vector<PortWrite>& PortWrites() { static std::vector<PortWrite> v; return v; }
void ClearPortWrites() {}
void SetDosVersion(uint8_t major, uint8_t minor) {}
void SetWindowsAnswer(uint8_t al) {}
void SetDesqviewPresent(bool present) {}
const std::vector<std::string>& ServiceLog() { static std::vector<std::string> v; return v; }
void SetExecHandler(std::function<int(const std::string& program, const std::string& tail)> handler) {}
}
