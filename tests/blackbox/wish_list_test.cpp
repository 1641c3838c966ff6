// The wish lists on the real binary, a local log-on on the sysop's terminal
// with the clock fixed at 7 March 1995: wish.1 byte for byte for each way
// an entry ends, the 70-character line, V on an empty file and on a file
// of 23 lines with each answer at the stop, a read-only wish.1, a full
// disk, and sixteen nodes appending to one wish.1 at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::ShowsInColour;

const std::string kClock = "@1995-03-07 10:00:00 x5";
const std::string kHeaderTail = " Reqested the Following on: 03/07/1995\r\n";
using harness::texts::kContinueLine;
using harness::texts::kNoWishes;
using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kStopPrompt;

DoorSetup LocalSetup() {
  DoorSetup setup;
  setup.args = {"door.cfg", "/L"};
  setup.fakeTime = kClock;
  return setup;
}

// Answers the name prompt of a local log-on; the door then shows its
// start-up display and the menu.
::testing::AssertionResult LogOn(DoorRun& door, const std::string& name) {
  return harness::session::AnswerNamePrompt(door, name + "\r");
}

::testing::AssertionResult AtMenu(DoorRun& door) {
  if (!door.WaitUntil([&] { return door.sysop().Shows(25, 11, kSelection) && !door.sysop().Contains(kRuler); })) {
    return ::testing::AssertionFailure() << "no main menu\n" << door.Describe();
  }
  door.Settle(100);
  return ::testing::AssertionSuccess();
}

