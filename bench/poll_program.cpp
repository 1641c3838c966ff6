// The least a waiting program costs: it blocks in poll with a 55 ms timeout
// (the PC's tick) on the descriptor it is given, for ever, reading whatever
// arrives. door_bench runs it beside a waiting door. Usage: bench_poll_program FD
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = std::atoi(argv[1]);
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 55) > 0) {
      char buffer[256];
      if (read(fd, buffer, sizeof buffer) <= 0) return 0;
    }
  }
}
