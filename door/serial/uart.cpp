// STUB: placeholder until this module is written.
#include "door/serial/uart.h"
#include "pc/pc.h"

bool ComPortOpen{};
uint16_t ComBase{};
uint16_t ComVector{};
uint16_t ComIrqMask{};
uint16_t PicBase{};
uint16_t SlavePic{};
InterruptHandler SavedComVector{};
uint8_t RxBuffer[1024]{};
volatile uint16_t RxReadIndex{};
volatile uint16_t RxWriteIndex{};
volatile bool XoffReceived{};
bool UseCtsFlow{};
bool UseXonXoff{};
void ComOpen(int16_t) {}
void ComClose() {}
void ComSetParams(int32_t, int16_t, int16_t, int16_t) {}
void ComSetBaud(int32_t) {}
void ComSetLine(int16_t, int16_t, int16_t) {}
void ComSetFifo(int16_t) {}
bool ComCharReady() { return {}; }
char ComGetChar() { return {}; }
bool ComCarrier() { return {}; }
void ComPutChar(char) {}
void ComReceiveIsr() {}
void ResetComDriver() {}
