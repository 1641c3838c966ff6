// A caller on a terminal of today (libvterm as it is, like xterm, PuTTY or
// telnet in a Linux terminal): ESC[2J leaves the cursor where it was, a form
// feed clears nothing, column 80 wraps only with the next character. The
// menu, V, the information box, the editor and the screen after a chat are
// each at their rows and columns there, and both screens agree cell for
// cell. The caller's Backspace key, which sends DEL on these terminals,
// erases in the editor as BS does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::SameCells;
using harness::ScratchDir;
using harness::ScreenKind;
using harness::ShowsInColour;
using harness::VirtualScreen;
using harness::texts::kChatTitle;
using harness::texts::kContinueText;
using harness::texts::kRuler;
using harness::texts::kSelection;

const std::string kContinue = "-=*> " + kContinueText + "<*=-";
const std::string kHeader = "TEST USER Reqested the Following on: 03/07/1995";

// The harness's plain caller screen is the terminal this file is about.
TEST(PlainCallerScreen, ClearLeavesTheCursorFormFeedIsALineFeedColumn80WaitsToWrap) {
  VirtualScreen s(ScreenKind::kPlainCaller);
  s.Feed("abc\x1b[5;5Hdef\x1b[2Jx");
  EXPECT_TRUE(s.RowBlank(1)) << s.Dump();
  EXPECT_EQ(s.Char(8, 5), 'x') << s.Dump();
  s.Feed("\x0cy");
  EXPECT_EQ(s.Char(9, 6), 'y') << s.Dump();
  EXPECT_EQ(s.Char(8, 5), 'x') << "a form feed clears nothing";
  s.Feed("\x1b[1;80HA");
  EXPECT_EQ(s.CursorRow(), 1);
  s.Feed("B");
  EXPECT_EQ(s.Char(80, 1), 'A');
  EXPECT_EQ(s.Char(1, 2), 'B') << s.Dump();
  // CP437 bytes still show as their glyphs.
  s.Feed("\xDA\xC4");
  EXPECT_EQ(s.Char(2, 2), 0xDA);
  EXPECT_EQ(s.Char(3, 2), 0xC4);
}

class TodaysTerminal : public ::testing::Test {
 protected:
  void StartDoor() {
    harness::WriteDoorSysCall(dir_);
    // A logo that leaves the cursor well away from the top left, as a
    // real one does, before the menu's clear.
    dir_.Write("logo.scr", "\x1b[0;1;36;40m\x1b[9;40HQUILLORY\r\n\x1b[0;37;40m");
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.line = CallerLine::kSocketPair;
    setup.plainCallerTerminal = true;
    // A fixed date for the wish list's header; the start-up pauses pass
    // ten times as fast.
    setup.fakeTime = "@1995-03-07 10:00:00 x10";
    door_ = std::make_unique<DoorRun>(dir_, setup);
  }

  // Waits until both screens show `text` at (column, row) and output has
  // stopped.
  void WaitBoth(int column, int row, const std::string& text) {
    ASSERT_TRUE(door_->WaitUntil(
        [&] { return door_->caller().Shows(column, row, text) && door_->sysop().Shows(column, row, text); }))
        << door_->Describe();
    door_->Settle(200);
  }

  void WaitForMenu() { ASSERT_NO_FATAL_FAILURE(WaitBoth(25, 11, kSelection)); }

