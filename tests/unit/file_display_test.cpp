// Text file display on the test PC: whole files, the stop prompt every so
// many lines with S, N and Enter, the remembered colour, and the ends of the
// text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/io/file_display.h"
#include "door/io/output.h"
#include "door/serial/uart.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/harness/expected_texts.h"
#include "tests/unit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using harness::texts::kStopPrompt;

class FileDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    workDir_ = std::make_unique<unit::WorkingTempDir>();
    directory_ = workDir_->path;
    testpc::Reset();
    ResetCallerInfo();
    ResetAnsiInterpreter();
    ResetComDriver();
    StartTime = ClockTime{10, 0, 0};
    SetWindow(1, 1, 80, 23);
    // A stop that waits for a key that never comes fails instead of hanging.
    auto steps = std::make_shared<long>(0);
    testpc::SetIdleHook([steps] {
      if (++*steps > 200000) throw std::runtime_error("the display never ended");
      testpc::AdvanceMs(100);
    });
  }
  void TearDown() override {
    workDir_.reset();
  }

  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Lines "line01" ... with CR LF.
  static std::string Lines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += LineText(i) + "\r\n";
    return s;
  }
  static std::string LineText(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "line%02d", i);
    return text;
  }
  static std::string RowStart(int y, size_t n) { return testpc::ScreenRow(y).substr(0, n); }

  std::unique_ptr<unit::WorkingTempDir> workDir_;
  fs::path directory_;
};

// The paged display of a file of `fileLines` lines with `pageLines` per page
// and the given keys: all keys are used, the display returns, and the last
// line shown is the expected one (on row 22 once row 23 scrolled).
struct PagingCase {
  const char* name;
  int fileLines;
  int16_t pageLines;
  std::string keys;
  int lastLineShown;
};

TEST_F(FileDisplay, PagedStopsAndAnswers) {
  const PagingCase cases[] = {
      {"23 lines, one stop, Enter", 23, 22, "\r", 23},
      {"Enter after ignored keys", 23, 22, "x1 \x1b\r", 23},
      {"45 lines, two stops", 45, 22, "\r\r", 45},
      {"N: no second stop", 48, 22, "n", 48},
      {"N in capitals", 48, 22, "N", 48},
      {"0 lines per page: no stop", 48, 0, "", 48},
      {"22 lines: a stop after the last line", 22, 22, "\r", 22},
  };
  for (const auto& c : cases) {
    testpc::Reset();
    SetWindow(1, 1, 80, 23);
    ResetAnsiInterpreter();
    WriteFile("list.txt", Lines(c.fileLines));
    testpc::PushKeys(c.keys);
    EXPECT_EQ(testpc::Run([&] { DisplayFilePaged(Str("list.txt"), c.pageLines); }), -1) << c.name;
    EXPECT_EQ(testpc::KeysLeft(), 0u) << c.name;
    EXPECT_EQ(RowStart(22, 8), LineText(c.lastLineShown) + "  ") << c.name;
    EXPECT_EQ(testpc::ScreenRow(23), std::string(80, ' ')) << c.name;
  }
}

TEST_F(FileDisplay, LineAfterTheStopIsWrittenWhereThePromptStood) {
  WriteFile("list.txt", Lines(23));
  DoorColor(2, 0);
  testpc::PushKey('\r');
  EXPECT_EQ(testpc::Run([] { DisplayFilePaged(Str("list.txt"), 22); }), -1);
  // Line 23 was written at row 23 column 1 and then scrolled to row 22, in
  // the green in force before the prompt; nothing of the prompt is left.
  EXPECT_EQ(testpc::ScreenRow(22), LineText(23) + std::string(74, ' '));
  EXPECT_EQ(testpc::ScreenAttr(1, 22), 0x02);
  EXPECT_EQ(testpc::ScreenAttr(30, 22), 0x02);  // the erasing blanks
  EXPECT_EQ(testpc::ScreenRow(21).substr(0, 6), LineText(22));
  EXPECT_EQ(TextAttribute, 0x02);
}

TEST_F(FileDisplay, StopLeavesThePromptAndShowsNoMore) {
  WriteFile("list.txt", Lines(30));
  DoorColor(2, 0);
  testpc::PushKeys("s");
  EXPECT_EQ(testpc::Run([] { DisplayFilePaged(Str("list.txt"), 22); }), -1);
  EXPECT_EQ(RowStart(23, kStopPrompt.size()), kStopPrompt);
  EXPECT_EQ(testpc::ScreenAttr(1, 23), 0x0F);
  EXPECT_EQ(RowStart(22, 6), LineText(22));
  EXPECT_EQ(TextAttribute, 0x02);
}

TEST_F(FileDisplay, DisplayFileStopsEvery24LinesWhenAsked) {
  WriteFile("screen.txt", Lines(24));
  testpc::PushKeys("s");
  EXPECT_EQ(testpc::Run([] { DisplayFile(Str("screen.txt"), true); }), -1);
  EXPECT_EQ(testpc::KeysLeft(), 0u);
  EXPECT_EQ(RowStart(23, kStopPrompt.size()), kStopPrompt);

  testpc::Reset();
  SetWindow(1, 1, 80, 23);
  ResetAnsiInterpreter();
  WriteFile("screen.txt", Lines(48));
  EXPECT_EQ(testpc::Run([] { DisplayFile(Str("screen.txt"), false); }), -1);
  EXPECT_EQ(RowStart(22, 6), LineText(48));
}

struct EndCase {
  const char* name;
  std::string bytes;
  std::string row1;  // what row 1 shows
  int cursorRow;     // the row the cursor ends on
};