class WishList : public ::testing::Test {
 protected:
  void StartDoor(DoorSetup setup = LocalSetup()) {
    door_ = harness::session::StartLocalLogon(dir_, setup);
    ASSERT_TRUE(LogOn(*door_, "Test User"));
    ASSERT_TRUE(AtMenu(*door_));
  }
  void QuitAtTheNextMenu() {
    door_->TypeLocal("Q");
    ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
    EXPECT_EQ(door_->exitCode(), 0);
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

std::string Repeat(int count, char c) { return std::string(static_cast<size_t>(count), c); }

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("wish number " + std::to_string(i));
  return lines;
}

// What the caller types in the editor, and what follows the header in wish.1.
struct EntryCase {
  const char* name;
  std::vector<std::string> typed;  // each line followed by Enter
  std::string appended;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

std::string Stored(const std::vector<std::string>& lines, bool emptyLine) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return emptyLine ? out + "\r\n" : out;
}

const std::vector<std::string> kNine = NumberedLines(9);
const std::vector<std::string> kTen = NumberedLines(10);

const EntryCase kEntries[] = {
    {"EnterAtOnce", {""}, "\r\n"},
    {"OneLineThenEnter", {"abc", ""}, "abc\r\n\r\n"},
    {"NineLinesThenEnter", {kNine[0], kNine[1], kNine[2], kNine[3], kNine[4], kNine[5], kNine[6], kNine[7], kNine[8], ""},
     Stored(kNine, true)},
    // After the tenth line the editor returns at once: the Q typed after it
    // is the menu's choice, not an eleventh line.
    {"TenLinesNoEmptyLine", kTen, Stored(kTen, false)},
    // The 71st key is ignored; the line keeps exactly 70 characters.
    {"SeventyFirstKeyIgnored", {Repeat(70, 'w') + "X", ""}, Repeat(70, 'w') + "\r\n\r\n"},
    {"LineOfBlanksAndPunctuation", {"  DOOM2.ZIP, *.GIF; 100% ", ""}, "  DOOM2.ZIP, *.GIF; 100% \r\n\r\n"},
};

class WishEntry : public WishList, public ::testing::WithParamInterface<EntryCase> {};

// The first A ever, with no wish.1: the file is created and the header is
// its first line; the entry follows byte for byte.
TEST_P(WishEntry, CreatesWishFileByteForByte) {
  const EntryCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_FALSE(dir_.Exists("wish.1"));
  door_->TypeLocal("a");
  ASSERT_TRUE(door_->WaitSysop(1, 6, kRuler)) << door_->Describe();
  std::string keys;
  for (const auto& line : c.typed) keys += line + "\r";
  door_->TypeLocal(keys);
  ASSERT_TRUE(AtMenu(*door_));
  QuitAtTheNextMenu();
  EXPECT_EQ(Printable(dir_.Read("wish.1")), Printable("Test User" + kHeaderTail + c.appended));
}

INSTANTIATE_TEST_SUITE_P(Entries, WishEntry, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// A second entry appends after the first, and an entry cut short (no
// empty line) is followed directly by the next header.
TEST_F(WishList, LaterEntriesAreAppended) {
  const std::string before = "SOMEONE ELSE" + kHeaderTail + "cut short\r\n";
  dir_.Write("wish.1", before);
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  door_->TypeLocal("A");
  ASSERT_TRUE(door_->WaitSysop(1, 6, kRuler)) << door_->Describe();
  door_->TypeLocal("second\r\r");
  ASSERT_TRUE(AtMenu(*door_));
  QuitAtTheNextMenu();
  EXPECT_EQ(Printable(dir_.Read("wish.1")), Printable(before + "Test User" + kHeaderTail + "second\r\n\r\n"));
}

TEST_F(WishList, ViewOfAnEmptyFileShowsOneEmptyLineThenThePrompt) {
  dir_.Write("wish.1", "");
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  door_->TypeLocal("V");
  ASSERT_TRUE(door_->WaitSysopContains(kContinueLine)) << door_->Describe();
  door_->Settle(200);
  const auto& s = door_->sysop();
  EXPECT_TRUE(s.RowBlank(1)) << s.Dump();
  EXPECT_TRUE(s.Shows(1, 2, kContinueLine)) << s.Dump();
  EXPECT_FALSE(s.Contains(kNoWishes)) << s.Dump();
  QuitAtTheNextMenu();
}

// 23 lines: one stop after line 22 on row 23. Enter and N erase the prompt
// and write line 23 where it stood (the line end then scrolls the window);
// S leaves the prompt and shows no more lines.
struct StopCase {
  const char* name;
  std::string keys;  // typed at the stop
  bool line23Shown;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kStops[] = {
    {"EnterAfterIgnoredKeys", "x 7\r", true},
    {"LowerCaseN", "n", true},
    {"S", "S", false},
};

class WishViewStop : public WishList, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WishViewStop, TwentyThreeLines) {
  const StopCase& c = GetParam();
  std::string file;
  for (int i = 1; i <= 23; ++i) file += "Line " + std::to_string(i) + "\r\n";
  dir_.Write("wish.1", file);
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  door_->TypeLocal("v");
  ASSERT_TRUE(door_->WaitSysop(1, 23, kStopPrompt)) << door_->Describe();
  door_->Settle(200);
  const auto& s = door_->sysop();
  for (int row = 1; row <= 22; ++row) {
    ASSERT_TRUE(ShowsInColour(s, 1, row, "Line " + std::to_string(row), 0x02)) << row;
  }
  EXPECT_TRUE(ShowsInColour(s, 1, 23, kStopPrompt, 0x0F));
  EXPECT_FALSE(s.Contains("Line 23"));
  door_->TypeLocal(c.keys);
  ASSERT_TRUE(door_->WaitSysopContains(kContinueLine)) << door_->Describe();
  door_->Settle(200);
  if (c.line23Shown) {
    // Line 23 ended on row 23 and scrolled the window by one row.
    EXPECT_EQ(s.TrimmedRow(1), "Line 2") << s.Dump();
    EXPECT_EQ(s.TrimmedRow(21), "Line 22") << s.Dump();
    EXPECT_EQ(s.TrimmedRow(22), "Line 23") << s.Dump();
    EXPECT_TRUE(ShowsInColour(s, 1, 22, "Line 23", 0x02));
    EXPECT_TRUE(s.Shows(1, 23, kContinueLine)) << s.Dump();
    EXPECT_FALSE(s.Contains("<S>top")) << s.Dump();
  } else {
    EXPECT_FALSE(s.Contains("Line 23")) << s.Dump();
    EXPECT_EQ(s.TrimmedRow(1), "Line 1") << s.Dump();
    EXPECT_EQ(s.TrimmedRow(23), kStopPrompt + kContinueLine) << s.Dump();
  }
  QuitAtTheNextMenu();
}

INSTANTIATE_TEST_SUITE_P(Keys, WishViewStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// The one row of the sysop's screen that holds `number` as a number of its
// own (the wording of the fatal report around it is the door's).
int RowNaming(const harness::VirtualScreen& s, int number) {
  const std::string digits = std::to_string(number);
  int found = 0;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = s.TrimmedRow(row);
    for (size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at + 1)) {
      bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
      size_t end = at + digits.size();
      bool after = end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]));
      if (before && after) {
        if (found != 0) return -1;
        found = row;
        break;
      }
    }
  }
  return found;
}

