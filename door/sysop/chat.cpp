// STUB: placeholder until this module is written.
#include "door/sysop/chat.h"
#include "pc/pc.h"

bool ChatActive{};
uint8_t ChatScreenBuffer[4000]{};
uint8_t ChatRowBuffer[640]{};
void ChatMode() {}
bool DetectAnsi() { return {}; }
int16_t ComReadTimed(int16_t) { return {}; }
void ChatWrapWord(const ShortString&, ShortString&, char) {}
void ChatScrollRegion(int16_t) {}
void ChatPutChar(char) {}
