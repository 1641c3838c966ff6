// What the door tells of its call for the log of calls: the caller and the
// start go to the host as they come; how the call ends is kept (the first
// end told counts) until the end of the program hands it to the host with
// the exit code.
#include "pc/core/host.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

namespace pc {

CallEnd toldCallEnd = CallEnd::Unknown;

CallEnd TakeCallEnd() {
  const CallEnd how = toldCallEnd;
  toldCallEnd = CallEnd::Unknown;
  return how;
}

}  // namespace pc

void CallLogCaller(int16_t node, const char* caller, int callerLength) {
  pc::CurrentHost().NoteCaller(node, caller, callerLength);
}

void CallLogStart(int16_t port) { pc::CurrentHost().NoteCallStart(port); }

void CallLogEnd(CallEnd how) {
  if (pc::toldCallEnd == CallEnd::Unknown) pc::toldCallEnd = how;
}
