// DOS files on the host: line and number rules, sticky input errors, append
// with its end-of-text cut, one write per line, access modes, record files,
// DOS error numbers, case-insensitive names, drive mapping, a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc/core/dos_paths.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own working directory, so the DOS names in the tests can be relative, and
// starts it with no drive letter mapped and C as the current drive.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testpc::Reset();  // the file reads ask the machine for a pending end
    workDir_ = std::make_unique<unit::WorkingTempDir>();
    // The path is made free of symbolic links because the directory tests compare it with
    // fs::current_path(), which reports the resolved path.
    dir_ = fs::canonical(workDir_->path).string();
    // A mapping inherited from the shell would send the names in these tests to other directories.
    for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("QUILLORY_DRIVE_") + d).c_str());
    // Drives count from 0 for A, so 2 is C.
    pc::SelectDrive(2);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a mapping set by one test would otherwise
    // reach the tests after it.
    for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("QUILLORY_DRIVE_") + d).c_str());
    pc::SelectDrive(2);
    workDir_.reset();
  }

  // Replaces a file that exists and creates the directories in `name`. Binary mode keeps CR, LF
  // and Ctrl-Z as given, and the temporary stream closes at the end of the statement, so the bytes
  // are there for the next open.
  void Put(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  // A missing file gives an empty string, the same as an empty file.
  std::string Get(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<unit::WorkingTempDir> workDir_;
  std::string dir_;
};

// Builds the string from the returned length and not up to a NUL, because NUL is an ordinary
// character in these files. The limit of 255 leaves one byte of the buffer free.
std::string Line(DosFile& file) {
  char line[256];
  const int length = ReadTextLine(file, line, 255);
  return std::string(line, static_cast<size_t>(length));
}

// Runs body in a child process (for resource limits) and gives its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit keeps the child from running the exit handlers and flushing the output buffers it copied
  // from the test program. A failed EXPECT in the child would not reach the parent, so the bodies
  // report through their return value, of which 8 bits survive.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // 1000 lies outside the 0 to 255 of an exit code, so a child killed by a signal cannot match an
  // expected result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
}

// Runs `body` in a child process on a disk that takes `bytes` to a file
// (RLIMIT_FSIZE): a write past them is cut short, as on a full disk.
int OnAFullDisk(rlim_t bytes, const std::function<int()>& body) {
  return InChild([&] {
    // By default SIGXFSZ kills the process at the limit. Once it is ignored, the write comes back
    // short or fails, which is the behaviour under test.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    return body();
  });
}

struct LineCase {
  const char* what;
  std::string bytes;
  bool lineFeedEndsLine;
  std::vector<std::string> lines;
};

