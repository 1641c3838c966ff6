// The whole door program (ProgramMain, from the configuration and DOOR.SYS
// to the last end) on the test PC, driven by a script of what the world
// does: bytes from the caller, keys and hot keys of the sysop, jumps of the
// clock, carrier drops, Ctrl-Break and terminate ends. Every end of the
// program is a Halt, which the test PC turns into an exception that this
// target catches, so any number of runs go on in one process. Whatever the
// script, wish.1 keeps what it held and only grows by whole lines, each
// ending in CR LF and holding no other byte 0 to 31 or 127, none longer
// than 255 characters.
//
// Input: byte 0 picks the call (bit 0: wish.1 holds an old entry; bit 1:
// a caller without ANSI; bit 2: a local log-on; bits 3-7: minutes left);
// then the caller's name up to a NUL (at most 60 bytes; CR, LF and Ctrl-Z
// become '?', so that DOOR.SYS keeps its lines); then events, each one
// byte `e` (event e & 7, parameter e >> 3) and its data:
//   0 the caller sends the next (e >> 3) + 1 bytes
//   1 the sysop types the next byte
//   2 the sysop presses a hot key or extended key, (e >> 3) picks it
//   3 the clock jumps by the next byte squared times 100 ms
//   4 the carrier drops ((e >> 3) odd: it comes back)
//   5 nothing happens for (e >> 3) + 1 of the door's waits
//   6 the caller types a line: the next (e >> 3) bytes, made printable, and Enter
//   7 an end from outside: Ctrl-Break ((e >> 3) odd) or a terminate signal
// One event is played each time the door waits or polls and finds nothing.
// When the script is over the caller hangs up and the clock runs, so every
// run ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/main_menu.h"
#include "app/wish_list.h"
#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "door/sysop/chat.h"
#include "door/sysop/status_line.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

const std::string kOldEntry = "OLD CALLER Reqested the Following on: 03/06/1995\r\nold wish\r\n\r\n";
const std::string kLogo = "\x1b[1;33mQUILLORY\x1b[0m logo\r\n\x1aSAUCE";

// F6, F7, F9, F10, Home, Alt-D, and keys without a function: F1, Up, PgDn.
constexpr uint8_t kScanCodes[] = {64, 65, 67, 68, 71, 32, 59, 72, 81};

// Waits of the door after the script is over before a terminate signal is
// sent, and after which the run counts as a hang.
constexpr long kWaitsUntilTerminate = 20000;
constexpr long kWaitsUntilHang = 40000;

// Waits during which typed-ahead input is left for the door to take before
// the next event is played anyway (the door may not be reading: a delay, a
// held transmit, a chat that reads the other side).
constexpr int kWaitsForTypedAhead = 40;

struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  int quietWaits = 0;
  int waitsForTypedAhead = 0;
  long waitsAfterEnd = 0;

  bool Over() const { return at >= size; }
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

Script script;

// Keys or received characters are waiting for the door.
bool TypedAhead() { return testpc::KeysLeft() > 0 || RxReadIndex != RxWriteIndex; }

void PlayEvent() {
  if (script.quietWaits > 0) {
    --script.quietWaits;
    return;
  }
  if (TypedAhead() && ++script.waitsForTypedAhead < kWaitsForTypedAhead) return;
  script.waitsForTypedAhead = 0;
  if (script.Over()) {
    // The caller hangs up; the idle and time limits come soon after.
    testpc::SetCarrier(false);
    testpc::AdvanceMs(30000);
    ++script.waitsAfterEnd;
    if (script.waitsAfterEnd % 64 == 0) testpc::PushKey(27);  // Esc: the sysop leaves a chat
    if (script.waitsAfterEnd == kWaitsUntilTerminate) testpc::RequestEnd(0);
    if (script.waitsAfterEnd > kWaitsUntilHang) std::abort();  // the door never ends
    return;
  }
  const uint8_t event = script.Next();
  const int parameter = event >> 3;
  switch (event & 7) {
    case 0: {
      std::string bytes;
      for (int i = 0; i <= parameter && !script.Over(); ++i) bytes.push_back(static_cast<char>(script.Next()));
      testpc::LineReceive(bytes);
      break;
    }
    case 1:
      testpc::PushKey(script.Next());
      break;
    case 2:
      testpc::PushExtendedKey(kScanCodes[static_cast<size_t>(parameter) % sizeof kScanCodes]);
      break;
    case 3: {
      const uint64_t step = script.Next();
      testpc::AdvanceMs(step * step * 100);
      break;
    }
    case 4:
      testpc::SetCarrier((parameter & 1) != 0);
      break;
    case 5:
      script.quietWaits = parameter;
      break;
    case 6: {
      std::string line;
      for (int i = 0; i < parameter && !script.Over(); ++i) line.push_back(static_cast<char>(' ' + script.Next() % 95));
      testpc::LineReceive(line + "\r");
      break;
    }
    default:
      testpc::RequestEnd((parameter & 1) != 0 ? 255 : 0);
      break;
  }
}

