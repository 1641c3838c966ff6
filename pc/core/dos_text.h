// DOS text-file reading rules shared by every PC: line ends, the end-of-text
// mark, numbers in text. Free of host code; the host fills the buffer.
#pragma once

#include "pc/pc.h"

namespace pc {

// Fills file.buffer from the open file: the count read (0 at the physical
// end), or a DOS error number as a negative value. Provided by the host.
int FillTextBuffer(DosFile& file);

// The next byte of the text without taking it, or -1 at the end of the text
// (Ctrl-Z or the physical end, which then stays) or while an input error is
// pending (a failed read sets one).
int PeekText(DosFile& file);

}  // namespace pc