TEST_F(DosFilesTest, LinesEndAtCrAndTheTextAtCtrlZOrThePhysicalEnd) {
  const std::string longLine(300, 'x');
  // Ctrl-Z is written as a literal of its own because a hex escape takes all hex digits that
  // follow: "\x1Ac" would be one escape, not Ctrl-Z and a c.
  const std::vector<LineCase> cases = {
      {"CR LF", "a\r\nb\r\n", false, {"a", "b"}},
      {"CR alone", "a\rb", false, {"a", "b"}},
      {"two CRs", "a\r\rb", false, {"a", "", "b"}},
      {"LF is a character without the flag", "a\nb\r\n", false, {"a\nb"}},
      {"LF ends a line with the flag", "a\nb\n", true, {"a", "b"}},
      {"CR LF is one line end with the flag", "a\r\nb\r\n", true, {"a", "b"}},
      {"LF CR is two line ends with the flag", "a\n\rb", true, {"a", "", "b"}},
      {"Ctrl-Z ends the text", "a\r\nb\x1A" "c\r\nd\r\n", false, {"a", "b"}},
      {"Ctrl-Z at the start", "\x1A" "abc", false, {""}},
      {"empty file", "", false, {""}},
      {"last line without a line end", "abc", false, {"abc"}},
      {"empty lines", "\r\n\r\n", false, {"", ""}},
      {"300 characters keep 255", longLine + "\r\nnext\r\n", false, {std::string(255, 'x'), "next"}},
      {"NUL and high bytes are characters", std::string("a\0\xFF", 3), false, {std::string("a\0\xFF", 3)}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Put("t.txt", c.bytes);
    DosFile file;
    AssignFile(file, "t.txt");
    ASSERT_EQ(ResetText(file), 0);
    file.lineFeedEndsLine = c.lineFeedEndsLine;
    std::vector<std::string> lines;
    // Reads at least once, which is why an empty file gives one empty line. endOfText must be true
    // as soon as the last line has been read: "a\r\nb\r\n" gives two lines, not a third empty one.
    // The limit of 10 stops the loop if the end is not reported.
    do lines.push_back(Line(file));
    while (!file.endOfText && lines.size() < 10);
    EXPECT_EQ(lines, c.lines);
    // Past the end every line reads empty, without an error.
    EXPECT_EQ(Line(file), "");
    EXPECT_EQ(ReadTextNumber(file), 0);
    EXPECT_EQ(TextIoResult(file), 0);
    EXPECT_EQ(CloseFile(file), 0);
  }
}

// Long files are read from the host in blocks: lines across the blocks'
// edges, two files read in turn, and lines another node appends after the
// reader reached the end all read as they stand.
TEST_F(DosFilesTest, LongFilesReadInTurnAndAppendedLinesReadWhole) {
  std::string a, b;
  std::vector<std::string> aLines, bLines;
  for (int i = 0; i < 3000; ++i) {
    aLines.push_back("line " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), 'a'));
    bLines.push_back(std::to_string(i * 7) + std::string(static_cast<size_t>(i % 53), 'b'));
    a += aLines.back() + "\r\n";
    b += bLines.back() + "\r\n";
  }
  Put("a.txt", a);
  Put("b.txt", b);
  DosFile fa, fb;
  AssignFile(fa, "a.txt");
  AssignFile(fb, "b.txt");
  ASSERT_EQ(ResetText(fa), 0);
  ASSERT_EQ(ResetText(fb), 0);
  // Reading the files in turn would show a read buffer or position that the two shared.
  for (size_t i = 0; i < aLines.size(); ++i) {
    ASSERT_EQ(Line(fa), aLines[i]) << i;
    ASSERT_EQ(Line(fb), bLines[i]) << i;
  }
  EXPECT_TRUE(fa.endOfText);
  EXPECT_EQ(CloseFile(fb), 0);

  // Another node appends; the file read anew from its start gives all.
  Put("a.txt", a + "appended\r\n");
  EXPECT_EQ(CloseFile(fa), 0);
  ASSERT_EQ(ResetText(fa), 0);
  for (size_t i = 0; i < aLines.size(); ++i) ASSERT_EQ(Line(fa), aLines[i]) << i;
  EXPECT_EQ(Line(fa), "appended");
  EXPECT_EQ(CloseFile(fa), 0);
}

struct NumberCase {
  std::string bytes;
  int32_t value;
  int error;
  std::string nextLine;  // what the following text read gives
  bool lineFeedEndsLine = false;
};

