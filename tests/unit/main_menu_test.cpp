// The wish list door's main program on the test PC: the menu's texts and
// colours at their places, the entries, the information box, the continue
// prompt, the goodbye lines and the whole run from start-up to Q.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/continue_prompt.h"
#include "app/main_menu.h"
#include "app/wish_list.h"
#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/serial/uart.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/harness/expected_texts.h"
#include "tests/unit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using harness::texts::kContinueText;
using harness::texts::kIdleText;
using harness::texts::kNoWishes;
using harness::texts::kSelection;

// Runs the menu against global door state, so no test may rely on what an earlier one left behind:
// SetUp makes a new working directory, then starts the door. The tests name their files without a
// directory, and a wish.1 from another test would change what Add and View show.
class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    workDir_ = std::make_unique<unit::WorkingTempDir>();
    directory_ = workDir_->path;
    StartDoor();
  }
  void TearDown() override {
    workDir_.reset();
  }

  // Brings the machine and the door's globals back to a known start. A test may call it again,
  // either to repeat a case on an unused screen or to pass command-line arguments, which SetUp
  // leaves empty.
  static void StartDoor(const std::vector<std::string>& arguments = {}) {
    testpc::Reset(arguments);
    ResetCallerInfo();
    ResetAnsiInterpreter();
    ResetComDriver();
    MenuChoice = 0;
    CallerInfo.UserName = Str("TEST USER");
    StartTime = ClockTime{10, 0, 0};
    SetWindow(1, 1, 80, 23);
    AssignFile(WishFile, "wish.1");
    // The count is shared because the hook outlives this function and may be copied. At 100 ms a
    // step the limit is 20,000 seconds of test clock, far beyond the three-minute idle end, so
    // only a wait that never finishes reaches it.
    auto steps = std::make_shared<long>(0);
    testpc::SetIdleHook([steps] {
      if (++*steps > 200000) throw std::runtime_error("the door kept waiting");
      testpc::AdvanceMs(100);
    });
  }

  // The text at (x, y) is `text`, every character in `attribute`.
  static void ExpectText(int x, int y, const std::string& text, uint8_t attribute) {
    // Screen columns count from 1, string positions from 0.
    EXPECT_EQ(testpc::ScreenRow(y).substr(static_cast<size_t>(x - 1), text.size()), text) << "at " << x << "," << y;
    std::string attributes;
    // The attributes are gathered into one string so that a mismatch is reported once for the
    // whole text, not once per character.
    for (size_t i = 0; i < text.size(); ++i) {
      attributes += static_cast<char>(testpc::ScreenAttr(x + static_cast<int>(i), y));
    }
    EXPECT_EQ(attributes, std::string(text.size(), static_cast<char>(attribute))) << "at " << x << "," << y;
  }

  std::unique_ptr<unit::WorkingTempDir> workDir_;
  fs::path directory_;
};

TEST_F(MainMenu, TextsAndColoursAtTheirPlaces) {
  // 'x' matches no entry, so the pass returns with the menu still on the screen. Run gives -1 when
  // the code returns and 0 when the door ends.
  testpc::PushKey('x');
  EXPECT_EQ(testpc::Run([] { MainMenuPass(); }), -1);
  // Row 1: the credit line; rows 2 and 3 blank.
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 8), "Quillory");
  EXPECT_EQ(testpc::ScreenAttr(1, 1), 0x0E);
  EXPECT_EQ(testpc::ScreenRow(2), std::string(80, ' '));
  EXPECT_EQ(testpc::ScreenRow(3), std::string(80, ' '));
  const struct {
    int row;
    char key;
    const char* text;
  } entries[] = {
      {4, 'V', "] View WishLists!"},     {5, 'A', "] Add a WishList!"},   {6, 'E', "] Edit WishLists!"},
      {7, 'I', "] Info About Quillory!"}, {8, 'Q', "] Quit Back to BBS!"},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(testpc::ScreenRow(e.row).substr(0, 24), std::string(24, ' ')) << e.row;
    ExpectText(25, e.row, "[", 0x02);
    ExpectText(26, e.row, std::string(1, e.key), 0x0A);
    ExpectText(27, e.row, e.text, 0x02);
  }
  ExpectText(25, 11, kSelection, 0x0F);
  // The selection text is 22 characters long from column 25, so the cursor rests at 25 + 22 = 47.
  EXPECT_EQ(testpc::CursorScreenX(), 47);
  EXPECT_EQ(testpc::CursorScreenY(), 11);
  // Black on black: a character written now would not be visible.
  EXPECT_EQ(TextAttribute, 0x00);
  EXPECT_EQ(MenuChoice, 'X');
}

