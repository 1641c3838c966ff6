// The local ANSI interpreter on the test PC: how fast an ANSI screen of the
// kind callers see (colour changes, positioning, text, line ends, clears)
// goes into video memory.
#include <benchmark/benchmark.h>

#include <string>

#include "door/io/ansi_interpreter.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

std::string SampleScreen() {
  std::string screen = "\x1b[2J";
  for (int row = 1; row <= 22; ++row) {
    screen += "\x1b[" + std::to_string(row) + ";3H";
    for (int i = 0; i < 6; ++i) {
      screen += "\x1b[0;1;3" + std::to_string(i % 8) + ";40m";
      screen += "Wish list entry ";
    }
    screen += "\x1b[0;37;40m\r\n";
  }
  return screen;
}

void BM_AnsiScreen(benchmark::State& state) {
  testpc::Reset();
  SetWindow(1, 1, 80, 23);
  ResetAnsiInterpreter();
  const std::string screen = SampleScreen();
  for (auto _ : state) {
    for (unsigned char c : screen) AnsiLocalChar(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(screen.size()));
}
BENCHMARK(BM_AnsiScreen);

void BM_PlainTextScrolling(benchmark::State& state) {
  testpc::Reset();
  SetWindow(1, 1, 80, 23);
  ResetAnsiInterpreter();
  std::string line(70, 'x');
  line += "\r\n";
  for (auto _ : state) {
    for (unsigned char c : line) AnsiLocalChar(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_PlainTextScrolling);

}  // namespace

BENCHMARK_MAIN();
