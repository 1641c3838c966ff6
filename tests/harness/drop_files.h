// The files a BBS leaves for the door: the five-line configuration file and
// the drop files, written the way BBS software on Linux writes them (LF line
// ends unless a test asks otherwise).
#pragma once

#include <string>
#include <vector>

namespace harness {

// Joins lines, each followed by `lineEnd`.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd = "\n");

// The configuration file: BBS type, drop-file directory, two free lines,
// locked rate.
std::string ConfigText(const std::string& bbsType, const std::string& dropPath,
                       const std::string& lockedBaud = "0", const std::string& line3 = "",
                       const std::string& line4 = "", const std::string& lineEnd = "\n");

// The caller as a drop file describes one.
struct DropCaller {
  std::string portLine = "COM1:";    // DOOR.SYS line 1
  std::string baud = "38400";        // connection rate
  std::string node = "1";
  std::string name = "TEST USER";
  std::string city = "SPRINGFIELD, IL";
  std::string phone = "217-555-0100";
  std::string security = "30";
  std::string minutes = "45";        // minutes left
  std::string graphics = "GR";       // "GR" ANSI, "NG" none
  std::string alias = "TESTER";
  std::string errorCorrecting = "Y";
};

// DOOR.SYS: 38 lines (and a few more, as real BBSes write them).
std::string DoorSysText(const DropCaller& caller, const std::string& lineEnd = "\n");

}  // namespace harness

namespace harness {

class ScratchDir;

// door.cfg for a local log-on (its first line is never examined).
void WriteLocalConfig(const ScratchDir& dir, const std::string& name = "door.cfg");
// door.cfg of type GAP naming the scratch directory, and DOOR.SYS there.
void WriteDoorSysCall(const ScratchDir& dir, const DropCaller& caller = DropCaller(),
                      const std::string& lockedBaud = "0");

}  // namespace harness
