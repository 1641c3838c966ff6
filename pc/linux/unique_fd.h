// A descriptor with one owner: closed when its holder goes, handed on by
// moving, given up with Release() when something else takes the closing
// over. Every early return is then safe: nothing is left open and nothing
// is closed twice.
#pragma once

#include <unistd.h>

#include <utility>

namespace pc {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, no longer owned.
  int Release() { return std::exchange(fd_, -1); }
  // Closes what is held and holds `fd` instead.
  void Reset(int fd = -1) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace pc
