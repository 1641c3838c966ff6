// The machine as a whole: the host behind it and the start before the
// program runs.
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

namespace pc {
namespace {

Host* currentHost = nullptr;

}  // namespace

void (*PortWriteObserver)(uint16_t port, uint8_t value) = nullptr;

Host& CurrentHost() { return *currentHost; }

void SetHost(Host* host) { currentHost = host; }

void StartMachine(int argc, char** argv) {
  SetArguments(argc, argv);
  ResetProgramEnd();
  // Colour text mode 3: blank cells, full-screen window, cursor home, the
  // first TextAttribute taken from under the cursor.
  ResetConsole();
  ResetKeyboard();
  ResetBiosData();
  ResetVectors();
}

}  // namespace pc
