// Several nodes: eight doors started in one directory, one caller on each
// (fd:N), all adding a wish list at the same time. Every entry reaches
// wish.1 whole, as one block of whole lines in its order, and each door's
// screens and end are as for a single caller.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::SameCells;
using harness::ScratchDir;
using harness::Sgr;

constexpr int kNodes = 8;
constexpr int kLines = 5;

using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kSelectionBytes;

std::string CallerName(int node) { return "NODE " + std::to_string(node) + " CALLER"; }

// A line of 70 characters, the editor's maximum, that names its node and
// its place in the entry.
std::string WishLine(int node, int line) {
  std::string text = "node " + std::to_string(node) + " wish " + std::to_string(line) + ": ";
  while (text.size() < 70) text += static_cast<char>('a' + (text.size() + static_cast<size_t>(node)) % 26);
  return text;
}

const std::string kEarlierEntry = "EARLIER CALLER Reqested the Following on: 03/06/1995\r\nold wish\r\n\r\n";

// Whether wish.1 is there before the callers come (else the eight doors
// create it at the same time).
class SeveralNodes : public ::testing::TestWithParam<bool> {
 protected:
  void StartDoors() {
    for (int node = 1; node <= kNodes; ++node) {
      const std::string n = std::to_string(node);
      dir_.Write("node" + n + ".cfg", harness::ConfigText("GAP", dir_.Path("node" + n)));
      harness::WriteDropFile(dir_, harness::kBbsTypes[0], "node" + n, 45, CallerName(node));
      DoorSetup setup;
      setup.args = {"node" + n + ".cfg"};
      setup.line = CallerLine::kSocketPair;
      setup.fakeTime = "@1995-03-07 10:00:00 x4";
      doors_.push_back(std::make_unique<DoorRun>(dir_, setup));
    }
  }

  // Pumps every door until `done(door)` holds for all of them.
  bool WaitAll(const std::function<bool(DoorRun&)>& done, int guardMs = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    for (;;) {
      bool all = true;
      for (auto& door : doors_) {
        door->Pump(1);
        if (!done(*door)) all = false;
      }
      if (all) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  std::string DescribeAll() {
    std::string out;
    for (size_t i = 0; i < doors_.size(); ++i) out += "node " + std::to_string(i + 1) + ": " + doors_[i]->Describe();
    return out;
  }

  ScratchDir dir_;
  std::vector<std::unique_ptr<DoorRun>> doors_;
};

TEST_P(SeveralNodes, EightCallersAddWishListsAtOnce) {
  const bool earlier = GetParam();
  if (earlier) dir_.Write("wish.1", kEarlierEntry);
  StartDoors();
  ASSERT_TRUE(WaitAll([](DoorRun& d) {
    return d.callerBytes().find(kSelectionBytes) != std::string::npos && d.sysop().Shows(25, 11, kSelection);
  })) << DescribeAll();

  std::vector<size_t> marks;
  for (auto& door : doors_) {
    marks.push_back(door->callerBytes().size());
    door->CallerTypes("A");
  }
  ASSERT_TRUE(WaitAll([](DoorRun& d) { return d.caller().Contains(kRuler); })) << DescribeAll();
  // Line by line, every caller at once.
  for (int line = 1; line <= kLines; ++line) {
    for (int node = 1; node <= kNodes; ++node) doors_[node - 1]->CallerTypes(WishLine(node, line) + "\r");
    int node = 0;
    ASSERT_TRUE(WaitAll([&](DoorRun& d) {
      for (int i = 0; i < kNodes; ++i) {
        if (doors_[i].get() == &d) node = i + 1;
      }
      return d.callerBytes().find(WishLine(node, line) + Sgr(7) + "\r\n" + Sgr(13)) != std::string::npos;
    })) << DescribeAll();
  }
  for (int node = 1; node <= kNodes; ++node) {
    DoorRun& door = *doors_[node - 1];
    EXPECT_TRUE(door.caller().Shows(1, 7 + kLines - 1, WishLine(node, kLines))) << door.Describe();
    // The sysop's terminal is drawn on its own time: wait until it has
    // caught up with the caller's.
    door.WaitUntil([&] { return bool(SameCells(door.sysop(), door.caller(), 1, 23)); }, 3000);
    EXPECT_TRUE(SameCells(door.sysop(), door.caller(), 1, 23)) << "node " << node << " in the editor";
    marks[node - 1] = door.callerBytes().size();
    door.CallerTypes("\r");
  }
  ASSERT_TRUE(WaitAll([&](DoorRun& d) {
    size_t i = 0;
    while (doors_[i].get() != &d) ++i;
    return d.callerBytes().find(kSelectionBytes, marks[i]) != std::string::npos &&
           d.sysop().Shows(25, 11, kSelection);
  })) << DescribeAll();

  // wish.1: every line whole, each entry one block in its own order.
  const std::string wish = dir_.Read("wish.1");
  ASSERT_GE(wish.size(), 2u);
  EXPECT_EQ(wish.substr(wish.size() - 2), "\r\n");
  std::vector<std::string> lines;
  for (size_t at = 0; at < wish.size();) {
    size_t end = wish.find("\r\n", at);
    if (end == std::string::npos) end = wish.size();
    lines.push_back(wish.substr(at, end - at));
    at = end + 2;
  }
  if (earlier) {
    ASSERT_EQ(wish.substr(0, kEarlierEntry.size()), kEarlierEntry);
    lines.erase(lines.begin(), lines.begin() + 3);
  }
  EXPECT_EQ(lines.size(), static_cast<size_t>(kNodes * (kLines + 2))) << Printable(wish);
  int empty = 0;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << "a torn line: " << Printable(l);
    if (l.empty()) ++empty;
  }
  EXPECT_EQ(empty, kNodes);
  for (int node = 1; node <= kNodes; ++node) {
    std::vector<std::string> entry = {CallerName(node) + " Reqested the Following on: 03/07/1995"};
    for (int line = 1; line <= kLines; ++line) entry.push_back(WishLine(node, line));
    size_t previous = 0;
    for (size_t k = 0; k < entry.size(); ++k) {
      int count = 0;
      size_t where = 0;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == entry[k]) {
          ++count;
          where = i;
        }
      }
      EXPECT_EQ(count, 1) << "node " << node << ": " << entry[k] << "\n" << Printable(wish);
      if (k > 0) {
        EXPECT_EQ(where, previous + 1) << "node " << node << " line " << k << " not right after line " << k - 1;
      }
      previous = where;
    }
  }

  // Each door ends as for one caller.
  for (auto& door : doors_) door->CallerTypes("Q");
  ASSERT_TRUE(WaitAll([](DoorRun& d) { return d.exited(); })) << DescribeAll();
  for (int node = 1; node <= kNodes; ++node) {
    DoorRun& door = *doors_[node - 1];
    door.Pump(20);
    EXPECT_EQ(door.exitCode(), 0) << "node " << node << "\n" << door.Describe();
    EXPECT_TRUE(harness::CallerGotColourResetLast(door)) << "node " << node;
    EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door)) << "node " << node;
  }
}

INSTANTIATE_TEST_SUITE_P(WishFile, SeveralNodes, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "AlreadyThere" : "CreatedByTheFirst"); });

}  // namespace
