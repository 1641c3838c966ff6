// The log of calls on Linux: one line when a call begins and one when the
// program ends, appended to quillory.log in the door's directory, or to the
// file QUILLORY_LOG names (QUILLORY_LOG=off keeps no log). Each line is one
// write(2) on a descriptor opened with O_APPEND, taken back whole when the
// disk cuts it short, as wish.1's lines are, so the nodes of a BBS share one
// log. A log that cannot be written never stops a call: it is reported once
// on standard error (after the end, on the door's own terminal).
//
// A line holds nine fields, each separated by one tab, ended by LF:
//   TIME   2026-12-30T22:14:05+01:00, local time with its offset
//   EVENT  start or end
//   NODE   the node number, - before the drop file was read
//   PID    the door's process id
//   LINE   local, the QUILLORY_COMn value of the caller's line, or -
//   PEER   the caller's address on a network socket, else -
//   END    how the call ended (end lines; - on start lines): quit, carrier,
//          idle, time, sysop (F9), break (Ctrl-Break), signal:SIGTERM (the
//          signal's name), startup-error, file-error, unknown
//   EXIT   the exit code (end lines; - on start lines)
//   CALLER the caller's name in UTF-8 (each CP437 byte as its glyph),
//          without the control bytes 0 to 31 and 127; empty before the drop
//          file was read
#pragma once

#include <cstdint>
#include <string>

#include "pc/pc.h"

namespace pc::linux_call_log {

// What the log says of the call, gathered as the door tells it.
struct CallRecord {
  int node = -1;  // -1: not known yet
  std::string caller;
  std::string line = "-";
  std::string peer = "-";
};

// The CALLER field: the name without control bytes, CP437 as UTF-8.
std::string CallerField(const char* caller, int length);
// The END field; `signal` names the signal of a Signal end (0 unknown).
std::string EndField(CallEnd how, int signal);
// One whole line, its LF included.
std::string LogLine(const std::string& time, const char* event, const CallRecord& call, long pid,
                    const std::string& end, const std::string& exitCode);

// LinuxHost's NoteCaller, NoteCallStart and NoteCallEnd live beside these.

}  // namespace pc::linux_call_log
