// STUB: placeholder until this module is written.
#include "pc/pc.h"

void AssignFile(DosFile&, const char*) {}
int ResetText(DosFile&) { return {}; }
int RewriteText(DosFile&) { return {}; }
int AppendText(DosFile&) { return {}; }
int ReadTextLine(DosFile&, char*, int) { return {}; }
void SkipTextLine(DosFile&) {}
int32_t ReadTextNumber(DosFile&) { return {}; }
int TextIoResult(DosFile&) { return {}; }
int WriteText(DosFile&, const char*, int) { return {}; }
int WriteTextLine(DosFile&, const char*, int) { return {}; }
int ResetRecord(DosFile&, uint16_t, uint8_t) { return {}; }
int SeekRecord(DosFile&, int32_t) { return {}; }
int ReadRecord(DosFile&, void*) { return {}; }
int CloseFile(DosFile&) { return {}; }
bool FileCanOpenReadWrite(const char*) { return {}; }
