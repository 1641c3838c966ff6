// A start-up message about a file, on a machine that tells why the file
// operation failed (the Linux PC; the test PC when asked): the message as
// it always was, then a line of two blanks and the machine's reason, with
// the host path in front where it is not the name as written. A machine
// that tells nothing (a DOS PC) writes the message alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "door/caller_info.h"
#include "door/startup/door_start.h"
#include "door/startup/drop_files.h"
#include "door/startup/pcboard.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

using unit::TempDir;

int RunReader(void (*reader)(), const TempDir& dir, bool explains) {
  testpc::Reset();
  testpc::ExplainFileErrors(explains);
  ResetCallerInfo();
  CallerInfo.DropPath = Str((dir.Dir() + "\\").c_str());
  return testpc::Run(reader);
}

struct DetailCase {
  const char* name;
  void (*prepare)(const TempDir& dir);
  void (*reader)();
  std::string message;  // after the BELs and 0xFE, "@" the directory
  std::string detail;   // the second line's text, "@" the directory; empty for none
};

void Nothing(const TempDir&) {}
void ReadOnlyDoorSys(const TempDir& dir) { chmod(dir.Write("DOOR.SYS", "COM0:\n").c_str(), 0444); }
void DoorSysDirectory(const TempDir& dir) { mkdir((dir.path / "door.sys").c_str(), 0755); }
void DoorSysFifo(const TempDir& dir) { mkfifo((dir.path / "door.sys").c_str(), 0644); }
void BadNumber(const TempDir& dir) { dir.Write("door.sys", "COM1:\nfast\n"); }
void ShortPcboardSys(const TempDir& dir) {
  dir.Write("PCBOARD.SYS", std::string(100, ' '));
  dir.Write("USERS", std::string(400, ' '));
}

const std::string kReadOnly = geteuid() == 0 ? "read-only (no write permission)" : "Permission denied";

const DetailCase kCases[] = {
    {"MissingDropFile", Nothing, ReadDoorSys, " ERROR: @/DOOR.SYS not found!", "@/door.sys: No such file or directory"},
    {"ReadOnlyDropFile", ReadOnlyDoorSys, ReadDoorSys, " ERROR: @/DOOR.SYS not found!", "@/DOOR.SYS: " + kReadOnly},
    {"DropFileADirectory", DoorSysDirectory, ReadDoorSys, " ERROR: @/DOOR.SYS not found!", "@/door.sys: Is a directory"},
    {"DropFileAFifo", DoorSysFifo, ReadDoorSys, " ERROR: @/DOOR.SYS not found!", "@/door.sys: not a regular file"},
    {"RecordBeyondTheEnd", ShortPcboardSys, ReadPcboard, " ERROR reading from file: @/PCBOARD.SYS!",
     "@/PCBOARD.SYS: the file ends inside the record read"},
    // A bad number is the file's content, not a failed operation.
    {"BadNumberTellsNothingMore", BadNumber, ReadDoorSys, " ERROR: Could not read from file: @/DOOR.SYS", ""},
};

std::string Expand(std::string text, const TempDir& dir) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.Dir().size()))
    text.replace(at, 1, dir.Dir());
  return text;
}

TEST(FileFailureDetail, DropFileMessagesSayWhyOnAMachineThatTells) {
  for (const DetailCase& c : kCases) {
    for (bool explains : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (explains ? " explained" : " on a DOS PC"));
      TempDir dir;
      c.prepare(dir);
      EXPECT_EQ(RunReader(c.reader, dir, explains), 0);
      std::string expected = "\a\a\xFE" + Expand(c.message, dir) + "\r\n";
      if (explains && !c.detail.empty()) expected += "  " + Expand(c.detail, dir) + "\r\n";
      EXPECT_EQ(testpc::StdOutText(), expected);
    }
  }
}

TEST(FileFailureDetail, ConfigurationFileThatCannotBeOpened) {
  TempDir dir;
  const std::string missing = dir.Dir() + "/missing.cfg";
  for (bool explains : {true, false}) {
    SCOPED_TRACE(explains);
    testpc::Reset({missing});
    testpc::ExplainFileErrors(explains);
    ResetCallerInfo();
    EXPECT_EQ(testpc::Run(DoorStart), 0);
    EXPECT_EQ(testpc::StdOutText(), "\a\a\xFE ERROR: Unable to open file '" + missing + "'!\r\n" +
                                        (explains ? "  No such file or directory\r\n" : ""));
  }
}

}  // namespace
