/*
 * Remembers the door's activity and reports it with the caller's name and minutes.
 */
#include "door/sysop/node_status.h"

#include "door/call_time.h"
#include "door/caller_info.h"
#include "pc/pc.h"

const char* NodeActivity = "starting";

void SetNodeActivity(const char* doing) {
  // Only the pointer is kept, so the text must outlive later status draws.
  NodeActivity = doing;
  TellNodeStatus();
}

void TellNodeStatus() {
  NodeStatus(CallerInfo.NodeNumber, CallerInfo.UserName.text, CallerInfo.UserName.length, MinutesOn(),
             MinutesLeft(), NodeActivity);
}
