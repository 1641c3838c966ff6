// The sysop's screen renderer: a full repaint onto an unknown terminal, and
// the usual case of a few changed cells (a typed key, a status number).
#include <benchmark/benchmark.h>

#include "pc/linux/screen_renderer.h"

namespace {

// Character bytes run from 0x20 to 0xFE, so no control code gets in; neighbours in a row differ,
// while the attribute changes only from row to row. With seed 1, cell 0 holds 0x21 with attribute
// 1.
pc::ScreenImage Sample(int seed) {
  pc::ScreenImage image;
  for (int i = 0; i < pc::kScreenColumns * pc::kScreenRows; ++i) {
    image.cells[2 * i] = static_cast<uint8_t>(0x20 + (i * 7 + seed) % 0xDF);
    image.cells[2 * i + 1] = static_cast<uint8_t>((i / 80 + seed) % 0x80);
  }
  return image;
}

void BM_FullRepaint(benchmark::State& state) {
  const pc::ScreenImage wanted = Sample(1);
  pc::TerminalView unknown;
  size_t bytes = 0;
  for (auto _ : state) {
    pc::RenderResult result = pc::RenderScreen(unknown, wanted);
    bytes = result.bytes.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes_out"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullRepaint);

void BM_FewCellsChanged(benchmark::State& state) {
  const pc::ScreenImage first = Sample(1);
  // One render outside the timed loop supplies the known terminal state. The loop never stores a
  // new view, so each pass meets the same differences.
  pc::TerminalView shown = pc::RenderScreen(pc::TerminalView(), first).view;
  pc::ScreenImage wanted = first;
  // Index 2 * (row * 80 + column) is the character byte, here zero-based row 10, column 30; its
  // attribute stays.
  wanted.cells[2 * (10 * 80 + 30)] = 'Q';
  wanted.cells[2 * (24 * 80 + 78)] = '9';
  wanted.cursorColumn = 31;
  wanted.cursorRow = 11;
  size_t bytes = 0;
  for (auto _ : state) {
    pc::RenderResult result = pc::RenderScreen(shown, wanted);
    bytes = result.bytes.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes_out"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FewCellsChanged);

}  // namespace

BENCHMARK_MAIN();
