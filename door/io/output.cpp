// Dual-channel output. Every text is shown on the local console through the
// local ANSI interpreter and, on a remote call, sent unchanged to the caller.
// Colours and cursor moves travel both ways as the same ANSI sequences, so
// the local screen shows what the caller's terminal shows.
#include "door/io/output.h"

#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/serial/uart.h"
#include "door/sysop/status_line.h"
#include "pc/pc.h"

namespace {

constexpr char Esc = 0x1B;
constexpr char FormFeed = 0x0C;

// ANSI colour digit for the low three bits of a PC colour number.
constexpr char AnsiColourDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Attribute byte of a colour pair, background x 16 + foreground, without
// masking either part (a background of 8 to 15 sets the blink bit).
int16_t PairAttribute(int16_t foreground, int16_t background) {
  return static_cast<int16_t>(static_cast<int32_t>(background) * 16 + foreground);
}

}  // namespace

ShortString AnsiColorSequence(int16_t attribute) {
  const uint8_t a = static_cast<uint8_t>(attribute & 0xFF);
  ShortString s = Str("\x1b[0");
  if (a & 0x80) Append(s, ";5");
  if (a & 0x08) Append(s, ";1");
  Append(s, ";3");
  AppendChar(s, AnsiColourDigit[a & 0x07]);
  Append(s, ";4");
  AppendChar(s, AnsiColourDigit[(a >> 4) & 0x07]);
  AppendChar(s, 'm');
  return s;
}

void LocalWrite(const ShortString& text) {
  for (int i = 0; i < text.length; ++i) AnsiLocalChar(static_cast<uint8_t>(text.text[i]));
}

void LocalColor(int16_t foreground, int16_t background) {
  LocalWrite(AnsiColorSequence(PairAttribute(foreground, background)));
}

void RemoteWrite(const ShortString& text) {
  if (!RemoteCall()) return;
  for (int i = 0; i < text.length; ++i) ComPutChar(text.text[i]);
}

void DoorWrite(const ShortString& text) {
  LocalWrite(text);
  if (RemoteCall()) RemoteWrite(text);
}

void DoorWrite(const char* text) { DoorWrite(Str(text)); }

void DoorWriteLn(const ShortString& text) {
  DoorWrite(text);
  // The colour after the text, which may itself have changed it.
  const uint8_t remembered = TextAttribute;
  DoorColor(7, 0);
  const ShortString lineEnd = Str("\r\n");
  LocalWrite(lineEnd);
  if (RemoteCall()) RemoteWrite(lineEnd);
  DoorColor(static_cast<int16_t>(remembered & 0x0F), static_cast<int16_t>(remembered >> 4));
}

void DoorWriteLn(const char* text) { DoorWriteLn(Str(text)); }

void DoorColor(int16_t foreground, int16_t background) {
  if (!CallerInfo.AnsiGraphics) return;
  LocalColor(foreground, background);
  if (RemoteCall()) RemoteWrite(AnsiColorSequence(PairAttribute(foreground, background)));
}

void DoorGotoXY(int16_t x, int16_t y) {
  if (!CallerInfo.AnsiGraphics) return;
  ShortString s = StrChar(Esc);
  AppendChar(s, '[');
  Append(s, StrInt(y));
  AppendChar(s, ';');
  Append(s, StrInt(x));
  AppendChar(s, 'H');
  DoorWrite(s);
}

void DoorClearWindow() {
  if (CallerInfo.AnsiGraphics) {
    // Terminals of the ANSI-BBS kind home the cursor on ESC[2J, xterm-family
    // ones do not: the explicit ESC[H puts the cursor at row 1, column 1 on
    // every terminal, and locally it is where the clear left it already.
    DoorWrite("\x1b[2J\x1b[H");
  } else {
    DoorWrite(StrChar(FormFeed));
  }
}

void DoorClearScreen() {
  DoorClearWindow();
  DrawStatusLine(false);
}

int16_t CurrentForeground() { return static_cast<int16_t>(TextAttribute & 0x0F); }

int16_t CurrentBackground() { return static_cast<int16_t>(TextAttribute >> 4); }