// Blanks, control characters and line ends before the number are skipped, and the rest of its line
// goes with it. A fraction is cut off, so -90.5 gives -90, but needs digits on both sides of the
// point. Hexadecimal fills 32 bits, so $FFFFFFFF is -1, while $100000000 and decimal 2147483648
// are errors.
TEST_F(DosFilesTest, NumbersFollowTheDropFileRule) {
  const std::vector<NumberCase> cases = {
      {"38400 baud\r\nNEXT", 38400, 0, "NEXT"},
      {"\r\n\r\n19200\r\nNEXT", 19200, 0, "NEXT"},
      {"  \t\x01\x1F" "7\r\nNEXT", 7, 0, "NEXT"},
      {"fast\r\nNEXT", 0, DosInvalidNumber, ""},
      {"$1F\r\n", 31, 0, ""},
      {"$ff", 255, 0, ""},
      {"-5\r\n", -5, 0, ""},
      {"+7", 7, 0, ""},
      {"    3600.00\r\nNEXT", 3600, 0, "NEXT"},
      {"-90.5", -90, 0, ""},
      {"2147483647", 2147483647, 0, ""},
      {"-2147483648", INT32_MIN, 0, ""},
      {"2147483648", 0, DosInvalidNumber, ""},
      {"99999999999999999999", 0, DosInvalidNumber, ""},
      {"$FFFFFFFF", -1, 0, ""},
      {"$100000000", 0, DosInvalidNumber, ""},
      {"000000000000000000042", 42, 0, ""},
      {"12abc", 0, DosInvalidNumber, ""},
      {"3600.", 0, DosInvalidNumber, ""},
      {".5", 0, DosInvalidNumber, ""},
      {"1.2.3", 0, DosInvalidNumber, ""},
      {"$", 0, DosInvalidNumber, ""},
      {"-", 0, DosInvalidNumber, ""},
      {"$1F.0", 0, DosInvalidNumber, ""},
      {"", 0, 0, ""},
      {"   \r\n\t ", 0, 0, ""},
      {"\r\n\x1A" "12", 0, 0, ""},
      {"12\x1A" "34\r\nNEXT", 12, 0, ""},
      {"5 x\nNEXT\r\nLAST", 5, 0, "LAST"},
      {"5 x\nNEXT\r\nLAST", 5, 0, "NEXT", true},
  };
  // The last two cases differ just in the flag. Without it LF is part of the line, so the rest up
  // to CR, "x\nNEXT", is dropped and LAST follows; with it the line ends at LF and NEXT follows.
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Put("n.txt", c.bytes);
    DosFile file;
    AssignFile(file, "n.txt");
    ASSERT_EQ(ResetText(file), 0);
    file.lineFeedEndsLine = c.lineFeedEndsLine;
    EXPECT_EQ(ReadTextNumber(file), c.value);
    // Must come before TextIoResult: after a bad number the pending error makes this read give an
    // empty line, and taking the result would clear the error and let the read go on.
    EXPECT_EQ(Line(file), c.nextLine);
    EXPECT_EQ(TextIoResult(file), c.error);
    CloseFile(file);
  }
}

TEST_F(DosFilesTest, AfterAnInputErrorReadsDoNothingUntilTheResultIsTaken) {
  Put("n.txt", "fast\r\nline two\r\n99\r\n");
  DosFile file;
  AssignFile(file, "n.txt");
  ASSERT_EQ(ResetText(file), 0);
  EXPECT_EQ(ReadTextNumber(file), 0);
  EXPECT_EQ(Line(file), "");
  SkipTextLine(file);
  EXPECT_EQ(ReadTextNumber(file), 0);
  // Taking the result also clears it, so the second call gives 0. The bad number had already used
  // up its own line, and reading resumes at "line two".
  EXPECT_EQ(TextIoResult(file), DosInvalidNumber);
  EXPECT_EQ(TextIoResult(file), 0);
  // Nothing was consumed while the error was pending.
  EXPECT_EQ(Line(file), "line two");
  EXPECT_EQ(ReadTextNumber(file), 99);
  EXPECT_EQ(CloseFile(file), 0);
  EXPECT_EQ(TextIoResult(file), 0);
}

TEST_F(DosFilesTest, AppendCutsAtTheFirstCtrlZInTheLast128Bytes) {
  // 206 bytes with Ctrl-Z at offset 5. The last 128 bytes begin at offset 78, so this Ctrl-Z is
  // out of reach and the new line goes after the y's. In the first case below both Ctrl-Z lie in
  // reach and the cut is made at the earlier one.
  const std::string early = "old\r\n\x1A" + std::string(200, 'y');
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"abc\r\n\x1A" "garbage\x1A" "more", "abc\r\nnew\r\n"},
      {"abc\r\n\x1A", "abc\r\nnew\r\n"},
      {early, early + "new\r\n"},
      {"", "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    Put("wish.1", c.before);
    DosFile file;
    AssignFile(file, "wish.1");
    ASSERT_EQ(AppendText(file), 0);
    EXPECT_EQ(WriteTextLine(file, "new", 3), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(Get("wish.1"), c.after);
  }
}

