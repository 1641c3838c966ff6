// Every wish list lands in wish.1 as one block: nodes whose callers type
// their entries line by line in turn never mix them, however many add at
// once, and a call that ends in the middle of an entry (a hang-up, a
// signal, F9, Ctrl-C, the idle limit) keeps the header and the whole lines
// typed so far, never the line still being typed; one that no longer fits
// on the disk ends the door as the fatal I/O error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::LineTaken;
using harness::Sgr;
using harness::texts::kRuler;
using harness::texts::kSelectionBytes;
namespace keys = harness::keys;

const std::string kClock = "@1995-03-07 10:00:00 x4";
const std::string kHeaderTail = " Reqested the Following on: 03/07/1995\r\n";
const std::string kEarlier = "EARLIER CALLER Reqested the Following on: 03/06/1995\r\nold wish\r\n\r\n";

std::string CallerName(int node) { return "CALLER OF NODE " + std::to_string(node); }

std::string WishLine(int node, int line) {
  return "node " + std::to_string(node) + " wants file " + std::to_string(line) + ".zip";
}


// A node of a BBS in the test's directory: its own drop-file directory and
// configuration, its caller on an inherited socket.
class Nodes {
 public:
  void Start(int count, Console console = Console::kPty, bool screens = true) {
    for (int node = 1; node <= count; ++node) {
      const std::string n = std::to_string(node);
      dir_.Write("node" + n + ".cfg", harness::ConfigText("GAP", dir_.Path("node" + n)));
      harness::WriteDropFile(dir_, harness::kBbsTypes[0], "node" + n, 45, CallerName(node));
      DoorSetup setup;
      setup.args = {"node" + n + ".cfg"};
      setup.line = CallerLine::kSocketPair;
      setup.fakeTime = kClock;
      setup.console = console;
      setup.screens = screens;
      doors_.push_back(std::make_unique<DoorRun>(dir_, setup));
    }
  }
  DoorRun& door(int node) { return *doors_[static_cast<size_t>(node - 1)]; }
  int count() const { return static_cast<int>(doors_.size()); }
  const ScratchDir& dir() const { return dir_; }

  // Pumps every door until `done(node)` holds for all of them; the guard
  // only keeps a hang from lasting.
  ::testing::AssertionResult All(const std::function<bool(int)>& done, int guardMs = 120000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    std::vector<bool> ok(doors_.size(), false);
    for (;;) {
      size_t count = 0;
      for (size_t i = 0; i < doors_.size(); ++i) {
        doors_[i]->Pump(1);
        if (!ok[i]) ok[i] = done(static_cast<int>(i) + 1);
        if (ok[i]) ++count;
      }
      if (count == doors_.size()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() >= deadline) {
        for (size_t i = 0; i < doors_.size(); ++i) {
          if (!ok[i]) return ::testing::AssertionFailure() << "node " << i + 1 << ": " << doors_[i]->Describe();
        }
      }
    }
  }

  ::testing::AssertionResult AllInTheEditor() {
    if (auto menu = All([&](int n) { return door(n).callerBytes().find(kSelectionBytes) != std::string::npos; }); !menu) {
      return menu;
    }
    for (auto& d : doors_) d->CallerTypes("A");
    return All([&](int n) { return door(n).callerBytes().find(kRuler) != std::string::npos; });
  }

 private:
  ScratchDir dir_;
  std::vector<std::unique_ptr<DoorRun>> doors_;
};

