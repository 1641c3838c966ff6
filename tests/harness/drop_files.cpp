#include "tests/harness/drop_files.h"

namespace harness {

std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string out;
  for (const auto& line : lines) out += line + lineEnd;
  return out;
}

std::string ConfigText(const std::string& bbsType, const std::string& dropPath,
                       const std::string& lockedBaud, const std::string& line3,
                       const std::string& line4, const std::string& lineEnd) {
  return JoinLines({bbsType, dropPath, line3, line4, lockedBaud}, lineEnd);
}

std::string DoorSysText(const DropCaller& c, const std::string& lineEnd) {
  std::vector<std::string> lines = {
      c.portLine,         // 1 port
      c.baud,             // 2 rate
      "8",                // 3 data bits
      c.node,             // 4 node
      "Y",                // 5 locked
      "Y",                // 6 screen display
      "Y",                // 7 printer
      "Y",                // 8 page bell
      "Y",                // 9 caller alarm
      c.name,             // 10
      c.city,             // 11
      c.phone,            // 12 home phone
      c.phone,            // 13 work phone
      "SECRET",           // 14 password
      c.security,         // 15
      "12",               // 16 times on
      "03/06/95",         // 17 last date on
      "2700",             // 18 seconds left
      c.minutes,          // 19 minutes left
      c.graphics,         // 20
      "24",               // 21 page length
      "N",                // 22 expert
      "1,2,3",            // 23 conferences
      "1",                // 24 conference
      "12/31/99",         // 25 expiration
      "42",               // 26 user record
      "Z",                // 27 protocol
      "0",                // 28 uploads
      "0",                // 29 downloads
      "0",                // 30 download kB today
      "9999",             // 31 max download kB
      "01/01/70",         // 32 birth date
      "C:\\BBS\\MAIN",    // 33 main directory
      "C:\\BBS\\GEN",     // 34 general directory
      "Sysop",            // 35 sysop name
      c.alias,            // 36 alias
      "00:00",            // 37 event time
      c.errorCorrecting,  // 38 error correcting
      "Y",                // 39 ANSI in door
      "Y",                // 40 record locking
      "7",                // 41 default colour
  };
  return JoinLines(lines, lineEnd);
}

}  // namespace harness

#include "tests/harness/scratch_dir.h"

namespace harness {

void WriteLocalConfig(const ScratchDir& dir, const std::string& name) {
  dir.Write(name, ConfigText("GAP", dir.path()));
}

void WriteDoorSysCall(const ScratchDir& dir, const DropCaller& caller,
                      const std::string& lockedBaud) {
  dir.Write("door.cfg", ConfigText("GAP", dir.path(), lockedBaud));
  dir.Write("DOOR.SYS", DoorSysText(caller));
}

}  // namespace harness
