// A local log-on on the sysop's terminal: the name prompt, the start-up
// display, the main menu with its places and colours, E, I, unknown keys,
// Q and the goodbye lines, the status line with its hot keys, and the
// terminal as it was after the end.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::ShowsInColour;
namespace keys = harness::keys;

using harness::texts::kContinueText;
using harness::texts::kNamePrompt;
using harness::texts::kSelection;

// Starts `quillory door.cfg /L`, answers the name prompt and waits for the
// menu.
class LocalLogon : public ::testing::Test {
 protected:
  // Returns as soon as the name is answered, without waiting for the menu, so a test can still
  // catch or type into the start-up display. The \r in typedName is the Enter that ends the name.
  // A failing ASSERT leaves only this helper, which is why tests call it inside
  // ASSERT_NO_FATAL_FAILURE: without that they would go on with a door that never got its name.
  void StartDoor(const std::string& slashL = "/L", const std::string& typedName = "Test User\r") {
    DoorSetup setup;
    setup.args = {"door.cfg", slashL};
    door_ = harness::session::StartLocalLogon(dir_, setup);
    ASSERT_TRUE(harness::session::AnswerNamePrompt(*door_, typedName));
  }
  void WaitForMenu() { ASSERT_TRUE(harness::session::WaitForMenu(*door_)); }
  // Reads the screen as it stands and waits for nothing, so the menu must be fully drawn before
  // the call. Its checks are EXPECTs: one wrong row does not hide the others.
  void ExpectMenu() {
    const auto& s = door_->sysop();
    struct Entry {
      int row;
      char key;
      const char* text;
    } entries[] = {{4, 'V', "] View WishLists!"},
                   {5, 'A', "] Add a WishList!"},
                   {6, 'E', "] Edit WishLists!"},
                   {7, 'I', "] Info About Quillory!"},
                   {8, 'Q', "] Quit Back to BBS!"}};
    for (const auto& e : entries) {
      EXPECT_TRUE(ShowsInColour(s, 25, e.row, "[", 0x02));
      // The key letter is a cell of its own because its colour differs: light green (0x0A) between
      // green (0x02) brackets. The low four bits of an attribute are the foreground, the high four
      // the background.
      EXPECT_TRUE(ShowsInColour(s, 26, e.row, std::string(1, e.key), 0x0A));
      EXPECT_TRUE(ShowsInColour(s, 27, e.row, e.text, 0x02));
      // The text starts in column 27, so 26 cells precede it. "] Quit Back to BBS!" has 19
      // characters and its row must end at 45; anything left over to the right makes the row
      // longer and fails.
      EXPECT_EQ(s.TrimmedRow(e.row).size(), 26 + std::string(e.text).size()) << e.text;
    }
    EXPECT_TRUE(ShowsInColour(s, 25, 11, kSelection, 0x0F));
    EXPECT_TRUE(s.RowBlank(2));
    EXPECT_TRUE(s.RowBlank(3));
    // Stops at row 23 because rows 24 and 25 belong to the status line.
    for (int row = 12; row <= 23; ++row) EXPECT_TRUE(s.RowBlank(row)) << "row " << row;
  }
  // Q counts as Quit where the door takes a menu choice, so the tests call this with the menu
  // showing. The screen can still be read through door_ afterwards.
  void Quit() {
    door_->TypeLocal("Q");
    ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
    EXPECT_EQ(door_->exitCode(), 0);
  }

