#include "pc/linux/key_decoder.h"

#include "pc/linux/cp437.h"

namespace pc {
namespace {

constexpr uint8_t kEsc = 0x1B;

struct NumberKey {
  int number;
  uint8_t scanCode;
};

// ESC [ n ~ (VT220, xterm; rxvt ends shifted and controlled forms in $ and ^).
constexpr NumberKey kTildeKeys[] = {
    {1, scan::kHome},   {2, scan::kInsert}, {3, scan::kDelete}, {4, scan::kEnd},
    {5, scan::kPageUp}, {6, scan::kPageDown}, {7, scan::kHome}, {8, scan::kEnd},
    {11, scan::kF1},    {12, scan::kF2},    {13, scan::kF3},    {14, scan::kF4},
    {15, scan::kF5},    {17, scan::kF6},    {18, scan::kF7},    {19, scan::kF8},
    {20, scan::kF9},    {21, scan::kF10},   {23, scan::kF11},   {24, scan::kF12},
};

// For the keypad table the second field holds a plain character, which FinishSs3 appends without
// the leading 0.
struct FinalKey {
  uint8_t final;
  uint8_t scanCode;
};

// ESC [ letter, also with modifier parameters (ESC [ 1 ; 5 A).
constexpr FinalKey kCsiFinalKeys[] = {
    {'A', scan::kUp},   {'B', scan::kDown}, {'C', scan::kRight}, {'D', scan::kLeft},
    {'H', scan::kHome}, {'F', scan::kEnd},  {'E', scan::kCentre}, {'G', scan::kCentre},
    {'P', scan::kF1},   {'Q', scan::kF2},   {'R', scan::kF3},    {'S', scan::kF4},
    {'Z', scan::kShiftTab},
};

// ESC O letter (application cursor keys and the VT100 PF keys).
constexpr FinalKey kSs3FinalKeys[] = {
    {'A', scan::kUp},   {'B', scan::kDown}, {'C', scan::kRight}, {'D', scan::kLeft},
    {'H', scan::kHome}, {'F', scan::kEnd},  {'E', scan::kCentre},
    {'P', scan::kF1},   {'Q', scan::kF2},   {'R', scan::kF3},    {'S', scan::kF4},
};

// ESC O letter from the keypad in application mode: plain characters.
constexpr FinalKey kSs3KeypadCharacters[] = {
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'},  {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// The PC's scan codes of the letters (A 30, B 48, ...) and digits.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The 0 is a real character inside the string, so a reader of `keys` must go by its size and not
// stop at a NUL.
void Extended(std::string& keys, uint8_t scanCode) {
  keys += '\0';
  keys += static_cast<char>(scanCode);
}

// The result is an int so that -1 for "not found" stays apart from every byte value.
template <typename Table>
int Lookup(const Table& table, uint8_t final) {
  for (const auto& entry : table) {
    if (entry.final == final) return entry.scanCode;
  }
  return -1;
}

// The CP437 byte (128 to 255) of a glyph the terminal sent as UTF-8.
int Cp437ByteOfGlyph(char32_t codePoint) {
  for (int b = 128; b < 256; ++b) {
    if (Cp437CodePoint(static_cast<uint8_t>(b)) == codePoint) return b;
  }
  return -1;
}

}  // namespace

uint8_t AltScanCode(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  // The codes follow the keyboard's digit row, where 0 comes after 9: '1' gives 120, '5' gives
  // 124, '9' gives 128 and '0' gives 129.
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  return 0;
}

bool IsDecoderScanCode(uint8_t code) {
  if (code == scan::kShiftTab || code == scan::kF11 || code == scan::kF12) return true;
  if (code >= scan::kF1 && code <= scan::kDelete) return true;
  if (code >= 120 && code <= 129) return true;
  for (uint8_t s : kLetterScan) {
    if (s == code) return true;
  }
  return false;
}

// The other fields need no clearing: Feed zeroes the parameter fields on the byte after an ESC,
// and Ground sets the UTF-8 fields on a lead byte.
void KeyDecoder::Reset() {
  state_ = State::kGround;
  afterCarriageReturn_ = false;
}

// The decoder's state machine, after terminal programs' input parsers: for
// each state a table of rows (the bytes covered, the action, the next
// state, and whether the byte is taken again in the next state); the first
// row that covers a byte is used, and the last row of each table covers
// every byte. Entering kEscape clears the sequence collected.
struct KeyDecoderMachine {
  using State = KeyDecoder::State;

