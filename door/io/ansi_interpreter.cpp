// The local ANSI interpreter, a state machine. The length of AnsiBuffer is
// the state: 0 Idle, 1 Escape (ESC seen), 2 Bracket (ESC "["), 3 or more
// Parameters (ESC "[" a digit, then digits and ";"). Each state has a table
// of transitions: the characters they cover, the action, the next state;
// entering a state keeps AnsiBuffer to match it (Idle empties it, Escape
// makes it ESC, Bracket and Parameters append the character). Every
// position it hands to ConsoleGoto is the low 8 bits of the computed
// value; ConsoleGoto ignores a position outside the window, so a move past
// an edge leaves the cursor.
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

enum AnsiState : uint8_t { StateIdle = 0, StateEscape = 1, StateBracket = 2, StateParameters = 3, StateCount = 4 };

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

// --- Actions: one for each row of the tables below -------------------------

void Nothing(uint8_t) {}

void WriteChar(uint8_t c) { ConsoleWriteChar(c); }

void EraseLeft(uint8_t) {
  if (CursorColumn() == 1) return;
  ConsoleWriteChar(Backspace);
  ConsoleWriteChar(' ');
  ConsoleWriteChar(Backspace);
}

void TabOut(uint8_t) {
  do ConsoleWriteChar(' ');
  while (CursorColumn() % 8 != 1);
}

void ClearAll(uint8_t) { ClearWindow(); }

// The ESC that began no sequence is shown as a character.
void WriteEscape(uint8_t) { ConsoleWriteChar(Esc); }

void WriteEscapeAndChar(uint8_t c) {
  ConsoleWriteChar(Esc);
  ConsoleWriteChar(c);
}

void SavePosition(uint8_t) {
  SavedAnsiRow = CursorRow();
  SavedAnsiColumn = CursorColumn();
}

void RestorePosition(uint8_t) { GotoLow8(SavedAnsiColumn, SavedAnsiRow); }

void ClearLineEnd(uint8_t) { ClearToLineEnd(); }

void Home(uint8_t) { ConsoleGoto(1, 1); }

void UpOne(uint8_t) { GotoLow8(CursorColumn(), CursorRow() - 1); }

void DownOne(uint8_t) { GotoLow8(CursorColumn(), CursorRow() + 1); }

void RightOne(uint8_t) { GotoLow8(CursorColumn() + 1, CursorRow()); }

void LeftOne(uint8_t) { GotoLow8(CursorColumn() - 1, CursorRow()); }

// The final character of a sequence with parameters: the text after ESC
// "[" and the final character are carried out (AnsiBuffer is emptied as
// Idle is entered).
void CarryOut(uint8_t c) {
  ShortString text = SubStr(AnsiBuffer, 2, 255);
  AppendChar(text, static_cast<char>(c));
  CarryOutCommand(text);
}

// --- The tables ---------------------------------------------------------------

struct AnsiTransition {
  uint8_t first;  // the characters covered, first to last
  uint8_t last;
  void (*action)(uint8_t c);
  AnsiState next;
};

// In each table the first row that covers a character is taken; the last
// row covers every character.
constexpr AnsiTransition IdleTable[] = {
    {0x00, 0x00, Nothing, StateIdle},
    {Backspace, Backspace, EraseLeft, StateIdle},
    {Delete, Delete, EraseLeft, StateIdle},
    {Tab, Tab, TabOut, StateIdle},
    {FormFeed, FormFeed, ClearAll, StateIdle},
    {Esc, Esc, Nothing, StateEscape},
    {0x00, 0xFF, WriteChar, StateIdle},
};

constexpr AnsiTransition EscapeTable[] = {
    {'[', '[', Nothing, StateBracket},
    {Esc, Esc, WriteEscape, StateEscape},  // still waiting after the second ESC
    {0x00, 0xFF, WriteEscapeAndChar, StateIdle},
};

// Commands without parameters.
constexpr AnsiTransition BracketTable[] = {
    {'0', '9', Nothing, StateParameters},
    {'s', 's', SavePosition, StateIdle},
    {'u', 'u', RestorePosition, StateIdle},
    {'K', 'K', ClearLineEnd, StateIdle},
    {'H', 'H', Home, StateIdle},
    {'F', 'F', Home, StateIdle},
    {'A', 'A', UpOne, StateIdle},
    {'B', 'B', DownOne, StateIdle},
    {'C', 'C', RightOne, StateIdle},
    {'D', 'D', LeftOne, StateIdle},
    {0x00, 0xFF, Nothing, StateIdle},  // dropped, ";" included
};

constexpr AnsiTransition ParametersTable[] = {
    {'0', '9', Nothing, StateParameters},
    {';', ';', Nothing, StateParameters},
    {0x00, 0xFF, CarryOut, StateIdle},
};

struct AnsiStateTable {
  const AnsiTransition* rows;
  int count;
};

constexpr AnsiStateTable StateTables[StateCount] = {
    {IdleTable, sizeof IdleTable / sizeof IdleTable[0]},
    {EscapeTable, sizeof EscapeTable / sizeof EscapeTable[0]},
    {BracketTable, sizeof BracketTable / sizeof BracketTable[0]},
    {ParametersTable, sizeof ParametersTable / sizeof ParametersTable[0]},
};

// The row of the state's table that character c takes: the first whose
// range holds it, else the last. A table has a few rows and characters
// inside a sequence are few, so a look along the rows costs less than the
// room a table of every state and character would take in a 64 KB program.
const AnsiTransition& RowFor(AnsiState state, uint8_t c) {
  const AnsiStateTable& table = StateTables[state];
  for (int i = 0; i < table.count - 1; ++i) {
    if (c >= table.rows[i].first && c <= table.rows[i].last) return table.rows[i];
  }
  return table.rows[table.count - 1];
}

AnsiState CurrentState() {
  return AnsiBuffer.length >= StateParameters ? StateParameters : static_cast<AnsiState>(AnsiBuffer.length);
}

// AnsiBuffer as the state entered on character c requires.
void Enter(AnsiState state, uint8_t c) {
  switch (state) {
    case StateIdle:
      AnsiBuffer.length = 0;
      return;
    case StateEscape:
      AnsiBuffer = StrChar(static_cast<char>(Esc));
      return;
    default:
      AppendChar(AnsiBuffer, static_cast<char>(c));  // dropped when full
      return;
  }
}

}  // namespace

void AnsiLocalChar(uint8_t c) {
  // Text outside a sequence, by far the most of what is shown, is written
  // at once: the Idle table's last row, taken without the look-up.
  if (AnsiBuffer.length == 0 && c >= ' ' && c != Delete) {
    ConsoleWriteChar(c);
    return;
  }
  const AnsiState state = CurrentState();
  const AnsiTransition& transition = RowFor(state, c);
  transition.action(c);
  Enter(transition.next, c);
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
