// The received bytes of a serial line on their way from the line's thread
// (the one writer) to the UART on the door's thread (the one reader): a
// fixed ring with no lock, whose indices only ever grow.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc::linux_lines {

template <size_t Capacity>
class ReceiveRing {
  static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

 public:
  // Writer: the room left.
  size_t Room() const {
    return Capacity - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
  }
  // Writer: as many of `bytes` as there is room for; how many.
  size_t Write(const uint8_t* bytes, size_t count) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t room = Capacity - (head - tail_.load(std::memory_order_acquire));
    count = std::min(count, room);
    const size_t start = head % Capacity;
    const size_t first = std::min(count, Capacity - start);
    std::memcpy(bytes_.data() + start, bytes, first);
    std::memcpy(bytes_.data(), bytes + first, count - first);
    head_.store(head + count, std::memory_order_release);
    return count;
  }
  // Reader: at most `capacity` bytes into `out`; how many.
  size_t Read(uint8_t* out, size_t capacity) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t count = std::min(capacity, head_.load(std::memory_order_acquire) - tail);
    if (count == 0) return 0;
    const size_t start = tail % Capacity;
    const size_t first = std::min(count, Capacity - start);
    std::memcpy(out, bytes_.data() + start, first);
    std::memcpy(out + first, bytes_.data(), count - first);
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

 private:
  std::array<uint8_t, Capacity> bytes_;  // left uninitialised: only what is written is read
  std::atomic<size_t> head_{0};  // stored by the writer
  std::atomic<size_t> tail_{0};  // stored by the reader
};

}  // namespace pc::linux_lines
