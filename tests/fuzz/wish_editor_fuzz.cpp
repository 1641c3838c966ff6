// The wish list editor fed arbitrary bytes from a remote caller: whatever
// the caller sends, every line stored in wish.1 is at most 70 characters
// without a control character, and the file holds only whole CR LF lines.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "app/wish_list.h"
#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/serial/uart.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  const auto directory = std::filesystem::temp_directory_path() / ("quillory-wish-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  std::filesystem::current_path(directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratchDirectory();
  std::filesystem::remove("wish.1");
  testpc::Reset();
  ResetCallerInfo();
  ResetAnsiInterpreter();
  ResetComDriver();
  CallerInfo.UserName = Str("FUZZ");
  CallerInfo.BaudRate = 2400;
  CallerInfo.ComPort = 1;
  StartTime = ClockTime{10, 0, 0};
  SetWindow(1, 1, 80, 23);
  testpc::AttachLine(1);
  ComOpen(1);
  ComSetParams(2400, 8, 0, 1);
  AssignFile(WishFile, "wish.1");
  // Once the bytes run out the caller goes quiet and the idle limit ends
  // the door; the clock moves quickly meanwhile. A caller whose last word
  // was XOFF holds the door's output until the line drops: it hangs up.
  testpc::SetIdleHook([] {
    testpc::AdvanceMs(5000);
    if (XoffReceived) testpc::SetCarrier(false);
  });
  testpc::LineReceive(std::string(reinterpret_cast<const char*>(data), size));
  testpc::Run([] { AddWishList(); });

  std::ifstream in("wish.1", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = bytes.find("\r\n");
  if (start == std::string::npos) std::abort();  // the header line is always there
  start += 2;
  int lines = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) std::abort();  // a torn line
    if (end - start > 70) std::abort();
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c < 32 || c == 127) std::abort();
    }
    if (++lines > 10) std::abort();
    start = end + 2;
  }
  return 0;
}
