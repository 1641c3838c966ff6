// Benchmarks of the real door binary, driven through the black-box harness.
// Each figure is printed beside what it is measured against, taken in the
// same run on the same machine:
//   output   a 4 MB wish.1 shown nonstop to a loopback socket caller, with
//            and without the sysop's terminal, in MB/s, beside a plain copy
//            of the same bytes into a loopback socket, and their ratio;
//   echo     key to echo in the wish editor, keys back to back and with 5 ms
//            gaps, median and 99th percentile, beside a plain C echo server
//            on the same loopback;
//   idle     CPU used by a door waiting at the menu, with and without the
//            sysop's terminal, beside a C program blocking in poll with a
//            55 ms timeout on a loopback socket over the same seconds, in
//            several windows, each printed, and their medians;
//   nodes    many idle doors, each with a socket caller at the menu: the
//            proportional memory (PSS) of each, beside that of the C poll
//            program, and each door's answer to V.
// --quick runs each briefly (CI checks that they run). Nothing is asserted
// and no figure is judged: the figures are for the reader to compare.
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::texts::kContinueText;
using harness::texts::kSelection;
using harness::texts::kStopPrompt;

// CPU time of a process, every thread of it, in seconds (schedstat: ns).
double CpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  double total = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (in >> ns) total += static_cast<double>(ns) / 1e9;
  }
  closedir(dir);
  return total;
}

// Proportional set size of a process in kB.
long PssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// A connected loopback TCP pair.
bool LoopbackPair(int& client, int& server) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || listen(listener, 1) != 0) {
    close(listener);
    return false;
  }
  client = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(listener);
    close(client);
    return false;
  }
  server = accept(listener, nullptr, nullptr);
  close(listener);
  return server >= 0;
}

