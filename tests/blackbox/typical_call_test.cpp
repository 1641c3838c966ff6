// The typical call as a BBS runs it: the BBS writes its drop file and starts
// the door with its configuration file; the caller sees the start-up
// display, the logo (ANSI colours, nothing after its Ctrl-Z) and the menu,
// adds a wish list, reads all wish lists and quits. Every BBS type on an
// inherited socket (fd:N), and every kind of line with DOOR.SYS.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::BbsType;
using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::SameCells;
using harness::ScratchDir;
using harness::Sgr;
using harness::ShowsInColour;

using harness::texts::kContinueBytes;
using harness::texts::kContinueLine;
using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kSelectionBytes;
const std::string& kClear = harness::texts::kClearBytes;

// DoorWriteLn: the text, grey for the line end, then the colour in force.
std::string Line(const std::string& text, int colour) { return text + Sgr(7) + "\r\n" + Sgr(colour); }

// The logo as a sysop draws it: ANSI colours, CP437 blocks, CR LF, and
// after the Ctrl-Z whatever the drawing program left there.
const std::string kLogo = Sgr(11) + "QUILLORY WISH LISTS\r\n" + Sgr(5) +
                          "\xDB\xDB\xDC Make a wish \xDC\xDB\xDB\r\n" + "\x1a" + kClear +
                          "SAUCE00 LEFT OVER\r\n";
const std::string kLogoShown =
    Line(Sgr(11) + "QUILLORY WISH LISTS", 11) + Line(Sgr(5) + "\xDB\xDB\xDC Make a wish \xDC\xDB\xDB", 5);

const std::string kWish1 = "QEDIT.ZIP - the editor everybody talks about";
const std::string kWish2 = "Descent II shareware, all volumes";