TEST_F(MainMenu, TheChoiceIsUpperCasedAndNotEchoed) {
  const struct {
    char key;
    // 'z' and '{' stand on either side of the end of the lower-case range: 'z' must change, '{'
    // must not.
    char choice;
  } cases[] = {{'q', 'Q'}, {'Q', 'Q'}, {'5', '5'}, {' ', ' '}, {'\r', '\r'}, {'{', '{'}, {'z', 'Z'}};
  for (const auto& c : cases) {
    // Clears MenuChoice too; otherwise the 'Q' left by the first case could satisfy the second.
    StartDoor();
    testpc::PushKey(static_cast<uint8_t>(c.key));
    EXPECT_EQ(testpc::Run([] { MainMenuPass(); }), -1) << c.key;
    EXPECT_EQ(MenuChoice, c.choice) << c.key;
    EXPECT_EQ(testpc::ScreenChar(47, 11), ' ') << c.key;
    EXPECT_EQ(testpc::KeysLeft(), 0u) << c.key;
  }
}

TEST_F(MainMenu, EditShowsItsNoticeAndLeavesTheNextKeyWaiting) {
  // 'e' is taken as the choice. 'v' satisfies the continue prompt but is not consumed, so it would
  // be the next menu choice.
  testpc::PushKeys("ev");
  EXPECT_EQ(testpc::Run([] { MainMenuPass(); }), -1);
  ExpectText(1, 1, "Sorry, the edit function has not yet been put into this program.", 0x0C);
  ExpectText(1, 2, "This feature will be active in Quillory v2.0!!!!", 0x0C);
  ExpectText(1, 3, "-=*> ", 0x0E);
  ExpectText(6, 3, kContinueText, 0x04);
  ExpectText(28, 3, "<*=-", 0x0E);
  EXPECT_EQ(testpc::KeysLeft(), 1u);
  EXPECT_FALSE(fs::exists("wish.1"));
}

TEST_F(MainMenu, InformationBoxWithItsShadow) {
  testpc::PushKeys("i ");
  EXPECT_EQ(testpc::Run([] { MainMenuPass(); }), -1);
  const struct {
    int x, y;
    uint8_t character, attribute;
  } cells[] = {
      {13, 5, 0xDA, 0x7F},  {14, 5, 0xC4, 0x7F},  {57, 5, 0xC4, 0x7F},  {58, 5, 0xBF, 0x7F},
      {13, 6, 0xB3, 0x7F},  {14, 6, ' ', 0x7F},   {58, 6, 0xB3, 0x7F},  {59, 6, ' ', 0x04},
      {60, 6, 0xDB, 0x04},  {13, 13, 0xB3, 0x7F}, {58, 13, 0xB3, 0x7F}, {60, 13, 0xDB, 0x04},
      {13, 14, 0xC0, 0x7F}, {57, 14, 0xC4, 0x7F}, {58, 14, 0xD9, 0x7F}, {59, 14, ' ', 0x04},
      {60, 14, 0xDB, 0x04}, {15, 15, ' ', 0x00},  {16, 15, 0xDC, 0x04}, {59, 15, 0xDC, 0x04},
      {60, 15, 0xDB, 0x04}, {61, 15, ' ', 0x00},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(testpc::ScreenChar(c.x, c.y), c.character) << c.x << "," << c.y;
    EXPECT_EQ(testpc::ScreenAttr(c.x, c.y), c.attribute) << c.x << "," << c.y;
  }
  ExpectText(24, 7, "Quillory Door v1.2 ", 0x74);
  ExpectText(24, 11, "Call our Support BBS:", 0x71);
  // The credit lines start at their columns and stay inside the box.
  EXPECT_NE(testpc::ScreenChar(16, 8), ' ');
  EXPECT_EQ(testpc::ScreenAttr(16, 8), 0x74);
  EXPECT_NE(testpc::ScreenChar(16, 10), ' ');
  EXPECT_EQ(testpc::ScreenAttr(16, 10), 0x74);
  EXPECT_NE(testpc::ScreenChar(18, 12), ' ');
  EXPECT_EQ(testpc::ScreenAttr(18, 12), 0x71);
  EXPECT_NE(testpc::ScreenRow(12).find("555"), std::string::npos);
  // A credit line that is too long would first fill column 57, then overwrite the border at 58.
  for (int row = 6; row <= 13; ++row) {
    EXPECT_EQ(testpc::ScreenChar(58, row), 0xB3) << row;
    EXPECT_EQ(testpc::ScreenChar(57, row), ' ') << row;
    EXPECT_EQ(testpc::ScreenChar(14, row), ' ') << row;
  }
  // The prompt is drawn from wherever the cursor stands: 17 + 5 gives column 22 for the text, and
  // 22 + 22 gives 44 for the closing mark.
  ExpectText(17, 18, "-=*> ", 0x0E);
  ExpectText(22, 18, kContinueText, 0x04);
  ExpectText(44, 18, "<*=-", 0x0E);
  EXPECT_EQ(testpc::KeysLeft(), 1u);
}

