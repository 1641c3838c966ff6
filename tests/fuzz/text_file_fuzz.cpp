// DOS text files with any content (drop files and the configuration file
// come from the BBS; displayed files from anyone): the input is the file.
// The first byte picks the line-end flag and the reads; lines stay within
// 255 characters, reads end, and appending cuts exactly at the first Ctrl-Z
// of the last 128 bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

const std::string& FilePath() {
  static const std::string path = "/tmp/text_file_fuzz." + std::to_string(getpid()) + ".txt";
  return path;
}

void WriteFile(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

std::string ReadFile() {
  std::string bytes;
  FILE* f = std::fopen(FilePath().c_str(), "rb");
  if (f == nullptr) std::abort();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The file reads ask the machine for a pending end now and then.
  static const bool machine = (testpc::Reset(), true);
  (void)machine;
  const uint8_t control = data[0];
  WriteFile(data + 1, size - 1);

  DosFile file;
  AssignFile(file, FilePath().c_str());
  if (ResetText(file) != 0) std::abort();
  file.lineFeedEndsLine = (control & 1) != 0;
  // A read takes at least one byte or reaches the end, except while an input
  // error is pending (cleared every fourth read), so 4 reads per byte reach
  // the end; a few more prove that it stays.
  uint32_t operations = static_cast<uint32_t>(control >> 1) * 131u;
  for (size_t i = 0; i < 4 * size + 8; ++i) {
    char line[256];
    switch (operations % 3) {
      case 0:
        if (ReadTextLine(file, line, 255) > 255) std::abort();
        break;
      case 1:
        ReadTextNumber(file);
        break;
      default:
        SkipTextLine(file);
        break;
    }
    operations = operations / 3 + (i & 1);
    if ((i & 3) == 3) TextIoResult(file);
  }
  if (!file.endOfText && file.inputError == 0) std::abort();
  if (CloseFile(file) != 0) std::abort();

  // Append: cut at the first Ctrl-Z within the last 128 bytes, then the line.
  std::string expected(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t start = expected.size() > 128 ? expected.size() - 128 : 0;
  const size_t mark = expected.find('\x1A', start);
  if (mark != std::string::npos) expected.resize(mark);
  expected += "line\r\n";
  AssignFile(file, FilePath().c_str());
  if (AppendText(file) != 0 || WriteTextLine(file, "line", 4) != 0 || CloseFile(file) != 0) std::abort();
  if (ReadFile() != expected) std::abort();
  std::remove(FilePath().c_str());
  return 0;
}