TEST_F(DosFilesTest, CreateWritesCrLfLinesOnAnAppendingDescriptor) {
  Put("wish.1", "to be replaced");
  DosFile file;
  AssignFile(file, "wish.1");
  ASSERT_EQ(RewriteText(file), 0);
  // With O_APPEND the system puts each write at the current end of the file, even when another
  // process has made it longer since the open.
  EXPECT_NE(fcntl(file.handle, F_GETFL) & O_APPEND, 0);
  // Longer than the 255 characters a line read keeps: writing has no such limit and the line must
  // arrive whole.
  const std::string longLine(400, 'z');
  EXPECT_EQ(WriteTextLine(file, "header", 6), 0);
  EXPECT_EQ(WriteText(file, "ab", 2), 0);
  EXPECT_EQ(WriteTextLine(file, longLine.data(), 400), 0);
  EXPECT_EQ(WriteTextLine(file, "", 0), 0);
  EXPECT_EQ(CloseFile(file), 0);
  EXPECT_EQ(Get("wish.1"), "header\r\nab" + longLine + "\r\n\r\n");
}

TEST_F(DosFilesTest, LinesAppendedByManyNodesAtOnceStayWhole) {
  constexpr int kNodes = 8;
  constexpr int kLines = 200;
  // The file has to exist before the nodes start, since AppendText does not create a missing one.
  Put("wish.1", "");
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) {
        std::string line = "node " + std::to_string(node) + " line " + std::to_string(i) + " ";
        // Pads each line to 120 characters with a letter of its node, so a line mixed from two
        // nodes would show in its length or in the set below.
        line += std::string(120 - line.size(), static_cast<char>('a' + node));
        DosFile file;
        // Opens and closes the file for each line, so the nodes compete for the append 1600 times
        // and not just once each.
        AssignFile(file, "wish.1");
        if (AppendText(file) != 0 || WriteTextLine(file, line.data(), static_cast<int>(line.size())) != 0 ||
            CloseFile(file) != 0) {
          _exit(1);
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(Get("wish.1"));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    // getline removes the LF and leaves the CR: 120 + 1 = 121.
    ASSERT_EQ(line.size(), 121u) << line;
    ASSERT_EQ(line.back(), '\r');
    seen.insert(line);
  }
  // Node and line number make each text unique, so 8 * 200 = 1600 different lines mean that none
  // was lost or overwritten.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kLines));
}

TEST_F(DosFilesTest, ExistenceTestNeedsReadAndWriteAccess) {
  Put("ok.txt", "x");
  Put("ro.txt", "x");
  Put("Drop/DOOR.SYS", "x");
  // Root may open a file without write permission for writing, so for root the answer has to come
  // from the mode bits and not from trying the open.
  chmod((dir_ + "/ro.txt").c_str(), 0444);
  fs::create_directory(dir_ + "/folder");
  EXPECT_TRUE(FileCanOpenReadWrite("ok.txt"));
  EXPECT_FALSE(FileCanOpenReadWrite("ro.txt"));  // also for root
  EXPECT_FALSE(FileCanOpenReadWrite("folder"));
  EXPECT_FALSE(FileCanOpenReadWrite("missing.txt"));
  EXPECT_FALSE(FileCanOpenReadWrite(""));
  EXPECT_TRUE(FileCanOpenReadWrite("drop\\door.sys"));
  // A read-only file still opens for reading.
  DosFile file;
  AssignFile(file, "ro.txt");
  EXPECT_EQ(ResetText(file), 0);
  EXPECT_EQ(Line(file), "x");
  EXPECT_EQ(CloseFile(file), 0);
}

