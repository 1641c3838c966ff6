// The door's driver sending characters on the test PC, with no port
// observer: the cost of one ComPutChar (tick word, MCR, MSR, LSR, CLI, THR,
// STI through the port bus and the UART) and of the console's
// write-a-character beside it.
#include <benchmark/benchmark.h>

#include "door/serial/uart.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

void BM_ComPutChar(benchmark::State& state) {
  testpc::Reset();
  testpc::RecordPortWrites(false);
  ResetComDriver();
  testpc::AttachLine(1);
  ComOpen(1);
  int n = 0;
  for (auto _ : state) {
    ComPutChar(static_cast<char>('a' + n % 26));
    if (++n % 4096 == 0) testpc::LineTakeSent();
  }
  state.SetBytesProcessed(state.iterations());
  ComClose();
}
BENCHMARK(BM_ComPutChar);

void BM_ConsoleWriteChar(benchmark::State& state) {
  testpc::Reset();
  int n = 0;
  for (auto _ : state) ConsoleWriteChar(static_cast<uint8_t>(++n % 64 == 0 ? '\n' : 'x'));
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleWriteChar);

}  // namespace

BENCHMARK_MAIN();