// A read-only wish.1 counts as absent: V says so, and A's create fails
// with access denied (5), the fatal I/O end, the file untouched.
TEST_F(WishList, ReadOnlyWishFile) {
  const std::string before = "SOMEONE" + kHeaderTail + "old wish\r\n\r\n";
  dir_.Write("wish.1", before);
  chmod(dir_.Path("wish.1").c_str(), 0444);
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  door_->TypeLocal("V");
  ASSERT_TRUE(door_->WaitSysopContains(kContinueLine)) << door_->Describe();
  door_->Settle(200);
  EXPECT_TRUE(ShowsInColour(door_->sysop(), 1, 1, kNoWishes, 0x0C));
  EXPECT_FALSE(door_->sysop().Contains("old wish"));
  door_->TypeLocal("A");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 5) << door_->Describe();
  EXPECT_GT(RowNaming(door_->sysop(), 5), 0) << "no one-line report naming 5\n" << door_->Describe();
  EXPECT_FALSE(door_->sysop().Contains("Time Left")) << door_->Describe();
  EXPECT_EQ(door_->TerminalDifference(), "");
  EXPECT_EQ(Printable(dir_.Read("wish.1")), Printable(before));
}

// A full disk: the file may grow to the header and two lines; the entry of
// three lines is appended as a whole when the caller ends it, its write is
// short (101), the fatal I/O end, and it is taken back whole: the file
// holds only what it held before the entry.
TEST_F(WishList, FullDiskEndsWithTheReportAndKeepsOnlyWholeLines) {
  const std::string header = "Test User" + kHeaderTail;
  const std::string one = "first wish that fits", two = "second wish that fits";
  const std::string fits = header + one + "\r\n" + two + "\r\n";
  // A write past the file-size limit fails with EFBIG instead of a signal.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  sigaction(SIGXFSZ, &saved, nullptr);
  rlimit limit{fits.size(), fits.size()};
  ASSERT_EQ(prlimit(door_->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  door_->TypeLocal("A");
  ASSERT_TRUE(door_->WaitSysop(1, 6, kRuler)) << door_->Describe();
  door_->TypeLocal(one + "\r" + two + "\r");
  ASSERT_TRUE(door_->WaitSysop(1, 8, two)) << door_->Describe();
  door_->TypeLocal("the third line finds the disk full\r");
  ASSERT_TRUE(door_->WaitSysop(1, 9, "the third line")) << door_->Describe();
  EXPECT_FALSE(door_->exited());
  door_->TypeLocal("\r");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 101) << door_->Describe();
  EXPECT_GT(RowNaming(door_->sysop(), 101), 0) << "no one-line report naming 101\n" << door_->Describe();
  EXPECT_EQ(door_->TerminalDifference(), "");
  EXPECT_EQ(Printable(dir_.Read("wish.1")), "");
}

// Sixteen nodes in one directory add their entries at the same time, one
// line per node in turn: every line of wish.1 is whole, each node's lines
// follow its header directly and in order (the entry is one block), and
// nothing is lost or doubled. With no
// wish.1 yet, all sixteen find it absent at once and race to create it.
struct NodesCase {
  const char* name;
  bool fileExists;
};

void PrintTo(const NodesCase& c, std::ostream* os) { *os << c.name; }

class WishListNodes : public ::testing::TestWithParam<NodesCase> {};

TEST_P(WishListNodes, SixteenDoorsAppendToOneFileAtOnce) {
  constexpr int kNodes = 16, kLines = 5;
  ScratchDir dir;
  harness::WriteLocalConfig(dir);
  if (GetParam().fileExists) dir.Write("wish.1", "");
  auto name = [](int node) { return "NODE " + std::string(node < 10 ? "0" : "") + std::to_string(node); };
  auto line = [](int node, int k) {
    std::string text = "node" + std::to_string(node) + " wish " + std::to_string(k) + " ";
    return text + std::string(70 - text.size(), static_cast<char>('a' + node));
  };
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int node = 0; node < kNodes; ++node) doors.push_back(std::make_unique<DoorRun>(dir, LocalSetup()));
  // Pumps every door until `done(node)` holds for all; the guard only
  // keeps a hang from lasting.
  auto allUntil = [&](const std::function<bool(int)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<bool> ok(kNodes, false);
    for (;;) {
      int count = 0;
      for (int node = 0; node < kNodes; ++node) {
        doors[node]->Pump(1);
        if (!ok[node]) ok[node] = done(node);
        count += ok[node] ? 1 : 0;
      }
      if (count == kNodes) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  };
  ASSERT_TRUE(allUntil([&](int n) { return doors[n]->sysop().Contains(harness::texts::kNamePrompt); }));
  for (int node = 0; node < kNodes; ++node) doors[node]->TypeLocal(name(node) + "\r");
  ASSERT_TRUE(allUntil([&](int n) { return doors[n]->sysop().Shows(25, 11, kSelection); }));
  for (int node = 0; node < kNodes; ++node) doors[node]->TypeLocal("A");
  ASSERT_TRUE(allUntil([&](int n) { return doors[n]->sysop().Shows(1, 6, kRuler); }));
  for (int k = 1; k <= kLines; ++k) {
    for (int node = 0; node < kNodes; ++node) doors[node]->TypeLocal(line(node, k) + "\r");
  }
  for (int node = 0; node < kNodes; ++node) doors[node]->TypeLocal("\rQ");
  ASSERT_TRUE(allUntil([&](int n) { return doors[n]->exited(); }));
  for (int node = 0; node < kNodes; ++node) EXPECT_EQ(doors[node]->exitCode(), 0) << name(node);

  const std::string file = dir.Read("wish.1");
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  std::map<std::string, int> position;
  int index = 0, empty = 0;
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its line end at byte " << at;
    std::string text = file.substr(at, end - at);
    at = end + 2;
    ++index;
    if (text.empty()) {
      ++empty;
      continue;
    }
    EXPECT_EQ(position.count(text), 0u) << "line twice: " << Printable(text);
    position[text] = index;
  }
  EXPECT_EQ(empty, kNodes);
  EXPECT_EQ(position.size(), static_cast<size_t>(kNodes * (kLines + 1))) << Printable(file);
  for (int node = 0; node < kNodes; ++node) {
    std::string header = name(node) + kHeaderTail.substr(0, kHeaderTail.size() - 2);
    ASSERT_EQ(position.count(header), 1u) << "torn or lost: " << header << "\n" << Printable(file);
    int last = position[header];
    for (int k = 1; k <= kLines; ++k) {
      ASSERT_EQ(position.count(line(node, k)), 1u) << "torn or lost: " << line(node, k);
      EXPECT_EQ(position[line(node, k)], last + 1) << "not in one block with its header: " << line(node, k);
      last = position[line(node, k)];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Start, WishListNodes,
                         ::testing::Values(NodesCase{"FileExists", true}, NodesCase{"NoFileYet", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
