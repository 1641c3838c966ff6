// The key decoder on any bytes from a terminal: it never crashes, and what
// it gives is always a run of PC keys: a 0 is always followed by a scan code
// of the keyboard, and no plain key is a NUL or a Ctrl-C.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/linux/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::KeyDecoder decoder;
  std::string keys;
  bool ctrlBreak = false;
  for (size_t i = 0; i < size; ++i) {
    // A byte 0xFF in the input stands for "the ESC wait ran out here".
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
      decoder.Expire(keys);
      ++i;
      continue;
    }
    decoder.Feed(data[i], keys, ctrlBreak);
  }
  decoder.Expire(keys);
  if (decoder.Pending()) std::abort();
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t k = static_cast<uint8_t>(keys[i]);
    if (k == 0x03) std::abort();
    if (k == 0) {
      if (i + 1 >= keys.size()) std::abort();
      if (!pc::IsDecoderScanCode(static_cast<uint8_t>(keys[i + 1]))) std::abort();
      ++i;
    }
  }
  return 0;
}
