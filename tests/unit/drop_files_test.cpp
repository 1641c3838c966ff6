// The six text drop files on the test PC: realistic fixtures written the way
// BBS software writes them, the line rules, the conversions and every
// failure line byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/startup/drop_files.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

using unit::S;
using unit::TempDir;

namespace fs = std::filesystem;

// The line end follows the last line as well, so a fixture never stops in the middle of one.
// Passing another end gives the same lines as CR LF or CR files.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

using Reader = void (*)();

// Runs a reader with DropPath naming the directory; the exit code, or -1
// when the reader returned.
int RunReader(Reader reader, const TempDir& dir) {
  // The globals are cleared on each run, so a field the reader does not set is seen as empty or 0
  // and not as the value of the previous case.
  testpc::Reset();
  ResetCallerInfo();
  // The readers expect DropPath to end in a backslash, even where the directory itself is written
  // with slashes.
  CallerInfo.DropPath = Str((dir.path.string() + "\\").c_str());
  return testpc::Run(reader);
}

// The prefix has to bring its own leading blank, since nothing is put between it and the marker
// byte.
std::string ExpectedLine(const TempDir& dir, const std::string& prefix, const std::string& name) {
  // The directory as it was written, then this machine's separator.
  return "\a\a\xFE" + prefix + dir.path.string() + "/" + name + "\r\n";
}

// The caller fields a drop file can set.
struct Caller {
  std::string name, alias, city, phone;
  bool ansi;
  int security, minutes;
  int32_t baud;
  int port, node;
  bool errorCorrecting;
};

// Fields that a format does not supply are compared too, so a reader that stores something it
// should leave alone is caught.
void ExpectCaller(const Caller& want) {
  EXPECT_EQ(S(CallerInfo.UserName), want.name);
  EXPECT_EQ(S(CallerInfo.UserAlias), want.alias);
  EXPECT_EQ(S(CallerInfo.UserCity), want.city);
  EXPECT_EQ(S(CallerInfo.UserPhone), want.phone);
  EXPECT_EQ(CallerInfo.AnsiGraphics, want.ansi);
  EXPECT_EQ(CallerInfo.SecurityLevel, want.security);
  EXPECT_EQ(CallerInfo.MinutesAllowed, want.minutes);
  EXPECT_EQ(CallerInfo.BaudRate, want.baud);
  EXPECT_EQ(CallerInfo.ComPort, want.port);
  EXPECT_EQ(CallerInfo.NodeNumber, want.node);
  EXPECT_EQ(CallerInfo.ErrorCorrecting, want.errorCorrecting);
}

// ---------------------------------------------------------------------------
// Fixtures as BBS software writes them
// ---------------------------------------------------------------------------

std::vector<std::string> DoorSys() {
  return {"COM1:", "38400", "8", "2", "Y", "Y", "Y", "Y", "Springfield, IL",
          "John Smith", "Springfield, IL", "217 555-1234", "217 555-9876", "SECRET", "100", "57",
          "03-07-95", "3600", "60", "GR", "23", "Y", "1,2,3", "0", "12-31-99", "0", "0",
          "0", "0", "0", "0", "0", "0", "C", "0", "Johnny", "00:00", "Y"};
}

std::vector<std::string> Dorinfo() {
  return {"THE SHED BBS", "JANE", "SYSOP", "COM2", "38400 BAUD,N,8,1", " 0", "JOHN", "SMITH",
          "SPRINGFIELD, IL", "1", "50", "45"};
}

std::vector<std::string> Callinfo() {
  std::vector<std::string> lines = {"John Smith", "3", "Springfield, IL", "20", "30", "COLOR"};
  for (int i = 7; i <= 16; ++i) lines.push_back("x");
  lines.push_back("217-555-1234");  // 17
  for (int i = 18; i <= 28; ++i) lines.push_back("0");
  lines.push_back("COM3");               // 29
  lines.insert(lines.end(), {"a", "b", "c"});  // 30-32
  lines.push_back("MNP/V.42bis");        // 33
  lines.push_back("0");                  // 34
  lines.push_back("4");                  // 35
  return lines;
}

std::vector<std::string> Sfdoors() {
  // Eleven lines, nine fillers for 12 to 20 and four more make 24; the node, 3, is the last of
  // them.
  std::vector<std::string> lines = {"1", "John Smith", "SECRET", "John", "19200", "1", "90", "0", "0",
                                    "TRUE", "30"};
  for (int i = 12; i <= 20; ++i) lines.push_back("0");
  lines.insert(lines.end(), {"TRUE", "FALSE", "0", "3"});
  return lines;
}