struct CallCase {
  const char* name;
  int type;  // index into kBbsTypes
  CallerLine line;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class TypicalCall : public ::testing::TestWithParam<CallCase> {
 protected:
  const BbsType& Type() const { return harness::kBbsTypes[GetParam().type]; }

  void StartDoor() {
    dir_.Write("door.cfg", harness::ConfigText(Type().keyword, dir_.Path("node1")));
    harness::WriteDropFile(dir_, Type(), "node1");
    dir_.Write("logo.scr", kLogo);
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.line = GetParam().line;
    // A fixed date for the wish list's header; the start-up pauses pass
    // four times as fast.
    setup.fakeTime = "@1995-03-07 10:00:00 x4";
    door_ = std::make_unique<DoorRun>(dir_, setup);
  }

  // Rows 1 to 23 of both screens agree once output has reached both.
  void ExpectScreensAgree(const char* where) {
    door_->WaitUntil([&] { return bool(SameCells(door_->sysop(), door_->caller(), 1, 23)); }, 3000);
    EXPECT_TRUE(SameCells(door_->sysop(), door_->caller(), 1, 23)) << where;
  }

  void WaitForMenu(size_t from) { ASSERT_TRUE(harness::session::WaitForMenu(*door_, from, 0)); }

  size_t Mark() const { return door_->callerBytes().size(); }
  bool Received(const std::string& bytes, size_t from) const {
    return door_->callerBytes().find(bytes, from) != std::string::npos;
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

TEST_P(TypicalCall, StartupLogoMenuAddViewQuit) {
  StartDoor();
  const std::string& bytes = door_->callerBytes();

  // The start-up display, byte for byte, on both screens.
  const std::string startup = kClear + Sgr(10) + "\xFE " + Sgr(2) + "Checking CRC Values....." +
                              Line(Sgr(12) + "PASSED!", 12) + Sgr(10) + "\xFE " + Sgr(2) +
                              "Scanning for Viruses...." + Line(Sgr(12) + "PASSED!", 12);
  ASSERT_TRUE(door_->WaitCallerBytes(startup)) << door_->Describe() << Printable(bytes);
  ASSERT_TRUE(door_->WaitSysop(1, 2, "\xFE Scanning for Viruses....PASSED!")) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 1, "\xFE ", 0x0A));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 3, 1, "Checking CRC Values.....", 0x02));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 27, 1, "PASSED!", 0x0C));
  // Seen on the sysop's status line: the caller the drop file describes.
  EXPECT_TRUE(ShowsInColour(door_->sysop(), 2, 24, std::string(Type().userName) + " ", 0x70))
      << door_->Describe();
  const std::string rate = harness::BbsRate(Type());
  EXPECT_TRUE(door_->sysop().Shows(55 - static_cast<int>(rate.size()) / 2, 25, rate)) << door_->Describe();
  ExpectScreensAgree("the start-up display");

  // The logo, in its colours, during the pause that follows it; nothing
  // after its Ctrl-Z, and the menu comes next.
  ASSERT_TRUE(door_->WaitUntil([&] {
    return Received(kSelectionBytes, 0) ||
           (door_->caller().Shows(1, 4, "\xDB\xDB\xDC Make a wish \xDC\xDB\xDB") &&
            door_->sysop().Shows(1, 4, "\xDB\xDB\xDC Make a wish \xDC\xDB\xDB"));
  })) << door_->Describe();
  if (!Received(kSelectionBytes, 0)) {
    EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 3, "QUILLORY WISH LISTS", 0x0B));
    EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 4, "\xDB\xDB\xDC Make a wish \xDC\xDB\xDB", 0x05));
    ExpectScreensAgree("the logo");
  }
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(0));
  EXPECT_TRUE(Received(startup + kLogoShown + Sgr(12) + kClear, 0))
      << "the logo as the caller received it:\n" << Printable(bytes);
  EXPECT_EQ(bytes.find("LEFT OVER"), std::string::npos);
  EXPECT_EQ(door_->sysopBytes().find("LEFT OVER"), std::string::npos);

  // The menu.
  for (const auto& [key, text] : {std::pair{'V', "] View WishLists!"}, std::pair{'A', "] Add a WishList!"},
                                  std::pair{'E', "] Edit WishLists!"}, std::pair{'I', "] Info About Quillory!"},
                                  std::pair{'Q', "] Quit Back to BBS!"}}) {
    EXPECT_TRUE(Received("[" + Sgr(10) + std::string(1, key) + Sgr(2) + Line(text, 2), 0))
        << key << ": " << Printable(bytes);
  }
  EXPECT_TRUE(ShowsInColour(door_->caller(), 25, 11, kSelection, 0x0F));
  EXPECT_TRUE(door_->caller().RowBlank(24));
  EXPECT_TRUE(door_->caller().RowBlank(25));
  ExpectScreensAgree("the menu");

  // A: the editor, two lines, Enter on the empty third.
  size_t mark = Mark();
  door_->CallerTypes("a");
  ASSERT_TRUE(door_->WaitCallerBytes(Line(Sgr(14) + kRuler, 14) + Sgr(13), mark))
      << door_->Describe() << Printable(bytes.substr(mark));
  EXPECT_TRUE(Received(kClear + Sgr(11) + Line("Quillory Full Screen Editor v1.2", 11) +
                           Line("Hit Enter on a blank line to save your entry!", 11) +
                           Line("You have 10 lines, 70 characters each to type on.", 11) + Line(" ", 11) +
                           Sgr(3) + Line("Enter either Filename(s), or Descritpions of File(s); Your Choice.", 3),
                       mark))
      << Printable(bytes.substr(mark));
  ASSERT_TRUE(door_->WaitSysop(1, 6, kRuler)) << door_->Describe();
  ExpectScreensAgree("the editor");
  door_->CallerTypes(kWish1 + "\r");
  ASSERT_TRUE(door_->WaitCallerBytes(Line(kWish1, 13), mark)) << door_->Describe();
  door_->CallerTypes(kWish2 + "\r");
  ASSERT_TRUE(door_->WaitCallerBytes(Line(kWish2, 13), mark)) << door_->Describe();
  ASSERT_TRUE(door_->WaitSysop(1, 8, kWish2)) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 7, kWish1, 0x0D));
  ExpectScreensAgree("two lines typed in the editor");
  mark = Mark();
  door_->CallerTypes("\r");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(mark));
  ExpectScreensAgree("the menu after the entry");

  // wish.1: header with the drop file's name and the date, the lines, the
  // empty line that ended the entry.
  const std::string header = std::string(Type().userName) + " Reqested the Following on: 03/07/1995";
  const std::string wish = header + "\r\n" + kWish1 + "\r\n" + kWish2 + "\r\n\r\n";
  EXPECT_EQ(Printable(dir_.Read("wish.1")), Printable(wish));

  // V: every wish list in green, then the continue prompt; a key ends it.
  mark = Mark();
  door_->CallerTypes("V");
  ASSERT_TRUE(door_->WaitCallerBytes(kContinueBytes, mark)) << door_->Describe();
  EXPECT_TRUE(Received(kClear + Sgr(2) + Line(header, 2) + Line(kWish1, 2) + Line(kWish2, 2) + Line("", 2) +
                           kContinueBytes,
                       mark))
      << Printable(bytes.substr(mark));
  ASSERT_TRUE(door_->WaitSysop(1, 5, kContinueLine)) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 1, header, 0x02));
  ExpectScreensAgree("the wish lists");
  mark = Mark();
  door_->CallerTypes(" ");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu(mark));
  ExpectScreensAgree("the menu after the wish lists");

  // Q: the goodbye lines below the menu, the shut-down's reset last, exit 0.
  mark = Mark();
  door_->CallerTypes("Q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0) << door_->Describe();
  EXPECT_TRUE(Received("\x1b[23;3H" + Sgr(8) + Line(std::string(28, '\xC4'), 8), mark))
      << Printable(bytes.substr(mark));
  EXPECT_TRUE(Received(Sgr(8) + Line("  " + std::string(28, '\xC4'), 8), mark)) << Printable(bytes.substr(mark));
  EXPECT_TRUE(harness::CallerGotColourResetLast(*door_));
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(*door_));
  EXPECT_EQ(Printable(dir_.Read("wish.1")), Printable(wish));
}

// The seven BBS types on an inherited socket, and the other kinds of line
// with DOOR.SYS (28 full calls would add nothing but run time).
const CallCase kCalls[] = {
    {"GapOnSocketFd", 0, CallerLine::kSocketPair},      {"RbbsOnSocketFd", 1, CallerLine::kSocketPair},
    {"WildcatOnSocketFd", 2, CallerLine::kSocketPair},  {"SpitfireOnSocketFd", 3, CallerLine::kSocketPair},
    {"WwivOnSocketFd", 4, CallerLine::kSocketPair},     {"TribbsOnSocketFd", 5, CallerLine::kSocketPair},
    {"PcBoardOnSocketFd", 6, CallerLine::kSocketPair},  {"GapOnListenTelnet", 0, CallerLine::kListen},
    {"GapOnStdio", 0, CallerLine::kStdio},              {"GapOnPtyAsTty", 0, CallerLine::kPty},
};

INSTANTIATE_TEST_SUITE_P(BbsAndLine, TypicalCall, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