  // Declared before door_ on purpose: members are destroyed in reverse order, so the run ends
  // before its directory object goes.
  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

// Starts the door itself instead of through StartDoor, since the name prompt has to be examined
// before it is answered.
TEST_F(LocalLogon, NamePromptStartupDisplayAndMenu) {
  door_ = harness::session::StartLocalLogon(dir_);
  const auto& s = door_->sysop();
  ASSERT_TRUE(door_->WaitSysopContains(kNamePrompt)) << door_->Describe();
  door_->Settle(100);
  // The prompt's row is searched for, not assumed. It stays 0 if nothing matches, and the
  // ASSERT_GT against 1 then stops the test; it also guarantees a row above for the "Local Logon"
  // line.
  int promptRow = 0;
  for (int row = 1; row <= 25; ++row) {
    if (s.TrimmedRow(row) == "\xFE Please enter your name:") promptRow = row;
  }
  ASSERT_GT(promptRow, 1) << door_->Describe();
  EXPECT_EQ(s.TrimmedRow(promptRow - 1), "\xFE Local Logon") << door_->Describe();
  EXPECT_EQ(s.CursorRow(), promptRow);
  // The prompt up to its colon fills 25 columns; one blank follows in column 26 and typing begins
  // in 27.
  EXPECT_EQ(s.CursorColumn(), 27);
  door_->TypeLocal("Test User\r");
  // The start-up display comes before the menu: two checks, each PASSED!.
  ASSERT_TRUE(door_->WaitSysop(1, 2, "\xFE Scanning for Viruses....PASSED!")) << door_->Describe();
  // These rows have to be read before waiting for the menu, which blanks row 2. Each line is three
  // pieces: the mark in columns 1 and 2, 24 characters from column 3, and the result from column
  // 27.
  EXPECT_TRUE(ShowsInColour(s, 1, 1, "\xFE ", 0x0A));
  EXPECT_TRUE(ShowsInColour(s, 3, 1, "Checking CRC Values.....", 0x02));
  EXPECT_TRUE(ShowsInColour(s, 27, 1, "PASSED!", 0x0C));
  EXPECT_TRUE(ShowsInColour(s, 1, 2, "\xFE ", 0x0A));
  EXPECT_TRUE(ShowsInColour(s, 3, 2, "Scanning for Viruses....", 0x02));
  EXPECT_TRUE(ShowsInColour(s, 27, 2, "PASSED!", 0x0C));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ExpectMenu();
  Quit();
}

TEST_F(LocalLogon, StatusLineCallerLayout) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const auto& s = door_->sysop();
  // Every cell of both rows, blanks included, must be black on light grey, so a gap in the bar is
  // found too.
  for (int row = 24; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(s.Attribute(column, row), 0x70)
          << "(" << column << "," << row << ") " << s.AttributeDump(row);
    }
  }
  EXPECT_TRUE(s.Shows(1, 24, " Test User ")) << s.Dump();
  EXPECT_TRUE(s.Shows(66, 24, "Time On  :   0")) << s.Dump();
  EXPECT_TRUE(s.Shows(1, 25, " Security Level: 0 ")) << s.Dump();
  EXPECT_TRUE(s.Shows(33, 25, "[HOME] For Help")) << s.Dump();
  EXPECT_TRUE(s.Shows(52, 25, "(LOCAL)")) << s.Dump();
  EXPECT_TRUE(s.Shows(66, 25, "Time Left : 60")) << s.Dump();
  // The door title the application set is centred on column 40.
  std::string row24 = s.Row(24);
  // Index 12 is column 13, just past " Test User " in columns 1 to 11; index 64 is column 65, just
  // before "Time On". With no title, first would land on "Time On" (index 65) and last on the end
  // of the name (index 9), and the ASSERT_GT below would fail.
  size_t first = row24.find_first_not_of(' ', 12);
  ASSERT_NE(first, std::string::npos);
  size_t last = row24.find_last_not_of(' ', 64);
  ASSERT_GT(last, first) << "no door title on row 24:\n" << s.Dump();
  int length = static_cast<int>(last - first + 1);
  // The + 1 turns the string index into a screen column. A title of 10 characters must start in
  // column 35, and so must one of 11, as the division drops the half.
  EXPECT_EQ(static_cast<int>(first) + 1, 40 - length / 2) << "title \"" << row24.substr(first, length) << "\"";
  Quit();
}

TEST_F(LocalLogon, HomeSwitchesLayoutsAndF6F7ChangeTimeLeft) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const auto& s = door_->sysop();
  door_->TypeLocal(keys::kHome);
  ASSERT_TRUE(door_->WaitSysop(2, 24, "[F6] Take 5 Minutes")) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(s, 30, 24, "[ALT]+[D] Drop To DOS", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 65, 24, "[F9] Quit Door", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 2, 25, "[F7] Give 5 Minutes", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 30, 25, "[F10] Chat Mode", 0x70));
  // The rows were blanked first: nothing of the caller layout is left.
  EXPECT_EQ(s.TrimmedRow(24), " [F6] Take 5 Minutes         [ALT]+[D] Drop To DOS              [F9] Quit Door");
  EXPECT_EQ(s.TrimmedRow(25), " [F7] Give 5 Minutes         [F10] Chat Mode");

  door_->TypeLocal(keys::kHome);
  ASSERT_TRUE(door_->WaitSysop(66, 25, "Time Left : 60")) << door_->Describe();
  EXPECT_TRUE(s.Shows(33, 25, "[HOME] For Help"));
  EXPECT_EQ(s.Row(24).find("[F6]"), std::string::npos);

  // One F6 takes 60 to 55, then two F7 give 65. Waiting for 55 in between proves that F6 worked by
  // itself and that the F7 presses start from its result.
  door_->TypeLocal(keys::kF6);
  ASSERT_TRUE(door_->WaitSysop(66, 25, "Time Left : 55")) << door_->Describe();
  door_->TypeLocal(keys::kF7);
  door_->TypeLocal(keys::kF7);
  ASSERT_TRUE(door_->WaitSysop(66, 25, "Time Left : 65")) << door_->Describe();
  // Hot keys are never menu choices: the menu is still there.
  EXPECT_TRUE(s.Shows(25, 11, kSelection));
  Quit();
}

