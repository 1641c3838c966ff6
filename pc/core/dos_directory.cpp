// STUB: placeholder until this module is written.
#include "pc/pc.h"
#include "pc/core/dos_paths.h"

int GetDir(uint8_t, char*, int, int*) { return 0; }
int ChDir(const char*) { return 0; }
namespace pc {
std::string HostPathOf(const char* dosPath) { return dosPath; }
uint8_t CurrentDrive() { return 2; }
void SelectDrive(uint8_t) {}
}
