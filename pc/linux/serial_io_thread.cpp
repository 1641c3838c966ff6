// The host I/O thread of a serial line: it polls the line's descriptors,
// hands received bytes to the UART's receive FIFO and runs the receive
// interrupt under the emulated CPU's lock, writes what the UART transmitted,
// and turns end of file, hang-up and failed writes into carrier loss.
#include "pc/linux/serial_io_thread.h"

#include <linux/membarrier.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "pc/core/host.h"
#include "pc/core/port_bus.h"

namespace pc::linux_lines {

namespace {

constexpr int kModemPollMs = 50;
constexpr int kRetryDeliveryMs = 20;
constexpr size_t kReadChunk = 4096;
// While output streams, the thread gathers it this long before each write,
// so that the door's bytes go out in blocks and the door need not wake the
// thread for every few of them. A lone echo goes out at once.
constexpr long kGatherMicros = 100;
constexpr long kStreamingMicros = 2000;
constexpr size_t kGatherEnough = 16 * 1024;

// The two sides of the output ring's wake-up: the foreground stores the new
// head and then loads writerAsleep_, the I/O thread stores writerAsleep_
// and then loads the head, and one of the two must see the other's store.
// With membarrier the I/O thread makes every thread of the process pass a
// full barrier before it looks, so the foreground needs only to keep the
// compiler from reordering; without it both sides fence.
bool RegisterHeavyBarrier() {
  const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void HeavyBarrier(bool available) {
  if (available && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

inline void LightBarrier(bool heavyAvailable) {
  if (heavyAvailable) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// Whether `bytes` (just written from a telnet line's ring) end inside a
// doubled 0xFF: every 0xFF there is half of a pair, so an odd run of them
// at the end leaves the second half still to come. `before` is the same
// for what was written before them.
bool EndsInsidePair(const uint8_t* bytes, size_t count, bool before) {
  size_t run = 0;
  while (run < count && bytes[count - 1 - run] == TelnetFilter::kIac) ++run;
  const bool odd = (run % 2) != 0;
  return run == count ? before != odd : odd;
}

long MicrosNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

std::mutex registryLock;
std::vector<std::weak_ptr<HostLine>> registry;

void WakeRegisteredLines() {
  std::vector<std::shared_ptr<HostLine>> lines;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    for (auto& weak : registry)
      if (auto line = weak.lock()) lines.push_back(std::move(line));
  }
  for (auto& line : lines) line->PokeInterrupt();
}

}  // namespace

void AttachHostLine(int port, std::shared_ptr<HostLine> line) {
  {
    std::lock_guard<std::mutex> guard(registryLock);
    std::erase_if(registry, [](const std::weak_ptr<HostLine>& weak) { return weak.expired(); });
    if (line) registry.push_back(line);
  }
  pc::AttachSerialLine(port, line);
  pc::SetInterruptReadyHook(WakeRegisteredLines);
}

HostLine::HostLine(int port, std::unique_ptr<LineEndpoint> endpoint, LineProtocol protocol, bool utf8)
    : port_(port),
      endpoint_(std::move(endpoint)),
      modemLines_(endpoint_->HasModemLines()),
      protocol_(protocol),
      ring_(new uint8_t[kRingSize]),
      heavyBarrier_(RegisterHeavyBarrier()) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (protocol_ != LineProtocol::Raw)
    telnet_.emplace(protocol_ == LineProtocol::TelnetServer ? TelnetFilter::Role::Server
                                                            : TelnetFilter::Role::Passive);
  if (utf8) utf8_.emplace();
}

HostLine::~HostLine() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void HostLine::Start() {
  if (running_ || !endpoint_->Connected()) return;
  running_ = true;
  carrier_ = true;
  if (telnet_) Queue(telnet_->Opening());
  // The thread takes no signal: the foreground handles them all.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void HostLine::Wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void HostLine::PokeInterrupt() {
  interruptPoked_ = true;
  Wake();
}

void HostLine::Queue(const std::string& bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard<std::mutex> guard(outLock_);
    // Answers to a peer that floods commands and reads nothing are dropped
    // rather than kept without bound.
    if (control_.size() + bytes.size() > kOutputLimit) return;
    control_ += bytes;
    controlWaiting_.store(true);
  }
  Wake();
}

void HostLine::Send(uint8_t byte) {
  if (utf8_ && byte >= 0x80) {
    uint8_t encoded[Utf8Filter::kMaxEncoded];
    const int count = Utf8Filter::Encode(byte, encoded);
    for (int i = 0; i < count; ++i) SendData(encoded[i]);
    return;
  }
  SendData(byte);
}

void HostLine::SendData(uint8_t byte) {
  if (!carrier_.load(std::memory_order_relaxed)) return;  // nobody there: the byte is dropped at once
  if (pc::InInterruptHandler()) {
    // A handler runs on the I/O thread: the ring has the foreground as its
    // only writer.
    std::string encoded;
    if (telnet_) {
      TelnetFilter::Encode(byte, encoded);
    } else {
      encoded.push_back(static_cast<char>(byte));
    }
    Queue(encoded);
    return;
  }
  const bool doubled = telnet_ && byte == TelnetFilter::kIac;
  const size_t head = outHead_.load(std::memory_order_relaxed);
  const size_t count = doubled ? 2 : 1;
  // The transmit register reads full long before the ring is; a program
  // that writes it without looking loses what does not fit.
  if (head + count - outTail_.load(std::memory_order_acquire) > kRingSize) return;
  ring_[head % kRingSize] = byte;
  if (doubled) ring_[(head + 1) % kRingSize] = byte;
  outHead_.store(head + count, std::memory_order_release);
  LightBarrier(heavyBarrier_);
  // A plain load first: while output streams the thread is awake, and the
  // exchange is a locked operation.
  if (writerAsleep_.load(std::memory_order_relaxed) && writerAsleep_.exchange(false)) Wake();
}

bool HostLine::CanSend() {
  return !carrier_.load(std::memory_order_relaxed) || OutputWaiting() < kOutputLimit;
}

void HostLine::ModemLines(bool& carrier, bool& clearToSend) {
  const bool connected = carrier_.load(std::memory_order_relaxed);
  carrier = connected && dcd_.load(std::memory_order_relaxed);
  if (!connected) {
    clearToSend = true;
  } else if (modemLines_) {
    clearToSend = cts_.load(std::memory_order_relaxed);
  } else {
    clearToSend = OutputWaiting() < kOutputLimit;
  }
}

void HostLine::SetModemControl(bool dtr, bool rts) {
  if (endpoint_->HasModemLines()) endpoint_->SetModemControl(dtr, rts);
  const bool raised = dtr && !dtr_;
  dtr_ = dtr;
  if (raised && !endpoint_->Connected()) {
    callerWanted_ = true;  // the door opened the port: wait for the caller
    pc::RequestForegroundWork();
  }
  if (!rts && running_ && carrier_) {
    drainWanted_ = true;  // the port is being closed: let the output out first
    pc::RequestForegroundWork();
  }
}

void HostLine::SetFormat(uint16_t divisor, uint8_t lineControl) {
  endpoint_->SetFormat(divisor, lineControl);
}

void HostLine::ForegroundWork() {
  if (callerWanted_.exchange(false) && !endpoint_->Connected()) {
    if (endpoint_->AwaitCaller()) Start();
  }
  if (drainWanted_.exchange(false)) Drain(10000);
}

void HostLine::Drain(int maxMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  while (running_ && carrier_ && (OutputWaiting() > 0 || controlWaiting_) &&
         std::chrono::steady_clock::now() < deadline) {
    Wake();
    poll(nullptr, 0, 1);
  }
}

void HostLine::DropCarrier() {
  if (!carrier_.exchange(false)) return;
  {
    // What waits is never written now (this is the ring's reader).
    outTail_.store(outHead_.load(std::memory_order_acquire), std::memory_order_release);
    std::lock_guard<std::mutex> guard(outLock_);
    control_.clear();
    controlWaiting_.store(false);
    controlOut_.clear();
  }
  pc::CurrentHost().WakeForLineInput();
}

bool HostLine::DeliverPending() {
  // Nothing received and no interrupt waiting: leave the device lock alone.
  if (pendingIn_.empty() && !interruptPoked_.exchange(false)) return false;
  bool delivered = false;
  for (;;) {
    size_t moved = 0;
    if (!pendingIn_.empty()) {
      moved = pc::DeliverReceived(port_, reinterpret_cast<const uint8_t*>(pendingIn_.data()),
                                  pendingIn_.size());
      pendingIn_.erase(0, moved);
    }
    int ran = pc::InterruptReady() ? pc::RunInterrupts() : 0;
    if (moved == 0 && ran == 0) break;
    delivered = true;
  }
  if (delivered) pc::CurrentHost().WakeForLineInput();
  return delivered;
}

bool HostLine::ReadInput() {
  uint8_t buffer[kReadChunk];
  ssize_t n = endpoint_->Read(buffer, sizeof buffer);
  if (n == 0) {
    DropCarrier();  // end of file: the caller hung up
    return false;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
    DropCarrier();  // EIO on a hung-up tty, a reset connection
    return false;
  }
  const uint8_t* data = buffer;
  size_t count = static_cast<size_t>(n);
  std::string stripped;
  if (telnet_) {
    std::string reply;
    telnet_->Receive(buffer, count, stripped, reply);
    Queue(reply);
    data = reinterpret_cast<const uint8_t*>(stripped.data());
    count = stripped.size();
  }
  if (utf8_) {
    utf8_->Decode(data, count, pendingIn_);
  } else {
    pendingIn_.append(reinterpret_cast<const char*>(data), count);
  }
  return true;
}

// Writes what the line takes of `bytes` into `written`; false once the
// carrier is lost.
bool HostLine::WriteSome(const uint8_t* bytes, size_t size, size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t n = endpoint_->Write(bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      DropCarrier();  // a failed write: the caller is gone
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

bool HostLine::WriteOutput() {
  size_t written = 0;
  // Telnet answers first, but only between whole sequences of the ring,
  // and nothing of the ring goes inside one.
  if (!pairSplit_) {
    if (controlOut_.empty() && controlWaiting_.load()) {
      std::lock_guard<std::mutex> guard(outLock_);
      controlOut_.swap(control_);
      controlWaiting_.store(false);
    }
    if (!controlOut_.empty()) {
      if (!WriteSome(reinterpret_cast<const uint8_t*>(controlOut_.data()), controlOut_.size(), written))
        return false;
      controlOut_.erase(0, written);
      if (!controlOut_.empty()) return true;  // the line is full: the rest later
    }
  }
  // The ring in at most two runs (up to its end, then from its start).
  for (int run = 0; run < 2; ++run) {
    const size_t tail = outTail_.load(std::memory_order_relaxed);
    const size_t head = outHead_.load(std::memory_order_acquire);
    if (head == tail) break;
    const size_t start = tail % kRingSize;
    const size_t length = std::min(head - tail, kRingSize - start);
    if (!WriteSome(ring_.get() + start, length, written)) return false;
    if (telnet_ && written > 0) pairSplit_ = EndsInsidePair(ring_.get() + start, written, pairSplit_);
    outTail_.store(tail + written, std::memory_order_release);
    if (written < length) return true;  // the line is full
  }
  return true;
}

void HostLine::Run() {
  long lastWriteMicros = 0;
  while (!stop_) {
    DeliverPending();
    if (!carrier_) {
      // Nothing more comes from this line; stay only to be stopped.
      struct pollfd wake = {wakeFd_, POLLIN, 0};
      poll(&wake, 1, -1);
      uint64_t count;
      ssize_t ignored = read(wakeFd_, &count, sizeof count);
      (void)ignored;
      continue;
    }
    const int readFd = endpoint_->ReadFd();
    const int writeFd = endpoint_->WriteFd();
    const bool wantRead = pendingIn_.size() < kInputLimit;
    auto outputWaits = [&] { return OutputWaiting() > 0 || controlWaiting_.load() || !controlOut_.empty(); };
    bool wantWrite = outputWaits();
    if (!wantWrite) {
      // Announce the sleep first, then look again, so that no byte handed
      // over in between is left waiting.
      writerAsleep_.store(true, std::memory_order_relaxed);
      HeavyBarrier(heavyBarrier_);
      wantWrite = outputWaits();
      if (wantWrite) writerAsleep_.store(false, std::memory_order_relaxed);
    }
    struct pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {readFd, 0, 0}, {-1, 0, 0}};
    int count = 2;
    if (writeFd == readFd) {
      fds[1].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    } else {
      fds[1].events = wantRead ? POLLIN : 0;
      fds[2] = {writeFd, static_cast<short>(wantWrite ? POLLOUT : 0), 0};
      count = 3;
    }
    int timeout = -1;
    if (!pendingIn_.empty()) timeout = kRetryDeliveryMs;
    if (endpoint_->HasModemLines()) timeout = timeout < 0 ? kModemPollMs : std::min(timeout, kModemPollMs);
    int n = poll(fds, static_cast<nfds_t>(count), timeout);
    if (n < 0 && errno != EINTR) {
      DropCarrier();
      continue;
    }
    if (endpoint_->HasModemLines()) {
      bool dcd = true, cts = true;
      if (endpoint_->ReadModemStatus(dcd, cts)) {
        dcd_ = dcd;
        cts_ = cts;
      }
    }
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      ssize_t ignored = read(wakeFd_, &value, sizeof value);
      (void)ignored;
    }
    const short readEvents = fds[1].revents;
    const short writeEvents = count == 3 ? fds[2].revents : fds[1].revents;
    if (readEvents & (POLLIN | POLLHUP | POLLERR)) {
      if (!ReadInput()) continue;
    }
    if (writeEvents & POLLOUT) {
      if (MicrosNow() - lastWriteMicros < kStreamingMicros && OutputWaiting() < kGatherEnough) {
        struct timespec gather = {0, kGatherMicros * 1000};
        nanosleep(&gather, nullptr);
      }
      if (!WriteOutput()) continue;
      lastWriteMicros = MicrosNow();
    }
    if (count == 3 && (writeEvents & (POLLHUP | POLLERR))) DropCarrier();
    if (readEvents & POLLNVAL) DropCarrier();
  }
}

}  // namespace pc::linux_lines