TEST_F(LocalLogon, EditEntryShowsItsNoticeAndTheContinuePrompt) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const auto& s = door_->sysop();
  door_->TypeLocal("e");
  // "<*=-" is the tail of the prompt, so the notice and the prompt text before it have been
  // written by then.
  ASSERT_TRUE(door_->WaitSysopContains("<*=-")) << door_->Describe();
  door_->Settle();
  EXPECT_TRUE(ShowsInColour(s, 1, 1, "Sorry, the edit function has not yet been put into this program.", 0x0C));
  EXPECT_TRUE(ShowsInColour(s, 1, 2, "This feature will be active in Quillory v2.0!!!!", 0x0C));
  EXPECT_TRUE(ShowsInColour(s, 1, 3, "-=*> ", 0x0E));
  EXPECT_TRUE(ShowsInColour(s, 6, 3, kContinueText, 0x04));
  EXPECT_TRUE(ShowsInColour(s, 28, 3, "<*=-", 0x0E));
  for (int row = 4; row <= 23; ++row) EXPECT_TRUE(s.RowBlank(row)) << "row " << row;
  door_->TypeLocal(" ");
  ASSERT_TRUE(door_->WaitSysop(25, 11, kSelection)) << door_->Describe();
  door_->Settle();
  ExpectMenu();
  Quit();
}

TEST_F(LocalLogon, InfoScreenDrawsTheBoxAndItsShadow) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const auto& s = door_->sysop();
  door_->TypeLocal("I");
  ASSERT_TRUE(door_->WaitSysop(17, 18, "-=*> ")) << door_->Describe();
  door_->Settle();
  // The 44 line characters fill columns 14 to 57, between the corners in 13 and 58.
  const std::string line44(44, '\xC4');
  EXPECT_TRUE(ShowsInColour(s, 13, 5, "\xDA" + line44 + "\xBF", 0x7F));
  for (int row = 6; row <= 13; ++row) {
    EXPECT_TRUE(s.Shows(13, row, "\xB3")) << row;
    EXPECT_EQ(s.Attribute(13, row), 0x7F) << row;
    EXPECT_TRUE(ShowsInColour(s, 58, row, "\xB3", 0x7F)) << row;
    EXPECT_EQ(s.Char(59, row), ' ') << row;
    // Only the background bits are compared, because the foreground of a blank cell cannot be
    // seen. This column is the gap between the box edge in 58 and the shadow in 60.
    EXPECT_EQ(s.Attribute(59, row) & 0xF0, 0x00) << "column 59 stays black, row " << row;
    EXPECT_TRUE(ShowsInColour(s, 60, row, "\xDB", 0x04)) << row;
    for (int column = 14; column <= 57; ++column) {
      EXPECT_EQ(s.Attribute(column, row) & 0xF0, 0x70) << "(" << column << "," << row << ")";
    }
  }
  EXPECT_TRUE(ShowsInColour(s, 13, 14, "\xC0" + line44 + "\xD9", 0x7F));
  EXPECT_TRUE(ShowsInColour(s, 60, 14, "\xDB", 0x04));
  // The bottom shadow starts three columns right of the box edge: 44 lower half blocks cover
  // columns 16 to 59, and the full block in 60 joins it to the vertical shadow.
  EXPECT_TRUE(ShowsInColour(s, 16, 15, std::string(44, '\xDC') + "\xDB", 0x04));
  EXPECT_TRUE(ShowsInColour(s, 24, 7, "Quillory Door v1.2 ", 0x74));
  EXPECT_TRUE(ShowsInColour(s, 24, 11, "Call our Support BBS:", 0x71));
  // The credit lines stay inside the box.
  for (int row : {8, 10, 12}) {
    EXPECT_TRUE(s.Shows(13, row, "\xB3")) << row;
    EXPECT_TRUE(s.Shows(58, row, "\xB3")) << row;
    EXPECT_NE(s.Text(14, row, 44), std::string(44, ' ')) << "credit line missing on row " << row;
    // The wording is left open; each visible character must have its row's colour, blue on light
    // grey in row 12 and red in rows 8 and 10.
    for (int column = 14; column <= 57; ++column) {
      if (s.Char(column, row) != ' ') {
        EXPECT_EQ(s.Attribute(column, row), row == 12 ? 0x71 : 0x74) << column;
      }
    }
  }
  EXPECT_TRUE(ShowsInColour(s, 17, 18, "-=*> ", 0x0E));
  EXPECT_TRUE(ShowsInColour(s, 22, 18, kContinueText, 0x04));
  EXPECT_TRUE(ShowsInColour(s, 44, 18, "<*=-", 0x0E));
  // Any key ends the prompt; Q taken there is the next menu choice.
  door_->TypeLocal("q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
}