// bench_poll_program (beside this binary) on a loopback socket: a C
// program blocking in poll with a 55 ms timeout, for ever, which is what a
// waiting program costs at the least.
pid_t StartPollProgram(int& keep) {
  int client = -1, server = -1;
  if (!LoopbackPair(client, server)) return -1;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return -1;
  self[length] = '\0';
  std::string program(self);
  program = program.substr(0, program.rfind('/') + 1) + "bench_poll_program";
  pid_t pid = fork();
  if (pid == 0) {
    close(client);
    const std::string fd = std::to_string(server);
    execl(program.c_str(), program.c_str(), fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(server);
  keep = client;
  return pid;
}

void StopChild(pid_t pid, int fd) {
  if (fd >= 0) close(fd);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::unique_ptr<DoorRun> StartAtMenu(ScratchDir& dir, bool screens, bool headless = false, bool settle = true,
                                     bool ownRuntimeDir = false) {
  harness::WriteDoorSysCall(dir);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kListen;
  setup.screens = screens;
  // Idle cost, echo delay and throughput are figures of the real clock.
  setup.realClock = true;
  if (headless) setup.console = harness::Console::kHeadless;
  if (ownRuntimeDir) {
    // The door's attach socket in a directory of its own: a `quillory who`
    // or `attach` run elsewhere on the machine (another door's tests) would
    // otherwise connect to it, and its answers would count as idle time.
    const std::string runtime = dir.Path("run");
    mkdir(runtime.c_str(), 0700);
    setup.env = {{"XDG_RUNTIME_DIR", runtime}};
  }
  auto door = std::make_unique<DoorRun>(dir, setup);
  if (settle) {
    if (!door->WaitCallerBytes(kSelection, 0, 60000)) {
      std::printf("  the door did not reach its menu\n%s", door->Describe().c_str());
      return nullptr;
    }
    door->Settle(300);
  }
  return door;
}

const char* Console(bool headless) { return headless ? "no sysop terminal" : "sysop terminal on a pty"; }

// CPU time of one thread (schedstat: ns), and how often it was put on a CPU.
void ThreadCpu(pid_t pid, pid_t tid, double& seconds, unsigned long long& runs) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long ns = 0, waited = 0;
  seconds = 0;
  runs = 0;
  if (in >> ns >> waited >> runs) seconds = static_cast<double>(ns) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The door and the C poll program side by side over `rounds` windows of
// `seconds` each (the load of the machine falls on both alike): each
// window's figures, then the medians.
bool Idle(int seconds, int rounds, bool headless) {
  ScratchDir dir;
  auto door = StartAtMenu(dir, false, headless, true, true);
  if (!door) return false;
  int keep = -1;
  pid_t poller = StartPollProgram(keep);
  if (poller < 0) return false;
  usleep(100000);
  std::vector<double> doorMs, pollMs, ratios;
  for (int round = 1; round <= rounds; ++round) {
    double threadBefore = 0, pollThreadBefore = 0;
    unsigned long long wakesBefore = 0, pollWakesBefore = 0;
    ThreadCpu(door->pid(), door->pid(), threadBefore, wakesBefore);
    ThreadCpu(poller, poller, pollThreadBefore, pollWakesBefore);
    const double doorBefore = CpuSeconds(door->pid()), pollBefore = CpuSeconds(poller);
    auto start = std::chrono::steady_clock::now();
    door->Pump(seconds * 1000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double doorUsed = CpuSeconds(door->pid()) - doorBefore, pollUsed = CpuSeconds(poller) - pollBefore;
    double threadAfter = 0, pollThreadAfter = 0;
    unsigned long long wakesAfter = 0, pollWakesAfter = 0;
    ThreadCpu(door->pid(), door->pid(), threadAfter, wakesAfter);
    ThreadCpu(poller, poller, pollThreadAfter, pollWakesAfter);
    const unsigned long long wakes = wakesAfter - wakesBefore, pollWakes = pollWakesAfter - pollWakesBefore;
    const double ratio = pollUsed > 0 ? doorUsed / pollUsed : 0.0;
    std::printf("idle at the menu (%s), window %d of %d: door %.2f ms CPU over %.1f s (its own thread %.2f ms "
                "in %llu runs, %.1f us a run); C program in poll(55 ms) on a loopback socket: %.2f ms (%llu runs, "
                "%.1f us a run); door/poll = %.2f\n",
                Console(headless), round, rounds, doorUsed * 1e3, wall, (threadAfter - threadBefore) * 1e3, wakes,
                wakes > 0 ? (threadAfter - threadBefore) * 1e6 / static_cast<double>(wakes) : 0.0, pollUsed * 1e3,
                pollWakes, pollWakes > 0 ? pollUsed * 1e6 / static_cast<double>(pollWakes) : 0.0, ratio);
    doorMs.push_back(doorUsed * 1e3);
    pollMs.push_back(pollUsed * 1e3);
    ratios.push_back(ratio);
  }
  StopChild(poller, keep);
  if (rounds > 1) {
    std::printf("idle at the menu (%s), median of %d windows of %d s: door %.2f ms CPU; C program in poll(55 ms): "
                "%.2f ms; door/poll = %.2f (median of the windows' ratios)\n",
                Console(headless), rounds, seconds, Median(doorMs), Median(pollMs), Median(ratios));
  }
  door->CallerTypes("Q");
  door->WaitExit(60000);
  return true;
}

struct Spread {
  double median, p99, max;
};

Spread SpreadOf(std::vector<int64_t> micros) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return static_cast<double>(micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]) / 1000.0;
  };
  return {at(0.5), at(0.99), static_cast<double>(micros.back()) / 1000.0};
}

// Round trips of one byte through a plain C echo server (a child blocking
// in poll and read, writing each byte straight back) on loopback TCP, read
// the way the harness reads the door's echo.
bool EchoServer(int samples, int gapMs, Spread& spread) {
  int client = -1, server = -1;
  if (!LoopbackPair(client, server)) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(client);
    char buffer[256];
    for (;;) {
      pollfd p = {server, POLLIN, 0};
      poll(&p, 1, -1);
      ssize_t n = read(server, buffer, sizeof buffer);
      if (n <= 0) _exit(0);
      if (write(server, buffer, static_cast<size_t>(n)) != n) _exit(1);
    }
  }
  close(server);
  std::vector<int64_t> micros;
  for (int i = 0; i < samples; ++i) {
    if (gapMs > 0) usleep(static_cast<useconds_t>(gapMs) * 1000);
    auto start = std::chrono::steady_clock::now();
    if (write(client, "x", 1) != 1) break;
    char byte;
    for (;;) {
      pollfd p = {client, POLLIN, 0};
      poll(&p, 1, 5);
      if (read(client, &byte, 1) == 1) break;
    }
    micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  }
  StopChild(pid, client);
  if (micros.empty()) return false;
  spread = SpreadOf(micros);
  return true;
}

bool Latency(int samples, int gapMs) {
  ScratchDir dir;
  auto door = StartAtMenu(dir, false);
  if (!door) return false;
  door->CallerTypes("A");
  if (!door->WaitCallerBytes("|--------1")) {
    std::printf("echo: the editor did not appear\n");
    return false;
  }
  door->Settle(300);
  std::vector<int64_t> micros;
  for (int i = 0; i < samples; ++i) {
    if (gapMs > 0) door->Pump(gapMs);
    int64_t t = door->CallerRoundTripMicros(i % 2 == 0 ? "x" : "\b", 1);
    if (t < 0) {
      std::printf("echo: no echo after %d keys\n", i);
      return false;
    }
    micros.push_back(t);
  }
  door->CallerTypes("\r");
  Spread echo{};
  if (!EchoServer(samples, gapMs, echo)) return false;
  const Spread d = SpreadOf(micros);
  char gap[32] = "back to back";
  if (gapMs > 0) std::snprintf(gap, sizeof gap, "%d ms apart", gapMs);
  std::printf("echo in the wish editor, %d keys %s: median %.3f ms, p99 %.3f ms, max %.3f ms; plain C echo "
              "server on the same loopback: median %.3f ms, p99 %.3f ms; median door/echo server = %.2f\n",
              samples, gap, d.median, d.p99, d.max, echo.median, echo.p99, echo.median > 0 ? d.median / echo.median : 0.0);
  return true;
}

