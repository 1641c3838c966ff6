// The line that DOOR32.SYS hands over: its comm type (0 local, 1 serial,
// 2 telnet) and comm handle, an inherited descriptor that becomes COM1's
// line in place of any QUILLORY_COM1.
#pragma once

#include <cstdint>

extern int32_t CommType;
extern int32_t CommHandle;

// For comm types 1 and 2, gives COM1 the line of CommHandle; a handle that
// is not open or not of the comm type's kind, or an unknown comm type, ends
// the program with its message. Comm type 0 is a local call: nothing to do.
void TakeCommHandle();
