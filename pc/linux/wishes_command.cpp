#include "pc/linux/wishes_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/core/dos_paths.h"
#include "pc/linux/wish_entries.h"

namespace pc {
namespace {

const char kUsage[] = "usage: quillory wishes [--json] [FILE]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "quillory: %s\n", message.c_str());
  return 1;
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// The whole file; false and the reason when it cannot be read. Only a
// regular file is read: a FIFO or a device under the name could block.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = std::strerror(EISDIR);
    ok = false;
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    ok = false;
  }
  char block[16384];
  while (ok) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    bytes.append(block, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace

bool IsWishesCommand(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "wishes") == 0; }

int RunWishesCommand(int argc, char** argv) {
  bool json = false;
  const char* file = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0 && !json) {
      json = true;
    } else if (file == nullptr && argv[i][0] != '\0' && (argv[i][0] != '-' || argv[i][1] == '\0')) {
      file = argv[i];
    } else {
      return Fail(kUsage);
    }
  }
  // wish.1 as the door finds it in its directory (WISH.1 copied from a DOS
  // machine too); a FILE named by the sysop as written.
  const std::string path = file != nullptr ? std::string(file) : HostPathOf("wish.1");
  const std::string shown = file != nullptr ? std::string(file) : "wish.1 in " + CurrentDirectory();
  std::string bytes, reason;
  if (!ReadWholeFile(path, bytes, reason)) return Fail("cannot read " + shown + ": " + reason);

  const std::string out = json ? WishEntriesJson(ParseWishFile(bytes)) : WishFileText(bytes);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return Fail(std::string("cannot write the wish lists: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace pc
