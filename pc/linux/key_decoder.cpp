/*
 * Turns the byte stream of a terminal into PC keys, one byte per call. Feed acts on the current
 * state: Ground handles plain characters and opens escape and UTF-8 sequences, later bytes gather
 * parameters, and FinishCsi or FinishSs3 looks the last byte up in the tables. The state lives
 * between calls, so a sequence may arrive split over several reads. An ESC produces nothing until
 * the next byte or a call of Expire settles what it was, so the caller has to run the timeout.
 */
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

// `ctrlBreak` is only ever set here, so the caller clears it before looking for the next one.
void KeyDecoder::Ground(uint8_t byte, std::string& keys, bool& ctrlBreak) {
  bool carriageReturn = false;
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == 0x03) {
    ctrlBreak = true;
  } else if (byte == 0x00) {
    // A NUL from the terminal would read as the start of an extended key.
  } else if (byte == '\r') {
    keys += '\r';
    carriageReturn = true;
  } else if (byte == '\n') {
    // CR LF counts as one Enter and a lone LF as one too: CR LF LF gives two.
    if (!afterCarriageReturn_) keys += '\r';
  } else if (byte == 0x7F) {
    keys += '\b';
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    // 0xC0, 0xC1 and bytes above 0xF4 cannot start valid UTF-8. The lead byte gives the number of
    // bytes to follow and the top bits of the code point.
    state_ = State::kUtf8;
    continuationBytes_ = byte < 0xE0 ? 1 : (byte < 0xF0 ? 2 : 3);
    codePoint_ = byte & (byte < 0xE0 ? 0x1F : (byte < 0xF0 ? 0x0F : 0x07));
  } else if (byte >= 0x80) {
    // A stray UTF-8 byte: not a key.
  } else {
    keys += static_cast<char>(byte);
  }
  // Set on every path, so a byte between CR and LF, even an ignored NUL, breaks the pair.
  afterCarriageReturn_ = carriageReturn;
}

void KeyDecoder::Feed(uint8_t byte, std::string& keys, bool& ctrlBreak) {
  switch (state_) {
    case State::kGround:
      Ground(byte, keys, ctrlBreak);
      return;

    case State::kEscape:
      afterCarriageReturn_ = false;
      firstParameter_ = 0;
      firstParameterDone_ = false;
      parameterBytes_ = 0;
      unusable_ = false;
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte == kEsc) {
        // The state stays kEscape, as the second ESC may open a sequence: ESC ESC [ A gives 27 and
        // then 0,72.
        keys += static_cast<char>(kEsc);  // the first ESC stood alone
      } else if (uint8_t alt = AltScanCode(byte); alt != 0) {
        Extended(keys, alt);
        state_ = State::kGround;
      } else {
        keys += static_cast<char>(kEsc);
        // The state goes back to ground before the call because Ground may itself begin a UTF-8
        // character; setting it afterwards would lose that.
        state_ = State::kGround;
        Ground(byte, keys, ctrlBreak);
      }
      return;

    case State::kCsi:
      if (parameterBytes_ == 0 && byte == '[') {
        state_ = State::kLinuxFunction;
      } else if (byte >= 0x30 && byte <= 0x3F) {
        // An overlong sequence is still read up to its final byte, so that its remainder doesn't
        // turn into typed characters.
        if (++parameterBytes_ > kMaxParameterBytes) unusable_ = true;
        if (byte >= '0' && byte <= '9' && !firstParameterDone_) {
          // Digits stop counting once the value reaches 1000, so it can't pass 9999 and overflow,
          // and no such value matches a key.
          if (firstParameter_ < 1000) firstParameter_ = firstParameter_ * 10 + (byte - '0');
        } else if (byte == ';') {
          firstParameterDone_ = true;
        } else if (!firstParameterDone_) {
          unusable_ = true;  // a private marker (?, <, =, >) or a colon
        }
      } else if (byte >= 0x20 && byte <= 0x2F) {
        unusable_ = true;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        if (!unusable_) FinishCsi(byte, keys);
      } else {
        // A control or a byte above 0x7E inside a sequence ends it unused.
        state_ = State::kGround;
        if (byte == kEsc) {
          state_ = State::kEscape;
        } else {
          Ground(byte, keys, ctrlBreak);
        }
      }
      return;

    case State::kSs3:
      if (byte >= 0x30 && byte <= 0x3F) {
        ++parameterBytes_;  // old xterm modifiers (ESC O 5 P): ignored
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        FinishSs3(byte, keys);
      } else {
        state_ = State::kGround;
        // No SS3 sequence followed, so ESC O was Alt-O (0,24); the byte that showed this is then
        // decoded by itself. ESC O CR gives 0,24 and CR.
        if (parameterBytes_ == 0) Extended(keys, AltScanCode('O'));
        if (byte == kEsc) {
          state_ = State::kEscape;
        } else {
          Ground(byte, keys, ctrlBreak);
        }
      }
      return;

    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        // Relies on F1 to F5 having consecutive codes: 'C' gives 61, F3.
        Extended(keys, static_cast<uint8_t>(scan::kF1 + (byte - 'A')));
      } else if (byte == kEsc) {
        state_ = State::kEscape;
      } else if (byte < 0x20 || byte > 0x7E) {
        Ground(byte, keys, ctrlBreak);
      }
      return;

    case State::kUtf8:
      // A character cut short is dropped, but the byte that cut it still counts: 0xC3 'A' gives
      // 'A'.
      if ((byte & 0xC0) != 0x80) {
        state_ = State::kGround;
        Ground(byte, keys, ctrlBreak);
        return;
      }
      // Each continuation byte adds six bits: 0xC3 0xA9 starts at 3 and becomes 3 * 64 + 41 = 233,
      // U+00E9. A glyph outside CP437 gives no key.
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--continuationBytes_ == 0) {
        state_ = State::kGround;
        int b = Cp437ByteOfGlyph(codePoint_);
        if (b >= 0) keys += static_cast<char>(b);
      }
      return;
  }
}

// Modifiers after the first parameter are ignored, so ESC [ 3 ; 5 ~ is plain Delete, 0,83.
void KeyDecoder::FinishCsi(uint8_t final, std::string& keys) {
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    for (const NumberKey& entry : kTildeKeys) {
      if (entry.number == firstParameter_) {
        Extended(keys, entry.scanCode);
        return;
      }
    }
    return;
  }
  // ESC [ 1 ; 5 C and ESC [ C name the same key; any other first number
  // with a letter is not a key.
  if (firstParameter_ > 1) return;
  int scanCode = Lookup(kCsiFinalKeys, final);
  if (scanCode >= 0) Extended(keys, static_cast<uint8_t>(scanCode));
}

void KeyDecoder::FinishSs3(uint8_t final, std::string& keys) {
  int scanCode = Lookup(kSs3FinalKeys, final);
  if (scanCode >= 0) {
    Extended(keys, static_cast<uint8_t>(scanCode));
    return;
  }
  int character = Lookup(kSs3KeypadCharacters, final);
  if (character >= 0) keys += static_cast<char>(character);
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
