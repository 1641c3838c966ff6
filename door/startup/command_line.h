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

// The directory a drop-file argument names: PATH itself, or, when PATH
// ends in the drop file's name `fileName` (any case), the part before that
// name ("." for a bare name).
ShortString DropDirectoryOf(const ShortString& path, const char* fileName);
