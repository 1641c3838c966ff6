// The local ANSI interpreter. The length of AnsiBuffer is the state:
// 0 Idle, 1 Escape (ESC seen), 2 Bracket (ESC "["), 3 or more Parameters
// (ESC "[" a digit, then digits and ";"). Every position it hands to
// ConsoleGoto is the low 8 bits of the computed value; ConsoleGoto ignores a
// position outside the window, so a move past an edge leaves the cursor.
#include "door/io/ansi_interpreter.h"

#include "pc/pc.h"

ShortString AnsiBuffer{};
int16_t SavedAnsiRow = 1;
int16_t SavedAnsiColumn = 1;

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Delete = 0x7F;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t FormFeed = 0x0C;

constexpr uint8_t StateIdle = 0;
constexpr uint8_t StateEscape = 1;
constexpr uint8_t StateBracket = 2;

// A number above 255 can wrap back into the window: row 257 becomes 1. Two up from row 1 gives -1,
// which becomes 255.
void GotoLow8(int32_t column, int32_t row) {
  ConsoleGoto(static_cast<int16_t>(column & 0xFF), static_cast<int16_t>(row & 0xFF));
}

// Only code 0 clears bright (0x08) and blink (0x80); the colour codes keep both. From 0x07, codes
// 1, 31 and 44 in turn give 0x0F, 0x0C and 0x1C.
void SetColorCode(uint16_t code) {
  switch (code) {
    case 0:
      TextAttribute = 0x07;
      return;
    case 1:
      TextAttribute |= 0x08;
      return;
    case 5:
      TextAttribute |= 0x80;
      return;
    default:
      break;
  }
  // ANSI colour order (black red green yellow blue magenta cyan white) to
  // the PC's colour bits.
  static const uint8_t PcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (code >= 30 && code <= 37) {
    TextAttribute = static_cast<uint8_t>((TextAttribute & 0xF8) | PcColor[code - 30]);
  } else if (code >= 40 && code <= 47) {
    TextAttribute = static_cast<uint8_t>((TextAttribute & 0x8F) | (PcColor[code - 40] << 4));
  }
}

char FirstChar(const ShortString& text) { return text.length > 0 ? text.text[0] : '\0'; }

ShortString WithoutFirst(const ShortString& text) { return SubStr(text, 1, 255); }

// The text after ESC "[", ending with the final character.
void CarryOutCommand(ShortString text) {
  const char final = text.text[text.length - 1];
  uint16_t n = 0;
  switch (final) {
    case 'H':
    case 'F': {
      uint16_t row = 0;
      text = TakeAnsiNumber(text, row);
      if (FirstChar(text) != ';') {
        GotoLow8(1, row);
        return;
      }
      text = WithoutFirst(text);
      // "5H" goes to row 5, column 1, but "5;H" has no digit after the ";" and moves nothing.
      if (!IsDigit(FirstChar(text))) return;
      uint16_t column = 0;
      TakeAnsiNumber(text, column);
      GotoLow8(column, row);
      return;
    }
    case 'A':
      // An explicit 0 moves by 0 here; the form without a number never gets this far and moves by
      // one in BracketChar.
      TakeAnsiNumber(text, n);
      GotoLow8(CursorColumn(), CursorRow() - n);
      return;
    case 'B':
      TakeAnsiNumber(text, n);
      GotoLow8(CursorColumn(), CursorRow() + n);
      return;
    case 'C':
      TakeAnsiNumber(text, n);
      GotoLow8(CursorColumn() + n, CursorRow());
      return;
    case 'D':
      TakeAnsiNumber(text, n);
      GotoLow8(CursorColumn() - n, CursorRow());
      return;
    case 'J':
      TakeAnsiNumber(text, n);
      if (n == 2) ClearWindow();
      return;
    case 'm':
      // Codes apply from left to right, and a missing number reads as 0: "1;;31m" sets bright,
      // resets to 0x07, then sets red, ending at 0x04.
      for (;;) {
        text = TakeAnsiNumber(text, n);
        SetColorCode(n);
        if (FirstChar(text) != ';') return;
        text = WithoutFirst(text);
      }
    default:
      return;
  }
}

