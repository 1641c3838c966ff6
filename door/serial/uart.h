// The interrupt-driven UART driver for COM1 to COM4.
#pragma once

#include <cstdint>

#include "pc/pc.h"

extern bool ComPortOpen;
extern uint16_t ComBase;
extern uint16_t ComVector;
extern uint16_t ComIrqMask;
extern uint16_t PicBase;
extern uint16_t SlavePic;
extern InterruptHandler SavedComVector;
extern uint8_t RxBuffer[1024];
extern volatile uint16_t RxReadIndex;
extern volatile uint16_t RxWriteIndex;
// The buffer was full and dropped what came: set at the first drop, with
// the index where the first dropped character would have gone.
extern volatile bool RxOverrun;
extern volatile uint16_t RxDropIndex;
extern volatile bool XoffReceived;
// Set when the sysop ended the door from a transmit wait (F9): the
// characters sent after it (the shut-down's) are dropped instead of waited
// for.
extern bool ComWaitsGivenUp;
extern bool UseCtsFlow;
extern bool UseXonXoff;

void ComOpen(int16_t port);
void ComClose();
void ComSetParams(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
void ComSetBaud(int32_t rate);
void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits);
void ComSetFifo(int16_t level);
bool ComCharReady();
char ComGetChar();
// The next received character without taking it; 255 when none.
char ComPeekChar();
// True (once) when everything received before a drop has been read, so the
// next character read is not the one that was dropped: the place where a
// reader of lines lost what came (an Enter, say).
bool ComTakeOverrun();
bool ComCarrier();
void ComPutChar(char ch);
void ComReceiveIsr();
// Back to the closed state with empty buffers (start of the run).
void ResetComDriver();
