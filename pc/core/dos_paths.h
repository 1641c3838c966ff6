// DOS paths on the host: "\" and "/" separate, a drive letter is dropped
// unless QUILLORY_DRIVE_<X> maps it to a host directory, and a name that is
// absent as written is matched case-insensitively in its directory.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The host path for a DOS path (the existing entry when one matches
// case-insensitively, else the name as written).
std::string HostPathOf(const char* dosPath);
// Current drive, 0 = A (INT 21h AH=19h), and selecting one (AH=0Eh).
uint8_t CurrentDrive();
void SelectDrive(uint8_t drive);

}  // namespace pc