TEST_F(DosFilesTest, FailuresCarryTheirDosErrorNumbers) {
  Put("file.txt", "keep");
  Put("ro.txt", "keep");
  chmod((dir_ + "/ro.txt").c_str(), 0444);
  fs::create_directory(dir_ + "/folder");
  struct Case {
    const char* what;
    // std::function lets the table hold the plain open functions beside lambdas that supply a
    // record size and access code.
    std::function<int(DosFile&)> open;
    const char* name;
    int error;
  } cases[] = {
      {"read a missing file", ResetText, "missing.txt", DosFileNotFound},
      {"read in a missing directory", ResetText, "nodir\\x.txt", DosPathNotFound},
      {"read below a file", ResetText, "file.txt\\x", DosPathNotFound},
      {"read a directory", ResetText, "folder", DosAccessDenied},
      {"create over a read-only file", RewriteText, "ro.txt", DosAccessDenied},
      {"create a directory", RewriteText, "folder", DosAccessDenied},
      {"create in a missing directory", RewriteText, "nodir/x.txt", DosPathNotFound},
      {"create anew over an existing file", CreateNewText, "file.txt", DosFileExists},
      {"create anew in a missing directory", CreateNewText, "nodir/x.txt", DosPathNotFound},
      {"append to a missing file", AppendText, "missing.txt", DosFileNotFound},
      {"append to a read-only file", AppendText, "ro.txt", DosAccessDenied},
      {"records with access 2 of a read-only file", [](DosFile& f) { return ResetRecord(f, 128, 2); },
       "ro.txt", DosAccessDenied},
      {"records with access code 3", [](DosFile& f) { return ResetRecord(f, 128, 3); }, "file.txt", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosFile file;
    AssignFile(file, c.name);
    EXPECT_EQ(c.open(file), c.error);
    // An open that failed must leave the file closed, so closing it is an error in its own right.
    EXPECT_EQ(CloseFile(file), DosFileNotOpen);
  }
  // The refused creates must not have emptied the files on their way to the error.
  EXPECT_EQ(Get("ro.txt"), "keep");
  EXPECT_EQ(Get("file.txt"), "keep");

  DosFile file;
  AssignFile(file, "file.txt");
  EXPECT_EQ(CloseFile(file), DosFileNotOpen);
  // Reading a file that is not open gives an empty line and leaves the error pending for
  // TextIoResult.
  EXPECT_EQ(Line(file), "");
  EXPECT_EQ(TextIoResult(file), DosFileNotOpen);
  ASSERT_EQ(ResetText(file), 0);
  EXPECT_EQ(WriteTextLine(file, "x", 1), 105);
  // The file is open as text, which does not count as open for records. The call must refuse
  // before it touches the buffer, as the pointer is null.
  EXPECT_EQ(ReadRecord(file, nullptr), DosFileNotOpen);
  EXPECT_EQ(CloseFile(file), 0);
  EXPECT_EQ(Get("file.txt"), "keep");

  // A limit of 0 descriptors makes the next open fail. It is set in a child because the test
  // program itself could open nothing more under it.
  EXPECT_EQ(InChild([] {
              const rlimit none{0, 0};
              setrlimit(RLIMIT_NOFILE, &none);
              DosFile f;
              AssignFile(f, "file.txt");
              return ResetText(f);
            }),
            DosTooManyOpenFiles);
}

TEST_F(DosFilesTest, AFullDiskIsAShortWriteAndLeavesNoFragment) {
  // Each step has its own return value, so a result other than 0 names the step that failed. The
  // room goes 100 - 60 = 40; the second line does not fit and must give its 40 bytes back, or the
  // third, 38 + 2, would fail.
  const int result = OnAFullDisk(100, [] {
    DosFile f;
    AssignFile(f, "wish.1");
    if (RewriteText(f) != 0) return 1;
    const std::string line(58, 'a');  // 60 bytes with CR LF
    if (WriteTextLine(f, line.data(), 58) != 0) return 2;
    if (WriteTextLine(f, line.data(), 58) != DosDiskWriteError) return 3;  // 40 of 60 written, taken back
    if (WriteTextLine(f, line.data(), 38) != 0) return 4;                  // the 40 bytes left
    if (WriteText(f, "b", 1) != DosDiskWriteError) return 5;              // nothing written
    return CloseFile(f) == 0 ? 0 : 6;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Get("wish.1"), std::string(58, 'a') + "\r\n" + std::string(38, 'a') + "\r\n");
}

// A line longer than 255 characters goes out with its line end in the same
// step: when the disk has room for the text but not for its line end, none
// of it stays.
TEST_F(DosFilesTest, ALongLineCutShortByTheDiskLeavesNothing) {
  // The limit of 401 lies between the 400 characters and the 402 bytes with CR LF. 399 + 2 = 401
  // then fits exactly, which proves that the failed line left nothing behind.
  const int result = OnAFullDisk(401, [] {
    DosFile f;
    AssignFile(f, "wish.1");
    if (RewriteText(f) != 0) return 1;
    const std::string line(400, 'l');
    if (WriteTextLine(f, line.data(), 400) != DosDiskWriteError) return 2;  // 401 of 402 written, taken back
    if (WriteTextLine(f, line.data(), 399) != 0) return 3;                 // exactly what fits
    return CloseFile(f) == 0 ? 0 : 4;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Get("wish.1"), std::string(399, 'l') + "\r\n");
}

// A FIFO, a device or a socket under a file's name is never opened: it
// reads as not found and is refused for writing, at once (a FIFO without a
// writer would block the open, /dev/zero would feed a reader for ever).
TEST_F(DosFilesTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0666), 0);
  // The devices are reached through links, so the check has to look at what the name leads to and
  // not at the link.
  fs::create_symlink("/dev/zero", dir_ + "/zero");
  fs::create_symlink("/dev/null", dir_ + "/null");
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir_ + "/socket";
  // sun_path is a short fixed array. The path must fit together with its NUL, which the copy below
  // includes.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  struct Case {
    const char* what;
    std::function<int(DosFile&)> open;
    int error;
  } opens[] = {
      {"read text", ResetText, DosFileNotFound},
      {"read records", [](DosFile& f) { return ResetRecord(f, 128, 0); }, DosFileNotFound},
      {"read and write records", [](DosFile& f) { return ResetRecord(f, 128, 2); }, DosAccessDenied},
      {"append", AppendText, DosAccessDenied},
      {"create", RewriteText, DosAccessDenied},
      {"create anew", CreateNewText, DosFileExists},
  };
  for (const char* name : {"fifo", "zero", "null", "socket"}) {
    for (const Case& c : opens) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      // In a child with an alarm: an open or read that blocks fails here.
      const int result = InChild([&] {
        // If the call blocks, SIGALRM kills the child after 5 seconds and InChild gives 1000,
        // which matches no expected error.
        alarm(5);
        DosFile file;
        AssignFile(file, name);
        return c.open(file);
      });
      EXPECT_EQ(result, c.error);
    }
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileCanOpenReadWrite(name));
  }
  close(listening);
  // The refused create and append must not have replaced the FIFO with a regular file.
  EXPECT_TRUE(fs::is_fifo(dir_ + "/fifo"));
}

