// The owning descriptor: whoever holds it last closes it, exactly once.
#include "pc/linux/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

namespace {

using pc::UniqueFd;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Both ends of a new pipe, each held.
std::pair<UniqueFd, UniqueFd> Pipe() {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(UniqueFd, TheLastHolderClosesItAndAMoveHandsItOn) {
  auto [reader, writer] = Pipe();
  const int fd = reader.Get();
  {
    UniqueFd moved = std::move(reader);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(moved.Get(), fd);
    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
  // The other end saw the reader go.
  pollfd p{writer.Get(), POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 0), 1);
  EXPECT_NE(p.revents & POLLERR, 0);
}

TEST(UniqueFd, ResetClosesWhatWasHeldAndReleaseGivesItUp) {
  auto [reader, writer] = Pipe();
  const int first = reader.Get(), second = writer.Get();
  reader.Reset(writer.Release());
  EXPECT_FALSE(IsOpen(first));
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(reader.Get(), second);
  // Assigning over an open holder closes what it held.
  auto [other, spare] = Pipe();
  const int third = other.Get();
  reader = std::move(other);
  EXPECT_FALSE(IsOpen(second));
  EXPECT_EQ(reader.Get(), third);
  const int released = reader.Release();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(IsOpen(released)) << "a released descriptor is the taker's to close";
  close(released);
}

}  // namespace
