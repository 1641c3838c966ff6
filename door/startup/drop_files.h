// The seven line-oriented drop files: one common procedure over a table
// per format.
#pragma once

#include "door/short_string.h"

// The drop file's own name when the command line named a file that is not
// the BBS type's (DORINFO2.DEF, say): read in place of the type's file, and
// named in the messages. Empty: the type's file.
extern ShortString DropFileName;
// DropFileName, or `name` when it is empty.
ShortString DropFileNameOr(const char* name);

void ReadDoorSys();
void ReadDorinfo();
void ReadCallinfo();
void ReadSfdoors();
void ReadChainTxt();
void ReadTribbsSys();
// DOOR32.SYS, and the line its comm handle names.
void ReadDoor32Sys();
// A drop file that makes the call local (a rate of 0: COM0: in DOOR.SYS,
// comm type 0 in DOOR32.SYS), read while the terminal the door runs on is
// a COM port's line: a BBS that runs its doors on a pty for a remote
// caller. The call is served as a remote call on that port, at 38400, so
// the caller gets the door and never the sysop's keys.
void ServeLocalCallOnOwnTerminal();
// DropPath as the sysop wrote it, followed by the separator a file's name
// needs there: "/home/bbs/node1/", "C:\BBS\NODE1\".
ShortString DropPathAsWritten();
// Two BELs, the prefix, DropPathAsWritten, the name, CR LF on the local
// console; the program ends with exit code 0.
[[noreturn]] void DropFileError(const ShortString& prefix, const ShortString& name);