TEST_F(MainMenu, AddReturnsWithoutAPrompt) {
  // The first 'a' chooses Add, "abc" is the one wish, and the empty line finishes the list. No
  // further key is supplied, so a continue prompt here would wait until the idle end and Run would
  // give 0.
  testpc::PushKeys("aabc\r\r");
  EXPECT_EQ(testpc::Run([] { MainMenuPass(); }), -1);
  EXPECT_EQ(testpc::KeysLeft(), 0u);
  std::ifstream in("wish.1", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared byte for byte, spelling and CR LF included. The date is the one the test PC has after
  // a reset.
  EXPECT_EQ(bytes, "TEST USER Reqested the Following on: 03/07/1995\r\nabc\r\n\r\n");
}

TEST_F(MainMenu, ViewWithoutWishes) {
  testpc::PushKeys("v ");
  EXPECT_EQ(testpc::Run([] { MainMenuPass(); }), -1);
  ExpectText(1, 1, kNoWishes, 0x0C);
  EXPECT_EQ(testpc::KeysLeft(), 1u);
}

TEST_F(MainMenu, ContinuePromptEndsTheDoorWhenTheCallerWalksAway) {
  // With no key pushed, the idle hook moves the clock until the supervised wait gives up.
  EXPECT_EQ(testpc::Run([] { ContinuePrompt(); }), 0);
  EXPECT_EQ(testpc::ScreenRow(22).substr(0, 32), kIdleText);
}

TEST_F(MainMenu, GoodbyeLinesStackAboveTheLastRow) {
  // Quit draws nothing of its own, so the menu is still there for the goodbye lines to push
  // upwards.
  testpc::PushKey('q');
  testpc::Run([] { MainMenuPass(); });
  const uint64_t before = testpc::NowMs();
  EXPECT_EQ(testpc::Run([] { ShowGoodbye(); }), -1);
  EXPECT_GE(testpc::NowMs() - before, 500u);
  const std::string rule(28, static_cast<char>(0xC4));
  ExpectText(3, 19, rule, 0x08);
  ExpectText(3, 22, rule, 0x08);
  EXPECT_EQ(testpc::ScreenRow(19).substr(0, 2), "  ");
  EXPECT_EQ(testpc::ScreenRow(22).substr(0, 2), "  ");
  EXPECT_NE(testpc::ScreenRow(20).find("Quillory"), std::string::npos);
  EXPECT_NE(testpc::ScreenRow(21), std::string(80, ' '));
  EXPECT_EQ(testpc::ScreenRow(23), std::string(80, ' '));
  // The menu stays visible above, moved up four rows.
  ExpectText(25, 4, "[", 0x02);
  ExpectText(26, 4, "Q", 0x0A);
  // The selection line was on row 11 and is now on row 7.
  ExpectText(25, 7, kSelection, 0x0F);
}

TEST_F(MainMenu, WholeRunFromStartUpToQuit) {
  std::ofstream("door.cfg", std::ios::binary) << "GAP\r\n.\\\r\nline three\r\nline four\r\n0\r\n";
  std::ofstream("logo.scr", std::ios::binary) << "\x1b[1;33mQUILLORY LOGO\r\n";
  // The door is started again because SetUp's start had no arguments.
  StartDoor({"door.cfg", "/L"});
  testpc::PushStdInLine("TEST USER");
  // Typed during the start-up display: the first menu choice.
  testpc::PushKeys("eq");
  const uint64_t before = testpc::NowMs();
  // The program ends the door itself, hence 0 where a single pass gives -1.
  EXPECT_EQ(testpc::Run([] { ProgramMain(); }), 0);
  // 3 seconds of start-up display, 4 of logo, half a second of goodbye.
  EXPECT_GE(testpc::NowMs() - before, 7500u);
  EXPECT_TRUE(Equal(CallerInfo.DoorTitle, "Quillory Wish Lists v1.2"));
  EXPECT_EQ(testpc::KeysLeft(), 0u);
  const std::string rule(28, static_cast<char>(0xC4));
  ExpectText(3, 19, rule, 0x08);
  ExpectText(3, 22, rule, 0x08);
  // Position 24 is column 25, and the goodbye has moved the line from row 11 to row 7.
  EXPECT_EQ(testpc::ScreenRow(7).substr(24, 22), kSelection);
}

}  // namespace
