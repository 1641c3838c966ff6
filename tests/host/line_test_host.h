// What the tests of the Linux serial lines share: a host with no terminal
// whose input wait wakes on the lines, the receive handler a door installs
// (drain the FIFO, then EOI) and what it has taken, and a wait that runs
// the machine until a condition holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/core/host.h"

namespace hosttest {

constexpr uint16_t Com1 = 0x3F8;

// Takes what the lines brought before it sleeps and when it wakes, as every
// host wait does; the lines wake it through an eventfd.
class LineTestHost final : public pc::Host {
 public:
  LineTestHost();
  pc::LocalDateTime Now() override { return {}; }
  uint64_t MonotonicMicros() override;
  void Sleep(uint32_t ms) override;
  void WaitForInput(uint32_t maxMs) override;
  void WakeForLineInput() override;
  bool KeyWaiting() override { return false; }
  uint8_t ReadKey() override { return 0; }
  void Present() override {}
  void Beep() override {}
  bool HasTerminal() override { return false; }
  void StdOutCopy(const char*, int) override {}
  int ReadLine(char*, int, int*) override { return 0; }
  int RunProgram(const char*, const char*) override { return 2; }
  int TakePendingEnd() override { return -1; }
  [[noreturn]] void Exit(int) override;

 private:
  int wake_;
};

// COM1's receive handler, as a door writes one. It runs on the test's
// thread (the PC's CPU), inside the waits of WaitFor.
void ReceiveHandler();
// What the handler has taken so far (read from other threads too).
std::string Received();
size_t ReceivedCount();
char ReceivedAt(size_t i);
void ClearReceived();

// Runs the host's input wait until `condition` holds; false after `seconds`.
bool WaitFor(const std::function<bool()>& condition, int seconds = 20);
// COM1's DCD.
bool Carrier();

}  // namespace hosttest
