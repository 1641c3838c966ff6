// DOS text files read by DOS rules: a line ends at CR, an LF right after it
// belongs to the line end (with lineFeedEndsLine an LF alone ends a line
// too); a Ctrl-Z or the physical end ends the text. endOfText is DOS's
// end-of-file test: it is set as soon as the next byte would be the Ctrl-Z
// or the physical end, so a loop that reads a line and then tests it sees
// exactly the lines of the file. Numbers in text follow the same rules.
#include "pc/core/dos_text.h"

#include <cstdint>

#include "pc/core/dos_file_rules.h"
#include "pc/pc.h"

namespace pc {
namespace {

int PeekAt(DosFile& file) {
  if (file.endOfText || file.inputError != 0) return -1;
  if (file.bufferPosition >= file.bufferFill) {
    const int n = FillTextBuffer(file);
    if (n < 0) {
      file.inputError = -n;
      return -1;
    }
    file.bufferFill = static_cast<uint16_t>(n);
    file.bufferPosition = 0;
    if (n == 0) {
      file.endOfText = true;
      return -1;
    }
  }
  const uint8_t c = file.buffer[file.bufferPosition];
  if (c == kCtrlZ) {
    file.endOfText = true;
    return -1;
  }
  return c;
}

void Take(DosFile& file) { ++file.bufferPosition; }

// False (with the input error 103 or 104 set) unless the file is open for
// reading text; false too while an input error is pending.
bool ReadyToRead(DosFile& file) {
  if (file.inputError != 0) return false;
  if (!IsOpen(file)) {
    file.inputError = DosFileNotOpen;
  } else if (file.kind != DosFileKind::TextRead) {
    file.inputError = DosFileNotOpenForInput;
  }
  return file.inputError == 0;
}

// Reads to the end of the line, its line end taken; the first `keep`
// characters go to `line`. Returns the count stored.
int ReadRestOfLine(DosFile& file, char* line, int keep) {
  int length = 0;
  // The buffered bytes are taken a run at a time, up to the next byte that
  // ends the line or the text.
  while (PeekAt(file) >= 0) {
    const uint8_t* run = file.buffer + file.bufferPosition;
    const int available = file.bufferFill - file.bufferPosition;
    int n = 0;
    while (n < available) {
      const uint8_t c = run[n];
      if (c == kCr || c == kCtrlZ || (c == kLf && file.lineFeedEndsLine)) break;
      ++n;
    }
    const int kept = n < keep - length ? n : keep - length;
    for (int i = 0; i < kept; ++i) line[length + i] = static_cast<char>(run[i]);
    length += kept;
    file.bufferPosition = static_cast<uint16_t>(file.bufferPosition + n);
    if (n == available) continue;  // the buffer is spent: fill it again
    const uint8_t c = run[n];
    if (c == kCtrlZ) continue;     // PeekAt ends the text there
    Take(file);
    if (c == kCr && PeekAt(file) == kLf) Take(file);
    break;
  }
  PeekAt(file);  // settles endOfText for the next read
  return length;
}

// A number in a text file: an optional sign, then decimal digits (a "."
// and digits after them drop the fraction) or "$" and hexadecimal digits.
// Decimal values are signed 32-bit; hexadecimal ones may use all 32 bits
// ($FFFFFFFF is -1), as the door kit's own conversion of texts does.
class NumberRun {
 public:
  void Add(uint8_t c) {
    const int digit = DigitOf(c);
    switch (state_) {
      case State::Start:
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          state_ = State::Sign;
          return;
        }
        [[fallthrough]];
      case State::Sign:
        if (c == '$') {
          state_ = State::Dollar;
        } else if (digit >= 0 && digit < 10) {
          state_ = State::Decimal;
          Accumulate(10, digit);
        } else {
          state_ = State::Bad;
        }
        return;
      case State::Decimal:
        if (digit >= 0 && digit < 10) {
          Accumulate(10, digit);
        } else {
          state_ = c == '.' ? State::Point : State::Bad;
        }
        return;
      case State::Point:
      case State::Fraction:
        state_ = digit >= 0 && digit < 10 ? State::Fraction : State::Bad;
        return;
      case State::Dollar:
      case State::Hex:
        if (digit >= 0) {
          state_ = State::Hex;
          Accumulate(16, digit);
        } else {
          state_ = State::Bad;
        }
        return;
      case State::Bad:
        return;
    }
  }

  bool Value(int32_t& value) const {
    if (state_ == State::Hex) {
      uint32_t bits = static_cast<uint32_t>(magnitude_);
      if (negative_) bits = 0u - bits;
      value = static_cast<int32_t>(bits);
      return true;
    }
    if (state_ != State::Decimal && state_ != State::Fraction) return false;
    if (magnitude_ > (negative_ ? 0x80000000LL : 0x7FFFFFFFLL)) return false;
    value = static_cast<int32_t>(negative_ ? -magnitude_ : magnitude_);
    return true;
  }

 private:
  enum class State : uint8_t { Start, Sign, Decimal, Point, Fraction, Dollar, Hex, Bad };

  static int DigitOf(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void Accumulate(int base, int digit) {
    magnitude_ = magnitude_ * base + digit;
    if (magnitude_ > 0xFFFFFFFFLL) state_ = State::Bad;
  }

  State state_ = State::Start;
  bool negative_ = false;
  int64_t magnitude_ = 0;
};

}  // namespace

int PeekText(DosFile& file) { return PeekAt(file); }

}  // namespace pc

using pc::PeekAt;
using pc::ReadRestOfLine;
using pc::ReadyToRead;
using pc::Take;
using pc::NumberRun;
using pc::kMaxTextLine;

int ReadTextLine(DosFile& file, char* line, int capacity) {
  if (!ReadyToRead(file)) return 0;
  const int keep = capacity < 0 ? 0 : capacity > kMaxTextLine ? kMaxTextLine : capacity;
  return ReadRestOfLine(file, line, keep);
}

void SkipTextLine(DosFile& file) {
  if (ReadyToRead(file)) ReadRestOfLine(file, nullptr, 0);
}

int32_t ReadTextNumber(DosFile& file) {
  if (!ReadyToRead(file)) return 0;
  int c;
  while ((c = PeekAt(file)) >= 0 && c <= 32) Take(file);
  if (c < 0) return 0;  // the end of the text: 0 without error
  NumberRun run;
  while ((c = PeekAt(file)) > 32) {
    run.Add(static_cast<uint8_t>(c));
    Take(file);
  }
  ReadRestOfLine(file, nullptr, 0);
  int32_t value = 0;
  if (file.inputError != 0) return 0;
  if (!run.Value(value)) {
    file.inputError = DosInvalidNumber;
    return 0;
  }
  return value;
}

int TextIoResult(DosFile& file) {
  const int error = file.inputError;
  file.inputError = 0;
  return error;
}

