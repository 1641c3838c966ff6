/*
 * Runs the emulated machine for the serial-line tests. A wake adds to an eventfd, which ends the
 * host's poll; the wait then services the lines, and the receive handler moves the bytes from COM1
 * into a locked buffer that the tests read.
 */
#include "tests/host/line_test_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "pc/core/machine.h"
#include "pc/pc.h"

namespace hosttest {

namespace {

std::mutex receivedLock;
std::string received;

}  // namespace

LineTestHost::LineTestHost() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

uint64_t LineTestHost::MonotonicMicros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void LineTestHost::Sleep(uint32_t ms) { poll(nullptr, 0, static_cast<int>(ms)); }

void LineTestHost::WaitForInput(uint32_t maxMs) {
  // Work already waiting is taken first, and if there was any the sleep is skipped.
  if (pc::ServiceLines()) return;
  struct pollfd p = {wake_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(maxMs)) == 1) {
    uint64_t v;
    // The read resets the eventfd's count; left set, it would end every later poll at once.
    ssize_t ignored = read(wake_, &v, sizeof v);
    (void)ignored;
  }
  pc::ServiceLines();
}

void LineTestHost::WakeForLineInput() {
  uint64_t one = 1;
  ssize_t ignored = write(wake_, &one, sizeof one);
  (void)ignored;
}

void LineTestHost::Exit(int) { std::abort(); }

void ReceiveHandler() {
  // Masking with 7 accepts both receive causes, data ready (4) and FIFO timeout (0x0C).
  if ((PortIn(Com1 + 2) & 7) == 4) {
    do {
      uint8_t c = PortIn(Com1);
      std::lock_guard<std::mutex> guard(receivedLock);
      received.push_back(static_cast<char>(c));
    } while (PortIn(Com1 + 5) & 1);
  }
  // Sent whatever the cause, since the interrupt controller holds back further interrupts until it
  // gets this.
  PortOut(0x20, 0x20);
}

std::string Received() {
  std::lock_guard<std::mutex> guard(receivedLock);
  return received;
}

size_t ReceivedCount() {
  std::lock_guard<std::mutex> guard(receivedLock);
  return received.size();
}

// The index must be below ReceivedCount().
char ReceivedAt(size_t i) {
  std::lock_guard<std::mutex> guard(receivedLock);
  return received[i];
}

void ClearReceived() {
  std::lock_guard<std::mutex> guard(receivedLock);
  received.clear();
}

bool WaitFor(const std::function<bool()>& condition, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is tested before the clock, so one that already holds succeeds without a wait.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pc::CurrentHost().WaitForInput(2);
  }
  return true;
}

bool Carrier() { return (PortIn(Com1 + 6) & 0x80) != 0; }

}  // namespace hosttest
