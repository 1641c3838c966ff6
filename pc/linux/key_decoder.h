// The sysop's keys: bytes from a terminal in raw mode decoded into the
// PC's keys. A plain key is its character; an extended key is 0 followed by
// its scan code (F1 0,59 ... F10 0,68, Home 0,71, Alt-D 0,32, ...).
//
// A small state machine driven by tables: the xterm/VT220 CSI forms
// (ESC [ 1 1 ~, ESC [ A, ESC [ 1 ; 5 C ...), the SS3 forms (ESC O P ...),
// the rxvt forms (ESC [ 1 1 ^ ...), the Linux console's ESC [ [ A to E, and
// ESC followed by a letter or digit as the Alt key. An ESC that nothing
// follows (the caller of Expire decides "nothing": about 30 ms) is ESC.
// Unknown sequences are dropped whole; no sequence byte ever becomes a key.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of its sequence.
  static constexpr uint64_t kEscapeWaitMicros = 30000;

  // Decodes one byte from the terminal; PC key bytes are appended to
  // `keys`. Ctrl-C (byte 3: raw mode sends it instead of a signal) plays the
  // PC's Ctrl-Break and sets `ctrlBreak`.
  void Feed(uint8_t byte, std::string& keys, bool& ctrlBreak);

  // An ESC or an unfinished sequence waits for more bytes.
  bool Pending() const { return state_ != State::kGround; }

  // Nothing more came: a lone ESC becomes 27, ESC O becomes Alt-O, an
  // unfinished sequence is dropped.
  void Expire(std::string& keys);

  void Reset();

 private:
  // The states and their transitions are tables in key_decoder.cpp.
  friend struct KeyDecoderMachine;
  enum class State : uint8_t {
    kGround,
    kEscape,         // ESC
    kCsiEntry,       // ESC [ and no parameter byte yet
    kCsi,            // ESC [ and a parameter byte
    kSs3,            // ESC O
    kLinuxFunction,  // ESC [ [
    kUtf8Three,      // a UTF-8 lead byte: three continuation bytes to come
    kUtf8Two,        // two to come
    kUtf8Last,       // the last one to come
  };
  static constexpr int kMaxParameterBytes = 16;

  State state_ = State::kGround;
  bool afterCarriageReturn_ = false;  // the last byte fed was a CR taken as a key
  // The sequence collected so far (cleared as ESC is taken).
  int firstParameter_ = 0;
  bool firstParameterDone_ = false;
  int parameterBytes_ = 0;
  bool unusable_ = false;  // private marker, intermediate or overlong
  // A UTF-8 character from the terminal, turned back into its CP437 byte.
  char32_t codePoint_ = 0;
};

// Scan codes of the PC keyboard that the decoder gives.
namespace scan {
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                  kF8 = 66, kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;
constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kCentre = 76, kRight = 77,
                  kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr uint8_t kShiftTab = 15;
}  // namespace scan

// The scan code of Alt with a letter or digit; 0 for any other byte.
uint8_t AltScanCode(uint8_t character);

// True when `code` is a scan code the decoder may send after a 0.
bool IsDecoderScanCode(uint8_t code);

}  // namespace pc
