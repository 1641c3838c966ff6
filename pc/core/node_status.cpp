// What the door tells of its node and caller, passed to the host, which may
// keep it for the sysop's list of running doors.
#include "pc/core/host.h"
#include "pc/pc.h"

void NodeStatus(int16_t node, const char* caller, int callerLength, int16_t minutesOn, int16_t minutesLeft,
                const char* doing) {
  pc::CurrentHost().NoteNodeStatus(node, caller, callerLength, minutesOn, minutesLeft, doing);
}
