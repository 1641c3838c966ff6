// A second process of the door binary on a pty of its own, read through a
// VirtualScreen (the sysop's kind): `quillory attach` taking over a
// sysop's terminal, `quillory who` printing its list. The test pumps it
// beside the DoorRun; it can stop reading the pty, to play a sysop
// terminal that does not keep up, and close it, to play one that is shut.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/virtual_screen.h"

namespace harness {

// Reads what a pty's master holds (a few reads at most) into `output` and
// `screen`, and gives back the screen's answers to the program's queries,
// for the caller to type.
std::string ReadPtyMaster(int master, std::string& output, VirtualScreen& screen);

class PtyProcess {
 public:
  // Runs the door binary with `args` in `workDir`, with the test's
  // environment plus `env`, on a fresh 80 x 25 pty (its controlling
  // terminal and standard handles); as user and group `runAsUid` when
  // that is not -1 (the test runs as root).
  PtyProcess(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
             const std::string& workDir, int runAsUid = -1);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  VirtualScreen& screen() { return *screen_; }
  const std::string& output() const { return output_; }
  void Type(const std::string& bytes);
  // Reads what the pty has (unless reading is paused) and notes an end;
  // waits up to `ms` for something to arrive.
  void Pump(int ms);
  void PauseReading(bool paused) { paused_ = paused; }
  // The terminal takes a new size (the process gets SIGWINCH).
  void Resize(int rows, int columns);
  // The terminal is shut: the pty's master is closed.
  void CloseTerminal();
  // The slave's settings now (the master must be open).
  bool Settings(struct termios& settings) const;
  const struct termios& settingsAtStart() const { return before_; }

  pid_t pid() const { return pid_; }
  bool exited();
  int exitCode() const { return exitCode_; }
  // Waits for the end, pumping; false after `guardMs`.
  bool WaitExit(int guardMs);

 private:
  void Reap(bool block);

  std::unique_ptr<VirtualScreen> screen_;
  std::string output_;
  int master_ = -1;
  int slave_ = -1;
  struct termios before_ {};
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
  bool paused_ = false;
};

}  // namespace harness