TEST_F(FileDisplay, TheEndOfTheText) {
  const EndCase cases[] = {
      {"0 bytes: one empty line", "", "", 2},
      {"Ctrl-Z first: one empty line", "\x1a" "abc\r\n", "", 2},
      {"Ctrl-Z ends the screen", "one\r\ntwo\x1a" "three\r\n", "one", 3},
      {"last line without a line end", "one\r\ntwo", "one", 3},
      {"LF alone ends a line", "ab\ncd\n", "ab", 3},
  };
  for (const auto& c : cases) {
    testpc::Reset();
    SetWindow(1, 1, 80, 23);
    ResetAnsiInterpreter();
    WriteFile("end.txt", c.bytes);
    EXPECT_EQ(testpc::Run([] { DisplayFilePaged(Str("end.txt"), 22); }), -1) << c.name;
    EXPECT_EQ(testpc::ScreenRow(1), c.row1 + std::string(80 - c.row1.size(), ' ')) << c.name;
    EXPECT_EQ(testpc::CursorScreenY(), c.cursorRow) << c.name;
    EXPECT_EQ(testpc::CursorScreenX(), 1) << c.name;
  }
}

// A line ends at CR LF, CR or a lone LF: each file below shows the caller
// the same bytes and both screens the same rows.
TEST_F(FileDisplay, LinesEndAtCrLfCrOrALoneLf) {
  const std::pair<const char*, std::string> cases[] = {
      {"CR LF", "\x1b[1mab\r\n\r\ncd\r\n"},
      {"LF", "\x1b[1mab\n\ncd\n"},
      {"CR", "\x1b[1mab\r\rcd\r"},
      {"mixed", "\x1b[1mab\n\r\ncd\r"},
  };
  std::string shownForCrLf;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    testpc::Reset();
    SetWindow(1, 1, 80, 23);
    ResetAnsiInterpreter();
    ResetComDriver();
    testpc::AttachLine(1);
    CallerInfo.BaudRate = 2400;
    CallerInfo.ComPort = 1;
    ComOpen(1);
    ComSetParams(2400, 8, 0, 1);
    WriteFile("logo.scr", bytes);
    EXPECT_EQ(testpc::Run([] { DisplayFile(Str("logo.scr"), false); }), -1);
    const std::string shown = testpc::LineTakeSent();
    if (shownForCrLf.empty()) shownForCrLf = shown;
    EXPECT_EQ(shown, shownForCrLf);
    EXPECT_EQ(RowStart(1, 3), "ab ");
    EXPECT_EQ(RowStart(2, 3), "   ");
    EXPECT_EQ(RowStart(3, 3), "cd ");
    EXPECT_EQ(testpc::CursorScreenY(), 4);
    EXPECT_EQ(testpc::CursorScreenX(), 1);
  }
}

// A screen saved with LF line ends shows every line, however long the file:
// nothing is lost after its first 255 characters, and the stops count its
// lines.
TEST_F(FileDisplay, LinuxLineEndsShowEveryLine) {
  std::string lines = Lines(48);
  for (size_t at = lines.find('\r'); at != std::string::npos; at = lines.find('\r', at)) lines.erase(at, 1);
  ASSERT_GT(lines.size(), 255u);
  WriteFile("list.txt", lines);
  EXPECT_EQ(testpc::Run([] { DisplayFile(Str("list.txt"), false); }), -1);
  EXPECT_EQ(RowStart(21, 7), LineText(47) + " ");
  EXPECT_EQ(RowStart(22, 7), LineText(48) + " ");

  testpc::Reset();
  SetWindow(1, 1, 80, 23);
  ResetAnsiInterpreter();
  testpc::PushKeys("\r");
  EXPECT_EQ(testpc::Run([] { DisplayFilePaged(Str("list.txt"), 40); }), -1);
  EXPECT_EQ(testpc::KeysLeft(), 0u);
  EXPECT_EQ(RowStart(22, 7), LineText(48) + " ");
}

TEST_F(FileDisplay, NothingForAFileThatCannotBeOpenedOrANegativePageLength) {
  WriteFile("there.txt", Lines(3));
  fs::create_directory("folder.scr");
  EXPECT_EQ(testpc::Run([] {
              DisplayFilePaged(Str("absent.txt"), 22);
              DisplayFile(Str("folder.scr"), true);
              DisplayFile(Str("nodir\\logo.scr"), true);
              DisplayFile(Str("absent.txt"), false);
              DisplayFilePaged(Str("there.txt"), -1);
            }),
            -1);
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 1);
  EXPECT_EQ(testpc::ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(testpc::StdOutText(), "");
}

TEST_F(FileDisplay, RemoteCallerReceivesTheLinesAndThePrompt) {
  testpc::AttachLine(1);
  CallerInfo.BaudRate = 2400;
  CallerInfo.ComPort = 1;
  ComOpen(1);
  ComSetParams(2400, 8, 0, 1);
  WriteFile("list.txt", "\x1b[1mA\r\nB\r\n");
  DoorColor(2, 0);
  testpc::LineTakeSent();
  testpc::PushKeys("\r\r");
  EXPECT_EQ(testpc::Run([] { DisplayFilePaged(Str("list.txt"), 1); }), -1);
  // The text's own bright green comes back after each line end and around
  // each prompt.
  const std::string green = "\x1b[0;1;32;40m";
  const std::string lineEnd = "\x1b[0;37;40m\r\n" + green;
  std::string stop = "\x1b[0;1;37;40m" + kStopPrompt + green;
  for (int i = 0; i < 38; ++i) stop += "\b \b";
  EXPECT_EQ(testpc::LineTakeSent(), "\x1b[1mA" + lineEnd + stop + "B" + lineEnd + stop);
}

}  // namespace
