// The local ANSI interpreter on any byte stream (what a caller's screen file
// or the door's own output may hold): the cursor stays in the door window and
// the sequence buffer within its 255 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/io/ansi_interpreter.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testpc::Reset();
  ResetAnsiInterpreter();
  SetWindow(1, 1, 80, 23);
  for (size_t i = 0; i < size; ++i) {
    AnsiLocalChar(data[i]);
    if (CursorColumn() < 1 || CursorColumn() > 80 || CursorRow() < 1 || CursorRow() > 23) std::abort();
  }
  // Rows 24 and 25 lie outside the window: nothing may touch them.
  for (int x = 1; x <= 80; ++x) {
    if (testpc::ScreenChar(x, 24) != ' ' || testpc::ScreenAttr(x, 24) != 7) std::abort();
  }
  return 0;
}
