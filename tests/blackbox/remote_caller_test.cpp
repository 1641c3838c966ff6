// A caller on COM1 with DOOR.SYS, on each kind of line: the menu with its
// exact ANSI bytes, V, A and Q, the two screens agreeing in rows 1 to 23,
// wish.1 byte for byte, exit code 0; and a caller who hangs up early.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::SameCells;
using harness::ScratchDir;
using harness::ShowsInColour;

using harness::texts::kCarrierText;
using harness::texts::kClearBytes;
using harness::texts::kContinueBytes;
using harness::texts::kContinueLine;
using harness::texts::kNoWishes;
using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kSelectionBytes;

const std::string kEsc = "\x1b";

std::string Entry(char key, const std::string& text) {
  return "[" + kEsc + "[0;1;32;40m" + std::string(1, key) + kEsc + "[0;32;40m" + text + kEsc +
         "[0;37;40m\r\n" + kEsc + "[0;32;40m";
}

struct LineCase {
  const char* name;
  CallerLine line;
};

// Test names and messages show the case by its name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RemoteCaller : public ::testing::TestWithParam<LineCase> {
 protected:
  void StartDoor(const std::string& fakeTime = "") {
    DoorSetup setup;
    setup.line = GetParam().line;
    setup.fakeTime = fakeTime;
    door_ = harness::session::StartDoorSysCall(dir_, setup);
  }
  // Waits until both screens show the menu and nothing more arrives.
  void WaitForMenu(size_t from) { ASSERT_TRUE(harness::session::WaitForMenu(*door_, from)); }
  void ExpectScreensAgree(const char* where) {
    EXPECT_TRUE(SameCells(door_->sysop(), door_->caller(), 1, 23)) << where;
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

TEST_P(RemoteCaller, MenuViewAddViewQuit) {
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(0));
  const std::string& bytes = door_->callerBytes();
  // The menu as the caller receives it.
  EXPECT_NE(bytes.find(kEsc + "[0;1;31;40m" + kClearBytes), std::string::npos) << Printable(bytes);
  EXPECT_NE(bytes.find(Entry('V', "] View WishLists!")), std::string::npos) << Printable(bytes);
  EXPECT_NE(bytes.find(Entry('A', "] Add a WishList!")), std::string::npos);
  EXPECT_NE(bytes.find(Entry('E', "] Edit WishLists!")), std::string::npos);
  EXPECT_NE(bytes.find(Entry('I', "] Info About Quillory!")), std::string::npos);
  EXPECT_NE(bytes.find(Entry('Q', "] Quit Back to BBS!")), std::string::npos);
  // The start-up display came first.
  size_t check = bytes.find("Checking CRC Values.....");
  ASSERT_NE(check, std::string::npos) << Printable(bytes);
  EXPECT_LT(check, bytes.find(kSelectionBytes));
  EXPECT_NE(bytes.find(kEsc + "[0;1;32;40m\xFE " + kEsc + "[0;32;40mScanning for Viruses...." + kEsc +
                       "[0;1;31;40mPASSED!"),
            std::string::npos)
      << Printable(bytes);
  // Nothing of the status line ever reaches the caller.
  EXPECT_EQ(bytes.find("[HOME] For Help"), std::string::npos);
  EXPECT_EQ(bytes.find("Time Left"), std::string::npos);
  EXPECT_TRUE(door_->caller().RowBlank(24));
  EXPECT_TRUE(door_->caller().RowBlank(25));
  EXPECT_TRUE(door_->sysop().Shows(1, 24, " TEST USER ")) << door_->Describe();
  EXPECT_TRUE(door_->sysop().Shows(1, 25, " Security Level: 30 ")) << door_->Describe();
  EXPECT_TRUE(door_->sysop().Shows(52, 25, "(38400)")) << door_->Describe();
  EXPECT_TRUE(door_->sysop().Shows(66, 25, "Time Left : 45")) << door_->Describe();
  ExpectScreensAgree("at the menu");

  // V with no wish list yet.
  size_t mark = bytes.size();
  door_->CallerTypes("v");
  ASSERT_TRUE(door_->WaitCallerBytes(kContinueBytes, mark)) << door_->Describe();
  door_->Settle();
  EXPECT_NE(bytes.find(kEsc + "[0;1;31;40m" + kClearBytes + kNoWishes + kEsc +
                           "[0;37;40m\r\n" + kEsc + "[0;1;31;40m",
                       mark),
            std::string::npos)
      << Printable(bytes.substr(mark));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 1, kNoWishes, 0x0C));
  ExpectScreensAgree("after V with no wish list");

  // The prompt leaves the key for the menu: A adds a wish list.
  mark = bytes.size();
  door_->CallerTypes("A");
  ASSERT_TRUE(door_->WaitCallerContains(kRuler)) << door_->Describe();
  door_->Settle();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 1, "Quillory Full Screen Editor v1.2", 0x0B));
  EXPECT_TRUE(door_->caller().Shows(1, 2, "Hit Enter on a blank line to save your entry!"));
  EXPECT_TRUE(door_->caller().Shows(1, 3, "You have 10 lines, 70 characters each to type on."));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 5,
                            "Enter either Filename(s), or Descritpions of File(s); Your Choice.", 0x03));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 6, kRuler, 0x0E));
  ExpectScreensAgree("in the editor");
  door_->CallerTypes("abc\r");
  ASSERT_TRUE(door_->WaitCaller(1, 7, "abc")) << door_->Describe();
  EXPECT_EQ(door_->caller().Attribute(1, 7), 0x0D);
  door_->CallerTypes("\r");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(mark));

  // V shows the entry in green, then the continue prompt.
  mark = bytes.size();
  door_->CallerTypes("V");
  ASSERT_TRUE(door_->WaitCallerBytes(kContinueBytes, mark)) << door_->Describe();
  door_->Settle();
  const std::string wish = dir_.Read("wish.1");
  ASSERT_FALSE(wish.empty());
  const std::string header = wish.substr(0, wish.find("\r\n"));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 1, header, 0x02)) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 2, "abc", 0x02));
  EXPECT_TRUE(door_->caller().RowBlank(3));
  EXPECT_TRUE(door_->caller().Shows(1, 4, kContinueLine)) << door_->Describe();
  ExpectScreensAgree("after V with one wish list");

  // Q at the prompt: the menu once more, then the goodbye lines and the end.
  mark = bytes.size();
  door_->CallerTypes("Q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
  EXPECT_NE(bytes.find(kSelectionBytes, mark), std::string::npos) << Printable(bytes.substr(mark));
  EXPECT_NE(bytes.find(kEsc + "[23;3H", mark), std::string::npos) << Printable(bytes.substr(mark));
  EXPECT_NE(bytes.find(std::string(28, '\xC4'), mark), std::string::npos);
  // The shut-down's colour reset is the last thing the caller receives.
  const std::string reset = kEsc + "[0;37;40m";
  EXPECT_EQ(bytes.rfind(reset), bytes.size() - reset.size()) << Printable(bytes.substr(mark));

  // wish.1: the header with the caller's name and the date, the line, the
  // empty line that ended the entry.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%m/%d/%Y", &local);
  EXPECT_EQ(Printable(wish), Printable("TEST USER Reqested the Following on: " + std::string(date) +
                                       "\r\nabc\r\n\r\n"));
}

