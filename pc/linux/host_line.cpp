// The host I/O thread of a serial line: it polls the line's descriptors,
// puts received bytes in the line's receive ring and wakes the door's
// thread (which moves them into the UART and runs the receive interrupt),
// writes what the UART transmitted, and turns end of file, hang-up and
// failed writes into carrier loss. It never touches the emulated machine.
#include "pc/linux/host_line.h"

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

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/serial_line.h"

namespace pc::linux_lines {

namespace {

constexpr int kModemPollMs = 50;
constexpr int kRetryReceiveMs = 20;
constexpr size_t kReadChunk = 4096;
// On a line whose writes may block (a pipe or tty shared with the BBS), the
// thread stays awake this long after handing received bytes over, for the
// door's answer (an echo follows within microseconds of the door's
// wake-up), so that the answer goes out without a wake-up of its own.
constexpr long kLingerMicros = 300;

long MicrosNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

// The two sides of the output ring's wake-up (pc::LineRing): the door's
// thread stores the new head (or the flushed head) and then looks whether
// the I/O thread sleeps, the I/O thread notes its sleep and then loads the
// heads, and one of the two must see the other's store. With membarrier the
// I/O thread makes every thread of the process pass a full barrier before
// it looks, so the door's thread needs only to keep the compiler from
// reordering; without it both sides fence.
// ThreadSanitizer cannot see membarrier: there both sides fence
// (pc::FullBarrier is a locked operation under it).
#if defined(__SANITIZE_THREAD__)
constexpr bool kMembarrierUsable = false;
#else
constexpr bool kMembarrierUsable = true;
#endif

bool RegisterHeavyBarrier() {
  if (!kMembarrierUsable) return false;
  const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void HeavyBarrier(bool available) {
  if (available && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
  pc::FullBarrier();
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

void DrainEventFd(int fd) {
  uint64_t count;
  ssize_t ignored = read(fd, &count, sizeof count);
  (void)ignored;
}

}  // namespace

void AttachHostLine(int port, std::shared_ptr<HostLine> line) { pc::AttachSerialLine(port, std::move(line)); }

HostLine::HostLine(int port, std::unique_ptr<LineEndpoint> endpoint, LineProtocol protocol, bool utf8)
    : SerialLine(kRingSize, kOutputLimit),
      port_(port),
      endpoint_(std::move(endpoint)),
      modemLines_(endpoint_->HasModemLines()),
      protocol_(protocol),
      directWrites_(endpoint_->WritesWithoutBlocking()) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (protocol_ != LineProtocol::Raw)
    telnet_.emplace(protocol_ == LineProtocol::TelnetServer ? TelnetFilter::Role::Server
                                                            : TelnetFilter::Role::Passive);
  if (utf8) utf8_.emplace();
  LineRing& w = ring();
  w.ctsFromLine = modemLines_;
  // UTF-8 encodes every byte from 0x80 up; telnet doubles 0xFF.
  w.firstTransformed = utf8_ ? 0x80 : telnet_ ? TelnetFilter::kIac : 256;
  w.wakeThreshold = kWakeThreshold;
  // membarrier is there: the wake-up's barrier is paid by the I/O thread
  // before it sleeps, not by the door's thread for every byte.
  w.readerBarrier = RegisterHeavyBarrier();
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
  ring().status.store(LineRing::kConnected | LineRing::kDcd | LineRing::kCts, std::memory_order_relaxed);
  if (telnet_) Queue(telnet_->Opening());
  // The thread takes no signal: the door's thread handles them all.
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
  // Telnet doubles 0xFF; a pair goes into the ring whole or not at all.
  const uint8_t pair[2] = {byte, byte};
  if (ring().Put(pair, telnet_ && byte == TelnetFilter::kIac ? 2 : 1)) Wake();
}

// The ring's Put or Flush found this line's thread asleep with output
// due. An echo or a short answer goes out from the door's thread at once
// (WriteDirectly), and the thread sleeps on; the rest wakes it.
void HostLine::DeliverOutput() {
  if (WriteDirectly()) {
    ring().NoteReaderAsleep(true);  // still asleep: to be woken for what comes next
    return;
  }
  Wake();
}

// Handed over, an echo would wait for the I/O thread to get a CPU again
// (this one, once the door's thread sleeps, or an idle one that must be
// woken), which costs more than the write. So on a line whose writes never
// block the door's thread writes up to kDirectWriteLimit itself; what a full
// line leaves, longer output and the telnet answers stay the I/O thread's,
// which writes them while the door goes on. The writer's turn keeps the two
// from ever writing at the same time, so the bytes go out in their order.
// True when nothing is left for the I/O thread.
bool HostLine::WriteDirectly() {
  if (!directWrites_ || !Connected()) return false;
  size_t waiting = 0;  // (up to the ring's end: a wrapped ring shows less)
  ring().Run(waiting);
  if (waiting > kDirectWriteLimit || !TakeWriterTurn()) return false;
  const bool written = WriteOutput(kDirectWriteLimit);
  GiveWriterTurn();
  if (!written) {
    DropCarrier();  // nothing is written now; the I/O thread is woken to see it
    return true;
  }
  // The write woke the caller's reader, most often on this CPU, where the
  // door's thread would keep it waiting for the rest of its work (the
  // sysop's screen above all): it runs first.
  std::this_thread::yield();
  return ring().Empty() && !controlWaiting_.load() && !controlHeld_.load();
}

size_t HostLine::TakeReceived(uint8_t* bytes, size_t capacity) { return received_.Read(bytes, capacity); }

void HostLine::SetModemControl(bool dtr, bool rts) {
  if (modemLines_) endpoint_->SetModemControl(dtr, rts);
  const bool raised = dtr && !dtr_;
  dtr_ = dtr;
  if (raised && !endpoint_->Connected()) {
    callerWanted_ = true;  // the door opened the port: wait for the caller
    pc::RequestForegroundWork();
  }
  if (!rts && running_ && Connected()) {
    drainWanted_ = true;  // the port is being closed: let the output out first
    pc::RequestForegroundWork();
  }
}

void HostLine::SetFormat(uint16_t divisor, uint8_t lineControl) {
  endpoint_->SetFormat(divisor, lineControl);
}

void HostLine::ForegroundWork() {
  if (callerWanted_ && !endpoint_->Connected()) {
    callerWanted_ = false;
    if (endpoint_->AwaitCaller()) Start();
  }
  callerWanted_ = false;
  if (drainWanted_) {
    drainWanted_ = false;
    // A hurried end (Ctrl-Break, hang-up, terminate) lets the output out
    // only briefly: a caller who reads nothing holds no end.
    Drain(pc::EndHurried() ? kHurriedDrainMs : kDrainMs);
  }
}

void HostLine::Drain(int maxMs) {
  if (ring().Flush()) Wake();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  while (running_ && Connected() && (!ring().Empty() || controlWaiting_) &&
         std::chrono::steady_clock::now() < deadline) {
    Wake();
    poll(nullptr, 0, 1);
  }
}

void HostLine::NoteArrival() {
  pc::NoteLineAttention();
  pc::CurrentHost().WakeForLineInput();
}

void HostLine::DropCarrier() {
  if (!(ring().status.fetch_and(static_cast<uint8_t>(~LineRing::kConnected)) & LineRing::kConnected)) return;
  // What waits is never written now. The ring's reader is the holder of the
  // writer's turn; the other thread holds it only for writes that do not
  // block.
  while (!TakeWriterTurn()) std::this_thread::yield();
  ring().DropWaiting();
  {
    std::lock_guard<std::mutex> guard(outLock_);
    control_.clear();
    controlWaiting_.store(false);
  }
  controlOut_.clear();
  controlHeld_.store(false);
  GiveWriterTurn();
  NoteArrival();
  Wake();  // found by the door's thread: the I/O thread sees it too
}

bool HostLine::ReadInput(bool& arrived) {
  const size_t room = received_.Room();
  if (room == 0) return true;
  uint8_t buffer[kReadChunk];
  ssize_t n = endpoint_->Read(buffer, std::min(sizeof buffer, room));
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
  // Neither filter makes more data bytes than it was given, so what they
  // keep fits in the room that was there.
  size_t taken = 0;
  if (utf8_) {
    std::string decoded;
    utf8_->Decode(data, count, decoded);
    taken = received_.Write(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size());
  } else {
    taken = received_.Write(data, count);
  }
  if (taken > 0) arrived = true;
  return true;
}

// Writes what the line takes of `bytes` into `written`; false when the
// write failed (the caller is gone).
bool HostLine::WriteSome(const uint8_t* bytes, size_t size, size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t n = endpoint_->Write(bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

bool HostLine::WriteOutput(size_t most) {
  size_t written = 0;
  // Telnet answers first, but only between whole sequences of the ring,
  // and nothing of the ring goes inside one.
  if (!pairSplit_) {
    if (controlOut_.empty() && controlWaiting_.load()) {
      std::lock_guard<std::mutex> guard(outLock_);
      controlOut_.swap(control_);
      controlWaiting_.store(false);
      controlHeld_.store(!controlOut_.empty());
    }
    if (!controlOut_.empty()) {
      if (!WriteSome(reinterpret_cast<const uint8_t*>(controlOut_.data()), controlOut_.size(), written))
        return false;
      controlOut_.erase(0, written);
      controlHeld_.store(!controlOut_.empty());
      if (!controlOut_.empty()) return true;  // the line is full: the rest later
    }
  }
  // The ring in at most two runs (up to its end, then from its start), and
  // at most `most` bytes of it.
  for (int run = 0; run < 2 && most > 0; ++run) {
    size_t length = 0;
    const uint8_t* bytes = ring().Run(length);
    length = std::min(length, most);
    if (length == 0) break;
    if (!WriteSome(bytes, length, written)) return false;
    if (telnet_ && written > 0) pairSplit_ = EndsInsidePair(bytes, written, pairSplit_);
    ring().Consume(written);
    most -= written;
    if (written < length) return true;  // the line is full
  }
  return true;
}

bool HostLine::OutputDue() const {
  if (controlWaiting_.load() || controlHeld_.load()) return true;
  return ring().Due();
}

// What the I/O thread waits on: its wake-up, the line's read side and,
// where the line writes on a descriptor of its own, the write side.
struct HostLine::LineWait {
  struct pollfd fds[3] = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
  int count = 2;
  short ReadEvents() const { return fds[1].revents; }
  short WriteEvents() const { return count == 3 ? fds[2].revents : fds[1].revents; }
};

void HostLine::Run() {
  long lingerUntil = 0;
  bool arrived = false;  // received bytes the door's thread is not told of yet
  while (!stop_) {
    if (!Connected()) {
      AwaitStop();
      continue;
    }
    const bool wantRead = received_.Room() > 0;
    const bool wantWrite = WantWrite(lingerUntil);
    if (arrived) {
      // Told last, just before this thread sleeps: the door's thread, woken
      // on this CPU, has it at once, and its answer's wake-up of the caller
      // finds this CPU with nothing else to run.
      arrived = false;
      NoteArrival();
    }
    LineWait wait;
    const int n = Await(wait, wantRead, wantWrite);
    if (n < 0 && errno != EINTR) {
      DropCarrier();
      continue;
    }
    if (modemLines_) LookAtModemLines();
    if (n <= 0) continue;
    if (wait.fds[0].revents & POLLIN) DrainEventFd(wakeFd_);
    if ((wait.ReadEvents() & (POLLIN | POLLHUP | POLLERR)) && !TakeInput(wantRead, arrived, lingerUntil)) continue;
    if ((wait.WriteEvents() & POLLOUT) && !GiveOutput(arrived)) continue;
    if (wait.count == 3 && (wait.WriteEvents() & (POLLHUP | POLLERR))) DropCarrier();
    if (wait.ReadEvents() & POLLNVAL) DropCarrier();
  }
}

// Nothing more comes from this line; the thread stays only to be stopped.
void HostLine::AwaitStop() {
  struct pollfd wake = {wakeFd_, POLLIN, 0};
  poll(&wake, 1, -1);
  DrainEventFd(wakeFd_);
}

// Whether output is to be written now. After handing received bytes over
// the thread stays awake until `lingerUntil` for the answer; before it
// sleeps without output it announces the sleep and looks again, so that no
// flush or full block handed over in between is left waiting.
bool HostLine::WantWrite(long& lingerUntil) {
  bool wantWrite = OutputDue();
  if (!wantWrite && lingerUntil != 0) {
    while (!(wantWrite = OutputDue()) && MicrosNow() < lingerUntil) std::this_thread::yield();
  }
  lingerUntil = 0;
  if (!wantWrite) {
    ring().NoteReaderAsleep(true);
    HeavyBarrier(ring().readerBarrier);
    wantWrite = OutputDue();
    if (wantWrite) ring().NoteReaderAsleep(false);
  }
  return wantWrite;
}

// Polls the wake-up and the line's descriptors for what is wanted; poll's
// result, with errno as poll left it.
int HostLine::Await(LineWait& wait, bool wantRead, bool wantWrite) {
  const int readFd = endpoint_->ReadFd();
  const int writeFd = endpoint_->WriteFd();
  wait.fds[0] = {wakeFd_, POLLIN, 0};
  wait.fds[1] = {readFd, 0, 0};
  if (writeFd == readFd) {
    wait.fds[1].events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
  } else {
    wait.fds[1].events = wantRead ? POLLIN : 0;
    wait.fds[2] = {writeFd, static_cast<short>(wantWrite ? POLLOUT : 0), 0};
    wait.count = 3;
  }
  // A full receive ring is looked at again now and then: the UART takes
  // from it without waking this thread.
  int timeout = wantRead ? -1 : kRetryReceiveMs;
  if (modemLines_) timeout = timeout < 0 ? kModemPollMs : std::min(timeout, kModemPollMs);
  return poll(wait.fds, static_cast<nfds_t>(wait.count), timeout);
}

// A line with modem wires: DCD and CTS as they are now; a change is
// line attention for the door's thread.
void HostLine::LookAtModemLines() {
  bool dcd = true, cts = true;
  if (!endpoint_->ReadModemStatus(dcd, cts)) return;
  std::atomic<uint8_t>& status = ring().status;
  const uint8_t before = status.load(std::memory_order_relaxed);
  const uint8_t after = static_cast<uint8_t>((before & LineRing::kConnected) | (dcd ? LineRing::kDcd : 0) |
                                             (cts ? LineRing::kCts : 0));
  if (after != before) {
    status.store(after, std::memory_order_relaxed);
    NoteArrival();
  }
}

// The read side is ready (data, a hang-up or an error). False once the
// carrier is lost.
bool HostLine::TakeInput(bool wantRead, bool& arrived, long& lingerUntil) {
  if (!wantRead) {
    // A hang-up waits behind a full receive ring: look again later rather
    // than spin on it.
    poll(nullptr, 0, kRetryReceiveMs);
    return true;
  }
  if (!ReadInput(arrived)) return false;
  // Where the line takes a write that does not block, the door's thread
  // writes its answer itself (WriteDirectly) and this thread may sleep at
  // once. Elsewhere it stays awake for the answer a little, so that the
  // answer needs no wake-up of its own.
  if (arrived && !directWrites_) {
    arrived = false;
    NoteArrival();
    lingerUntil = MicrosNow() + kLingerMicros;
  }
  return true;
}

// The write side takes output. False once a write failed (the carrier is
// then dropped).
bool HostLine::GiveOutput(bool& arrived) {
  if (arrived) {
    arrived = false;  // the door's thread first: the write may take a while
    NoteArrival();
  }
  if (!TakeWriterTurn()) {
    std::this_thread::yield();  // the door's thread is writing a short answer
    return true;
  }
  const bool written = WriteOutput();
  GiveWriterTurn();
  if (!written) {
    DropCarrier();  // a failed write: the caller is gone
    return false;
  }
  return true;
}

}  // namespace pc::linux_lines