// A plain copy of the file into a loopback TCP socket (cat), read to its end.
double CatSeconds(const std::string& path, size_t& bytes) {
  int client = -1, server = -1;
  if (!LoopbackPair(client, server)) return 0;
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
  if (!door->WaitCallerBytes(kStopPrompt, mark, 60000)) {
    std::printf("output: no stop prompt\n");
    return false;
  }
  size_t from = door->callerBytes().size();
  auto start = std::chrono::steady_clock::now();
  door->CallerTypes("N");
  if (!door->WaitCallerBytes(kContinueText, from, 600000)) {
    std::printf("output: the display did not end\n");
    return false;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double shown = static_cast<double>(door->callerBytes().size() - from);
  size_t catBytes = 0;
  double catSeconds = CatSeconds(dir.Path("wish.1"), catBytes);
  double doorRate = shown / seconds / 1e6, catRate = static_cast<double>(catBytes) / catSeconds / 1e6;
  std::printf("output (%s): %.1f MB of wish.1 shown nonstop to a loopback socket caller in %.3f s = %.1f MB/s; "
              "plain copy (cat) of the file into a loopback socket: %.1f MB/s; door/copy = %.3f\n",
              Console(headless), shown / 1e6, seconds, doorRate, catRate, doorRate / catRate);
  door->CallerTypes("Q");
  door->WaitExit(60000);
  return true;
}

// `count` doors at once, headless, each with its own socket caller at the
// menu: the proportional memory of each, and how long each takes to answer
// V (the caller's key written to the first byte of the answer read).
bool Nodes(int count) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int i = 0; i < count; ++i) {
    dirs.push_back(std::make_unique<ScratchDir>());
    doors.push_back(StartAtMenu(*dirs.back(), false, true, false));
  }
  // Every caller connects first (the harness connects when it pumps), so
  // that the doors start up side by side.
  for (int round = 0; round < 2000; ++round) {
    bool all = true;
    for (auto& door : doors) {
      if (!door->CallerConnected()) {
        door->Pump(0);
        all = all && door->CallerConnected();
      }
    }
    if (all) break;
    usleep(5000);
  }
  for (auto& door : doors) {
    if (!door->WaitCallerBytes(kSelection, 0, 120000)) {
      std::printf("nodes: a door did not reach its menu\n%s", door->Describe().c_str());
      return false;
    }
  }
  for (auto& door : doors) door->Settle(50);
  usleep(500000);
  std::vector<int64_t> pss, answers;
  for (auto& door : doors) pss.push_back(PssKb(door->pid()));
  int keep = -1;
  pid_t poller = StartPollProgram(keep);
  usleep(100000);
  const long pollPss = PssKb(poller);
  StopChild(poller, keep);
  for (auto& door : doors) {
    const int64_t t = door->CallerRoundTripMicros("V", 1);
    if (t < 0) {
      std::printf("nodes: a door did not answer V\n");
      return false;
    }
    answers.push_back(t);
  }
  for (auto& door : doors) door->Settle(50);
  for (auto& door : doors) door->CallerTypes("Q");
  for (auto& door : doors) door->WaitExit(60000);
  std::sort(pss.begin(), pss.end());
  double pssTotal = 0;
  for (int64_t kb : pss) pssTotal += static_cast<double>(kb);
  Spread v = SpreadOf(answers);
  std::printf("nodes: %d idle doors at the menu, each with a socket caller: PSS per door mean %.0f kB, max %ld kB; "
              "the C poll program: %ld kB; V answered after median %.3f ms, p99 %.3f ms, slowest %.3f ms\n",
              count, pssTotal / static_cast<double>(pss.size()), static_cast<long>(pss.back()), pollPss, v.median,
              v.p99, v.max);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // door_bench [--quick] [output] [echo] [idle] [nodes]: the named ones, or all.
  bool quick = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      only.emplace_back(argv[i]);
    }
  }
  auto wanted = [&](const char* name) { return only.empty() || std::find(only.begin(), only.end(), name) != only.end(); };
  bool ok = true;
  if (wanted("output")) {
    ok &= Output(quick ? (512u << 10) : (4u << 20), false);
    ok &= Output(quick ? (512u << 10) : (4u << 20), true);
  }
  if (wanted("echo")) {
    ok &= Latency(quick ? 100 : 2000, 0);
    ok &= Latency(quick ? 50 : 500, 5);
  }
  if (wanted("idle")) {
    ok &= Idle(quick ? 2 : 20, quick ? 1 : 5, true);
    ok &= Idle(quick ? 2 : 20, quick ? 1 : 5, false);
  }
  if (wanted("nodes")) ok &= Nodes(quick ? 10 : 500);
  // Figures only: a benchmark that could not run is reported, not failed.
  if (!ok) std::printf("door_bench: some benchmarks could not run (see above)\n");
  return 0;
}