  // The menu, at its rows and columns on the caller's screen.
  void ExpectMenu(const char* where) {
    const VirtualScreen& c = door_->caller();
    EXPECT_TRUE(c.Shows(1, 1, "Quillory Wish Lists v1.2")) << where << "\n" << door_->Describe();
    EXPECT_TRUE(c.RowBlank(2)) << where;
    EXPECT_TRUE(c.RowBlank(3)) << where;
    const char* entries[] = {"[V] View WishLists!", "[A] Add a WishList!", "[E] Edit WishLists!",
                             "[I] Info About Quillory!", "[Q] Quit Back to BBS!"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(c.Shows(24, 4 + i, std::string(" ") + entries[i])) << where << " row " << 4 + i;
      EXPECT_EQ(c.Attribute(26, 4 + i), 0x0A) << where << " row " << 4 + i;
    }
    EXPECT_TRUE(c.RowBlank(9)) << where;
    EXPECT_TRUE(c.RowBlank(10)) << where;
    EXPECT_TRUE(ShowsInColour(c, 25, 11, kSelection, 0x0F)) << where;
    EXPECT_TRUE(c.Shows(1, 11, std::string(24, ' '))) << where;
    for (int row = 12; row <= 23; ++row) EXPECT_TRUE(c.RowBlank(row)) << where << " row " << row;
    ExpectScreensAgree(where);
  }

  void ExpectScreensAgree(const char* where) {
    EXPECT_TRUE(SameCells(door_->sysop(), door_->caller(), 1, 23)) << where << "\n" << door_->Describe();
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

TEST_F(TodaysTerminal, MenuViewAndInfoBoxAtTheirPlaces) {
  dir_.Write("wish.1", kHeader + "\r\nQEDIT.ZIP\r\nDescent II shareware\r\n\r\n");
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ExpectMenu("the first menu");
  EXPECT_EQ(door_->caller().CursorRow(), 11);
  EXPECT_EQ(door_->caller().CursorColumn(), 47);

  // V: the wish lists from the top left, in green, the prompt below.
  door_->CallerTypes("v");
  ASSERT_NO_FATAL_FAILURE(WaitBoth(1, 5, kContinue));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 1, kHeader, 0x02)) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 2, "QEDIT.ZIP", 0x02));
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 3, "Descent II shareware", 0x02));
  EXPECT_TRUE(door_->caller().RowBlank(4));
  EXPECT_EQ(door_->caller().TrimmedRow(5), kContinue);
  for (int row = 6; row <= 23; ++row) EXPECT_TRUE(door_->caller().RowBlank(row)) << row;
  ExpectScreensAgree("after V");

  // A space at the prompt draws the menu again, in place.
  door_->CallerTypes(" ");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ExpectMenu("the menu after V");

  // I: the box at (13, 5) to (58, 14), its shadow, the prompt at (17, 18).
  door_->CallerTypes("i");
  ASSERT_NO_FATAL_FAILURE(WaitBoth(17, 18, kContinue));
  const VirtualScreen& c = door_->caller();
  EXPECT_TRUE(ShowsInColour(c, 13, 5, "\xDA" + std::string(44, '\xC4') + "\xBF", 0x7F)) << door_->Describe();
  for (int row = 6; row <= 13; ++row) {
    EXPECT_TRUE(ShowsInColour(c, 13, row, "\xB3", 0x7F)) << row;
    EXPECT_TRUE(ShowsInColour(c, 58, row, "\xB3", 0x7F)) << row;
    EXPECT_TRUE(ShowsInColour(c, 60, row, "\xDB", 0x04)) << row;
  }
  EXPECT_TRUE(ShowsInColour(c, 13, 14, "\xC0" + std::string(44, '\xC4') + "\xD9", 0x7F));
  EXPECT_TRUE(ShowsInColour(c, 16, 15, std::string(44, '\xDC') + "\xDB", 0x04));
  EXPECT_TRUE(ShowsInColour(c, 24, 7, "Quillory Door v1.2 ", 0x74));
  EXPECT_TRUE(ShowsInColour(c, 24, 11, "Call our Support BBS:", 0x71));
  for (int row = 1; row <= 4; ++row) EXPECT_TRUE(c.RowBlank(row)) << row;
  ExpectScreensAgree("the information box");

  door_->CallerTypes("q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
}

