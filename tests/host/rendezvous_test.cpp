// The rendezvous pieces on their own: the messages, the private directory's
// checks, the socket's mode and the replacement of a stale one, and the
// sysop terminal's writes that never wait.
#include "pc/linux/rendezvous.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "pc/linux/rendezvous_messages.h"
#include "pc/linux/terminal.h"

namespace {

using namespace pc::rendezvous;

// The match is exact: case, a leading space, a trailing newline or a missing letter each give
// kInvalid, and nothing is trimmed. RequestText and ParseRequest must stay inverses, which the
// loop over the three requests checks.
TEST(RendezvousMessages, OnlyTheTwoRequestsAreTaken) {
  EXPECT_EQ(ParseRequest("who"), Request::kWho);
  EXPECT_EQ(ParseRequest("attach"), Request::kAttach);
  EXPECT_EQ(ParseRequest("repaint"), Request::kRepaint);
  for (Request r : {Request::kWho, Request::kAttach, Request::kRepaint}) EXPECT_EQ(ParseRequest(RequestText(r)), r);
  for (const char* bad : {"", "WHO", "who\n", " who", "attach ", "attac"}) {
    EXPECT_EQ(ParseRequest(bad), Request::kInvalid) << bad;
  }
  // The length of 4 keeps the NUL inside the view. Without it the view would end at the NUL and
  // equal the valid "who".
  EXPECT_EQ(ParseRequest(std::string_view("who\0", 4)), Request::kInvalid);
}

// Fields are separated by tabs, so a tab inside the caller's name would read back as an extra
// field. FormatReport therefore puts one '?' in place of each control byte.
TEST(RendezvousMessages, AReportKeepsItsFieldsAndLosesTheControlsOfTheName) {
  NodeReport report;
  report.node = 2;
  report.pid = 4242;
  report.minutesOn = 7;
  report.minutesLeft = -3;
  report.doing = "editor";
  // The length is 11: JANE, ESC, [2J, a tab, X and 0x81. ESC and the tab become '?', while 0x81
  // stays because it is a character, not a control. The name read back is the cleaned one, not
  // this one.
  report.caller = std::string("JANE\x1b[2J\tX\x81", 11);
  const std::string text = FormatReport(report);
  EXPECT_EQ(text, std::string("node\t2\t4242\t7\t-3\teditor\tJANE?[2J?X\x81"));
  NodeReport back;
  ASSERT_TRUE(ParseReport(text, back));
  EXPECT_EQ(back.node, 2);
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.minutesOn, 7);
  EXPECT_EQ(back.minutesLeft, -3);
  EXPECT_EQ(back.doing, "editor");
  EXPECT_EQ(back.caller, "JANE?[2J?X\x81");

  // A word for the activity that the protocol does not know still makes a valid report, and the
  // reader gets "unknown" for it.
  report.doing = "Menu!";
  ASSERT_TRUE(ParseReport(FormatReport(report), back));
  EXPECT_EQ(back.doing, "unknown");
}

// The strings stay close to a valid report: a field too few or too many, a wrong first word, a
// negative node, a process id of 0, a sign, space or letter around a number, minutes too large, an
// activity empty or in capitals, and a control in the name. Negative minutes left are valid, as
// the -3 of the round trip shows.
TEST(RendezvousMessages, AnythingElseIsNoReport) {
  NodeReport report;
  for (const char* bad : {
           "", "node", "node\t1\t2\t3\t4\tmenu", "node\t1\t2\t3\t4\tmenu\tA\tB", "nodes\t1\t2\t3\t4\tmenu\tA",
           "node\t-1\t2\t3\t4\tmenu\tA", "node\t1\t0\t3\t4\tmenu\tA", "node\t1\t2\t3\t4\tMENU\tA",
           "node\t1\t2\t3\t4\t\tA", "node\t+1\t2\t3\t4\tmenu\tA", "node\t1\t2\t99999\t4\tmenu\tA",
           "node\t1x\t2\t3\t4\tmenu\tA", "node\t1\t2\t3\t4\tmenu\tA\x1b", "node\t1\t2\t 3\t4\tmenu\tA"}) {
    EXPECT_FALSE(ParseReport(bad, report)) << bad;
  }
  // Every other field here is valid, so the 256 characters of the name alone cause the refusal.
  EXPECT_FALSE(ParseReport(std::string("node\t1\t2\t3\t4\tmenu\t") + std::string(256, 'A'), report));
}