// A pending end (Ctrl-Break, hang-up, terminate) ends the program inside a
// long read and inside the wait for another node's append lock.
TEST_F(DosFilesTest, PendingEndEndsReadsAndTheAppendLockWait) {
  {
    std::ofstream big(dir_ + "/big.txt", std::ios::binary);
    // Seeking past the end and writing one byte gives the file its full length without writing the
    // zeros; where the file system supports holes it takes up little space.
    big.seekp((1ll << 30) - 1);  // 1 GiB of zeros, one line without an end
    big.put('x');
  }
  DosFile file;
  AssignFile(file, "big.txt");
  ASSERT_EQ(ResetText(file), 0);
  // Requested before the read starts. Had the body run to its end, Run would give -1, so 0 here
  // and 255 below show that the end came from inside the call and kept its exit code.
  testpc::RequestEnd(0);
  EXPECT_EQ(testpc::Run([&] {
              char line[256];
              ReadTextLine(file, line, 255);
            }),
            0);
  // The call was broken off midway, so the test gives the descriptor back directly and not through
  // CloseFile.
  close(file.handle);

  Put("wish.1", "old\r\n");
  // flock locks belong to the open, not to the process, so this second open blocks AppendText just
  // as another node would.
  const int holder = open((dir_ + "/wish.1").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);  // another node, stuck in its append
  testpc::SetIdleHook([] {});
  testpc::RequestEnd(255);
  AssignFile(file, "wish.1");
  EXPECT_EQ(testpc::Run([&] { AppendText(file); }), 255);
  close(file.handle);
  close(holder);
  // The end came while waiting for the lock, before anything was cut or written.
  EXPECT_EQ(Get("wish.1"), "old\r\n");
}

