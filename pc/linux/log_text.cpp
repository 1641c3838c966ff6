/*
 * Works byte by byte and carries one fact between calls: whether the last byte was a CR.
 */
#include "pc/linux/log_text.h"

#include <cstdint>

#include "pc/linux/cp437.h"

namespace pc {

void LogText::Convert(const char* text, size_t length, std::string& out) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    // Read before the update, so CR LF gives one line end but LF LF gives two.
    const bool afterCr = afterCr_;
    afterCr_ = b == '\r';
    if (b == '\r') {
      out += '\n';
    } else if (b == '\n') {
      if (!afterCr) out += '\n';
    } else if (b == '\t' || (b >= 0x20 && b < 0x7F)) {
      out += static_cast<char>(b);
    } else if (b >= 0x80) {
      char utf8[4];
      out.append(utf8, static_cast<size_t>(Cp437Utf8(b, utf8)));
    }
  }
}

}  // namespace pc