  // What an action writes to: the keys, Ctrl-Break, and whether the byte
  // before this one was a CR taken as a key.
  struct Out {
    std::string& keys;
    bool& ctrlBreak;
    bool afterCarriageReturn;
  };
  using Action = void (*)(KeyDecoder& d, uint8_t byte, Out& out);
  struct Row {
    uint8_t first;  // the bytes covered, first to last
    uint8_t last;
    Action action;
    State next;
    bool again = false;  // the byte is taken once more in the next state
  };
  struct Table {
    const Row* rows;
    size_t count;
  };
  template <size_t N>
  static constexpr Table Of(const Row (&rows)[N]) {
    return {rows, N};
  }
  // The tables, by state (below the actions).
  static const Row kGround[], kEscape[], kCsiEntry[], kCsi[], kSs3[], kLinuxFunction[], kUtf8Three[],
      kUtf8Two[], kUtf8Last[];
  static const Table kTables[];

  // --- Actions -----------------------------------------------------------------

  static void Ignore(KeyDecoder&, uint8_t, Out&) {}
  static void Key(KeyDecoder&, uint8_t byte, Out& out) { out.keys += static_cast<char>(byte); }
  static void CtrlBreak(KeyDecoder&, uint8_t, Out& out) { out.ctrlBreak = true; }
  static void CarriageReturn(KeyDecoder& d, uint8_t, Out& out) {
    out.keys += '\r';
    d.afterCarriageReturn_ = true;
  }
  // LF is Enter too, except right after a CR (CR LF is one Enter).
  static void LineFeed(KeyDecoder&, uint8_t, Out& out) {
    if (!out.afterCarriageReturn) out.keys += '\r';
  }
  static void Rubout(KeyDecoder&, uint8_t, Out& out) { out.keys += '\b'; }
  // An ESC that began nothing: the ESC key.
  static void EscapeKey(KeyDecoder&, uint8_t, Out& out) { out.keys += static_cast<char>(kEsc); }
  static void AltKey(KeyDecoder&, uint8_t byte, Out& out) { Extended(out.keys, AltScanCode(byte)); }

  static void Utf8Lead(KeyDecoder& d, uint8_t byte, Out&) {
    d.codePoint_ = byte & (byte < 0xE0 ? 0x1F : (byte < 0xF0 ? 0x0F : 0x07));
  }
  static void Utf8More(KeyDecoder& d, uint8_t byte, Out&) { d.codePoint_ = (d.codePoint_ << 6) | (byte & 0x3F); }
  static void Utf8End(KeyDecoder& d, uint8_t byte, Out& out) {
    Utf8More(d, byte, out);
    const int b = Cp437ByteOfGlyph(d.codePoint_);
    if (b >= 0) out.keys += static_cast<char>(b);
  }

  static void CountParameterByte(KeyDecoder& d) {
    if (++d.parameterBytes_ > KeyDecoder::kMaxParameterBytes) d.unusable_ = true;
  }
  static void CsiDigit(KeyDecoder& d, uint8_t byte, Out&) {
    CountParameterByte(d);
    if (!d.firstParameterDone_ && d.firstParameter_ < 1000) d.firstParameter_ = d.firstParameter_ * 10 + (byte - '0');
  }
  static void CsiSeparator(KeyDecoder& d, uint8_t, Out&) {
    CountParameterByte(d);
    d.firstParameterDone_ = true;
  }
  // A private marker (?, <, =, >) or a colon in the first parameter.
  static void CsiMarker(KeyDecoder& d, uint8_t, Out&) {
    CountParameterByte(d);
    if (!d.firstParameterDone_) d.unusable_ = true;
  }
  static void CsiIntermediate(KeyDecoder& d, uint8_t, Out&) { d.unusable_ = true; }
  static void CsiFinal(KeyDecoder& d, uint8_t byte, Out& out) {
    if (!d.unusable_) FinishCsi(d, byte, out.keys);
  }

