// The wish lists on the test PC: the bytes appended to wish.1 for each way
// of ending an entry, the header's date, the editor's screen and its filter
// of control characters, and the viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

using harness::texts::kNoWishes;
using harness::texts::kRuler;

const std::string Header = "TEST USER Reqested the Following on: 03/07/1995\r\n";

class WishList : public ::testing::Test {
 protected:
  void SetUp() override {
    workDir_ = std::make_unique<unit::WorkingTempDir>();
    directory_ = workDir_->path;
    StartDoor();
  }
  void TearDown() override {
    workDir_.reset();
  }

  // A fresh door for TEST USER on 1995-03-07 at 10:00:00, window rows 1-23.
  static void StartDoor() {
    testpc::Reset();
    ResetCallerInfo();
    ResetAnsiInterpreter();
    ResetComDriver();
    CallerInfo.UserName = Str("TEST USER");
    StartTime = ClockTime{10, 0, 0};
    SetWindow(1, 1, 80, 23);
    AssignFile(WishFile, "wish.1");
    auto steps = std::make_shared<long>(0);
    testpc::SetIdleHook([steps] {
      if (++*steps > 200000) throw std::runtime_error("the door kept waiting");
      testpc::AdvanceMs(100);
    });
  }

  static std::string WishBytes() {
    std::ifstream in("wish.1", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string Lines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "wish " + std::to_string(i) + "\r";
    return s;
  }
  static std::string StoredLines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "wish " + std::to_string(i) + "\r\n";
    return s;
  }

  std::unique_ptr<unit::WorkingTempDir> workDir_;
  fs::path directory_;
};

struct EntryCase {
  const char* name;
  std::string keys;
  std::string appended;  // after the header
};

TEST_F(WishList, EachWayOfEndingAnEntryAppendsTheseBytes) {
  const EntryCase cases[] = {
      {"Enter at once", "\r", "\r\n"},
      {"one line, then Enter", "abc\r\r", "abc\r\n\r\n"},
      {"nine lines, then Enter", Lines(9) + "\r", StoredLines(9) + "\r\n"},
      {"ten lines", Lines(10), StoredLines(10)},
  };
  for (const auto& c : cases) {
    fs::remove("wish.1");
    StartDoor();
    // A key after the entry stays for the menu.
    testpc::PushKeys(c.keys + "Z");
    EXPECT_EQ(testpc::Run([] { AddWishList(); }), -1) << c.name;
    EXPECT_EQ(WishBytes(), Header + c.appended) << c.name;
    EXPECT_EQ(testpc::KeysLeft(), 1u) << c.name;
  }
}

TEST_F(WishList, EntriesAccumulate) {
  testpc::PushKeys(Lines(10));
  testpc::Run([] { AddWishList(); });
  StartDoor();
  CallerInfo.UserName = Str("");
  testpc::SetClock(2026, 1, 5, 9, 0, 0);
  testpc::PushKeys("x\r\r");
  testpc::Run([] { AddWishList(); });
  EXPECT_EQ(WishBytes(), Header + StoredLines(10) + " Reqested the Following on: 01/05/2026\r\nx\r\n\r\n");
}

TEST_F(WishList, AnEntryCutShortKeepsWhatWasEntered) {
  testpc::PushKeys("first\rsecond\r");
  CallerInfo.MinutesAllowed = 0;  // the next wait ends the door
  EXPECT_EQ(testpc::Run([] { AddWishList(); }), 0);
  EXPECT_EQ(WishBytes(), Header + "first\r\nsecond\r\n");
}

struct StoredLineCase {
  const char* name;
  std::string keys;
  std::string stored;
};

TEST_F(WishList, TheEditorStoresNoControlCharacters) {
  const StoredLineCase cases[] = {
      {"71st key ignored", std::string(70, 'w') + "X", std::string(70, 'w')},
      {"Ctrl-Z would hide later entries", "a\x1a" "b", "ab"},
      {"LF would forge a header line", "c\nEVIL Reqested the Following on: 01/01/1995", "cEVIL Reqested the Following on: 01/01/1995"},
      {"ESC would drive later callers' terminals", "\x1b[2Jd", "[2Jd"},
      {"NUL, TAB, DEL and 31", std::string("\0\t\x7f\x1f" "e", 5), "e"},
      {"Backspace still edits", "fg\bh", "fh"},
  };
  for (const auto& c : cases) {
    fs::remove("wish.1");
    StartDoor();
    testpc::PushKeys(c.keys + "\r\r");
    EXPECT_EQ(testpc::Run([] { AddWishList(); }), -1) << c.name;
    EXPECT_EQ(WishBytes(), Header + c.stored + "\r\n\r\n") << c.name;
    // The typed line was echoed on the row below the ruler as stored.
    EXPECT_EQ(testpc::ScreenRow(7).substr(0, c.stored.size() + 1), c.stored + " ") << c.name;
  }
}

struct ScreenLine {
  int row;
  const char* text;
  uint8_t attribute;
};

// A caller's burst longer than the receive buffer (1023 characters) loses
// what comes after: the line that was being typed ends where its Enter was
// lost, or at the caller's next Enter when that comes next, and the caller's
// next line is a line of its own. A burst whose kept part ends with an
// Enter ends no more lines (an empty one would end the entry).
struct BurstCase {
  const char* name;
  std::string burst;               // arrives at once; only its first 1023 bytes are kept
  std::vector<std::string> typed;  // then, one at each wait
  std::string appended;            // after the header
};

