#include "tests/harness/runtime_places.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tests/harness/scratch_dir.h"

namespace harness {
namespace {

// Filled by PrepareFallbackStandIn, read by the child after the fork.
char standIn[256];
char covered[64];
bool ready = false;

// The test process's stand-in, removed when the process ends.
struct StandIn {
  std::string path;
  StandIn() {
    char pattern[] = "/tmp/quillory-standin-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~StandIn() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

StandIn& TheStandIn() {
  static StandIn once;
  return once;
}

}  // namespace

std::string TestRuntimeDirectory(const ScratchDir& dir) {
  const std::string path = dir.Path("xdg-runtime");
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + path);
  return path;
}

bool PrepareFallbackStandIn() {
  if (geteuid() != 0) return false;
  const std::string& path = TheStandIn().path;
  if (path.empty() || path.size() >= sizeof standIn) return false;
  std::snprintf(standIn, sizeof standIn, "%s", path.c_str());
  std::snprintf(covered, sizeof covered, "/tmp/quillory-%u", static_cast<unsigned>(geteuid()));
  // The place a bind mount covers must be there: an empty private
  // directory, as a door would make it.
  if (mkdir(covered, 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  ready = lstat(covered, &st) == 0 && S_ISDIR(st.st_mode);
  return ready;
}

void UseFallbackStandIn() {
  if (!ready) return;
  if (unshare(CLONE_NEWNS) != 0) return;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  mount(standIn, covered, nullptr, MS_BIND, nullptr);
}

std::string FallbackStandIn() { return PrepareFallbackStandIn() ? TheStandIn().path : std::string(); }

}  // namespace harness