TEST(WholeWishEntries, TwoNodesTypingLineByLineInTurnEachLandAsOneBlock) {
  constexpr int kLines = 4;
  Nodes nodes;
  nodes.dir().Write("wish.1", kEarlier);
  nodes.Start(2);
  ASSERT_TRUE(nodes.AllInTheEditor());
  // One line on node 1, then one on node 2, each taken before the next.
  for (int line = 1; line <= kLines; ++line) {
    for (int node = 1; node <= 2; ++node) {
      DoorRun& door = nodes.door(node);
      const size_t mark = door.callerBytes().size();
      door.CallerTypes(WishLine(node, line) + "\r");
      ASSERT_TRUE(door.WaitCallerBytes(LineTaken(WishLine(node, line)), mark)) << door.Describe();
      // Nothing of an entry under way is in the file.
      EXPECT_EQ(Printable(nodes.dir().Read("wish.1")), Printable(kEarlier));
    }
  }
  auto entry = [&](int node) {
    std::string text = CallerName(node) + kHeaderTail;
    for (int line = 1; line <= kLines; ++line) text += WishLine(node, line) + "\r\n";
    return text + "\r\n";
  };
  // Node 2's caller ends first, with Enter on an empty line; then node 1's.
  std::string expected = kEarlier;
  for (int node : {2, 1}) {
    nodes.door(node).CallerTypes("\r");
    expected += entry(node);
    ASSERT_TRUE(nodes.door(node).WaitUntil([&] { return nodes.dir().Read("wish.1") == expected; }))
        << Printable(nodes.dir().Read("wish.1"));
  }
  for (int node = 1; node <= 2; ++node) {
    DoorRun& door = nodes.door(node);
    ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes, door.callerBytes().rfind(kRuler))) << door.Describe();
    door.CallerTypes("Q");
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
    EXPECT_EQ(door.exitCode(), 0);
  }
  EXPECT_EQ(Printable(nodes.dir().Read("wish.1")), Printable(expected));
}

// Fifty doors, no terminals, their callers all typing at once and ending
// their entries at once: wish.1 is the fifty entries, each one block, in
// some order, and nothing else.
TEST(WholeWishEntries, FiftyNodesAddingAtOnceEachLandAsOneBlock) {
  constexpr int kNodes = 50, kLines = 3;
  Nodes nodes;
  nodes.Start(kNodes, Console::kHeadless, false);
  ASSERT_TRUE(nodes.AllInTheEditor());
  for (int line = 1; line <= kLines; ++line) {
    for (int node = 1; node <= kNodes; ++node) nodes.door(node).CallerTypes(WishLine(node, line) + "\r");
  }
  ASSERT_TRUE(nodes.All([&](int n) {
    return nodes.door(n).callerBytes().find(LineTaken(WishLine(n, kLines))) != std::string::npos;
  }));
  for (int node = 1; node <= kNodes; ++node) nodes.door(node).CallerTypes("\rQ");
  ASSERT_TRUE(nodes.All([&](int n) { return nodes.door(n).exited(); }));
  for (int node = 1; node <= kNodes; ++node) EXPECT_EQ(nodes.door(node).exitCode(), 0) << "node " << node;

  const std::string wish = nodes.dir().Read("wish.1");
  size_t total = 0;
  for (int node = 1; node <= kNodes; ++node) {
    std::string entry = CallerName(node) + kHeaderTail;
    for (int line = 1; line <= kLines; ++line) entry += WishLine(node, line) + "\r\n";
    entry += "\r\n";
    total += entry.size();
    const size_t at = wish.find(entry);
    ASSERT_NE(at, std::string::npos) << "node " << node << "'s entry is not one block\n" << Printable(wish);
    EXPECT_EQ(wish.find(entry, at + 1), std::string::npos) << "node " << node << "'s entry twice";
  }
  EXPECT_EQ(wish.size(), total) << Printable(wish);
}

enum class End { kHangUp, kSigterm, kSighup, kF9, kCtrlC, kIdle };

struct EndCase {
  const char* name;
  End end;
  int exitCode;
  std::string fakeTime;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    {"HangUp", End::kHangUp, 0, kClock},
    {"Sigterm", End::kSigterm, 0, kClock},
    {"Sighup", End::kSighup, 0, kClock},
    {"F9", End::kF9, 0, kClock},
    {"CtrlC", End::kCtrlC, 255, kClock},
    {"IdleLimit", End::kIdle, 0, "@1995-03-07 10:00:00 x60"},
};

// One DOOR.SYS caller on a socket, wish.1 holding an earlier entry.
DoorSetup OneCallerWithAnEarlierEntry(const ScratchDir& dir) {
  dir.Write("wish.1", kEarlier);
  harness::WriteDoorSysCall(dir);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  return setup;
}

// A at the menu, then each line typed and taken by the editor.
void AddLines(DoorRun& door, const std::vector<std::string>& lines) {
  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
  for (const std::string& line : lines) {
    const size_t mark = door.callerBytes().size();
    door.CallerTypes(line + "\r");
    ASSERT_TRUE(door.WaitCallerBytes(LineTaken(line), mark)) << door.Describe();
  }
}