// The editor's screen from the top left; then the caller's Backspace key
// (DEL here) and BS each erase, and the stored lines show it.
TEST_F(TodaysTerminal, EditorAtItsPlaceAndBackspaceAndDelErase) {
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door_->CallerTypes("a");
  ASSERT_NO_FATAL_FAILURE(WaitBoth(1, 6, kRuler));
  const VirtualScreen& c = door_->caller();
  EXPECT_TRUE(ShowsInColour(c, 1, 1, "Quillory Full Screen Editor v1.2", 0x0B)) << door_->Describe();
  EXPECT_TRUE(c.Shows(1, 2, "Hit Enter on a blank line to save your entry!"));
  EXPECT_TRUE(c.Shows(1, 3, "You have 10 lines, 70 characters each to type on."));
  EXPECT_TRUE(c.RowBlank(4));
  EXPECT_TRUE(ShowsInColour(c, 1, 5, "Enter either Filename(s), or Descritpions of File(s); Your Choice.", 0x03));
  EXPECT_TRUE(ShowsInColour(c, 1, 6, kRuler, 0x0E));
  EXPECT_EQ(c.CursorRow(), 7);
  EXPECT_EQ(c.CursorColumn(), 1);
  ExpectScreensAgree("the editor");

  // Keystrokes and the line they store.
  const struct {
    std::string keys;
    std::string stored;
  } lines[] = {
      {"picoX\x7f\r", "pico"},
      {"picoX\b\r", "pico"},
      {"abcd\x7f\b" "e\r", "abe"},
      {"\x7f" "ab\x7f\x7f\x7f" "c\r", "c"},
  };
  std::string expected = kHeader + "\r\n";
  int row = 7;
  for (const auto& line : lines) {
    door_->CallerTypes(line.keys);
    expected += line.stored + "\r\n";
    // The line is taken: the cursor on the next row, the row as stored.
    ++row;
    ASSERT_TRUE(door_->WaitUntil([&] { return c.CursorRow() == row && c.CursorColumn() == 1; }))
        << door_->Describe();
    EXPECT_EQ(c.TrimmedRow(row - 1), line.stored);
  }
  door_->CallerTypes("\r");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_EQ(dir_.Read("wish.1"), expected + "\r\n");
  ExpectMenu("the menu after the editor");
}

// F10: the split screen on a clear screen (nothing of the menu under it),
// both halves at their rows; after ESC the menu is back in place.
TEST_F(TodaysTerminal, ChatSplitScreenAndTheScreenAfterIt) {
  StartDoor();
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door_->TypeLocal(harness::keys::kF10);
  ASSERT_NO_FATAL_FAILURE(WaitBoth(33, 11, kChatTitle));
  const VirtualScreen& c = door_->caller();
  EXPECT_TRUE(ShowsInColour(c, 1, 11, std::string(32, '\xCD'), 0x0E)) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(c, 34, 11, " Chat Mode ", 0x0A));
  EXPECT_TRUE(ShowsInColour(c, 46, 11, std::string(35, '\xCD'), 0x0E));
  for (int row = 1; row <= 23; ++row) {
    if (row == 11) continue;
    EXPECT_TRUE(c.RowBlank(row)) << "row " << row << "\n" << door_->Describe();
  }
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CursorColumn(), 1);
  ExpectScreensAgree("the split screen");

  door_->TypeLocal("hello caller");
  ASSERT_NO_FATAL_FAILURE(WaitBoth(1, 1, "hello caller"));
  door_->CallerTypes("hi sysopX\x7f!");
  ASSERT_NO_FATAL_FAILURE(WaitBoth(1, 12, "hi sysop!"));
  EXPECT_TRUE(ShowsInColour(c, 1, 1, "hello caller", 0x0F));
  EXPECT_TRUE(ShowsInColour(c, 1, 12, "hi sysop!", 0x0B));
  ExpectScreensAgree("during the chat");

  door_->TypeLocal("\x1b");
  ASSERT_NO_FATAL_FAILURE(WaitBoth(1, 1, "Quillory Wish Lists v1.2"));
  ASSERT_NO_FATAL_FAILURE(WaitBoth(25, 11, kSelection));
  ExpectMenu("the menu after the chat");
  EXPECT_FALSE(c.Contains("hello caller"));
}

}  // namespace
