// The six line-oriented drop files: one common procedure over a table per
// format.
#pragma once

#include "door/short_string.h"

void ReadDoorSys();
void ReadDorinfo();
void ReadCallinfo();
void ReadSfdoors();
void ReadChainTxt();
void ReadTribbsSys();
// Two BELs, the prefix, UpperCase(DropPath), the name, CR LF on the local
// console; the program ends with exit code 0.
[[noreturn]] void DropFileError(const ShortString& prefix, const ShortString& name);