// Three of the answers carry a terminal's path after a tab, and ParseAttachAnswer hands it back in
// `where`.
TEST(RendezvousMessages, AttachAnswers) {
  std::string where;
  EXPECT_EQ(ParseAttachAnswer(FormatAttachAnswer(AttachAnswer::kAttached), where), AttachAnswer::kAttached);
  EXPECT_EQ(ParseAttachAnswer(FormatAttachAnswer(AttachAnswer::kDetached), where), AttachAnswer::kDetached);
  EXPECT_EQ(ParseAttachAnswer(FormatAttachAnswer(AttachAnswer::kBusy, "/dev/pts/7"), where), AttachAnswer::kBusy);
  EXPECT_EQ(where, "/dev/pts/7");
  EXPECT_EQ(ParseAttachAnswer(FormatAttachAnswer(AttachAnswer::kOwnConsole, "/dev/pts/3"), where),
            AttachAnswer::kOwnConsole);
  EXPECT_EQ(where, "/dev/pts/3");
  EXPECT_EQ(ParseAttachAnswer(FormatAttachAnswer(AttachAnswer::kCannotReopen, "/dev/pts/9"), where),
            AttachAnswer::kCannotReopen);
  EXPECT_EQ(where, "/dev/pts/9");
  // The bare words lack their path, "sure" is no known answer, and the last path holds an ESC.
  // `where` still has "/dev/pts/9" on entry, so the first round also shows that a failed parse
  // clears it.
  for (const char* bad : {"", "busy", "console", "reopen", "sure\t/dev/pts/1", "busy\t/dev/\x1b[2J"}) {
    EXPECT_EQ(ParseAttachAnswer(bad, where), AttachAnswer::kInvalid) << bad;
    EXPECT_TRUE(where.empty());
  }
}

// Gives each test its own empty runtime directory, so that the user's real one is not touched. The
// environment belongs to the whole process, so TearDown has to put the old value back for the
// tests that follow.
class RendezvousDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/quillory-rendezvous-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. The
    // flag tells a variable that was unset from one that was set but empty.
    if (old != nullptr) saved_ = old, hadSaved_ = true;
    setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  void TearDown() override {
    if (hadSaved_) {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::string command = "rm -rf '" + base_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string base_, saved_;
  bool hadSaved_ = false;
};

TEST_F(RendezvousDirectory, IsMadePrivateAndRefusedWhenOthersCanReachIt) {
  std::string problem;
  const std::string made = PrivateDirectory(true, problem);
  ASSERT_EQ(made, base_ + "/quillory") << problem;
  // lstat, unlike stat, does not follow a link, so the mode is that of the entry itself.
  struct stat st {};
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateDirectory(false, problem), made);

  // Mode 0750 lets the group in. The directory is refused even with `true` passed: an existing one
  // is not quietly put right.
  ASSERT_EQ(chmod(made.c_str(), 0750), 0);
  EXPECT_EQ(PrivateDirectory(true, problem), "");
  EXPECT_NE(problem.find("open to other users"), std::string::npos) << problem;

  // A symbolic link in its place, even to a private directory of ours.
  ASSERT_EQ(rmdir(made.c_str()), 0);
  // The link's target has the right mode and owner, so only the link itself can be the reason for
  // the refusal.
  ASSERT_EQ(mkdir((base_ + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((base_ + "/elsewhere").c_str(), made.c_str()), 0);
  EXPECT_EQ(PrivateDirectory(true, problem), "");
  EXPECT_NE(problem.find("not a directory"), std::string::npos) << problem;

  // Giving a directory away needs root, so other users skip this part. The mode is 0700 again,
  // which leaves the owner as the only thing wrong.
  if (geteuid() == 0) {
    ASSERT_EQ(unlink(made.c_str()), 0);
    ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
    ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PrivateDirectory(true, problem), "");
    EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
  }
}

TEST_F(RendezvousDirectory, TheSocketIsTheUsersAloneAndAStaleOneIsReplaced) {
  std::string problem;
  const std::string directory = PrivateDirectory(true, problem);
  ASSERT_FALSE(directory.empty()) << problem;
  const std::string path = SocketPath(directory, 77);

  // What a killed door leaves: a socket file nothing accepts on.
  int left = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound socket does not remove its file. The name stays, and a connection to it is
  // refused, which Connect reports as kStale.
  close(left);
  pc::UniqueFd fd;
  EXPECT_EQ(Connect(path, fd, problem), ConnectResult::kStale);

  // bind fails on a name that exists, so Listen can succeed here only by removing the stale file
  // first.
  pc::UniqueFd listening = Listen(path, problem);
  ASSERT_TRUE(listening.IsOpen()) << problem;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(DoorSockets(directory).size(), 1u);
  EXPECT_EQ(DoorSockets(directory)[0], path);

  // The connection completes in the listening socket's queue before accept is called, so one
  // thread can play both sides.
  ASSERT_EQ(Connect(path, fd, problem), ConnectResult::kConnected) << problem;
  pc::UniqueFd served(accept(listening.Get(), nullptr, nullptr));
  ASSERT_TRUE(served.IsOpen());
  EXPECT_TRUE(PeerIsThisUser(served.Get()));
  // A message with a descriptor passed along.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The receiver gets a new descriptor for the same open pipe. The byte written to `passed` and
  // read from pipeFds[0] proves it.
  ASSERT_TRUE(SendMessage(fd.Get(), "attach", pipeFds[1]));
  std::string text;
  pc::UniqueFd passed;
  ASSERT_TRUE(ReceiveMessage(served.Get(), text, &passed, 1000));
  EXPECT_EQ(text, "attach");
  ASSERT_TRUE(passed.IsOpen());
  ASSERT_EQ(write(passed.Get(), "x", 1), 1);
  char c = 0;
  ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  // A message too long for the door is refused whole.
  ASSERT_TRUE(SendMessage(fd.Get(), std::string(kMaxMessage + 1, 'w')));
  // The send of one byte too many succeeded, so the limit is kept on the receiving side.
  EXPECT_FALSE(ReceiveMessage(served.Get(), text, nullptr, 1000));
  // A live one is not taken over.
  EXPECT_FALSE(Listen(path, problem).IsOpen());
  EXPECT_NE(problem.find("in use"), std::string::npos) << problem;
  for (int d : pipeFds) close(d);
}

// What a starting door's sweep does with each kind of socket it finds: a
// socket whose process id no process has is removed without a connection
// (even one something listens on); one whose id a process has is asked,
// and removed only when nothing accepts on it.
TEST_F(RendezvousDirectory, TheSweepRemovesTheSocketsOfDoorsThatNoLongerRun) {
  std::string problem;
  const std::string directory = PrivateDirectory(true, problem);
  ASSERT_FALSE(directory.empty()) << problem;
  // Binds a socket at `path` and returns its owner. The checks are EXPECT because ASSERT cannot be
  // used in a function that returns a value. SOCK_NONBLOCK lets the accept further down return at
  // once when nobody connected.
  auto bound = [](const std::string& path, bool listening) {
    pc::UniqueFd s(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    if (listening) {
      EXPECT_EQ(listen(s.Get(), 4), 0);
    }
    return s;
  };
  const long gone = 999999998;  // above any process id the kernel gives (one socket each)
  // The parent is a running process other than this one, which gives a living id whose socket
  // nothing listens on. Each case needs its own id, since the id makes the path and a second bind
  // to one path would fail.
  const long living = static_cast<long>(getppid());
  struct Case {
    long pid;
    bool listening;
    bool kept;
  } cases[] = {{gone, false, false}, {gone + 1, true, false}, {living, false, false}, {static_cast<long>(getpid()), true, true}};
  // The sockets stay open through the sweep, or the listening ones would stop accepting. They
  // share their index with `cases`.
  std::vector<pc::UniqueFd> sockets;
  for (const Case& c : cases) sockets.push_back(bound(SocketPath(directory, c.pid), c.listening));
  const std::string other = directory + "/door-notes";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);

  RemoveStaleSockets(directory);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = SocketPath(directory, cases[i].pid);
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st) == 0, cases[i].kept) << path;
    if (cases[i].listening) {
      // Only the living door's socket was connected to, and only to ask.
      pc::UniqueFd asked(accept(sockets[i].Get(), nullptr, nullptr));
      // For gone + 1 no connection may be waiting, though its socket listens: the process id alone
      // decided. For this process one must be waiting, left in the queue by the sweep's question.
      EXPECT_EQ(asked.IsOpen(), cases[i].kept) << path;
    }
  }
  struct stat st {};
  EXPECT_EQ(lstat(other.c_str(), &st), 0) << "what is no door socket stays";
}