TEST_P(RemoteCaller, UnknownKeysRedrawTheMenu) {
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(0));
  for (const char* key : {"x", "7", " ", "\r"}) {
    size_t mark = door_->callerBytes().size();
    door_->CallerTypes(key);
    ASSERT_NO_FATAL_FAILURE(WaitForMenu(mark));
    EXPECT_NE(door_->callerBytes().find(kClearBytes, mark), std::string::npos);
    ExpectScreensAgree(key);
  }
  door_->CallerTypes("q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
}

TEST_P(RemoteCaller, InfoScreenAgreesOnBothSides) {
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(0));
  door_->CallerTypes("I");
  ASSERT_TRUE(door_->WaitCaller(17, 18, "-=*> ")) << door_->Describe();
  ASSERT_TRUE(door_->WaitSysop(17, 18, "-=*> ")) << door_->Describe();
  door_->Settle();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 13, 5, "\xDA" + std::string(44, '\xC4') + "\xBF", 0x7F));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 16, 15, std::string(44, '\xDC') + "\xDB", 0x04));
  ExpectScreensAgree("on the information screen");
  door_->CallerTypes("Q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
}

TEST_P(RemoteCaller, HangUpDuringStartupEndsWithTheCarrierEnd) {
  StartDoor();
  ASSERT_TRUE(door_->WaitCallerBytes("Checking CRC Values")) << door_->Describe();
  door_->CallerHangsUp();
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
  const std::string& text = kCarrierText;
  int row = 0;
  for (int r = 1; r <= 23; ++r) {
    if (door_->sysop().TrimmedRow(r) == text) row = r;
  }
  ASSERT_GT(row, 0) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->sysop(), 1, row, text, 0x0E));
  EXPECT_TRUE(door_->sysop().RowBlank(24));
  EXPECT_TRUE(door_->sysop().RowBlank(25));
  EXPECT_EQ(door_->TerminalDifference(), "");
}

// The carrier is watched while the menu waits: a hang-up there ends the
// door without any key.
TEST_P(RemoteCaller, HangUpAtTheMenuIsSeenWhileTheMenuWaits) {
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(0));
  door_->CallerHangsUp();
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
  EXPECT_TRUE(door_->sysop().Contains(kCarrierText)) << door_->Describe();
  EXPECT_TRUE(door_->sysop().RowBlank(24));
  EXPECT_TRUE(door_->sysop().RowBlank(25));
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteCaller,
                         ::testing::Values(LineCase{"SocketFd", CallerLine::kSocketPair},
                                           LineCase{"ListenTelnet", CallerLine::kListen},
                                           LineCase{"Stdio", CallerLine::kStdio},
                                           LineCase{"PtyAsTty", CallerLine::kPty}),
                         [](const auto& info) { return std::string(info.param.name); });

// The date in the header comes from the DOS date at the moment of A: on a
// clock set to 7 March 1995 the example entry of the wish list file, byte for byte.
TEST(RemoteCallerFakeClock, WishListHeaderCarriesTheDate) {
  ScratchDir dir;
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = "@1995-03-07 10:00:00 x10";
  std::unique_ptr<DoorRun> run = harness::session::StartDoorSysCall(dir, setup);
  DoorRun& door = *run;
  ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes)) << door.Describe();
  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
  door.CallerTypes("abc\r\r");
  size_t mark = door.callerBytes().find("|--------1");
  ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes, mark)) << door.Describe();
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_EQ(Printable(dir.Read("wish.1")),
            Printable("TEST USER Reqested the Following on: 03/07/1995\r\nabc\r\n\r\n"));
}

}  // namespace