TEST_F(DosFilesTest, RecordFilesReadWholeRecordsOnly) {
  // One byte short of a 128-byte record: a partial record is error 100, not a short read.
  Put("pcboard.sys", std::string(127, 's'));
  std::string users(400, '1');
  // Record 0 is whole and record 1 lacks its last byte, so 0 is the one number that can be read.
  users += std::string(399, '2');
  Put("users", users);
  unsigned char record[400];

  DosFile file;
  AssignFile(file, "PCBOARD.SYS");
  ASSERT_EQ(ResetRecord(file, 128, 2), 0);
  EXPECT_EQ(ReadRecord(file, record), 100);
  EXPECT_EQ(CloseFile(file), 0);

  AssignFile(file, "USERS");
  ASSERT_EQ(ResetRecord(file, 400, 0), 0);
  struct Case {
    int32_t record;
    int error;
  } cases[] = {{1, 100}, {0, 0}, {-1, 100}, {7, 100}, {32767, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // Seeking succeeds for any of these numbers, even -1; the error appears at the read. Record 0
    // is read between two failures, so a failed read must not spoil the file for the next seek.
    EXPECT_EQ(SeekRecord(file, c.record), 0);
    EXPECT_EQ(ReadRecord(file, record), c.error);
  }
  EXPECT_EQ(SeekRecord(file, 0), 0);
  ASSERT_EQ(ReadRecord(file, record), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 400), std::string(400, '1'));
  EXPECT_EQ(CloseFile(file), 0);
  EXPECT_EQ(SeekRecord(file, 0), DosFileNotOpen);
}

TEST_F(DosFilesTest, NamesMatchCaseInsensitivelyComponentByComponent) {
  Put("Drop/Node1/DOOR.SYS", "upper");
  Put("exact/a.txt", "lower");
  // Two names that differ just in case, so the test needs a host file system that tells them
  // apart. A name that matches exactly wins; "A.txt" matches neither and gets A.TXT, because 'A'
  // (0x41) sorts before 'a' (0x61).
  Put("exact/A.TXT", "upper");
  struct Case {
    const char* dosName;
    const char* firstLine;
  } cases[] = {
      {"drop\\node1\\door.sys", "upper"},
      {"DROP/NODE1/Door.Sys", "upper"},
      {"exact\\a.txt", "lower"},
      {"exact\\A.TXT", "upper"},
      {"EXACT\\A.txt", "upper"},  // neither as written: the first in byte order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    DosFile file;
    AssignFile(file, c.dosName);
    ASSERT_EQ(ResetText(file), 0);
    EXPECT_EQ(Line(file), c.firstLine);
    CloseFile(file);
  }
  // A new name in a matched directory is created there, as written.
  DosFile file;
  // DROP is matched to the existing Drop, while the new file name has nothing to match and keeps
  // its own case.
  AssignFile(file, "DROP\\new.txt");
  ASSERT_EQ(RewriteText(file), 0);
  CloseFile(file);
  EXPECT_TRUE(fs::exists(dir_ + "/Drop/new.txt"));
}