// The scratch directory of this process: its files are rewritten for every
// run, and the directory goes when the process exits (a crash or a time-out
// leaves it, beside the input libFuzzer keeps).
std::filesystem::path& ScratchDirectory() {
  static std::filesystem::path directory;
  return directory;
}

void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(ScratchDirectory(), ignored);
}

void EnterScratchDirectory() {
  std::filesystem::path& directory = ScratchDirectory();
  if (!directory.empty()) return;
  directory = std::filesystem::temp_directory_path() / ("quillory-program-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  std::filesystem::current_path(directory);
  std::atexit(RemoveScratchDirectory);
}

void WriteFile(const char* name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string DoorSys(const std::string& name, int minutes, bool ansi) {
  return "COM1:\r\n38400\r\n8\r\n1\r\nY\r\nY\r\nY\r\nY\r\nY\r\n" + name +
         "\r\nSPRINGFIELD\r\n555-0100\r\n555-0100\r\nX\r\n30\r\n1\r\n01/01/95\r\n3600\r\n" +
         std::to_string(minutes) + "\r\n" + (ansi ? "GR" : "NG") + "\r\n";
}

// The door kit's records as a fresh process has them.
void ResetDoorKit() {
  ResetCallerInfo();
  ResetAnsiInterpreter();
  ResetComDriver();
  MenuChoice = 0;
  ChatActive = false;
  StatusHelpShown = false;
  SavedCursorShape = 0xFFFF;
  StatusLineDrawn = false;
  IrqOverride = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  EnterScratchDirectory();
  const uint8_t call = data[0];
  const bool oldEntry = (call & 1) != 0;
  const bool ansi = (call & 2) == 0;
  const bool local = (call & 4) != 0;
  const int minutes = 1 + (call >> 3) * 4;
  size_t at = 1;
  std::string name;
  while (at < size && data[at] != 0 && name.size() < 60) {
    const char c = static_cast<char>(data[at++]);
    name.push_back(c == '\r' || c == '\n' || c == '\x1a' ? '?' : c);
  }
  if (at < size && data[at] == 0) ++at;

  const std::string before = oldEntry ? kOldEntry : std::string();
  std::filesystem::remove("wish.1");
  if (oldEntry) WriteFile("wish.1", before);
  WriteFile("door.cfg", "GAP\r\n.\r\nfuzz\r\nnode 1\r\n0\r\n");
  WriteFile("DOOR.SYS", DoorSys(name, minutes, ansi));
  WriteFile("logo.scr", kLogo);

  testpc::Reset(local ? std::vector<std::string>{"door.cfg", "/L"} : std::vector<std::string>{"door.cfg"});
  ResetDoorKit();
  testpc::AttachLine(1);
  testpc::SetExecHandler([](const std::string&, const std::string&) { return 0; });
  if (local) testpc::PushStdInLine(name);
  script = Script{};
  script.data = data + at;
  script.size = size - at;
  testpc::SetIdleHook(PlayEvent);
  testpc::Run([] { ProgramMain(); });
  // What the run left in the machine goes now, not at the next run: a run
  // that frees what it took looks like no leak to libFuzzer, which would
  // otherwise run it again to look for one.
  testpc::Reset();
  const std::string after = ReadFile("wish.1");
  if (after.compare(0, before.size(), before) != 0) std::abort();  // what was there is kept
  size_t start = before.size();
  while (start < after.size()) {
    const size_t end = after.find("\r\n", start);
    if (end == std::string::npos) std::abort();  // a torn line
    if (end - start > 255) std::abort();
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(after[i]);
      if (c < 32 || c == 127) std::abort();
    }
    start = end + 2;
  }
  return 0;
}
