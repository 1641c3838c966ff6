// F10: the sysop chats with the caller, split screen or line mode.
#pragma once

#include <cstdint>

#include "door/short_string.h"

extern bool ChatActive;
extern uint8_t ChatScreenBuffer[4000];
extern uint8_t ChatRowBuffer[640];

void ChatMode();
bool DetectAnsi();
int16_t ComReadTimed(int16_t seconds);
void ChatWrapWord(const ShortString& line, ShortString& carry, char key);
void ChatScrollRegion(int16_t sideColour);
void ChatPutChar(char c);
