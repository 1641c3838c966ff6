// Benchmarks of the real door binary, driven through the black-box harness:
//   idle     CPU used by a door waiting at the menu for a caller on a
//            loopback socket, over N seconds (busy polling would be 100%);
//   latency  from a caller's key written to the socket to its echo read
//            back in the wish editor: median and 99th percentile;
//   output   a large wish.1 shown nonstop to a socket caller, in MB/s, next
//            to a plain `cat` of the same file into the same kind of socket.
// --quick runs each briefly (CI checks that they run); figures are printed,
// nothing is asserted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;

const std::string kSelection = "Enter Your Selection: ";

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::unique_ptr<DoorRun> StartAtMenu(ScratchDir& dir, bool screens, bool headless = false) {
  harness::WriteDoorSysCall(dir);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kListen;
  setup.screens = screens;
  // Idle cost, echo delay and throughput are figures of the real clock.
  setup.realClock = true;
  if (headless) setup.console = harness::Console::kHeadless;
  auto door = std::make_unique<DoorRun>(dir, setup);
  if (!door->WaitCallerBytes(kSelection, 0, 60000)) {
    std::printf("  the door did not reach its menu\n%s", door->Describe().c_str());
    return nullptr;
  }
  door->Settle(300);
  return door;
}

bool Idle(int seconds) {
  ScratchDir dir;
  auto door = StartAtMenu(dir, false);
  if (!door) return false;
  double before = CpuSeconds(door->pid());
  auto start = std::chrono::steady_clock::now();
  door->Pump(seconds * 1000);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double used = CpuSeconds(door->pid()) - before;
  std::printf("idle: %.3f s CPU over %.1f s waiting at the menu = %.2f%% of one core (target under 0.5%%; "
              "busy polling would be 100%%)\n",
              used, wall, 100.0 * used / wall);
  return true;
}

bool Latency(int samples) {
  ScratchDir dir;
  auto door = StartAtMenu(dir, false);
  if (!door) return false;
  door->CallerTypes("A");
  if (!door->WaitCallerBytes("|--------1")) {
    std::printf("latency: the editor did not appear\n");
    return false;
  }
  door->Settle(300);
  std::vector<int64_t> micros;
  for (int i = 0; i < samples; ++i) {
    int64_t t = door->CallerRoundTripMicros(i % 2 == 0 ? "x" : "\b", 1);
    if (t < 0) {
      std::printf("latency: no echo after %d keys\n", i);
      return false;
    }
    micros.push_back(t);
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
  std::printf("latency: key to echo in the wish editor over %d keys: median %.3f ms, p99 %.3f ms, max %.3f ms "
              "(targets: median under 0.5 ms, p99 under 2 ms)\n",
              samples, static_cast<double>(at(0.5)) / 1000.0, static_cast<double>(at(0.99)) / 1000.0,
              static_cast<double>(micros.back()) / 1000.0);
  door->CallerTypes("\r");
  return true;
}

// A plain cat of the file into a loopback TCP socket, read to its end.
double CatSeconds(const std::string& path, size_t& bytes) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(listener, 1);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int server = accept(listener, nullptr, nullptr);
  close(listener);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(server, 1);
    close(client);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(server);
  bytes = 0;
  char buffer[65536];
  ssize_t n;
  while ((n = read(client, buffer, sizeof buffer)) > 0) bytes += static_cast<size_t>(n);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(client);
  waitpid(pid, nullptr, 0);
  return seconds;
}

bool Output(size_t size, bool headless) {
  ScratchDir dir;
  std::string wish;
  const std::string line = "Wanted: a file of wishes, one line of a long list, " + std::string(19, '#') + "\r\n";
  while (wish.size() < size) wish += line;
  dir.Write("wish.1", wish);
  auto door = StartAtMenu(dir, false, headless);
  if (!door) return false;
  size_t mark = door->callerBytes().size();
  door->CallerTypes("V");
  if (!door->WaitCallerBytes("<S>top, <N>onstop, <ENTER> to continue", mark, 60000)) {
    std::printf("output: no stop prompt\n");
    return false;
  }
  size_t from = door->callerBytes().size();
  auto start = std::chrono::steady_clock::now();
  door->CallerTypes("N");
  if (!door->WaitCallerBytes("Hit Space To Continue", from, 600000)) {
    std::printf("output: the display did not end\n");
    return false;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double shown = static_cast<double>(door->callerBytes().size() - from);
  size_t catBytes = 0;
  double catSeconds = CatSeconds(dir.Path("wish.1"), catBytes);
  double doorRate = shown / seconds / 1e6, catRate = static_cast<double>(catBytes) / catSeconds / 1e6;
  std::printf("output%s: %.1f MB of wish.1 shown nonstop to a loopback socket caller in %.3f s = %.1f MB/s "
              "(target 10 MB/s or more); plain cat into a loopback socket: %.1f MB/s; door/cat = %.3f\n",
              headless ? " (no sysop terminal)" : " (sysop terminal on a pty)", shown / 1e6, seconds, doorRate, catRate, doorRate / catRate);
  door->CallerTypes("Q");
  door->WaitExit(60000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
  }
  bool ok = true;
  ok &= Idle(quick ? 3 : 30);
  ok &= Latency(quick ? 100 : 2000);
  ok &= Output(quick ? (512u << 10) : (4u << 20), false);
  ok &= Output(quick ? (512u << 10) : (4u << 20), true);
  // Figures only: a benchmark that could not run is reported, not failed.
  if (!ok) std::printf("door_bench: some benchmarks could not run (see above)\n");
  return 0;
}