std::vector<std::string> ChainTxt() {
  return {"1", "Johnny", "John Smith", "", "30", "M", "0", "03/07/95", "80", "25", "80", "0", "0",
          "1", "0", "    3600.00", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "LOG.TXT", "14400", "1"};
}

std::vector<std::string> TribbsSys() {
  return {"1", "John Smith", "SECRET", "25", "N", "Y", "75", "217-555-1234", "Springfield, IL",
          "03/07/70", "2", "1", "57600", "57600", "RTS/CTS", "Y", "Y", "N", "Johnny"};
}

// One row of the format table: the file as written and the complete caller it must produce.
struct FormatCase {
  const char* label;
  Reader reader;
  const char* fileName;  // as the BBS wrote it
  std::string content;
  Caller want;
};

TEST(DropFiles, EveryFormatFillsItsFields) {
  // The three DOOR.SYS rows differ only in line end and in the case of the file name, the last
  // also in a closing 1Ah, the DOS end-of-file mark. They must all give the same caller.
  const FormatCase cases[] = {
      {"DOOR.SYS", ReadDoorSys, "DOOR.SYS", Lines(DoorSys()),
       {"John Smith", "Johnny", "Springfield, IL", "217 555-1234", true, 100, 60, 38400, 1, 2, true}},
      {"DOOR.SYS CR LF", ReadDoorSys, "door.sys", Lines(DoorSys(), "\r\n"),
       {"John Smith", "Johnny", "Springfield, IL", "217 555-1234", true, 100, 60, 38400, 1, 2, true}},
      {"DOOR.SYS CR", ReadDoorSys, "Door.Sys", Lines(DoorSys(), "\r") + "\x1a",
       {"John Smith", "Johnny", "Springfield, IL", "217 555-1234", true, 100, 60, 38400, 1, 2, true}},
      {"DORINFO1.DEF", ReadDorinfo, "DORINFO1.DEF", Lines(Dorinfo()),
       {"JOHN SMITH", "JOHN SMITH", "SPRINGFIELD, IL", "", true, 50, 45, 38400, 2, 1, false}},
      {"CALLINFO.BBS", ReadCallinfo, "CALLINFO.BBS", Lines(Callinfo()),
       {"John Smith", "John Smith", "Springfield, IL", "217-555-1234", true, 20, 30, 9600, 3, 4, true}},
      {"SFDOORS.DAT", ReadSfdoors, "SFDOORS.DAT", Lines(Sfdoors()),
       {"John Smith", "John Smith", "", "", true, 30, 90, 19200, 1, 3, true}},
      {"CHAIN.TXT", ReadChainTxt, "chain.txt", Lines(ChainTxt()),
       {"John Smith", "Johnny", "", "", true, 80, 60, 14400, 1, 1, false}},
      {"TRIBBS.SYS", ReadTribbsSys, "TRIBBS.SYS", Lines(TribbsSys()),
       {"John Smith", "Johnny", "", "", true, 25, 75, 57600, 1, 2, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write(c.fileName, c.content);
    // The door's own error line is added to the failure text, as it usually tells why a reader
    // ended early.
    EXPECT_EQ(RunReader(c.reader, dir), -1) << testpc::StdOutText();
    EXPECT_EQ(testpc::StdOutText(), "");
    ExpectCaller(c.want);
  }
}

// A fixture with some of its lines replaced (1-based), or cut after `keep`
// lines.
std::vector<std::string> With(std::vector<std::string> lines, std::vector<std::pair<int, std::string>> changes) {
  for (auto& [line, text] : changes) {
    while (static_cast<int>(lines.size()) < line) lines.push_back("");
    lines[static_cast<size_t>(line - 1)] = text;
  }
  return lines;
}
std::vector<std::string> Cut(std::vector<std::string> lines, size_t keep) {
  // A count above the number of lines would add empty lines instead of cutting.
  lines.resize(keep);
  return lines;
}

// Each case runs one reader on an altered fixture and then checks only the fields the alteration
// touches. The check reads the global CallerInfo, so it has to run before the next case resets it.
TEST(DropFiles, LineRulesAndConversions) {
  const std::string longName(300, 'N');
  struct Case {
    const char* label;
    Reader reader;
    const char* fileName;
    std::vector<std::string> lines;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"DOOR.SYS of 20 lines", ReadDoorSys, "DOOR.SYS", Cut(DoorSys(), 20),
       [] {
         EXPECT_EQ(S(CallerInfo.UserAlias), "");
         EXPECT_FALSE(CallerInfo.ErrorCorrecting);
         EXPECT_TRUE(CallerInfo.AnsiGraphics);
       }},
      {"DOOR.SYS ending after line 9", ReadDoorSys, "DOOR.SYS", Cut(DoorSys(), 9),
       [] {
         EXPECT_EQ(S(CallerInfo.UserName), "");
         EXPECT_EQ(CallerInfo.SecurityLevel, 0);
         EXPECT_EQ(CallerInfo.MinutesAllowed, 0);
         EXPECT_FALSE(CallerInfo.AnsiGraphics);
       }},
      {"CALLINFO.BBS of 30 lines", ReadCallinfo, "CALLINFO.BBS", Cut(Callinfo(), 30),
       [] {
         EXPECT_TRUE(CallerInfo.ErrorCorrecting);
         EXPECT_EQ(CallerInfo.NodeNumber, 0);
       }},
      {"CALLINFO.BBS normal connection", ReadCallinfo, "CALLINFO.BBS", With(Callinfo(), {{33, "Normal Connection"}}),
       [] { EXPECT_FALSE(CallerInfo.ErrorCorrecting); }},
      {"empty number line shifts later fields", ReadChainTxt, "CHAIN.TXT",
       With(ChainTxt(), {{20, ""}, {21, "14400"}, {22, "2"}}),
       [] {
         EXPECT_EQ(CallerInfo.BaudRate, 14400);
         EXPECT_EQ(CallerInfo.ComPort, 2);
       }},
      {"line of blanks shifts later fields", ReadChainTxt, "CHAIN.TXT",
       With(ChainTxt(), {{20, "   \t "}, {21, "9600"}, {22, "3"}}),
       [] {
         // Blanks and tabs are skipped just like an empty line, with the same shift by one.
         EXPECT_EQ(CallerInfo.BaudRate, 9600);
         EXPECT_EQ(CallerInfo.ComPort, 3);
       }},
      {"number followed by words", ReadTribbsSys, "TRIBBS.SYS", With(TribbsSys(), {{4, "25 points"}, {7, "75 min"}}),
       [] {
         // The number ends at the blank and the rest of the line is dropped, so the lines after it
         // keep their places.
         EXPECT_EQ(CallerInfo.SecurityLevel, 25);
         EXPECT_EQ(CallerInfo.MinutesAllowed, 75);
         EXPECT_TRUE(CallerInfo.AnsiGraphics);
       }},
      {"300-character text line", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{10, longName}}),
       [&longName] {
         // A short string holds 255 characters. The other 45 are discarded and must not spill into
         // the next field.
         EXPECT_EQ(S(CallerInfo.UserName), longName.substr(0, 255));
         EXPECT_EQ(S(CallerInfo.UserCity), "Springfield, IL");
       }},
      {"DOOR.SYS port 0 leaves the rate 0", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{1, "COM0:"}}),
       [] {
         EXPECT_EQ(CallerInfo.ComPort, 0);
         EXPECT_EQ(CallerInfo.BaudRate, 0);
         EXPECT_EQ(CallerInfo.NodeNumber, 2);
       }},
      {"DOOR.SYS port 0 skips even letters", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{1, "COM0"}, {2, "fast"}}),
       [] { EXPECT_EQ(CallerInfo.BaudRate, 0); }},
      {"DOOR.SYS COM2", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{1, "COM2"}, {2, "2400"}}),
       [] {
         // The port is the character after "COM", so the colon may be missing.
         EXPECT_EQ(CallerInfo.ComPort, 2);
         EXPECT_EQ(CallerInfo.BaudRate, 2400);
       }},
      {"port line too short", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{1, "COM"}}),
       [] { EXPECT_EQ(CallerInfo.ComPort, 0); }},
      {"port character not a digit", ReadDorinfo, "DORINFO1.DEF", With(Dorinfo(), {{4, "COMx"}}),
       [] { EXPECT_EQ(CallerInfo.ComPort, 0); }},
      {"DOOR.SYS gr", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{20, "gr"}}),
       [] { EXPECT_FALSE(CallerInfo.AnsiGraphics); }},
      {"DOOR.SYS GR with a blank", ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{20, "GR "}, {38, "y"}}),
       [] {
         // Both marks must match exactly: "GR " with a blank is not "GR", and a small y is not Y.
         EXPECT_FALSE(CallerInfo.AnsiGraphics);
         EXPECT_FALSE(CallerInfo.ErrorCorrecting);
       }},
      {"DORINFO1.DEF empty last name", ReadDorinfo, "DORINFO1.DEF", With(Dorinfo(), {{8, ""}, {10, "0"}}),
       [] {
         // The blank between first and last name is added even when the last name is empty, and
         // the alias gets the same text.
         EXPECT_EQ(S(CallerInfo.UserName), "JOHN ");
         EXPECT_EQ(S(CallerInfo.UserAlias), "JOHN ");
         EXPECT_FALSE(CallerInfo.AnsiGraphics);
       }},
      {"16-bit fields saturate", ReadDoorSys, "DOOR.SYS",
       With(DoorSys(), {{4, "70000"}, {15, "-40000"}, {19, "40000"}}),
       [] {
         // Values out of range stop at the nearest limit. Wrapping would have turned 70000 into
         // 4464.
         EXPECT_EQ(CallerInfo.NodeNumber, 32767);
         EXPECT_EQ(CallerInfo.SecurityLevel, -32768);
         EXPECT_EQ(CallerInfo.MinutesAllowed, 32767);
       }},
      {"hexadecimal number", ReadTribbsSys, "TRIBBS.SYS", With(TribbsSys(), {{4, "$FF"}}),
       [] { EXPECT_EQ(CallerInfo.SecurityLevel, 255); }},
      {"bytes above 127 kept", ReadTribbsSys, "TRIBBS.SYS", With(TribbsSys(), {{2, "J\x94rg M\x81ller"}}),
       [] { EXPECT_EQ(S(CallerInfo.UserName), "J\x94rg M\x81ller"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write(c.fileName, Lines(c.lines));
    EXPECT_EQ(RunReader(c.reader, dir), -1) << testpc::StdOutText();
    c.check();
  }
}

TEST(DropFiles, CallinfoRateCodes) {
  // Blanks before the code are accepted but not after it, and a line that is no number counts as
  // 0, hence 2400. Codes without a rate give 0. The code itself wraps at 16 bits, unlike the
  // fields above: 65537 - 65536 = 1, so 300.
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 2400}, {"1", 300}, {"2", 1200}, {"3", 9600}, {"4", 19200}, {"5", 0},
      {"3 ", 2400}, {"", 2400}, {"fast", 2400}, {" 4", 19200}, {"7", 0}, {"65537", 300},
  };
  for (const auto& [line, rate] : cases) {
    SCOPED_TRACE(line);
    TempDir dir;
    dir.Write("CALLINFO.BBS", Lines(With(Callinfo(), {{2, line}})));
    EXPECT_EQ(RunReader(ReadCallinfo, dir), -1);
    EXPECT_EQ(CallerInfo.BaudRate, rate);
  }
}