TEST_F(LocalLogon, UnknownKeysOnlyDrawTheMenuAgain) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  for (const char* key : {"x", "5", " ", "\r", "z"}) {
    door_->TypeLocal(key);
    // The old menu would satisfy the checks below at once, so the door first gets time to act on
    // the key; otherwise an exit caused by it could go unnoticed.
    door_->Settle(200);
    ASSERT_FALSE(door_->exited()) << "key " << harness::Printable(key);
    ASSERT_TRUE(door_->WaitSysop(25, 11, kSelection)) << door_->Describe();
  }
  door_->Settle();
  ExpectMenu();
  Quit();
}

TEST_F(LocalLogon, KeyTypedDuringStartupIsTheFirstMenuChoice) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_TRUE(door_->WaitSysopContains("Checking CRC Values")) << door_->Describe();
  // Typed while the start-up display is still running, with no wait for the menu. The edit notice
  // can then appear only if the key was kept until the menu asked for one.
  door_->TypeLocal("E");
  ASSERT_TRUE(door_->WaitSysopContains("Sorry, the edit function")) << door_->Describe();
  door_->TypeLocal("Q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0);
}

TEST_F(LocalLogon, QuitLeavesTheGoodbyeLinesAndTheTerminalAsItWas) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  Quit();
  const auto& s = door_->sysop();
  const std::string rule(28, '\xC4');
  // Each goodbye line ended on row 23 and scrolled the door window: the
  // last one ends on row 22, the first rule above it, the menu above them.
  EXPECT_TRUE(ShowsInColour(s, 3, 22, rule, 0x08)) << s.Dump();
  EXPECT_TRUE(s.RowBlank(23)) << s.Dump();
  int rules = 0;
  // The scroll distance is not fixed here, so the rules are counted over a range of rows: the one
  // on row 22 and at least one more above it.
  for (int row = 15; row <= 22; ++row) {
    if (s.Shows(3, row, rule)) ++rules;
  }
  EXPECT_GE(rules, 2) << s.Dump();
  EXPECT_TRUE(s.Contains(kSelection)) << "the last menu stays visible\n" << s.Dump();
  EXPECT_TRUE(s.Contains("] Quit Back to BBS!")) << s.Dump();
  EXPECT_TRUE(s.RowBlank(24)) << s.Dump();
  EXPECT_TRUE(s.RowBlank(25)) << s.Dump();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(s.Attribute(column, 24) & 0xF0, 0x00) << "row 24 not in light grey on black";
    EXPECT_EQ(s.Attribute(column, 25) & 0xF0, 0x00) << "row 25 not in light grey on black";
  }
  EXPECT_EQ(door_->TerminalDifference(), "");
}

TEST_F(LocalLogon, EmptyNameIsAskedAgainAndLowerCaseSlashLWorks) {
  ASSERT_NO_FATAL_FAILURE(StartDoor("/l", "\r"));
  // The prompt is written again on the next row.
  ASSERT_TRUE(door_->WaitUntil([&] {
    int prompts = 0;
    for (int row = 1; row <= 25; ++row) {
      if (door_->sysop().Row(row).find(kNamePrompt) != std::string::npos) ++prompts;
    }
    return prompts >= 2;
  })) << door_->Describe();
  door_->TypeLocal("Sysop Sam\r");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(door_->sysop().Shows(1, 24, " Sysop Sam ")) << door_->Describe();
  Quit();
}

TEST_F(LocalLogon, NameOfOneBlankIsAccepted) {
  // Unlike the bare Enter above, a single blank counts as a name: the menu follows with no further
  // typing. A blank cannot be recognised on the status line, so the "(LOCAL)" mark is checked
  // instead.
  ASSERT_NO_FATAL_FAILURE(StartDoor("/L", " \r"));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(door_->sysop().Shows(52, 25, "(LOCAL)")) << door_->Describe();
  Quit();
}

}  // namespace
