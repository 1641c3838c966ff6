// Benchmark of a headless door with a sysop terminal attached through
// `quillory attach`: a large wish.1 shown nonstop to a loopback socket
// caller, in MB/s, with no sysop, with an attached terminal that reads,
// and with one that has stopped reading (its frames are dropped; the call
// must not slow down). --quick runs it briefly; figures are printed,
// nothing is asserted.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/pty_process.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::PtyProcess;
using harness::ScratchDir;
using harness::texts::kContinueText;
using harness::texts::kSelection;
using harness::texts::kStopPrompt;

// The three cases differ only in the sysop's side. The run without a terminal is the baseline that
// the two attached runs are read against.
enum class Sysop { kNone, kReading, kNotReading };

const char* Name(Sysop sysop) {
  switch (sysop) {
    case Sysop::kNone: return "no sysop terminal";
    case Sysop::kReading: return "attached sysop terminal that reads";
    default: return "attached sysop terminal that does not read";
  }
}

bool Output(size_t size, Sysop sysop) {
  ScratchDir dir;
  const std::string runtime = dir.Path("run");
  mkdir(runtime.c_str(), 0700);
  std::string wish;
  // 51 characters of text and 19 fill characters make 70, the editor's line width, and CR LF makes
  // 72 bytes. Whole lines are added until the size is reached, so 4,194,304 bytes asked for become
  // 58,255 lines, or 4,194,360 bytes.
  const std::string line = "Wanted: a file of wishes, one line of a long list, " + std::string(19, '#') + "\r\n";
  while (wish.size() < size) wish += line;
  dir.Write("wish.1", wish);
  harness::WriteDoorSysCall(dir);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.console = harness::Console::kHeadless;
  setup.screens = false;
  setup.realClock = true;
  // The door and the attach command below get the same runtime directory inside the scratch
  // directory, which is how the terminal finds this door and not another one on the machine.
  setup.env = {{"XDG_RUNTIME_DIR", runtime}};
  DoorRun door(dir, setup);
  if (!door.WaitCallerBytes(kSelection, 0, 60000)) {
    std::printf("attach output: no menu\n");
    return false;
  }
  std::unique_ptr<PtyProcess> terminal;
  // Drives door and terminal in turn from one thread until the condition holds or the guard time
  // runs out. The terminal is captured by reference, so the one created further down is pumped
  // too, and none is pumped while the pointer is null.
  auto pumpAll = [&](const std::function<bool()>& done, int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      door.Pump(1);
      if (terminal) terminal->Pump(0);
    }
    return true;
  };
  if (sysop != Sysop::kNone) {
    terminal = std::make_unique<PtyProcess>(std::vector<std::string>{"attach"},
                                            std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime}},
                                            dir.path());
    if (!pumpAll([&] { return terminal->screen().Row(24).find("Time On") != std::string::npos; }, 20000)) {
      std::printf("attach output: the terminal did not attach\n");
      return false;
    }
    // Reading is paused only now, because the check for the status line on row 24 needs the
    // terminal's output to be read.
    terminal->PauseReading(sysop == Sysop::kNotReading);
  }
  size_t mark = door.callerBytes().size();
  door.CallerTypes("V");
  if (!pumpAll([&] { return door.callerBytes().find(kStopPrompt, mark) != std::string::npos; }, 60000)) {
    std::printf("attach output: no stop prompt\n");
    return false;
  }
  // Taken after the stop prompt and before N, so the first page counts neither in the bytes nor in
  // the time.
  const size_t from = door.callerBytes().size();
  const auto start = std::chrono::steady_clock::now();
  door.CallerTypes("N");
  if (!pumpAll([&] { return door.callerBytes().find(kContinueText, from) != std::string::npos; }, 600000)) {
    std::printf("attach output (%s): the display did not end\n", Name(sysop));
    return false;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double shown = static_cast<double>(door.callerBytes().size() - from);
  std::printf("attach output (%s): %.1f MB shown nonstop to a loopback socket caller in %.3f s = %.1f MB/s\n",
              Name(sysop), shown / 1e6, seconds, shown / seconds / 1e6);
  // The continue prompt leaves its key waiting for the main menu, so this one Q both ends the
  // prompt and quits the door.
  door.CallerTypes("Q");
  door.WaitExit(60000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
  }
  const size_t size = quick ? (512u << 10) : (4u << 20);
  bool ok = true;
  // The &= evaluates its right side even when ok is already false, so one failed case does not
  // skip the others.
  for (Sysop sysop : {Sysop::kNone, Sysop::kReading, Sysop::kNotReading}) ok &= Output(size, sysop);
  if (!ok) std::printf("attach_bench: some benchmarks could not run (see above)\n");
  return 0;
}
