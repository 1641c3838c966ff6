// The caller's name in a wish list's header line: whatever the drop file
// gave, the header in wish.1 holds it without control characters, so that
// no later reader's terminal is driven by it; the sysop's status line still
// shows the name as given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/wish_list.h"
#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/serial/uart.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace fs = std::filesystem;

namespace {

const std::string kTail = " Reqested the Following on: 03/07/1995\r\n";

struct NameCase {
  const char* what;
  std::string name;    // as the drop file gave it
  std::string stored;  // in the header line
};

class WishHeaderName : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    directory_ = fs::temp_directory_path() / ("quillory-wish-header-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    fs::current_path(directory_);
    testpc::Reset();
    ResetCallerInfo();
    ResetAnsiInterpreter();
    ResetComDriver();
    StartTime = ClockTime{10, 0, 0};
    SetWindow(1, 1, 80, 23);
    AssignFile(WishFile, "wish.1");
    testpc::SetIdleHook([] { testpc::AdvanceMs(100); });
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  fs::path previous_, directory_;
};

TEST_P(WishHeaderName, StoredWithoutControlCharacters) {
  const NameCase& c = GetParam();
  CallerInfo.UserName = Str(c.name.data(), static_cast<int>(c.name.size()));
  testpc::PushKeys("\r");
  EXPECT_EQ(testpc::Run([] { AddWishList(); }), -1);
  std::ifstream in("wish.1", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, c.stored + kTail + "\r\n");
  // The caller record keeps the name as given (the screens show it so).
  EXPECT_EQ(std::string(CallerInfo.UserName.text, CallerInfo.UserName.length), c.name);
}

const NameCase kNames[] = {
    {"Plain", "JANE CALLER", "JANE CALLER"},
    {"ClipboardWrite", "JANE\x1b]52;c;ZWNobyBwd25lZA==\x07 CALLER", "JANE]52;c;ZWNobyBwd25lZA== CALLER"},
    {"TitleSet", "\x1b]0;owned\x1b\\JANE", "]0;owned\\JANE"},
    {"DeviceControlString", "\x1bP+q544e\x1b\\JANE", "P+q544e\\JANE"},
    {"ForgedLines", "JANE\r\nEVIL Reqested the Following on: 01/01/1995\r\n",
     "JANEEVIL Reqested the Following on: 01/01/1995"},
    {"EndOfTextAndNul", std::string("JA\x1aN\0E\x7f", 7), "JANE"},
    {"CodePage437Kept", "J\x8e" "NE \xdb\xb0", "J\x8e" "NE \xdb\xb0"},
    {"OnlyControls", "\x1b\x07\x1b", ""},
};

INSTANTIATE_TEST_SUITE_P(Names, WishHeaderName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