  // Old xterm modifiers (ESC O 5 P): counted, otherwise ignored.
  static void Ss3Parameter(KeyDecoder& d, uint8_t, Out&) { ++d.parameterBytes_; }
  static void Ss3Final(KeyDecoder&, uint8_t byte, Out& out) { FinishSs3(byte, out.keys); }
  // ESC O and then no final: Alt-O, when nothing came between.
  static void Ss3Abandoned(KeyDecoder& d, uint8_t, Out& out) {
    if (d.parameterBytes_ == 0) Extended(out.keys, AltScanCode('O'));
  }

  static void LinuxFunctionKey(KeyDecoder&, uint8_t byte, Out& out) {
    Extended(out.keys, static_cast<uint8_t>(scan::kF1 + (byte - 'A')));
  }

  static void FinishCsi(const KeyDecoder& d, uint8_t final, std::string& keys) {
    if (final == '~' || final == '$' || final == '^' || final == '@') {
      for (const NumberKey& entry : kTildeKeys) {
        if (entry.number == d.firstParameter_) {
          Extended(keys, entry.scanCode);
          return;
        }
      }
      return;
    }
    // ESC [ 1 ; 5 C and ESC [ C name the same key; any other first number
    // with a letter is not a key.
    if (d.firstParameter_ > 1) return;
    const int scanCode = Lookup(kCsiFinalKeys, final);
    if (scanCode >= 0) Extended(keys, static_cast<uint8_t>(scanCode));
  }

  static void FinishSs3(uint8_t final, std::string& keys) {
    const int scanCode = Lookup(kSs3FinalKeys, final);
    if (scanCode >= 0) {
      Extended(keys, static_cast<uint8_t>(scanCode));
      return;
    }
    const int character = Lookup(kSs3KeypadCharacters, final);
    if (character >= 0) keys += static_cast<char>(character);
  }

  static const Row& RowFor(State state, uint8_t byte);
  static void Enter(KeyDecoder& d, State state) {
    d.state_ = state;
    if (state == State::kEscape) {
      d.firstParameter_ = 0;
      d.firstParameterDone_ = false;
      d.parameterBytes_ = 0;
      d.unusable_ = false;
    }
  }

