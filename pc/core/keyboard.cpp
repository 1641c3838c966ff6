// The local keyboard through the host. A poll that keeps finding nothing
// blocks briefly on the keyboard and the line, as DOS emulators do for
// polling programs: a polling loop then costs no processor time and still
// answers a key or a received character at once.
#include "pc/core/cpu.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/core/poll_watch.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr int kEmptyPollsBeforeBlocking = 50;
constexpr uint32_t kEmptyPollBlockMs = 1;

int emptyPolls = 0;
uint64_t arrivalsSeen = 0;
uint64_t releasesSeen = 0;

}  // namespace

void ResetKeyboard() { emptyPolls = 0; }

}  // namespace pc

bool LocalKeyWaiting() {
  pc::CheckPendingEnd();
  // A keyboard call is a point where the CPU takes what the lines brought.
  // A loop polling keys and the line is not idle when the line brought
  // something since its last poll: the door's handler has it now, and the
  // loop is about to find it.
  pc::ServiceLines();
  if (pc::LineArrivals() != pc::arrivalsSeen) {
    pc::arrivalsSeen = pc::LineArrivals();
    pc::emptyPolls = 0;
  }
  pc::Host& host = pc::CurrentHost();
  if (host.KeyWaiting()) {
    pc::emptyPolls = 0;
    return true;
  }
  if (++pc::emptyPolls >= pc::kEmptyPollsBeforeBlocking) {
    pc::emptyPolls = 0;
    // A loop that gave its time slice away since the last block waits
    // already: no block of its own.
    if (pc::SliceReleases() != pc::releasesSeen) {
      pc::releasesSeen = pc::SliceReleases();
      return false;
    }
    host.WaitForInput(pc::kEmptyPollBlockMs);
    pc::CheckPendingEnd();
  }
  return false;
}

bool PeekLocalKey(uint8_t& character, uint8_t& scanCode) {
  // A look only: no idle block of the key poll.
  pc::CheckPendingEnd();
  return pc::CurrentHost().PeekKey(character, scanCode);
}

uint8_t ReadLocalKey() {
  pc::CheckPendingEnd();
  pc::emptyPolls = 0;
  const uint8_t key = pc::CurrentHost().ReadKey();
  pc::CheckPendingEnd();
  return key;
}