void IdleChar(uint8_t c) {
  switch (c) {
    case 0x00:
      return;
    case Backspace:
    case Delete:
      // Erasing stops at the left edge; it does not climb to the line above.
      if (CursorColumn() == 1) return;
      ConsoleWriteChar(Backspace);
      ConsoleWriteChar(' ');
      ConsoleWriteChar(Backspace);
      return;
    case Tab:
      // The blank comes before the test, so a tab at a stop still moves on: from column 9 to 17,
      // as from column 3 to 9.
      do ConsoleWriteChar(' ');
      while (CursorColumn() % 8 != 1);
      return;
    case FormFeed:
      ClearWindow();
      return;
    case Esc:
      AnsiBuffer = StrChar(static_cast<char>(Esc));
      return;
    default:
      ConsoleWriteChar(c);
      return;
  }
}

void EscapeChar(uint8_t c) {
  if (c == '[') {
    AppendChar(AnsiBuffer, static_cast<char>(c));
    return;
  }
  // The ESC was held back until now, since only "[" after it opens a sequence. After a second ESC
  // the buffer stays at length 1, so ESC ESC "[" shows one ESC and still opens a sequence.
  ConsoleWriteChar(Esc);
  if (c == Esc) return;  // still waiting after the second ESC
  ConsoleWriteChar(c);
  AnsiBuffer.length = 0;
}

void BracketChar(uint8_t c) {
  if (IsDigit(static_cast<char>(c))) {
    AppendChar(AnsiBuffer, static_cast<char>(c));
    return;
  }
  AnsiBuffer.length = 0;
  switch (c) {
    case 's':
      SavedAnsiRow = CursorRow();
      SavedAnsiColumn = CursorColumn();
      return;
    case 'u':
      GotoLow8(SavedAnsiColumn, SavedAnsiRow);
      return;
    case 'K':
      ClearToLineEnd();
      return;
    case 'H':
    case 'F':
      ConsoleGoto(1, 1);
      return;
    case 'A':
      GotoLow8(CursorColumn(), CursorRow() - 1);
      return;
    case 'B':
      GotoLow8(CursorColumn(), CursorRow() + 1);
      return;
    case 'C':
      GotoLow8(CursorColumn() + 1, CursorRow());
      return;
    case 'D':
      GotoLow8(CursorColumn() - 1, CursorRow());
      return;
    default:
      return;  // dropped, ";" included
  }
}

void ParameterChar(uint8_t c) {
  if (IsDigit(static_cast<char>(c)) || c == ';') {
    AppendChar(AnsiBuffer, static_cast<char>(c));  // dropped when full
    return;
  }
  // Index 2 skips ESC and "[": a collected "1;31" plus "m" becomes "1;31m". The copy is two
  // characters shorter than the buffer, so the final one fits even when the buffer is full.
  ShortString text = SubStr(AnsiBuffer, 2, 255);
  AppendChar(text, static_cast<char>(c));
  AnsiBuffer.length = 0;
  CarryOutCommand(text);
}

}  // namespace

// Nothing of a sequence is shown while it is collected. ESC "[2J" takes the length through 1, 2
// and 3, and the "J" sets it back to 0 before the window is cleared.
void AnsiLocalChar(uint8_t c) {
  switch (AnsiBuffer.length) {
    case StateIdle:
      IdleChar(c);
      return;
    case StateEscape:
      EscapeChar(c);
      return;
    case StateBracket:
      BracketChar(c);
      return;
    default:
      ParameterChar(c);
      return;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Without leading digits n is 0 and the text comes back whole, so n alone does not tell a missing
// number from a 0. 65538 wraps to 2.
ShortString TakeAnsiNumber(const ShortString& text, uint16_t& n) {
  n = 0;
  int i = 0;
  while (i < text.length && IsDigit(text.text[i])) {
    n = static_cast<uint16_t>(n * 10 + (text.text[i] - '0'));
    ++i;
  }
  return SubStr(text, i, 255);
}

void ResetAnsiInterpreter() {
  AnsiBuffer.length = 0;
  SavedAnsiRow = 1;
  SavedAnsiColumn = 1;
}
