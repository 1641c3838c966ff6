// The configuration file as outside input: written to a temporary file and
// read by ReadConfig on the test PC. It must end cleanly or return, whatever
// the bytes.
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
    char pattern[] = "/tmp/quillory-fuzz-config-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Directory() + "/quillory.cfg";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  testpc::Reset({path});
  ResetCallerInfo();
  testpc::Run(ReadConfig);
  return 0;
}