// The test is the terminal's reader as well as its writer, so a write that blocked would hang it
// for good.
TEST(TerminalWrites, NeverWaitForATerminalThatDoesNotRead) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  pc::Terminal terminal;
  ASSERT_TRUE(terminal.Open(name));
  ASSERT_TRUE(terminal.EnterRawMode());
  // Far more than a pty holds, while nobody reads the master: every write
  // returns at once, and what does not fit waits in the terminal's keeping.
  std::string sent;
  // The frames come to about 200,000 bytes. The letter repeats after 26 frames, so the number in
  // front tells frame 0 from frame 26 and shows a lost or swapped one.
  for (int i = 0; i < 200; ++i) {
    std::string frame = std::to_string(i) + ":" + std::string(1000, static_cast<char>('a' + i % 26)) + ";";
    sent += frame;
    ASSERT_TRUE(terminal.Write(frame));
  }
  EXPECT_TRUE(terminal.Backlogged());
  // Once the terminal reads again, everything kept arrives, in order.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string got;
  // The count of tries ends the loop in a failed check, not a hang, if bytes are lost.
  for (int tries = 0; tries < 10000 && got.size() < sent.size(); ++tries) {
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    // The answer is dropped on purpose: the call is made so that the terminal can pass on what it
    // keeps, now that the read has made room.
    terminal.Backlogged();
    if (n <= 0) usleep(100);
  }
  EXPECT_FALSE(terminal.Backlogged());
  EXPECT_EQ(got.size(), sent.size());
  // Compared inside EXPECT_TRUE, so that a failure prints the short message and not both long
  // strings.
  EXPECT_TRUE(got == sent) << "the bytes arrived out of order or changed";
  terminal.Close();
  close(master);
  close(slave);
}

}  // namespace
