// The interrupt vector table. At start the run-time takes over its own
// vectors (divide error, NMI, Ctrl-Break, Ctrl-C, critical error, the
// floating-point emulator's 34h-3Fh and 75h) and saves what was there;
// SwapVectors exchanges the two around running another program, and the
// end of the program puts the saved ones back. The serial receive vector
// is the door's own business and never among them.
#include <utility>
#include <iterator>

#include "pc/core/machine_state.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr uint8_t kRunTimeVectors[] = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};

// What every vector holds at power-on: the BIOS's return-from-interrupt.
void PowerOnHandler() {}
// The run-time's own handlers for the vectors it takes over.
void RunTimeHandler() {}

InterruptHandler table[256];
InterruptHandler saved[std::size(kRunTimeVectors)];

}  // namespace

void ResetVectors() {
  for (auto& handler : table) handler = PowerOnHandler;
  for (size_t i = 0; i < std::size(kRunTimeVectors); ++i) {
    saved[i] = table[kRunTimeVectors[i]];
    table[kRunTimeVectors[i]] = RunTimeHandler;
  }
}

void RestoreSavedVectors() {
  for (size_t i = 0; i < std::size(kRunTimeVectors); ++i) table[kRunTimeVectors[i]] = saved[i];
}

}  // namespace pc

InterruptHandler GetIntVec(uint8_t vector) { return pc::table[vector]; }

void SetIntVec(uint8_t vector, InterruptHandler handler) { pc::table[vector] = handler; }

void SwapVectors() {
  for (size_t i = 0; i < std::size(pc::kRunTimeVectors); ++i) {
    std::swap(pc::saved[i], pc::table[pc::kRunTimeVectors[i]]);
  }
}