  static void Take(KeyDecoder& d, uint8_t byte, Out& out) {
    const Row& row = RowFor(d.state_, byte);
    row.action(d, byte, out);
    Enter(d, row.next);
    if (row.again) Take(d, byte, out);
  }
};


// --- The tables -----------------------------------------------------------------

const KeyDecoderMachine::Row KeyDecoderMachine::kGround[] = {
    {kEsc, kEsc, Ignore, State::kEscape},
    {0x03, 0x03, CtrlBreak, State::kGround},  // raw mode sends Ctrl-C instead of a signal
    {0x00, 0x00, Ignore, State::kGround},     // a NUL would read as the start of an extended key
    {'\r', '\r', CarriageReturn, State::kGround},
    {'\n', '\n', LineFeed, State::kGround},
    {0x7F, 0x7F, Rubout, State::kGround},
    {0xC2, 0xDF, Utf8Lead, State::kUtf8Last},
    {0xE0, 0xEF, Utf8Lead, State::kUtf8Two},
    {0xF0, 0xF4, Utf8Lead, State::kUtf8Three},
    {0x80, 0xFF, Ignore, State::kGround},  // a stray UTF-8 byte: not a key
    {0x00, 0xFF, Key, State::kGround},
};

const KeyDecoderMachine::Row KeyDecoderMachine::kEscape[] = {
    {'[', '[', Ignore, State::kCsiEntry},
    {'O', 'O', Ignore, State::kSs3},
    {kEsc, kEsc, EscapeKey, State::kEscape},  // the first ESC stood alone
    {'0', '9', AltKey, State::kGround},
    {'A', 'Z', AltKey, State::kGround},
    {'a', 'z', AltKey, State::kGround},
    {0x00, 0xFF, EscapeKey, State::kGround, true},
};

// Before the first parameter byte, "[" begins the Linux console's function
// keys (ESC [ [ A); any other byte is taken as in the rest of a CSI.
const KeyDecoderMachine::Row KeyDecoderMachine::kCsiEntry[] = {
    {'[', '[', Ignore, State::kLinuxFunction},
    {0x20, 0x2F, CsiIntermediate, State::kCsiEntry},
    {0x00, 0xFF, Ignore, State::kCsi, true},
};

const KeyDecoderMachine::Row KeyDecoderMachine::kCsi[] = {
    {'0', '9', CsiDigit, State::kCsi},
    {';', ';', CsiSeparator, State::kCsi},
    {0x3A, 0x3F, CsiMarker, State::kCsi},
    {0x20, 0x2F, CsiIntermediate, State::kCsi},
    {0x40, 0x7E, CsiFinal, State::kGround},
    {kEsc, kEsc, Ignore, State::kEscape},
    {0x00, 0xFF, Ignore, State::kGround, true},  // a control or a byte above 0x7E ends it unused
};

const KeyDecoderMachine::Row KeyDecoderMachine::kSs3[] = {
    {0x30, 0x3F, Ss3Parameter, State::kSs3},
    {0x40, 0x7E, Ss3Final, State::kGround},
    {kEsc, kEsc, Ss3Abandoned, State::kEscape},
    {0x00, 0xFF, Ss3Abandoned, State::kGround, true},
};

const KeyDecoderMachine::Row KeyDecoderMachine::kLinuxFunction[] = {
    {'A', 'E', LinuxFunctionKey, State::kGround},
    {kEsc, kEsc, Ignore, State::kEscape},
    {0x20, 0x7E, Ignore, State::kGround},
    {0x00, 0xFF, Ignore, State::kGround, true},
};

// A byte that is no continuation byte ends the character unused.
const KeyDecoderMachine::Row KeyDecoderMachine::kUtf8Three[] = {
    {0x80, 0xBF, Utf8More, State::kUtf8Two},
    {0x00, 0xFF, Ignore, State::kGround, true},
};
const KeyDecoderMachine::Row KeyDecoderMachine::kUtf8Two[] = {
    {0x80, 0xBF, Utf8More, State::kUtf8Last},
    {0x00, 0xFF, Ignore, State::kGround, true},
};
const KeyDecoderMachine::Row KeyDecoderMachine::kUtf8Last[] = {
    {0x80, 0xBF, Utf8End, State::kGround},
    {0x00, 0xFF, Ignore, State::kGround, true},
};

// By State.
const KeyDecoderMachine::Table KeyDecoderMachine::kTables[] = {
    Of(kGround), Of(kEscape),    Of(kCsiEntry), Of(kCsi),      Of(kSs3),
    Of(kLinuxFunction), Of(kUtf8Three), Of(kUtf8Two), Of(kUtf8Last),
};

const KeyDecoderMachine::Row& KeyDecoderMachine::RowFor(State state, uint8_t byte) {
  const Table& table = kTables[static_cast<size_t>(state)];
  for (size_t i = 0; i + 1 < table.count; ++i) {
    if (byte >= table.rows[i].first && byte <= table.rows[i].last) return table.rows[i];
  }
  return table.rows[table.count - 1];
}


void KeyDecoder::Feed(uint8_t byte, std::string& keys, bool& ctrlBreak) {
  KeyDecoderMachine::Out out{keys, ctrlBreak, afterCarriageReturn_};
  afterCarriageReturn_ = false;
  KeyDecoderMachine::Take(*this, byte, out);
}

// In ground state this changes nothing, not even the memory of a CR, so a timeout between CR and
// LF still leaves one Enter.
void KeyDecoder::Expire(std::string& keys) {
  if (state_ == State::kEscape) {
    keys += static_cast<char>(kEsc);
  } else if (state_ == State::kSs3 && parameterBytes_ == 0) {
    Extended(keys, AltScanCode('O'));
  }
  state_ = State::kGround;
}

}  // namespace pc