class EndInTheMiddleOfAnEntry : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndInTheMiddleOfAnEntry, KeepsTheHeaderAndTheWholeLinesTyped) {
  const EndCase& c = GetParam();
  ScratchDir dir;
  DoorSetup setup = OneCallerWithAnEarlierEntry(dir);
  setup.fakeTime = c.fakeTime;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes)) << door.Describe();
  ASSERT_NO_FATAL_FAILURE(AddLines(door, {"first wish", "second wish"}));
  // A line begun but not ended with Enter is not kept.
  door.CallerTypes("half typed");
  ASSERT_TRUE(door.WaitCallerBytes("half typed")) << door.Describe();
  EXPECT_EQ(Printable(dir.Read("wish.1")), Printable(kEarlier));
  switch (c.end) {
    case End::kHangUp:
      door.CallerHangsUp();
      break;
    case End::kSigterm:
      door.SendSignal(SIGTERM);
      break;
    case End::kSighup:
      door.SendSignal(SIGHUP);
      break;
    case End::kF9:
      door.TypeLocal(keys::kF9);
      break;
    case End::kCtrlC:
      door.TypeLocal("\x03");
      break;
    case End::kIdle:
      break;  // nobody types; the clock runs sixty times as fast
  }
  ASSERT_TRUE(door.WaitExit(60000)) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0);
  EXPECT_EQ(door.exitCode(), c.exitCode) << door.Describe();
  EXPECT_EQ(Printable(dir.Read("wish.1")),
            Printable(kEarlier + "TEST USER" + kHeaderTail + "first wish\r\nsecond wish\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Ends, EndInTheMiddleOfAnEntry, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The entry is complete while another node holds the file for its own
// write, and a terminate signal comes while the door waits its turn: the
// door still stores the entry, whole, once the other node is done.
TEST(WholeWishEntries, ASignalWhileTheEntryWaitsItsTurnStillStoresIt) {
  ScratchDir dir;
  DoorSetup setup = OneCallerWithAnEarlierEntry(dir);
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes)) << door.Describe();
  ASSERT_NO_FATAL_FAILURE(AddLines(door, {"a wish that waits its turn"}));
  // The other node: the lock that nodes appending to wish.1 take in turn.
  const int other = open(dir.Path("wish.1").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  const size_t mark = door.callerBytes().size();
  door.CallerTypes("\r");
  door.Pump(500);
  EXPECT_EQ(door.callerBytes().find(kSelectionBytes, mark), std::string::npos) << "did not wait its turn";
  door.SendSignal(SIGTERM);
  door.Pump(500);
  EXPECT_FALSE(door.exited()) << "ended without its turn";
  ASSERT_EQ(flock(other, LOCK_UN), 0);
  close(other);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0) << door.Describe();
  EXPECT_EQ(Printable(dir.Read("wish.1")),
            Printable(kEarlier + "TEST USER" + kHeaderTail + "a wish that waits its turn\r\n\r\n"));
}

// The caller hangs up in the middle of an entry on a disk with room for
// the header alone: the entry kept at the end does not fit, is taken back
// whole, and the door ends as the fatal I/O error with its number.
TEST(WholeWishEntries, AnEntryKeptAtTheEndThatDoesNotFitEndsAsTheFatalError) {
  ScratchDir dir;
  DoorSetup setup = OneCallerWithAnEarlierEntry(dir);
  // A write past the file-size limit fails with EFBIG instead of a signal.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  DoorRun door(dir, setup);
  sigaction(SIGXFSZ, &saved, nullptr);
  ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes)) << door.Describe();
  const rlim_t room = kEarlier.size() + ("TEST USER" + kHeaderTail).size();
  const rlimit limit{room, room};
  ASSERT_EQ(prlimit(door.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  ASSERT_NO_FATAL_FAILURE(AddLines(door, {"a wish the disk has no room for"}));
  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 101) << door.Describe();
  EXPECT_TRUE(door.sysop().Contains("Runtime error 101")) << door.Describe();
  EXPECT_EQ(Printable(dir.Read("wish.1")), Printable(kEarlier));
}

}  // namespace
