// Multitasker detection from the answers of the PC's services, and the
// release that each kind makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/serial/multitasker.h"
#include "pc/test/test_pc.h"

namespace {

// Makes the test PC answer as one environment, runs the detection and then the release, and
// compares the kind and the logged services with a table row. The rows rest on the order of the
// tests: DESQview wins over Windows, and Windows over OS/2. The later tests pin that order through
// the service log and check entry 0 of both function tables.
struct Environment {
  const char* name;
  bool desqview;
  uint8_t windowsAl;
  uint8_t dosMajor, dosMinor;
  uint16_t kind;
  std::vector<std::string> release;
};

const std::vector<std::string> DesqviewRelease = {"INT 15h AX=101Ah", "INT 15h AX=1000h",
                                                  "INT 15h AX=1025h"};
const std::vector<std::string> VmRelease = {"INT 2Fh AX=1680h"};
const std::vector<std::string> HaltRelease = {"HLT 35CA"};

// Windows counts as found for AL 3 and 4, while 0, 1, 2, 80h and FFh lead on to the DOS version.
// There the minor number splits major 20: 20.09 gives kind 3, 20.10 gives kind 4.
const Environment Environments[] = {
    {"plain DOS", false, 0x00, 6, 22, 0, {}},
    {"Windows 3", false, 0x03, 5, 0, 2, VmRelease},
    {"Windows 4", false, 0x04, 7, 0, 2, VmRelease},
    {"AL 1", false, 0x01, 5, 0, 0, {}},
    {"AL 2", false, 0x02, 5, 0, 0, {}},
    {"AL 80h", false, 0x80, 5, 0, 0, {}},
    {"AL FFh", false, 0xFF, 5, 0, 0, {}},
    {"AL 80h then OS/2 20.00", false, 0x80, 20, 0, 3, VmRelease},
    {"OS/2 20.09", false, 0x00, 20, 9, 3, VmRelease},
    {"OS/2 20.10", false, 0x00, 20, 10, 4, HaltRelease},
    {"OS/2 20.30", false, 0x00, 20, 30, 4, HaltRelease},
    {"OS/2 30.00", false, 0x00, 30, 0, 3, VmRelease},
    {"DOS 19.99", false, 0x00, 19, 99, 0, {}},
    {"DESQview", true, 0x00, 5, 0, 1, DesqviewRelease},
    {"DESQview in Windows", true, 0x03, 5, 0, 1, DesqviewRelease},
    {"Windows in OS/2", false, 0x03, 20, 30, 2, VmRelease},
};

TEST(Multitasker, DetectionAndReleasePerEnvironment) {
  for (const Environment& e : Environments) {
    SCOPED_TRACE(e.name);
    testpc::Reset();
    // Cleared by hand, so that the value checked below was stored by this row's detection and not
    // left by the row before.
    MultitaskerKind = 0;
    testpc::SetDesqviewPresent(e.desqview);
    testpc::SetWindowsAnswer(e.windowsAl);
    testpc::SetDosVersion(e.dosMajor, e.dosMinor);
    EXPECT_EQ(DetectMultitasker(), e.kind);
    EXPECT_EQ(MultitaskerKind, e.kind);
    // Detection has already logged its own calls, so the old length marks where those of the
    // release begin.
    size_t logged = testpc::ServiceLog().size();
    ReleaseTimeSlice();
    std::vector<std::string> release(testpc::ServiceLog().begin() + static_cast<long>(logged),
                                     testpc::ServiceLog().end());
    EXPECT_EQ(release, e.release);
  }
}

TEST(Multitasker, TestsRunInOrderAndStopAtTheFirstFound) {
  testpc::Reset();
  MultitaskerKind = 0;
  testpc::SetDesqviewPresent(false);
  testpc::SetWindowsAnswer(0x03);
  DetectMultitasker();
  EXPECT_EQ(testpc::ServiceLog(),
            (std::vector<std::string>{"INT 21h AX=2B01h", "INT 2Fh AX=1600h"}));

  // With nothing found the search runs to its end and asks for the DOS version twice; keeping the
  // first answer would change this log.
  testpc::Reset();
  MultitaskerKind = 0;
  DetectMultitasker();
  EXPECT_EQ(testpc::ServiceLog(), (std::vector<std::string>{"INT 21h AX=2B01h", "INT 2Fh AX=1600h",
                                                            "INT 21h AX=3000h", "INT 21h AX=3000h"}));
}

TEST(Multitasker, EntryZeroIsAbsentAndReleasesNothing) {
  testpc::Reset();
  EXPECT_FALSE(MultitaskerTests[0]());
  MultitaskerReleases[0]();
  EXPECT_TRUE(testpc::ServiceLog().empty());
}

}  // namespace
