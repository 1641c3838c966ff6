// The log of calls' fields: the caller's name as UTF-8 without controls,
// the words for each end, and the tab-separated line.
#include "pc/linux/call_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using namespace pc::linux_call_log;

TEST(CallLogFields, CallerIsUtf8WithoutControlBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"JANE CALLER", "JANE CALLER"},
      {"Ren\x82 M\x81ller", "Ren\xC3\xA9 M\xC3\xBCller"},                   // CP437 é and ü
      {"a\tb\x1b[2Jc\x7f\r\nd\x01", "ab[2Jcd"},                              // tab, ESC, DEL, CR LF, ^A dropped
      {"\xDB\xFE", "\xE2\x96\x88\xE2\x96\xA0"},                               // a block and the square
      {"", ""},
  };
  for (const auto& [name, field] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CallerField(name.data(), static_cast<int>(name.size())), field);
  }
}

TEST(CallLogFields, EveryEndHasItsWord) {
  const std::pair<CallEnd, const char*> cases[] = {
      {CallEnd::Quit, "quit"},       {CallEnd::CarrierLost, "carrier"},        {CallEnd::Idle, "idle"},
      {CallEnd::TimeUp, "time"},     {CallEnd::Sysop, "sysop"},                {CallEnd::CtrlBreak, "break"},
      {CallEnd::Signal, "signal"},   {CallEnd::StartupError, "startup-error"}, {CallEnd::FileError, "file-error"},
      {CallEnd::Unknown, "unknown"},
  };
  for (const auto& [how, word] : cases) EXPECT_EQ(EndField(how, 0), word);
  EXPECT_EQ(EndField(CallEnd::Signal, SIGTERM), "signal:SIGTERM");
  EXPECT_EQ(EndField(CallEnd::Signal, SIGHUP), "signal:SIGHUP");
  EXPECT_EQ(EndField(CallEnd::Quit, SIGHUP), "quit");  // a signal during the end changes nothing
}

TEST(CallLogFields, OneLineOfNineTabSeparatedFields) {
  CallRecord call;
  EXPECT_EQ(LogLine("2026-12-30T22:14:05+01:00", "end", call, 42, "startup-error", "0"),
            "2026-12-30T22:14:05+01:00\tend\t-\t42\t-\t-\tstartup-error\t0\t\n");
  call.node = 2;
  call.caller = "JANE CALLER";
  call.line = "listen:2323";
  call.peer = "127.0.0.1:50000";
  EXPECT_EQ(LogLine("T", "start", call, 7, "-", "-"), "T\tstart\t2\t7\tlisten:2323\t127.0.0.1:50000\t-\t-\tJANE CALLER\n");
}

}  // namespace
