// A stand-in BBS that runs its doors on one pty: the BBS's process is the
// session leader with the pty as its controlling terminal, standard input,
// output and error, and every door it starts inherits all of that, as BBS
// programs that run each door on a pty do (the pty is then the caller's
// line), and as a BBS run in the foreground of the sysop's terminal does
// (the pty is then the terminal every node's door starts on). The test
// holds the pty's master: it reads what the doors write there through a
// VirtualScreen and types on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/virtual_screen.h"

namespace harness {

// One door the BBS starts: the door binary's arguments, the environment
// added to the test's, and a descriptor of the test's that the door
// inherits as descriptor 3 (-1 none).
struct PtyBbsDoor {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  int inheritedFd3 = -1;
};

class PtyBbs {
 public:
  // The BBS starts at once on a fresh 80 x 25 pty, in `workDir`, with the
  // doors' clock `fakeTime` (libfaketime; empty for the real one); it
  // starts the doors one by one, when StartNext asks.
  PtyBbs(const std::string& workDir, std::vector<PtyBbsDoor> doors, ScreenKind screenKind,
         const std::string& fakeTime = "+0 x10");
  ~PtyBbs();
  PtyBbs(const PtyBbs&) = delete;
  PtyBbs& operator=(const PtyBbs&) = delete;

  // Starts the next door; its process id (-1 when the BBS could not).
  pid_t StartNext(int guardMs = 5000);

  VirtualScreen& screen() { return *screen_; }
  // Every byte the doors wrote on the pty.
  const std::string& output() const { return output_; }
  void Type(const std::string& bytes);
  // Reads what arrives for up to `ms` and notes the doors that ended.
  void Pump(int ms);
  bool WaitUntil(const std::function<bool()>& done, int guardMs = 20000);
  bool WaitContains(const std::string& text, int guardMs = 20000);

  // The pty's settings now (the slave's, as its master reads them).
  bool Settings(struct termios& settings) const;

  bool Exited(pid_t door);
  // The door's exit code once it has ended (-1 when a signal ended it).
  int ExitCode(pid_t door) const;

 private:
  void ReadReports();

  std::unique_ptr<VirtualScreen> screen_;
  std::string output_;
  int master_ = -1;
  int control_ = -1;  // the BBS's orders: one byte starts the next door
  int reports_ = -1;  // the BBS's reports: "S pid" started, "E pid code" ended
  std::string reportText_;
  std::vector<pid_t> started_;
  std::map<pid_t, int> ended_;
  pid_t bbs_ = -1;
};

}  // namespace harness
