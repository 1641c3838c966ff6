// The host I/O thread of a serial line: it polls the line's descriptors,
// hands received bytes to the UART's receive FIFO and runs the receive
// interrupt under the emulated CPU's lock, writes what the UART transmitted,
// and turns end of file, hang-up and failed writes into carrier loss.
#include "pc/linux/serial_io_thread.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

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

HostLine::HostLine(int port, std::unique_ptr<LineEndpoint> endpoint, LineProtocol protocol)
    : port_(port), endpoint_(std::move(endpoint)), protocol_(protocol) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (protocol_ != LineProtocol::Raw)
    telnet_.emplace(protocol_ == LineProtocol::TelnetServer ? TelnetFilter::Role::Server
                                                            : TelnetFilter::Role::Passive);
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
  std::lock_guard<std::mutex> guard(outLock_);
  // Answers to a peer that floods commands and reads nothing are dropped
  // rather than kept without bound.
  if (out_.size() + bytes.size() > kOutputLimit) return;
  out_ += bytes;
  outSize_ = out_.size();
  Wake();
}

void HostLine::Send(uint8_t byte) {
  if (!carrier_) return;  // nobody there: the byte is dropped at once
  std::lock_guard<std::mutex> guard(outLock_);
  if (telnet_) {
    TelnetFilter::Encode(byte, out_);
  } else {
    out_.push_back(static_cast<char>(byte));
  }
  outSize_ = out_.size();
  // A plain load first: while output streams the thread is awake, and the
  // exchange would cost a locked operation for every byte. (outSize_ is
  // stored before the load, and the thread stores writerAsleep_ before it
  // loads outSize_, so one of the two always sees the other.)
  if (writerAsleep_.load() && writerAsleep_.exchange(false)) Wake();
}

bool HostLine::CanSend() { return !carrier_ || outSize_ < kOutputLimit; }

bool HostLine::Carrier() { return carrier_ && dcd_; }

bool HostLine::ClearToSend() {
  if (!carrier_) return true;
  if (endpoint_->HasModemLines()) return cts_;
  return CanSend();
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
  while (running_ && carrier_ && outSize_ > 0 && std::chrono::steady_clock::now() < deadline) {
    Wake();
    poll(nullptr, 0, 1);
  }
}

void HostLine::DropCarrier() {
  if (!carrier_.exchange(false)) return;
  {
    std::lock_guard<std::mutex> guard(outLock_);
    out_.clear();
    outSize_ = 0;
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
  if (telnet_) {
    std::string data, reply;
    telnet_->Receive(buffer, static_cast<size_t>(n), data, reply);
    pendingIn_ += data;
    Queue(reply);
  } else {
    pendingIn_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  return true;
}

bool HostLine::WriteOutput() {
  std::string chunk;
  {
    std::lock_guard<std::mutex> guard(outLock_);
    chunk.swap(out_);
    outSize_ = 0;
  }
  size_t written = 0;
  while (written < chunk.size()) {
    ssize_t n = endpoint_->Write(reinterpret_cast<const uint8_t*>(chunk.data()) + written,
                                 chunk.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      DropCarrier();  // a failed write: the caller is gone
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if (written < chunk.size()) {
    // Put back what the line did not take, ahead of anything newer.
    std::lock_guard<std::mutex> guard(outLock_);
    out_.insert(0, chunk, written, std::string::npos);
    outSize_ = out_.size();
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
    // Announce the sleep first, then look again, so that no byte handed
    // over in between is left waiting.
    writerAsleep_ = true;
    const bool wantWrite = outSize_ > 0;
    if (wantWrite) writerAsleep_ = false;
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
      if (MicrosNow() - lastWriteMicros < kStreamingMicros && outSize_ < kGatherEnough) {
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
