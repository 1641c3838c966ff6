// The command line, the configuration file and the local log-on on the test
// PC: every start-up failure byte for byte with exit code 0, the number on
// line 5, the drop-file directory of line 2 and the BBS type table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "door/sysop/status_line.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/harness/expected_texts.h"
#include "tests/unit/temp_dir.h"

namespace {

using harness::texts::kNamePrompt;

using unit::S;
using unit::TempDir;

namespace fs = std::filesystem;

// A DOOR.SYS that names no port: enough for the door to come up.
const char kShortDoorSys[] = "COM0:\n0\n8\n1\n";

// Puts `end` after each line, the last one included, so a text built here closes with a line end.
// The case of a file that stops in the middle of a line has to pass its text directly, as
// std::string("GAP") does further down.
std::string Config(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// Has to run before each testpc::Run: the door keeps its state in globals, and a value left by one
// case could make the next one pass. The tests queue their keyboard lines after this call, not
// before it.
void Fresh(const std::vector<std::string>& arguments) {
  testpc::Reset(arguments);
  ResetCallerInfo();
  ResetComDriver();
  StatusLineDrawn = false;
  StatusHelpShown = false;
  SavedCursorShape = 0xFFFF;
  IrqOverride = 0;
}

// Hands on the result of testpc::Run. In these tests -1 goes with a start that came through and 0
// with one that ended on its error message.
int Start(const std::vector<std::string>& arguments) {
  Fresh(arguments);
  return testpc::Run(DoorStart);
}

TEST(ConfigFile, StartupFailuresEndWithTheirMessageAndExitCodeZero) {
  TempDir dir;
  dir.Write("DOOR.SYS", kShortDoorSys);
  const std::string good = dir.Write("good.cfg", Config({"GAP", dir.Dir(), "", "", "0"}));
  const std::string fast = dir.Write("fast.cfg", Config({"GAP", dir.Dir(), "", "", "fast"}));
  const std::string blank = dir.Write("blank.cfg", Config({"GAP ", dir.Dir(), "", "", "0"}));
  const std::string missing = dir.Dir() + "/missing.cfg";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  // The IRQ cases use the good file, which leaves the argument as the sole thing to refuse. 16 is
  // the first number above the range, since $F (15) is accepted in the test below, and -1 lies
  // just under 0.
  const Case cases[] = {
      {{}, "\a\a\xFE ERROR: Config file name not specified on command line!\r\n"},
      {{missing}, "\a\a\xFE ERROR: Unable to open file '" + missing + "'!\r\n"},
      {{fast}, "\a\a\xFE Error in configuration file '" + fast + "'!\r\n"},
      {{blank}, "\a\a\xFE Error in configuration--invalid BBS type 'GAP '!\r\n"},
      {{good, "16"}, "\a\a\xFE ERROR: Invalid Nonstandard IRQ!\r\n"},
      {{good, "-1"}, "\a\a\xFE ERROR: Invalid Nonstandard IRQ!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(Start(c.arguments), 0);
    EXPECT_EQ(testpc::StdOutText(), c.output);
    // A start that failed must not leave an exit procedure hooked.
    EXPECT_EQ(ExitProc, nullptr);
  }
}

TEST(ConfigFile, IrqArgument) {
  TempDir dir;
  dir.Write("door.sys", kShortDoorSys);
  const std::string config = dir.Write("q.cfg", Config({"GAP", dir.Dir(), "", "", "0"}));
  // The argument follows the number rules of text input: " 7" drops its leading blank and $F is
  // hexadecimal 15. A word such as "abc" counts as 0 and starts the door without a message, unlike
  // 16 or -1.
  const std::pair<const char*, int> cases[] = {{"5", 5}, {"0", 0}, {"abc", 0}, {" 7", 7}, {"$F", 15}};
  for (const auto& [argument, irq] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(Start({config, argument, "ignored"}), -1) << testpc::StdOutText();
    EXPECT_EQ(IrqOverride, irq);
    EXPECT_EQ(testpc::StdOutText(), "");
  }
}

TEST(ConfigFile, LocalLogonAsksAgainWhileTheNameIsEmpty) {
  TempDir dir;
  const std::string config = dir.Write("q.cfg", Config({"NONSENSE", "C:\\DOORS", "three", "four", "38400"}));
  const std::string prompt = kNamePrompt;
  for (const char* argument : {"/L", "/l"}) {
    SCOPED_TRACE(argument);
    Fresh({config, argument});
    // The empty line is what forces the second prompt; the name then comes from the second line.
    testpc::PushStdInLine("");
    testpc::PushStdInLine("Jane Doe");
    EXPECT_EQ(testpc::Run(ReadConfig), -1) << testpc::StdOutText();
    const std::string out = testpc::StdOutText();
    // rfind with position 0 tests that the output starts with this text. The next check searches
    // from one past the first prompt, so it needs a second one.
    EXPECT_EQ(out.rfind("\xFE Local Logon\r\n" + prompt, 0), 0u) << out;
    EXPECT_NE(out.find(prompt, out.find(prompt) + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Serial port"), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    EXPECT_EQ(S(CallerInfo.UserName), "Jane Doe");
    // The path stays as written, without the closing backslash that a remote start adds.
    EXPECT_EQ(S(CallerInfo.DropPath), "C:\\DOORS");
    EXPECT_EQ(S(CallerInfo.ConfigLine3), "three");
    EXPECT_EQ(S(CallerInfo.ConfigLine4), "four");
    EXPECT_EQ(CallerInfo.LockedBaud, 38400);
    EXPECT_EQ(CallerInfo.BaudRate, 0);
    EXPECT_EQ(CallerInfo.ComPort, 0);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 60);
  }
}

TEST(ConfigFile, LocalLogonAcceptsOneBlank) {
  TempDir dir;
  const std::string config = dir.Write("q.cfg", Config({"GAP", "", "", "", "0"}));
  Fresh({config, "/L"});
  // One blank is not an empty name, so there is no second question, but it yields an empty first
  // name. /L stands where the IRQ number would, and IrqOverride must stay 0.
  testpc::PushStdInLine(" ");
  EXPECT_EQ(testpc::Run(DoorStart), -1) << testpc::StdOutText();
  EXPECT_EQ(S(CallerInfo.UserName), " ");
  EXPECT_EQ(S(CallerInfo.FirstName), "");
  EXPECT_EQ(IrqOverride, 0);
}

TEST(ConfigFile, LockedRateOnLineFive) {
  TempDir dir;
  dir.Write("door.sys", kShortDoorSys);
  struct Case {
    std::vector<std::string> tail;  // lines 5 and on
    std::string end;
    int32_t locked;
  };
  const Case cases[] = {
      {{"38400 baud"}, "\n", 38400}, {{"", "19200"}, "\n", 19200}, {{"  \t"}, "\n", 0},
      {{"$9600"}, "\r\n", 38400},    {{"0"}, "\r", 0},              {{}, "\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locked);
    std::vector<std::string> lines = {"GAP", dir.Dir(), "", ""};
    lines.insert(lines.end(), c.tail.begin(), c.tail.end());
    const std::string config = dir.Write("q.cfg", Config(lines, c.end));
    Fresh({config});
    EXPECT_EQ(testpc::Run(ReadConfig), -1) << testpc::StdOutText();
    EXPECT_EQ(CallerInfo.LockedBaud, c.locked);
    EXPECT_EQ(testpc::StdOutText(),
              c.locked == 0 ? "" : "\xFE Serial port locked at: " + std::to_string(c.locked) + "\r\n");
  }
}

TEST(ConfigFile, DropPathGetsItsBackslash) {
  TempDir dir;
  dir.Write("DOOR.SYS", kShortDoorSys);
  const std::pair<std::string, std::string> cases[] = {
      {dir.Dir(), dir.Dir() + "\\"},
      {dir.Dir() + "\\", dir.Dir() + "\\"},
  };
  for (const auto& [line, path] : cases) {
    SCOPED_TRACE(line);
    Fresh({dir.Write("q.cfg", Config({"gap", line, "", "", "0"}))});
    EXPECT_EQ(testpc::Run(ReadConfig), -1) << testpc::StdOutText();
    EXPECT_EQ(S(CallerInfo.DropPath), path);
  }
  // An empty line 2, and a file of the one line GAP: the root directory.
  for (const std::string& text : {Config({"GAP", "", "", "", "0"}), std::string("GAP")}) {
    // Both texts leave DropPath as a lone backslash. The expected message relies on the host
    // having no DOOR.SYS in its root directory.
    Fresh({dir.Write("q.cfg", text)});
    EXPECT_EQ(testpc::Run(ReadConfig), 0);
    EXPECT_EQ(S(CallerInfo.DropPath), "\\");
    EXPECT_EQ(testpc::StdOutText(), "\a\a\xFE ERROR: /DOOR.SYS not found!\r\n");
  }
}

TEST(ConfigFile, BbsTypeSelectsTheReader) {
  TempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"GAP", "DOOR.SYS"},       {"Gap", "DOOR.SYS"},     {"pcb", "PCBOARD.SYS"}, {"SF", "SFDOORS.DAT"},
      {"RBBS", "DORINFO1.DEF"}, {"wc", "CALLINFO.BBS"},  {"TriBBS", "TRIBBS.SYS"}, {"WWIV", "CHAIN.TXT"},
  };
  // No drop file exists for these cases, so the reader that was chosen shows itself by the file
  // name in its "not found" message. Keywords match in upper, lower or mixed case.
  for (const auto& [keyword, file] : cases) {
    SCOPED_TRACE(keyword);
    Fresh({dir.Write("q.cfg", Config({keyword, "c:\\bbs", "", "", "0"}))});
    EXPECT_EQ(testpc::Run(ReadConfig), 0);
    EXPECT_EQ(testpc::StdOutText(), std::string("\a\a\xFE ERROR: c:\\bbs\\") + file + " not found!\r\n");
  }
  // An unknown keyword is quoted in capitals in the message, whatever its case in the file.
  Fresh({dir.Write("q.cfg", Config({"wildcat!", "", "", "", "0"}))});
  EXPECT_EQ(testpc::Run(ReadConfig), 0);
  EXPECT_EQ(testpc::StdOutText(), "\a\a\xFE Error in configuration--invalid BBS type 'WILDCAT!'!\r\n");
}

}  // namespace