TEST_F(DosFilesTest, DriveLettersAreDroppedUnlessMapped) {
  Put("d/sub/f.txt", "on d");
  Put("f.txt", "here");
  std::string absolute = "C:" + dir_ + "/f.txt";
  for (char& ch : absolute) {
    if (ch == '/') ch = '\\';
  }
  // Without a mapping the letter is dropped: a path from the root starts at the host's root, and
  // "c:f.txt" stays relative to the current directory.
  EXPECT_EQ(pc::HostPathOf("\\"), "/");
  EXPECT_EQ(pc::HostPathOf(absolute.c_str()), dir_ + "/f.txt");
  EXPECT_EQ(pc::HostPathOf("c:f.txt"), "f.txt");
  // The mapping takes effect on the next call, without a restart. Names below the mapped directory
  // are still matched without regard to case.
  setenv("QUILLORY_DRIVE_D", (dir_ + "/d").c_str(), 1);
  EXPECT_EQ(pc::HostPathOf("d:\\SUB\\F.TXT"), dir_ + "/d/sub/f.txt");
  EXPECT_EQ(pc::HostPathOf("D:f.txt"), dir_ + "/d/f.txt");  // the current directory is not on D
  setenv("QUILLORY_DRIVE_C", (dir_ + "/d").c_str(), 1);
  // A path without a letter belongs to the current drive, C since SetUp, and so follows the
  // mapping of C as soon as there is one.
  EXPECT_EQ(pc::HostPathOf("\\"), dir_ + "/d/");
  EXPECT_EQ(pc::HostPathOf("\\sub\\f.txt"), dir_ + "/d/sub/f.txt");
}

TEST_F(DosFilesTest, GetDirGivesWhatChDirTakesBack) {
  fs::create_directories(dir_ + "/d/sub");
  char text[256];
  int length = 0;
  // Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
  // returns a string; roundTrip returns nothing and may use it.
  auto dosDir = [&] {
    EXPECT_EQ(GetDir(0, text, 255, &length), 0);
    return std::string(text, static_cast<size_t>(length));
  };
  auto roundTrip = [&](const std::string& expected) {
    const std::string saved = dosDir();
    EXPECT_EQ(saved, expected);
    // Leaves the directory first, so that a ChDir that did nothing could not pass.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(ChDir(saved.c_str()), 0);
    EXPECT_EQ(fs::current_path().string(), fs::canonical(fs::path(dir_) / "d/sub").string());
  };
  ASSERT_EQ(chdir((dir_ + "/d/sub").c_str()), 0);
  std::string unmapped = "C:" + dir_ + "/d/sub";
  for (char& ch : unmapped) {
    if (ch == '/') ch = '\\';
  }
  roundTrip(unmapped);

  setenv("QUILLORY_DRIVE_C", (dir_ + "/d").c_str(), 1);
  roundTrip("C:\\sub");
  EXPECT_EQ(ChDir("C:\\"), 0);
  EXPECT_EQ(fs::current_path().string(), dir_ + "/d");
  EXPECT_EQ(dosDir(), "C:\\");

  // C mapped elsewhere: the directory is named on the first unmapped drive.
  ASSERT_EQ(chdir((dir_ + "/d/sub").c_str()), 0);
  fs::create_directory(dir_ + "/elsewhere");
  // The current directory does not lie below the new C, so no path on C can name it. D is the
  // first letter without a mapping, and substr(2) swaps the "C:" of the unmapped name for it.
  setenv("QUILLORY_DRIVE_C", (dir_ + "/elsewhere").c_str(), 1);
  roundTrip("D:" + unmapped.substr(2));

  EXPECT_EQ(ChDir("C:\\no such dir"), DosPathNotFound);
  // An empty name is an error and does not mean the current directory.
  EXPECT_EQ(ChDir(""), DosPathNotFound);
}

}  // namespace