TEST(DropFiles, ChainTxtSecondsBecomeMinutes) {
  // The division drops the fraction towards zero: 59 gives 0 and -90 gives -1. The result is then
  // held to 16 bits: 3000000 / 60 = 50000 becomes 32767.
  const std::pair<const char*, int> cases[] = {
      {"600", 10}, {"59", 0}, {"-90", -1}, {"    3600.00", 60}, {"36000", 600},
      {"3000000", 32767}, {"-3000000", -32768},
  };
  for (const auto& [line, minutes] : cases) {
    SCOPED_TRACE(line);
    TempDir dir;
    dir.Write("CHAIN.TXT", Lines(With(ChainTxt(), {{16, line}})));
    EXPECT_EQ(RunReader(ReadChainTxt, dir), -1);
    EXPECT_EQ(CallerInfo.MinutesAllowed, minutes);
  }
}

// On Linux this directory has an entry for each open descriptor. The one opened to list it is
// counted too, but in both calls alike, so comparing two counts is still exact.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A number must end at a blank or the line end, which is why "19200bps" fails while "38400 BAUD"
// is read. The reader has to close its file before it ends the program, or the door would leave a
// descriptor open.
TEST(DropFiles, LettersForANumberFailAfterTheClose) {
  struct Case {
    Reader reader;
    const char* fileName;
    std::vector<std::string> lines;
    const char* prefix;
    const char* name;
  };
  // The wording and the closing "!" differ between formats and are compared byte for byte.
  // TRIBBS.SYS has to stay last, because the alias check after the loop looks at what that run
  // left in CallerInfo.
  const Case cases[] = {
      {ReadDoorSys, "DOOR.SYS", With(DoorSys(), {{15, "abc"}}), " ERROR: Could not read from file: ", "DOOR.SYS"},
      {ReadDorinfo, "DORINFO1.DEF", With(Dorinfo(), {{5, "BAUD 38400"}}), " ERROR reading from file: ",
       "DORINFO1.DEF"},
      {ReadCallinfo, "CALLINFO.BBS", With(Callinfo(), {{4, "x20"}}), " ERROR reading from file: ", "CALLINFO.BBS!"},
      {ReadSfdoors, "SFDOORS.DAT", With(Sfdoors(), {{5, "19200bps"}}), " ERROR reading from file: ", "SFDOORS.DAT!"},
      {ReadChainTxt, "CHAIN.TXT", With(ChainTxt(), {{16, "1.5e3"}}), " ERROR reading from file: ", "CHAIN.TXT!"},
      {ReadTribbsSys, "TRIBBS.SYS", With(TribbsSys(), {{4, "high"}}), " ERROR reading from file: ", "TRIBBS.SYS!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    TempDir dir;
    dir.Write(c.fileName, Lines(c.lines));
    // Counted after the fixture is written and closed, so a difference can only come from the
    // reader.
    int before = OpenDescriptors();
    EXPECT_EQ(RunReader(c.reader, dir), 0);
    EXPECT_EQ(testpc::StdOutText(), ExpectedLine(dir, c.prefix, c.name));
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // After the error nothing more is read: the alias on the last line of
  // TRIBBS.SYS is not stored.
  EXPECT_EQ(S(CallerInfo.UserAlias), "");
}

TEST(DropFiles, MissingOrReadOnlyFileIsNotFound) {
  const std::pair<Reader, const char*> cases[] = {
      {ReadDoorSys, "DOOR.SYS"},   {ReadDorinfo, "DORINFO1.DEF"}, {ReadCallinfo, "CALLINFO.BBS"},
      {ReadSfdoors, "SFDOORS.DAT"}, {ReadChainTxt, "CHAIN.TXT"},   {ReadTribbsSys, "TRIBBS.SYS"},
  };
  for (const auto& [reader, name] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    EXPECT_EQ(RunReader(reader, dir), 0);
    // Here the name is always shown in capitals, since the search found no file whose spelling it
    // could use.
    EXPECT_EQ(testpc::StdOutText(), ExpectedLine(dir, " ERROR: ", std::string(name) + " not found!"));
  }
  TempDir dir;
  dir.Write("door.sys", Lines(DoorSys()));
  // The file keeps its read permission and loses only write permission. It is still reported as
  // not found, and no field is filled from it.
  fs::permissions(dir.path / "door.sys", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(RunReader(ReadDoorSys, dir), 0);
  EXPECT_EQ(testpc::StdOutText(), ExpectedLine(dir, " ERROR: ", "DOOR.SYS not found!"));
  EXPECT_EQ(S(CallerInfo.UserName), "");
}

// The file is named as the door looked for it: the directory as written
// (DropPath less the backslash ReadConfig added), then the directory's own
// separator, then the name.
TEST(DropFiles, DropFileErrorNamesTheFileAsWritten) {
  // The first column is DropPath, the second what is shown before the file name. A path that still
  // ends in a separator after the backslash is removed gets no second one. "C:" gets a backslash
  // back, while "node1", which has no separator of its own, gets a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"c:\\bbs\\node1\\", "c:\\bbs\\node1\\"},
      {"/home/bbs/node9\\", "/home/bbs/node9/"},
      {"/home/bbs/node9/\\", "/home/bbs/node9/"},
      {"/home/bbs/node9", "/home/bbs/node9/"},
      {"C:/BBS/Node1\\", "C:/BBS/Node1/"},
      {"C:\\", "C:\\"},
      {"node1\\", "node1/"},
      {".\\", "./"},
      {"\\", "/"},
  };
  for (const auto& [dropPath, shown] : cases) {
    SCOPED_TRACE(dropPath);
    testpc::Reset();
    ResetCallerInfo();
    CallerInfo.DropPath = Str(dropPath);
    // DropFileError does not return: it prints the line and ends the program with exit code 0, so
    // Run gives 0 and not -1.
    EXPECT_EQ(testpc::Run([] { DropFileError(Str("\xFE ERROR: "), Str("DOOR.SYS not found!")); }), 0);
    EXPECT_EQ(testpc::StdOutText(), "\a\a\xFE ERROR: " + std::string(shown) + "DOOR.SYS not found!\r\n");
  }
}

}  // namespace
