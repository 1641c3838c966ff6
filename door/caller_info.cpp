#include "door/caller_info.h"

CallerRecord CallerInfo;

void ResetCallerInfo() {
  CallerInfo = CallerRecord{};
  CallerInfo.AnsiGraphics = true;
  CallerInfo.MinutesAllowed = 60;
  CallerInfo.NodeNumber = 1;
}

namespace {
// The record holds its defaults from the start of the run.
struct CallerInfoDefaults {
  CallerInfoDefaults() { ResetCallerInfo(); }
} callerInfoDefaults;
}  // namespace
