// The UTF-8 filter of a ",utf8" line on arbitrary caller input, fed in two
// pieces: no crash, never more bytes out than in, nothing but ASCII that
// was typed as ASCII and the bytes 0x80 to 0xFF, and every CP437 byte sent
// as UTF-8 coming back as itself. The log-text conversion of standard
// error on the same bytes: valid text, no control but LF and tab.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/linux/log_text.h"
#include "pc/linux/utf8_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pc::linux_lines::Utf8Filter;
  Utf8Filter filter;
  std::string out;
  const size_t half = size / 2;
  filter.Decode(data, half, out);
  filter.Decode(data + half, size - half, out);
  if (out.size() > size) std::abort();
  size_t ascii = 0;
  for (size_t i = 0; i < size; ++i) ascii += data[i] < 0x80 ? 1 : 0;
  size_t asciiOut = 0;
  for (char c : out) asciiOut += static_cast<uint8_t>(c) < 0x80 ? 1 : 0;
  if (asciiOut > ascii) std::abort();  // no control or letter made up of a sequence

  std::string encoded;
  for (size_t i = 0; i < size; ++i) {
    uint8_t bytes[Utf8Filter::kMaxEncoded];
    const int n = Utf8Filter::Encode(data[i], bytes);
    if (n < 1 || n > Utf8Filter::kMaxEncoded) std::abort();
    for (int k = 0; k < n; ++k) {
      if (bytes[k] == 0xFF) std::abort();
      encoded += static_cast<char>(bytes[k]);
    }
  }
  Utf8Filter back;
  std::string again;
  back.Decode(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), again);
  if (again != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

  pc::LogText log;
  std::string lines;
  log.Convert(reinterpret_cast<const char*>(data), half, lines);
  log.Convert(reinterpret_cast<const char*>(data) + half, size - half, lines);
  for (char c : lines) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 && b != '\n' && b != '\t') std::abort();
    if (b == 0x7F) std::abort();
  }
  return 0;
}
