// wish.1 as the sysop reads it, on arbitrary file contents: no crash; every
// line of the text lands in one entry (as a line, a header, or the empty
// line that ended an entry); the UTF-8 text is valid UTF-8 with no control
// but LF, one LF per line; the JSON is valid JSON (checked by a strict
// reader here) of one object per entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/linux/wish_entries.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) return false;
    uint32_t code = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const uint8_t c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((c >> 6) != 2) return false;
      code = (code << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// A strict reader of the JSON the export writes: an array of objects whose
// values are strings, null or arrays of strings.
struct JsonReader {
  std::string_view text;
  size_t at = 0;

  void Blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
  }
  bool Take(char c) {
    Blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool String() {
    if (!Take('"')) return false;
    while (at < text.size() && text[at] != '"') {
      const uint8_t c = static_cast<uint8_t>(text[at]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at >= text.size()) return false;
        if (text[at] == 'u') {
          if (at + 4 >= text.size()) return false;
          for (int k = 1; k <= 4; ++k) {
            const char h = text[at + static_cast<size_t>(k)];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) return false;
          }
          at += 4;
        } else if (text[at] != '"' && text[at] != '\\') {
          return false;
        }
      }
      ++at;
    }
    return Take('"');
  }
  bool StringOrNull() {
    Blanks();
    if (text.substr(at, 4) == "null") {
      at += 4;
      return true;
    }
    return String();
  }
  bool Key(const char* name) {
    Blanks();
    const std::string quoted = std::string("\"") + name + "\"";
    if (text.substr(at, quoted.size()) != quoted) return false;
    at += quoted.size();
    return Take(':');
  }
  bool Lines() {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      if (!String()) return false;
    } while (Take(','));
    return Take(']');
  }
  bool Entry() {
    return Take('{') && Key("name") && StringOrNull() && Take(',') && Key("date") && StringOrNull() && Take(',') &&
           Key("lines") && Lines() && Take('}');
  }
  // The number of entries, or -1 when the text is not such JSON.
  long Entries() {
    long count = 0;
    if (!Take('[')) return -1;
    if (!Take(']')) {
      do {
        if (!Entry()) return -1;
        ++count;
      } while (Take(','));
      if (!Take(']')) return -1;
    }
    if (at + 1 != text.size() || text[at] != '\n') return -1;
    return count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto lines = pc::WishFileLines(file);
  const auto entries = pc::ParseWishFile(file);
  size_t kept = 0, headers = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    kept += entries[i].lines.size();
    if (entries[i].name) ++headers;
    Check(entries[i].name.has_value() || i == 0);  // only the first stands without a header
  }
  Check(kept + headers <= lines.size() && lines.size() - kept - headers <= headers);

  const std::string text = pc::WishFileText(file);
  Check(ValidUtf8(text));
  size_t lineEnds = 0;
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    Check(b >= 0x20 || c == '\n');
    Check(b != 0x7F);
    lineEnds += c == '\n' ? 1 : 0;
  }
  Check(lineEnds == lines.size());

  const std::string json = pc::WishEntriesJson(entries);
  Check(ValidUtf8(json));
  JsonReader reader{json};
  Check(reader.Entries() == static_cast<long>(entries.size()));
  return 0;
}
