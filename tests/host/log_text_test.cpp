// The door's local messages on standard error with no terminal: UTF-8
// text lines, with the PC's BELs and CRs gone.
#include "pc/linux/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Log(const std::vector<std::string>& writes) {
  pc::LogText text;
  std::string out;
  for (const std::string& w : writes) text.Convert(w.data(), w.size(), out);
  return out;
}

TEST(LogText, AMessageBecomesOneUtf8Line) {
  // As the door writes an error: two BELs, the square, the text, CR LF.
  EXPECT_EQ(Log({"\a\a", "\xFE ", "ERROR: /home/bbs/node9/DOOR.SYS not found!", "\r\n"}),
            "\u25A0 ERROR: /home/bbs/node9/DOOR.SYS not found!\n");
}

TEST(LogText, EveryLineEndIsOneLf) {
  EXPECT_EQ(Log({"a\r\nb\nc\rd\r", "\ne\r\n\r\nf"}), "a\nb\nc\nd\ne\n\nf");
}

TEST(LogText, HighBytesAreGlyphsAndControlsAreLeftOut) {
  EXPECT_EQ(Log({"caf\x82\t\xC9\xCD\xBB\x01\x08\x1b[0m\x7f.\r\n"}), "caf\u00E9\t\u2554\u2550\u2557[0m.\n");
}

}  // namespace
