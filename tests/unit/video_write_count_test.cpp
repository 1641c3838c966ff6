// The video write count, by which the sysop's screen knows that video
// memory was not written since its last draw (and skips comparing it): every
// way the program writes the screen changes it, so no write can be missed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "pc/core/machine.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

class VideoWriteCountTest : public ::testing::Test {
 protected:
  void SetUp() override { testpc::Reset(); }
};

struct Writer {
  const char* name;
  std::function<void()> write;
};

TEST_F(VideoWriteCountTest, EveryWayOfWritingTheScreenChangesIt) {
  const Writer writers[] = {
      {"a character through the console", [] { ConsoleWriteChar('A'); }},
      {"a line feed on the last row (scroll)",
       [] {
         ConsoleGoto(1, 25);
         ConsoleWriteChar('\n');
       }},
      {"a scroll inside a window",
       [] {
         SetWindow(10, 5, 30, 8);
         ConsoleGoto(1, 4);
         ConsoleWriteChar('\n');
         SetWindow(1, 1, 80, 25);
       }},
      {"clearing the window", [] { ClearWindow(); }},
      {"clearing to the line end",
       [] {
         ConsoleGoto(40, 3);
         ClearToLineEnd();
       }},
      {"a byte poked into colour video memory", [] { PokeByte(0xB800, 2 * 81, 'x'); }},
      {"a byte poked into monochrome video memory", [] { PokeByte(0xB000, 1, 0x70); }},
      {"a block written into video memory",
       [] {
         const char row[] = "H\x1Ei\x1E";
         MemoryWrite(0xB800, 160, row, 4);
       }},
  };
  for (const Writer& writer : writers) {
    const uint32_t before = pc::VideoWriteCount();
    writer.write();
    EXPECT_NE(pc::VideoWriteCount(), before) << writer.name;
  }
}

TEST_F(VideoWriteCountTest, WhatLeavesVideoMemoryAloneKeepsIt) {
  ConsoleWriteChar('A');
  const uint32_t before = pc::VideoWriteCount();
  // A waiting door reads the clock, the keyboard, the tick word and the
  // line's registers at every tick, and moves the cursor.
  uint16_t hour, minute, second, hundredths;
  GetTime(hour, minute, second, hundredths);
  LocalKeyWaiting();
  PeekWord(0x0040, 0x006C);
  PokeByte(0x0040, 0x0065, 0x29);
  PortIn(0x3FD);
  ConsoleGoto(5, 5);
  EXPECT_EQ(pc::VideoWriteCount(), before);
  // The screen's cells are what they were.
  EXPECT_EQ(testpc::ScreenChar(1, 1), 'A');
}

}  // namespace
