// DOS paths on the host. A DOS path is split at "\" and "/"; a leading
// drive letter selects a host directory when QUILLORY_DRIVE_<X> maps one,
// and is dropped otherwise (the drive is then the host's whole tree). A name
// that does not exist as written is looked up case-insensitively, one
// component at a time, because BBSes write DOOR.SYS, door.sys or Door.Sys.
#include "pc/core/dos_paths.h"

#include "pc/core/dos_file_rules.h"
#include "pc/pc.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {
namespace {

constexpr uint8_t kDriveCount = 26;
constexpr uint8_t kDriveC = 2;

// The selected drive; chosen at the first question (see InitialDrive).
std::optional<uint8_t> selectedDrive;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The entry of `directory` ("" is the current one) that equals `name` when
// case is ignored; the first in byte order when there are several.
std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    if (!found || *found > entry->d_name) found = entry->d_name;
  }
  closedir(dir);
  return found;
}

// True when `path` is `root` or lies below it (both absolute, root without a
// trailing slash unless it is "/").
bool Within(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::string CurrentHostDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

// The host directory that QUILLORY_DRIVE_<X> maps drive (0 = A) to,
// canonical and without a trailing slash; false when the drive is not mapped.
bool DriveRoot(uint8_t drive, std::string& root);

// The drive at start: C, unless C is mapped to a directory that does not hold
// the current one; then the first drive from C on whose root holds it.
uint8_t InitialDrive() {
  const std::string cwd = CurrentHostDirectory();
  for (uint8_t i = 0; i < kDriveCount; ++i) {
    const uint8_t drive = static_cast<uint8_t>((kDriveC + i) % kDriveCount);
    std::string root;
    if (!DriveRoot(drive, root) || Within(cwd, root)) return drive;
  }
  return kDriveC;
}

bool DriveRoot(uint8_t drive, std::string& root) {
  if (drive >= kDriveCount) return false;
  const char name[] = {'Q', 'U', 'I', 'L', 'L', 'O', 'R', 'Y', '_', 'D', 'R', 'I', 'V', 'E', '_',
                       static_cast<char>('A' + drive), '\0'};
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return false;
  // Canonical, so that the current directory can be compared with it.
  char canonical[PATH_MAX];
  root = realpath(value, canonical) != nullptr ? canonical : value;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return true;
}

// The drive letter at the start of a DOS path ("C:..."); false when none.
bool DriveOfPath(const char* dosPath, uint8_t& drive) {
  const char letter = dosPath[0];
  if (letter == '\0' || dosPath[1] != ':') return false;
  if (letter >= 'a' && letter <= 'z') {
    drive = static_cast<uint8_t>(letter - 'a');
  } else if (letter >= 'A' && letter <= 'Z') {
    drive = static_cast<uint8_t>(letter - 'A');
  } else {
    return false;
  }
  return true;
}

}  // namespace

uint8_t CurrentDrive() {
  if (!selectedDrive) selectedDrive = InitialDrive();
  return *selectedDrive;
}

void SelectDrive(uint8_t drive) {
  if (drive < kDriveCount) selectedDrive = drive;
}

std::string HostPathOf(const char* dosPath) {
  std::string_view rest = dosPath;
  uint8_t drive = CurrentDrive();
  const bool driveGiven = DriveOfPath(dosPath, drive);
  if (driveGiven) rest.remove_prefix(2);

  std::string root;
  const bool mapped = DriveRoot(drive, root);
  // Where the path starts on the host: "" is the current directory.
  std::string base;
  if (!rest.empty() && IsSeparator(rest.front())) {
    base = mapped ? root : "/";
  } else if (mapped && !Within(CurrentHostDirectory(), root)) {
    // "C:name" on a mapped drive whose tree does not hold the current
    // directory: the drive's own current directory is its root.
    base = root;
  }
  if (!base.empty() && base.back() != '/') base += '/';

  std::vector<std::string> components;
  std::string component;
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!component.empty()) components.push_back(std::move(component));
      component.clear();
    } else {
      component += c;
    }
  }
  if (!component.empty()) components.push_back(std::move(component));
  if (components.empty()) return base.empty() ? std::string(".") : base;

  std::string written = base;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i != 0) written += '/';
    written += components[i];
  }
  if (Exists(written)) return written;

  // Component by component: each one as written when it exists, else the
  // entry that matches it case-insensitively; from the first one that
  // matches nothing the rest stays as written.
  std::string path = base;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& name = components[i];
    std::string candidate = path + name;
    if (name != "." && name != ".." && !Exists(candidate)) {
      const std::optional<std::string> match = FindIgnoringCase(path, name);
      if (!match) {
        for (size_t j = i + 1; j < components.size(); ++j) candidate += '/' + components[j];
        return candidate;
      }
      candidate = path + *match;
    }
    path = candidate;
    if (i + 1 < components.size()) path += '/';
  }
  return path;
}

}  // namespace pc

// The current directory of a drive as DOS writes it: "C:\HOME\BBS" style,
// with backslashes (the host's case is kept). The directory must be
// reachable again by ChDir with the same text, since the shell restores it
// that way: when the current drive is mapped to a tree that does not hold the
// host's current directory, the first unmapped drive from C on names it.
int GetDir(uint8_t drive, char* path, int capacity, int* length) {
  *length = 0;
  uint8_t d = drive == 0 ? pc::CurrentDrive() : static_cast<uint8_t>(drive - 1);
  if (d >= pc::kDriveCount) return pc::DosInvalidDrive;
  const std::string cwd = pc::CurrentHostDirectory();
  if (cwd.empty()) return DosPathNotFound;
  std::string relative = cwd;
  std::string root;
  if (pc::DriveRoot(d, root)) {
    if (pc::Within(cwd, root)) {
      relative = root == "/" ? cwd : cwd.substr(root.size());
    } else if (d == pc::CurrentDrive()) {
      uint8_t i = 0;
      for (; i < pc::kDriveCount; ++i) {
        d = static_cast<uint8_t>((pc::kDriveC + i) % pc::kDriveCount);
        if (!pc::DriveRoot(d, root)) break;
      }
      if (i == pc::kDriveCount) return pc::DosInvalidDrive;
    } else {
      relative.clear();  // that drive's own current directory: its root
    }
  }
  // A host name holding a backslash cannot be written as a DOS path.
  if (relative.find('\\') != std::string::npos) return DosPathNotFound;
  std::string dos = {static_cast<char>('A' + d), ':'};
  if (relative.empty() || relative[0] != '/') dos += '\\';
  for (char c : relative) dos += c == '/' ? '\\' : c;
  if (static_cast<int>(dos.size()) > capacity) return DosPathNotFound;
  dos.copy(path, dos.size());
  *length = static_cast<int>(dos.size());
  return 0;
}

// Changes the directory; a path with a drive letter also selects that drive.
int ChDir(const char* path) {
  if (path[0] == '\0') return DosPathNotFound;
  const std::string host = pc::HostPathOf(path);
  if (chdir(host.c_str()) != 0) return errno == EACCES ? DosAccessDenied : DosPathNotFound;
  uint8_t drive = 0;
  if (pc::DriveOfPath(path, drive)) pc::SelectDrive(drive);
  return 0;
}
