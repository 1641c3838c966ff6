// The seven text drop files as outside input: the first byte picks the
// format (and, for DOOR32.SYS, how the PC answers the hand-over of its comm
// handle), the rest is the drop file, read through ReadConfig on the test PC
// from a temporary directory. It must end cleanly or return, whatever the
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "door/caller_info.h"
#include "door/startup/door_start.h"
#include "pc/test/test_pc.h"

namespace {

struct Format {
  const char* keyword;
  const char* fileName;
};

const Format kFormats[] = {
    {"GAP", "door.sys"},        {"RBBS", "dorinfo1.def"}, {"WC", "callinfo.bbs"},
    {"SF", "sfdoors.dat"},      {"WWIV", "chain.txt"},    {"TRIBBS", "tribbs.sys"},
    {"DOOR32", "door32.sys"},
};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// The PC's answers to a comm handle: the line, not open, not of its kind,
// access denied.
const int kHandleAnswers[] = {0, 6, 26, 5};

const std::string& Directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/quillory-fuzz-drop-XXXXXX";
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
  const Format& format = kFormats[data[0] % kFormatCount];
  const std::string config = Directory() + "/quillory.cfg";
  const std::string text = std::string(format.keyword) + "\n" + Directory() + "\n\n\n0\n";
  WriteFile(config, text.data(), text.size());
  WriteFile(Directory() + "/" + format.fileName, data + 1, size - 1);
  testpc::Reset({config});
  testpc::SetComHandleAnswer(kHandleAnswers[(data[0] / kFormatCount) % 4]);
  ResetCallerInfo();
  testpc::Run(ReadConfig);
  return 0;
}
