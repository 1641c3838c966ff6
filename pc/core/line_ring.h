// What a serial line shows its UART directly, so that the driver's work for
// every character (an MSR poll, an LSR poll, a THR write) is a few loads and
// stores on the door's thread with no call into the line: the line's modem
// status as one atomic byte, and the ring that carries transmitted bytes to
// the line's own thread (one writer, the UART on the door's thread; one
// reader, the line). The UART calls into the line only for a byte the line
// must transform (telnet's doubled 0xFF, UTF-8) and to wake the line's
// thread when it sleeps and output has gathered.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

// A full barrier. ThreadSanitizer knows no fences: there a locked operation
// on a word of its own serves instead (a full barrier on x86 as well).
#if defined(__SANITIZE_THREAD__)
inline std::atomic<int> lineFenceWord{0};
inline void FullBarrier() { lineFenceWord.fetch_add(0, std::memory_order_seq_cst); }
#else
inline void FullBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

// The line's ring: the transmit ring between the UART and the line's
// thread, with the line's modem status beside it.
class LineRing {
 public:
  // The status bits: connected (the carrier as far as the connection
  // goes), DCD and CTS as the line's own wires give them.
  static constexpr uint8_t kConnected = 0x01;
  static constexpr uint8_t kDcd = 0x02;
  static constexpr uint8_t kCts = 0x04;

  // `ringSize` (a power of two, or 0 for a line that never sends) bytes of
  // ring; the transmit register reads full while `limit` bytes wait.
  LineRing(size_t ringSize, size_t limit)
      : ring_(ringSize > 0 ? new uint8_t[ringSize] : nullptr), mask_(ringSize - 1), size_(ringSize), limit_(limit) {}
  LineRing(const LineRing&) = delete;
  LineRing& operator=(const LineRing&) = delete;

  // --- Set by the line ---------------------------------------------------
  std::atomic<uint8_t> status{kDcd | kCts};
  // CTS is the line's own wire; otherwise it reads on while the ring has
  // room (a socket's flow control is the ring filling up).
  bool ctsFromLine = false;
  // Bytes from this value up go through the line's Send (256: none do).
  uint16_t firstTransformed = 256;
  // Output waiting at which the line's thread is woken without waiting for
  // the door's next wait.
  size_t wakeThreshold = 4096;
  // The reader pays the wake-up's barrier (membarrier) before it sleeps,
  // so that the writer needs none for every byte.
  bool readerBarrier = false;
  void SetLimit(size_t limit) { limit_ = limit; }

  // --- The UART's side (door's thread) -----------------------------------
  [[gnu::always_inline]] bool Connected() const { return (status.load(std::memory_order_relaxed) & kConnected) != 0; }
  // Fewer than `limit` bytes wait. The reader's tail is looked at only when
  // the one seen last leaves no room.
  [[gnu::always_inline]] bool HasRoom() {
    if (writeHead_ - tailSeen_ < limit_) return true;
    tailSeen_ = tail_.load(std::memory_order_acquire);
    return writeHead_ - tailSeen_ < limit_;
  }
  // The transmit holding register reads empty: nothing connected, or room.
  [[gnu::always_inline]] bool CanSend() { return !Connected() || HasRoom(); }
  [[gnu::always_inline]] void ModemLines(bool& carrier, bool& clearToSend) {
    const uint8_t s = status.load(std::memory_order_relaxed);
    const bool connected = (s & kConnected) != 0;
    carrier = connected && (s & kDcd) != 0;
    if (!connected) {
      clearToSend = true;
    } else if (ctsFromLine) {
      clearToSend = (s & kCts) != 0;
    } else {
      clearToSend = HasRoom();
    }
  }
  // The byte goes into the ring as it is (no call into the line's Send).
  bool TakenAsIs(uint8_t byte) const { return byte < firstTransformed; }
  // Puts `count` bytes into the ring, all or none; with nothing connected
  // they are dropped at once, and so are bytes that do not fit (the
  // transmit register reads full long before the ring is). True when the
  // line's thread must be woken now.
  [[gnu::always_inline]] bool Put(const uint8_t* bytes, size_t count) {
    if (!Connected()) return false;
    if (writeHead_ + count - tailSeen_ > size_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (writeHead_ + count - tailSeen_ > size_) return false;
    }
    for (size_t i = 0; i < count; ++i) ring_[(writeHead_ + i) & mask_] = bytes[i];
    writeHead_ += count;
    head_.store(writeHead_, std::memory_order_release);
    // The tail seen last is never ahead of the reader's: fewer than
    // wakeThreshold by it are fewer in truth.
    if (writeHead_ - tailSeen_ < wakeThreshold) return false;
    return TakeSleepingReader();
  }
  [[gnu::always_inline]] bool Put(uint8_t byte) { return Put(&byte, 1); }
  // The door is about to wait: what waits is due now. True when the line's
  // thread must be woken.
  bool Flush() {
    if (writeHead_ == flushedHead_.load(std::memory_order_relaxed)) return false;
    flushedHead_.store(writeHead_, std::memory_order_release);
    FullBarrier();
    return readerAsleep_.load(std::memory_order_relaxed) && readerAsleep_.exchange(false);
  }
  // Nothing waits (the reader has written everything).
  bool Empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