TEST_F(WishList, ABurstPastTheReceiveBufferSwallowsNoLaterLine) {
  const std::string a(1100, 'a'), b(900, 'b'), c(121, 'c');
  const BurstCase cases[] = {
      {"its Enter lost", a + "\rlost line\r", {"next line\r", "\r"},
       a.substr(0, 70) + "\r\nnext line\r\n\r\n"},
      {"no Enter in it, the caller's Enter next", a, {"\r", "next line\r", "\r"},
       a.substr(0, 70) + "\r\nnext line\r\n\r\n"},
      {"the kept part ends with an Enter", b + "\r" + c + "\rlost line\r", {"next line\r", "\r"},
       b.substr(0, 70) + "\r\n" + c.substr(0, 70) + "\r\nnext line\r\n\r\n"},
  };
  for (const BurstCase& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove("wish.1");
    StartDoor();
    CallerInfo.BaudRate = 38400;
    CallerInfo.ComPort = 1;
    testpc::AttachLine(1);
    ComOpen(1);
    testpc::LineReceive(k.burst);
    // Whenever the door waits with everything read, the caller types on.
    size_t next = 0;
    int waits = 0;
    testpc::SetIdleHook([&] {
      testpc::AdvanceMs(100);
      if (ComCharReady() || next == k.typed.size()) return;
      if (++waits % 5 == 0) testpc::LineReceive(k.typed[next++]);
    });
    EXPECT_EQ(testpc::Run([] { AddWishList(); }), -1);
    EXPECT_EQ(WishBytes(), Header + k.appended);
  }
}

TEST_F(WishList, EditorScreen) {
  testpc::PushKeys("abc\r\r");
  EXPECT_EQ(testpc::Run([] { AddWishList(); }), -1);
  const ScreenLine lines[] = {
      {1, "Quillory Full Screen Editor v1.2", 0x0B},
      {2, "Hit Enter on a blank line to save your entry!", 0x0B},
      {3, "You have 10 lines, 70 characters each to type on.", 0x0B},
      {5, "Enter either Filename(s), or Descritpions of File(s); Your Choice.", 0x03},
      {6, kRuler.c_str(), 0x0E},
      {7, "abc", 0x0D},
  };
  for (const auto& l : lines) {
    const std::string text = l.text;
    EXPECT_EQ(testpc::ScreenRow(l.row).substr(0, text.size()), text) << l.row;
    EXPECT_EQ(testpc::ScreenAttr(1, l.row), l.attribute) << l.row;
  }
}

TEST_F(WishList, TwoDigits) {
  const struct {
    uint16_t n;
    const char* text;
  } cases[] = {{0, "00"}, {3, "03"}, {9, "09"}, {12, "12"}, {99, "99"}, {100, "100"}, {65535, "65535"}};
  for (const auto& c : cases) {
    const ShortString s = TwoDigits(c.n);
    EXPECT_EQ(std::string(s.text, s.length), c.text);
  }
}

TEST_F(WishList, ExistsOnlyWhenItCanBeOpenedForReadingAndWriting) {
  EXPECT_FALSE(WishFileExists());
  std::ofstream("wish.1").close();
  EXPECT_TRUE(WishFileExists());
  fs::remove("wish.1");
  fs::create_directory("wish.1");
  EXPECT_FALSE(WishFileExists());
}

TEST_F(WishList, ViewShowsTheFileInGreenWithTheContinuePrompt) {
  std::ofstream("wish.1", std::ios::binary) << Header << "abc\r\n\r\n";
  testpc::PushKey(' ');
  EXPECT_EQ(testpc::Run([] { ViewWishLists(); }), -1);
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, Header.size() - 2), Header.substr(0, Header.size() - 2));
  EXPECT_EQ(testpc::ScreenAttr(1, 1), 0x02);
  EXPECT_EQ(testpc::ScreenRow(2).substr(0, 4), "abc ");
  EXPECT_EQ(testpc::ScreenRow(4).substr(0, 5), "-=*> ");
  // The continue prompt leaves its key for the menu.
  EXPECT_EQ(testpc::KeysLeft(), 1u);
}

TEST_F(WishList, ViewOfAnEmptyFileShowsOneEmptyLine) {
  std::ofstream("wish.1").close();
  testpc::PushKey(' ');
  EXPECT_EQ(testpc::Run([] { ViewWishLists(); }), -1);
  EXPECT_EQ(testpc::ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(testpc::ScreenRow(2).substr(0, 5), "-=*> ");
}

TEST_F(WishList, ViewWithoutAWishFile) {
  fs::create_directory("wish.1");  // cannot be opened: counts as absent
  testpc::PushKey(' ');
  EXPECT_EQ(testpc::Run([] { ViewWishLists(); }), -1);
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 33), kNoWishes + " ");
  EXPECT_EQ(testpc::ScreenAttr(1, 1), 0x0C);
  EXPECT_EQ(testpc::ScreenRow(2).substr(0, 5), "-=*> ");
}

TEST_F(WishList, AFileThatCannotBeCreatedIsAFatalError) {
  fs::create_directory("wish.1");
  testpc::PushKeys("\r");
  const int code = testpc::Run([] { AddWishList(); });
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1);
  EXPECT_NE(testpc::StdOutText().find(std::to_string(code)), std::string::npos);
}

}  // namespace
