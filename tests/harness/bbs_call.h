// A whole call as a BBS runs it, for the scenario tests: the drop files of
// the seven BBS types written as that BBS software writes them, the BBS's
// own copy of an inherited caller socket, and the checks of what the door
// leaves behind when it ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "tests/harness/door_run.h"
#include "tests/harness/scratch_dir.h"

namespace harness {

// One BBS type: its configuration keyword and the caller it describes in
// its drop file (COM1, 38400 bit/s, ANSI, `minutes` left).
struct BbsType {
  const char* name;     // for test names
  const char* keyword;  // configuration line 1
  const char* userName; // the name as the door reads it
};

// GAP, RBBS, WC, SF, WWIV, TRIBBS, PCB.
extern const BbsType kBbsTypes[7];

// Writes the drop file(s) of `type` into `dropDir` (relative to the
// scratch directory, "" for the directory itself) with LF line ends. The
// time left is `minutes`; CALLINFO.BBS only knows rate codes, so WC
// callers connect at 19200. `ansi` false (DOOR.SYS only) describes a
// caller without ANSI graphics.
void WriteDropFile(const ScratchDir& dir, const BbsType& type, const std::string& dropDir = "",
                   int minutes = 45, const std::string& userName = "", bool ansi = true);
// The rate the status line shows for the type's caller.
std::string BbsRate(const BbsType& type);

// The ANSI sequence the door sends for a PC colour pair.
std::string Sgr(int foreground, int background = 0);

// What the caller receives once the wish list editor has taken a line: its
// echo, then the line end in the editor's colours.
std::string LineTaken(const std::string& line);

// What the caller receives when a wait ends the door with `message`
// (position, colour, empty line, the message, the shut-down's reset).
std::string WaitEndBytes(const std::string& message);

// The BBS's own copy of the descriptor the door inherited as fd:N, taken
// from the running door (pidfd_getfd), so that the BBS still holds the
// caller after the door has ended, as a real BBS does.
class BbsLineCopy {
 public:
  BbsLineCopy() = default;
  ~BbsLineCopy();
  BbsLineCopy(const BbsLineCopy&) = delete;
  BbsLineCopy& operator=(const BbsLineCopy&) = delete;

  // Waits until the door's program runs (exec done) and copies its `fd`.
  // An empty result on success, else why it failed.
  std::string Take(pid_t door, int fd = 3, int guardMs = kGuardMs);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// After the door ended: the line the BBS gave it is as the BBS needs it.
// For fd:N the caller's end is still connected (the door neither shut it
// down nor took it with it), the BBS's copy reaches the caller and the
// caller's bytes reach the BBS.
::testing::AssertionResult InheritedSocketLeftForTheBbs(DoorRun& door, const BbsLineCopy& bbs);

// A pty used as the door's tty line: the slave path, read from the door's
// environment, opened by the test as the BBS holds it.
class BbsTtyHold {
 public:
  BbsTtyHold() = default;
  ~BbsTtyHold();
  BbsTtyHold(const BbsTtyHold&) = delete;
  BbsTtyHold& operator=(const BbsTtyHold&) = delete;
  std::string Take(pid_t door, int comPort = 1, int guardMs = kGuardMs);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// After the door ended on a tty line: the line was not hung up (the BBS's
// descriptor still carries bytes to the caller, the speed is not 0 and
// HUPCL is off, so closing it keeps DTR up).
::testing::AssertionResult TtyLineNotHungUp(DoorRun& door, const BbsTtyHold& bbs);

// After every end: rows 24 and 25 of the sysop's screen blank, and the
// terminal's settings as before the start.
::testing::AssertionResult StatusRowsBlankAndTerminalRestored(DoorRun& door);

// The last bytes the caller received are the shut-down's colour reset.
::testing::AssertionResult CallerGotColourResetLast(const DoorRun& door);

// The row (1 to 25) of the sysop's screen whose trimmed text is `text`,
// or 0.
int SysopRowOf(DoorRun& door, const std::string& text);

}  // namespace harness