  // --- The reader's side: the line, one writer of its own descriptor at a
  // time (its thread, or the door's thread writing a short answer) -------
  // The waiting bytes that lie in one run from the tail; their count.
  const uint8_t* Run(size_t& length) const {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t start = tail & mask_;
    length = head - tail < size_ - start ? head - tail : size_ - start;
    return ring_.get() + start;
  }
  void Consume(size_t count) { tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release); }
  // Whatever waits is never written (the caller is gone).
  void DropWaiting() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }
  // Output is due: enough has gathered, or a flush asked for what waits.
  bool Due() const {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    if (head == tail) return false;
    return head - tail >= wakeThreshold || flushedHead_.load(std::memory_order_acquire) > tail;
  }
  // Before the reader sleeps: the writer wakes it for what comes next. The
  // reader then passes a barrier (its own or every thread's) and looks at
  // Due again.
  void NoteReaderAsleep(bool asleep) { readerAsleep_.store(asleep, std::memory_order_relaxed); }

 private:
  // The writer has stored a new head and sees wakeThreshold waiting by the
  // tail it saw last: one of the two sides sees the other's store (the
  // reader announces its sleep, passes a barrier and looks again; the writer
  // looks after a barrier of its own, or after the reader's membarrier made
  // every thread pass one). A reader that sleeps is woken only when that
  // many wait in truth.
  [[gnu::always_inline]] bool TakeSleepingReader() {
    if (readerBarrier) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      FullBarrier();
    }
    // While output streams the reader is awake: a plain load, and the
    // exchange (a locked operation) only for a sleeping one.
    if (!readerAsleep_.load(std::memory_order_relaxed)) return false;
    tailSeen_ = tail_.load(std::memory_order_acquire);
    if (writeHead_ - tailSeen_ < wakeThreshold) return false;
    return readerAsleep_.exchange(false);
  }

  // Set once, and the writer's own: one cache line, apart from what the
  // reader stores.
  std::unique_ptr<uint8_t[]> ring_;  // left uninitialised: only what is written is read
  size_t mask_;
  size_t size_;
  size_t limit_;
  size_t writeHead_ = 0;  // the head as the writer stored it last
  size_t tailSeen_ = 0;   // the reader's tail as the writer saw it last
  alignas(64) std::atomic<size_t> head_{0};         // stored by the writer
  std::atomic<size_t> flushedHead_{0};              // the head at the writer's last flush
  alignas(64) std::atomic<size_t> tail_{0};         // stored by the reader
  alignas(64) std::atomic<bool> readerAsleep_{false};
};

}  // namespace pc
