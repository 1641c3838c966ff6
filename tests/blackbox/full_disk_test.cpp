// A full disk while a caller adds a wish list: the entry, appended in one
// write when the caller ends it, does not fit and is not in wish.1 at all
// (no torn line, no part of the entry), the door ends with the fatal error
// 101, and the next caller's entry starts on a line of its own. The disk is
// a file-size limit on the door (RLIMIT_FSIZE), or a real tmpfs that fills
// up where the test may mount one; it ends in the entry's header or in a
// typed line.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::DropCaller;
using harness::Printable;
using harness::ScratchDir;
using harness::texts::kRuler;
using harness::texts::kSelection;

const std::string kClock = "@1995-03-07 10:00:00 x10";
const std::string kHeaderTail = " Reqested the Following on: 03/07/1995\r\n";
const std::string kBefore = "OLD CALLER Reqested the Following on: 03/06/1995\r\nold wish\r\n\r\n";
const std::string kFirstLine = "a wish that fits";
const std::string kSecondLine = std::string(60, 'z') + " 70 chars";  // 69 + CR LF

DoorSetup SocketCall() {
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  // The log of calls would take its share of the full disk (call_log_test
  // covers a log that cannot be written); here the disk is wish.1's alone.
  setup.env = {{"QUILLORY_LOG", "off"}};
  return setup;
}

DropCaller Caller(const std::string& name) {
  DropCaller caller;
  caller.name = name;
  return caller;
}

enum class Disk { kFileSizeLimit, kTmpfs };
enum class Cut { kInHeader, kInSecondLine };

struct DiskCase {
  const char* name;
  Disk disk;
  Cut cut;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

const DiskCase kCases[] = {
    {"LimitCutsTheHeader", Disk::kFileSizeLimit, Cut::kInHeader},
    {"LimitCutsATypedLine", Disk::kFileSizeLimit, Cut::kInSecondLine},
    {"TmpfsFullInTheHeader", Disk::kTmpfs, Cut::kInHeader},
    {"TmpfsFullInATypedLine", Disk::kTmpfs, Cut::kInSecondLine},
};

// A small tmpfs mounted over the scratch directory, unmounted (with all in
// it) before the directory goes.
class TmpfsOver {
 public:
  bool Mount(const std::string& path, int pages) {
    const std::string options = "size=" + std::to_string(pages * 4) + "k,mode=0755";
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    path_ = path;
    return true;
  }
  ~TmpfsOver() {
    if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }

 private:
  std::string path_;
};

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, NoTornLineAndTheNextEntryOnItsOwnLine) {
  const DiskCase& c = GetParam();
  ScratchDir dir;
  TmpfsOver tmpfs;
  const std::string firstHeader = "FIRST CALLER" + kHeaderTail;
  // Where the disk ends, counted from the start of wish.1: 20 bytes into
  // the header, or into the second typed line.
  const size_t fits = c.cut == Cut::kInHeader ? kBefore.size() + 20
                                              : kBefore.size() + firstHeader.size() + kFirstLine.size() + 2 + 20;
  std::string before = kBefore;
  if (c.disk == Disk::kTmpfs) {
    // Four pages: door.cfg, DOOR.SYS, wish.1 (old entries, padded so that
    // its page ends where the disk should) and a filler page; then full.
    if (!tmpfs.Mount(dir.path(), 4)) GTEST_SKIP() << "no tmpfs can be mounted here";
    constexpr size_t kPage = 4096;
    const std::string pad = "OLD CALLER Reqested the Following on: 03/06/1995\r\n";
    std::string padding;
    while (padding.size() + before.size() + (fits - kBefore.size()) + pad.size() + 8 < kPage) padding += pad;
    const size_t rest = kPage - (fits - kBefore.size()) - padding.size() - before.size();
    padding += std::string(rest - 2, 'p') + "\r\n";
    before = padding + before;
    ASSERT_EQ(before.size() + (fits - kBefore.size()), kPage);
    dir.Write("filler", std::string(kPage, 'f'));
  }
  dir.Write("wish.1", before);
  harness::WriteDoorSysCall(dir, Caller("FIRST CALLER"));
  const std::string kept = before;
  {
    DoorRun door(dir, SocketCall());
    ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
    if (c.disk == Disk::kFileSizeLimit) {
      const rlimit limit{fits, fits};
      ASSERT_EQ(prlimit(door.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    door.CallerTypes("A");
    ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
    door.CallerTypes(kFirstLine + "\r");
    ASSERT_TRUE(door.WaitCallerBytes(kFirstLine + harness::Sgr(7) + "\r\n")) << door.Describe();
    door.CallerTypes(kSecondLine + "\r\r");
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
    EXPECT_EQ(door.exitCode(), 101) << door.Describe();
    EXPECT_TRUE(door.sysop().Contains("Runtime error 101")) << door.Describe();
    EXPECT_EQ(door.TerminalDifference(), "");
  }
  EXPECT_EQ(Printable(dir.Read("wish.1")), Printable(kept));

  // The sysop makes room; the next caller's entry follows on its own line.
  if (c.disk == Disk::kTmpfs) {
    ASSERT_EQ(unlink(dir.Path("filler").c_str()), 0);
  }
  harness::WriteDoorSysCall(dir, Caller("NEXT CALLER"));
  DoorRun next(dir, SocketCall());
  ASSERT_TRUE(next.WaitCallerContains(kSelection)) << next.Describe();
  next.CallerTypes("A");
  ASSERT_TRUE(next.WaitCallerContains(kRuler)) << next.Describe();
  next.CallerTypes("the next wish\r\r");
  const std::string expected = kept + "NEXT CALLER" + kHeaderTail + "the next wish\r\n\r\n";
  ASSERT_TRUE(next.WaitUntil([&] { return dir.Read("wish.1") == expected; })) << Printable(dir.Read("wish.1"));
  next.CallerTypes("Q");
  ASSERT_TRUE(next.WaitExit()) << next.Describe();
  EXPECT_EQ(next.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(WishFile, FullDisk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
