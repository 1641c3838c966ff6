// STUB: placeholder until this module is written.
#include "door/io/file_display.h"
#include "pc/pc.h"

void DisplayFile(const ShortString&, bool) {}
void DisplayFilePaged(const ShortString&, int16_t) {}
