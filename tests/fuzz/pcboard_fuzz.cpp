// PCBOARD.SYS and USERS as outside input: the first byte gives the length of
// PCBOARD.SYS (up to 255 bytes of the input), the rest is USERS; both are
// read through ReadConfig on the test PC from a temporary directory. It must
// end cleanly or return, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "door/caller_info.h"
#include "door/startup/door_start.h"
#include "pc/test/test_pc.h"

namespace {

const std::string& Directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/quillory-fuzz-pcb-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return directory;
}

void WriteFile(const std::string& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t sysSize = data[0];
  if (sysSize > size - 1) sysSize = size - 1;
  const std::string config = Directory() + "/quillory.cfg";
  const std::string text = "PCB\n" + Directory() + "\n\n\n0\n";
  WriteFile(config, text.data(), text.size());
  WriteFile(Directory() + "/PCBOARD.SYS", data + 1, sysSize);
  WriteFile(Directory() + "/USERS", data + 1 + sysSize, size - 1 - sysSize);
  testpc::Reset({config});
  ResetCallerInfo();
  testpc::Run(ReadConfig);
  return 0;
}
