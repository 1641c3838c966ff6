// The door's local messages as a log takes them. With no terminal the text
// the door writes to its console goes to standard error, where a BBS keeps
// it in a UTF-8 log: there every byte 0x80 to 0xFF is its CP437 glyph in
// UTF-8 (0xFE the square), CR LF, a lone CR and a lone LF each end a line
// with one LF, a tab stays, and the other control bytes (the BEL meant for
// the PC's speaker among them) are left out.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

class LogText {
 public:
  // Appends the log form of `length` console bytes to `out`; a CR at the
  // end is remembered, so that the LF of a CR LF split between two writes
  // makes no second line.
  void Convert(const char* text, size_t length, std::string& out);

 private:
  bool afterCr_ = false;
};

}  // namespace pc
