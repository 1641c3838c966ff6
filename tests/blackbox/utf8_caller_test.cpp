// A caller on a UTF-8 terminal, on a line with ",utf8": the door's CP437
// screens arrive as their glyphs in UTF-8 (the caller's screen is libvterm
// fed the bytes as they come), what the caller types in UTF-8 is stored in
// wish.1 as CP437, and a caller without the option receives the CP437
// bytes of before, byte for byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::SameCells;
using harness::ScratchDir;
using harness::texts::kRuler;
using harness::texts::kSelection;

const std::string kClock = "@1995-03-07 10:00:00 x5";

DoorSetup Utf8Setup(CallerLine line) {
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = line;
  setup.lineSuffix = ",utf8";
  setup.callerUtf8 = true;
  setup.fakeTime = kClock;
  return setup;
}

// Every byte 0x80 to 0xFF as the UTF-8 of its glyph, the rest as it is.
std::string AsUtf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      harness::AppendUtf8(out, harness::Cp437Glyph(b));
    }
  }
  return out;
}

// A session that shows the menu (with the start-up display and its
// squares), the info box (box drawing and block characters) and the
// goodbye (a rule), then quits. Returns what the caller received.
std::string InfoSession(DoorRun& door) {
  EXPECT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
  door.Settle();
  door.CallerTypes("i");
  EXPECT_TRUE(door.WaitSysopContains("Quillory Door v1.2")) << door.Describe();
  door.Settle();
  door.CallerTypes(" ");
  EXPECT_TRUE(door.WaitUntil([&] { return door.sysop().Shows(25, 11, kSelection) &&
                                          !door.sysop().Contains("Quillory Door v1.2"); }))
      << door.Describe();
  door.Settle();
  door.CallerTypes("q");
  EXPECT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  return door.callerBytes();
}

// The same call with and without ",utf8": without it the caller gets CP437
// bytes (high bytes raw); with it exactly those bytes in UTF-8.
TEST(Utf8Caller, ReceivesTheSameScreensInUtf8AndCp437StaysTheDefault) {
  std::string cp437, utf8;
  {
    ScratchDir dir;
    harness::WriteDoorSysCall(dir);
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.line = CallerLine::kSocketPair;
    setup.fakeTime = kClock;
    DoorRun door(dir, setup);
    cp437 = InfoSession(door);
  }
  {
    ScratchDir dir;
    harness::WriteDoorSysCall(dir);
    DoorRun door(dir, Utf8Setup(CallerLine::kSocketPair));
    utf8 = InfoSession(door);
  }
  // The default line sends the square of the start-up display, the box and
  // the blocks as single CP437 bytes.
  for (const char* glyphs : {"\xFE", "\xDA\xC4\xC4", "\xDC", "\xDB"}) {
    EXPECT_NE(cp437.find(glyphs), std::string::npos) << Printable(glyphs);
  }
  EXPECT_EQ(Printable(utf8), Printable(AsUtf8(cp437)));
}

// On the UTF-8 terminal the menu and the info box are drawn right, cell
// for cell as on the sysop's screen, glyphs and colours.
TEST(Utf8Caller, SeesTheDrawingCharacters) {
  for (CallerLine line : {CallerLine::kSocketPair, CallerLine::kListen}) {
    ScratchDir dir;
    harness::WriteDoorSysCall(dir);
    DoorRun door(dir, Utf8Setup(line));
    ASSERT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
    ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
    door.Settle();
    EXPECT_TRUE(SameCells(door.sysop(), door.caller(), 1, 23)) << door.Describe();
    door.CallerTypes("i");
    ASSERT_TRUE(door.WaitCallerContains("Quillory Door v1.2")) << door.Describe();
    door.Settle();
    EXPECT_TRUE(SameCells(door.sysop(), door.caller(), 5, 15)) << door.Describe();
    EXPECT_EQ(door.caller().Char(13, 5), 0xDA) << door.Describe();  // the box's corner
    door.CallerTypes(" q");
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
  }
}

// The UTF-8 terminal of these tests takes a glyph whose bytes arrive in
// two reads as one glyph, as a terminal does.
TEST(Utf8CallerScreen, AGlyphCutBetweenTwoReadsIsOneCell) {
  harness::VirtualScreen screen(harness::ScreenKind::kSysop);
  screen.Feed("a\xE2\x96");
  screen.Feed("\x88\xE2");
  screen.Feed("\x95");
  screen.Feed("\x94" "b");
  EXPECT_EQ(screen.Text(1, 1, 4), "a\xDB\xC9" "b");
}

// What the caller types, in UTF-8, and the line wish.1 keeps in CP437.
struct TypedCase {
  const char* name;
  std::string typed;
  std::string stored;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

const TypedCase kTyped[] = {
    {"EAcute", "caf\xC3\xA9", "caf\x82"},
    {"SharpS", "Stra\xC3\x9F" "e", "Stra\xE1" "e"},
    {"NoCp437FormDropped", "1\xE2\x82\xAC" "2\xF0\x9F\x98\x80" "3", "123"},
    {"BrokenSequenceDropped", "x\xC3y\xA9z\xE2\x95!", "xyz!"},
    // A lead byte cut off by Enter: the Enter still ends the line.
    {"LeadByteBeforeEnter", "ab\xC3", "ab"},
};

class Utf8Typed : public ::testing::TestWithParam<TypedCase> {};

TEST_P(Utf8Typed, StoredAsCp437AndShownBack) {
  const TypedCase& c = GetParam();
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  DoorRun door(dir, Utf8Setup(CallerLine::kListen));
  ASSERT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
  door.Settle();
  door.CallerTypes("a");
  ASSERT_TRUE(door.WaitSysopContains(kRuler)) << door.Describe();
  door.Settle();
  door.CallerTypes(c.typed + "\r");
  // The caller sees the line echoed in its glyphs (the screen reads them
  // back as CP437), as the sysop does.
  ASSERT_TRUE(door.WaitCallerContains(c.stored)) << door.Describe();
  ASSERT_TRUE(door.WaitSysopContains(c.stored)) << door.Describe();
  door.CallerTypes("\r");
  ASSERT_TRUE(door.WaitUntil([&] { return door.sysop().Shows(25, 11, kSelection) && !door.sysop().Contains(kRuler); }))
      << door.Describe();
  door.CallerTypes("q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  const std::string wish = dir.Read("wish.1");
  EXPECT_NE(wish.find("\r\n" + c.stored + "\r\n\r\n"), std::string::npos) << Printable(wish);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Typed, ::testing::ValuesIn(kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
