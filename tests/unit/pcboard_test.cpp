// PCBOARD.SYS and the caller's USERS record on the test PC: the byte
// positions, the record positioning, the failure lines F1 to F6, and a
// caller record untouched by every failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "door/caller_info.h"
#include "door/startup/pcboard.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

using unit::S;
using unit::TempDir;

namespace fs = std::filesystem;

// Builds both files as byte strings, patches single fields in place, lets ReadPcboard read them
// from a temporary directory and checks the caller record or the failure line. The record number
// in PCBOARD.SYS links the two files: it selects which 400-byte block of USERS supplies city,
// phone and security level. Patches keep a record's length, so the offsets of the other fields
// stay valid. Each run starts from a reset caller, which lets the failure tests detect any partial
// update.
void Put(std::string& record, size_t offset, const std::string& bytes) { record.replace(offset, bytes.size(), bytes); }
// Low byte first, as the PC stores a word: 0xFFF6 becomes F6 FF, which is read back as the signed
// value -10.
std::string Word(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// PCBOARD.SYS as PCBoard writes it: record 2 of USERS, COM1 at 14400.
std::string PcboardSys() {
  // Blanks fill everything not set below, and 128 bytes is the least that is accepted; one byte
  // fewer ends in the F4 line.
  std::string record(128, ' ');
  Put(record, 10, "1");
  Put(record, 11, "Y");
  Put(record, 18, "14400");
  Put(record, 23, Word(2));
  Put(record, 84, "JOHN SMITH               ");
  Put(record, 109, Word(45));
  // The node is a binary byte, while the port at 125 is an ASCII digit from which '0' is
  // subtracted.
  Put(record, 111, std::string(1, '\x03'));
  Put(record, 125, "1");
  return record;
}

// The city may have at most 24 characters and the phone 13; a longer one would make the unsigned
// padding count wrap to a huge number.
std::string UserRecord(const std::string& city, const std::string& phone, uint8_t security) {
  std::string record(400, ' ');
  Put(record, 25, city + std::string(24 - city.size(), ' '));
  Put(record, 61, phone + std::string(13 - phone.size(), ' '));
  record[107] = static_cast<char>(security);
  return record;
}

// The first record holds different values, so reading at the wrong offset shows up. Record numbers
// start at 1, which puts record 2 at byte 400.
std::string Users() {
  return UserRecord("NOWHERE", "000-000-0000", 10) + UserRecord("SPRINGFIELD, IL", "217-555-1234", 110);
}

int RunPcboard(const TempDir& dir) {
  testpc::Reset();
  ResetCallerInfo();
  // Set after the reset, which would clear it, and with a final slash, since the file names are
  // appended directly. The run then gives -1 when the reading succeeds and 0 when it ends in a
  // failure line.
  CallerInfo.DropPath = Str((dir.path.string() + "/").c_str());
  return testpc::Run(ReadPcboard);
}

TEST(Pcboard, FillsTheCallerFromBothRecords) {
  TempDir dir;
  // Bytes beyond the first 128 must be ignored.
  dir.Write("PCBOARD.SYS", PcboardSys() + "more bytes after the record");
  dir.Write("USERS", Users());
  EXPECT_EQ(RunPcboard(dir), -1) << testpc::StdOutText();
  EXPECT_EQ(S(CallerInfo.UserName), "JOHN SMITH");
  EXPECT_EQ(S(CallerInfo.UserAlias), "JOHN SMITH");
  EXPECT_EQ(S(CallerInfo.UserCity), "SPRINGFIELD, IL");
  EXPECT_EQ(S(CallerInfo.UserPhone), "217-555-1234");
  EXPECT_TRUE(CallerInfo.AnsiGraphics);
  EXPECT_TRUE(CallerInfo.ErrorCorrecting);
  EXPECT_EQ(CallerInfo.SecurityLevel, 110);
  EXPECT_EQ(CallerInfo.MinutesAllowed, 45);
  EXPECT_EQ(CallerInfo.BaudRate, 14400);
  EXPECT_EQ(CallerInfo.ComPort, 1);
  EXPECT_EQ(CallerInfo.NodeNumber, 3);
  EXPECT_EQ(S(CallerInfo.FirstName), "");
}

TEST(Pcboard, BytePositionsAndConversions) {
  struct Case {
    const char* label;
    std::function<void(std::string& sys, std::string& users)> change;
    std::function<void()> check;
  };
  // Each row changes the two good records and checks only the fields concerned. The name of two
  // blanks, ANN and 20 NULs loses just the blanks and keeps 23 characters, because NUL is not
  // trimmed. A NUL port byte gives 0 - 48 = -48, as the digit is converted without a range check.
  const Case cases[] = {
      {"blank and 2400", [](std::string& s, std::string&) { Put(s, 18, " 2400"); },
       [] { EXPECT_EQ(CallerInfo.BaudRate, 2400); }},
      {"letters give a local call", [](std::string& s, std::string&) { Put(s, 18, "LOCAL"); },
       [] { EXPECT_EQ(CallerInfo.BaudRate, 0); }},
      {"all-blank name", [](std::string& s, std::string&) { Put(s, 84, std::string(25, ' ')); },
       [] {
         EXPECT_EQ(S(CallerInfo.UserName), "");
         EXPECT_EQ(S(CallerInfo.UserAlias), "");
       }},
      {"NUL padding kept", [](std::string& s, std::string&) { Put(s, 84, std::string("  ANN") + std::string(20, '\0')); },
       [] { EXPECT_EQ(S(CallerInfo.UserName), std::string("ANN") + std::string(20, '\0')); }},
      {"single bytes above 127",
       [](std::string& s, std::string& u) {
         // As a signed char 200 would read as -56, so this row holds both fields to unsigned
         // bytes.
         s[111] = static_cast<char>(200);
         // Byte 107 of the second record, behind the 400 bytes of the first.
         u[400 + 107] = static_cast<char>(200);
       },
       [] {
         EXPECT_EQ(CallerInfo.NodeNumber, 200);
         EXPECT_EQ(CallerInfo.SecurityLevel, 200);
       }},
      {"port byte 2", [](std::string& s, std::string&) { s[125] = '2'; }, [] { EXPECT_EQ(CallerInfo.ComPort, 2); }},
      {"port byte NUL", [](std::string& s, std::string&) { s[125] = '\0'; },
       [] { EXPECT_EQ(CallerInfo.ComPort, -48); }},
      {"flags off",
       [](std::string& s, std::string&) {
         s[10] = '0';
         // A small y does not switch ANSI on; the comparison is with the capital letter.
         s[11] = 'y';
       },
       [] {
         EXPECT_FALSE(CallerInfo.ErrorCorrecting);
         EXPECT_FALSE(CallerInfo.AnsiGraphics);
       }},
      {"negative minutes taken unchanged", [](std::string& s, std::string&) { Put(s, 109, Word(0xFFF6)); },
       [] { EXPECT_EQ(CallerInfo.MinutesAllowed, -10); }},
      {"record 1 is the first 400 bytes", [](std::string& s, std::string&) { Put(s, 23, Word(1)); },
       [] {
         EXPECT_EQ(S(CallerInfo.UserCity), "NOWHERE");
         EXPECT_EQ(CallerInfo.SecurityLevel, 10);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string sys = PcboardSys();
    std::string users = Users();
    c.change(sys, users);
    // Lower-case names here and upper-case ones in the other tests: finding the files must not
    // depend on case.
    dir.Write("pcboard.sys", sys);
    dir.Write("users", users);
    EXPECT_EQ(RunPcboard(dir), -1) << testpc::StdOutText();
    c.check();
  }
}

TEST(Pcboard, FailureLinesLeaveTheCallerUntouched) {
  struct Case {
    const char* label;
    bool writeSys;
    std::string sys;
    bool writeUsers;
    std::string users;
    const char* prefix;
    const char* name;
  };
  std::string recordZero = PcboardSys();
  Put(recordZero, 23, Word(0));
  std::string recordNegative = PcboardSys();
  // In a signed word 40000 is 40000 - 65536 = -25536, so the position lies before the start of the
  // file, just as record 0 gives -400.
  Put(recordNegative, 23, Word(40000));
  std::string recordThree = PcboardSys();
  // Record 3 would begin at byte 800, exactly where the two records end.
  Put(recordThree, 23, Word(3));
  // The F2 row has a short PCBOARD.SYS as well, yet the missing USERS is reported: both files must
  // be found before either is read. With 799 bytes, record 2 lacks its last byte, and a partial
  // record counts as a failure.
  const Case cases[] = {
      {"F1", false, "", true, Users(), " ERROR: ", "PCBOARD.SYS not found!"},
      {"F2 before PCBOARD.SYS is read", true, PcboardSys().substr(0, 127), false, "", " ERROR: ", "USERS not found!"},
      {"F4 127 bytes", true, PcboardSys().substr(0, 127), true, Users(), " ERROR reading from file: ", "PCBOARD.SYS!"},
      {"F6 799 bytes for record 2", true, PcboardSys(), true, Users().substr(0, 799), " ERROR reading from file: ",
       "USERS!"},
      {"F6 record 0", true, recordZero, true, Users(), " ERROR reading from file: ", "USERS!"},
      {"F6 record 40000", true, recordNegative, true, Users(), " ERROR reading from file: ", "USERS!"},
      {"F6 beyond the end", true, recordThree, true, Users(), " ERROR reading from file: ", "USERS!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (c.writeSys) dir.Write("PCBOARD.SYS", c.sys);
    if (c.writeUsers) dir.Write("USERS", c.users);
    EXPECT_EQ(RunPcboard(dir), 0);
    // Two bells and the byte FEh come before the prefix, then the full path and a line end.
    EXPECT_EQ(testpc::StdOutText(),
              "\a\a\xFE" + std::string(c.prefix) + dir.path.string() + "/" + c.name + "\r\n");
    // These are the values after a reset, not all zero: ANSI on, 60 minutes, node 1. In the F6
    // rows PCBOARD.SYS was already read in full with a name and 45 minutes, so nothing may be
    // stored until the USERS record has been read too.
    EXPECT_EQ(S(CallerInfo.UserName), "");
    EXPECT_EQ(S(CallerInfo.UserAlias), "");
    EXPECT_EQ(S(CallerInfo.UserCity), "");
    EXPECT_EQ(S(CallerInfo.UserPhone), "");
    EXPECT_TRUE(CallerInfo.AnsiGraphics);
    EXPECT_FALSE(CallerInfo.ErrorCorrecting);
    EXPECT_EQ(CallerInfo.SecurityLevel, 0);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 60);
    EXPECT_EQ(CallerInfo.BaudRate, 0);
    EXPECT_EQ(CallerInfo.ComPort, 0);
    EXPECT_EQ(CallerInfo.NodeNumber, 1);
  }
}

TEST(Pcboard, TrimSpacesRemovesOnlyBlanksAtTheEnds) {
  // Blanks between words, tabs and NULs stay. The entry with a NUL passes its length, since the
  // literal would otherwise end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"  JOHN  SMITH   ", "JOHN  SMITH"}, {"     ", ""}, {"", ""}, {"\tX\t", "\tX\t"},
      {std::string("A\0 ", 3), std::string("A\0", 2)}, {" x", "x"},
  };
  for (const auto& [in, out] : cases) {
    ShortString text = Str(in.data(), static_cast<int>(in.size()));
    TrimSpaces(text);
    EXPECT_EQ(S(text), out);
  }
}

}  // namespace
