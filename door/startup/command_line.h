// The door's command line: CONFIG, then /L or an IRQ, and the drop-file
// argument "/D:PATH" that a BBS puts anywhere after CONFIG to name the
// node's drop-file directory, or the drop file itself, in place of
// configuration line 2.
#pragma once

#include "door/short_string.h"

// The arguments without any drop-file argument: argument 1 is always the
// configuration file, and the rest keep their order.
int DoorParamCount();
ShortString DoorParamStr(int index);

// The PATH of the first drop-file argument; false when there is none.
bool DropFileArgument(ShortString& path);

// Where a drop-file argument points. PATH names the drop file when it ends
// in the BBS type's file name `fileName` (any case), or when it names a file
// that opens for reading, whatever its name (DORINFO2.DEF for node 2, say):
// `directory` is then the part before that name ("." for a bare name), and
// `name` is the file's own name, or empty for the type's. Any other PATH is
// the directory itself, and `name` is empty.
void DropFileOf(const ShortString& path, const char* fileName, ShortString& directory, ShortString& name);
