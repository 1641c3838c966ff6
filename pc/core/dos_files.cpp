// The disk of DOS files on the host, under the rules of
// pc/core/dos_file_rules.cpp (text is read by pc/core/dos_text.cpp from the
// buffer filled here), and the DOS error numbers of every failure.
//
// Text writing: every write is one write(2) on a descriptor opened with
// O_APPEND, a line with its CR LF, so lines appended by several nodes at once
// never tear. A write is whole or not at all: one that the disk cuts short is
// taken back (see AppendWhole).
//
// Only regular files are opened: a FIFO, a device or a socket under a
// file's name would block the open or feed the reader without end, so it
// counts as absent. Reads and the append lock's wait give way to a pending
// end (Ctrl-Break, a hang-up or terminate signal), as DOS takes Ctrl-Break
// inside its file calls.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "pc/core/dos_file_rules.h"
#include "pc/core/dos_paths.h"
#include "pc/core/dos_text.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/whole_append.h"
#include "pc/pc.h"

namespace pc {
namespace {

// Why the last file operation failed, in the host's words, and the DOS name
// of its file (FileErrorDetail); forgotten at every open, so that a failure
// is never told of another file's.
struct FileFailure {
  std::string reason;
  std::string dosName;
};
FileFailure lastFailure;

void NoteFailure(const DosFile& file, const char* reason) { lastFailure = {reason, file.name}; }
void NoteHostError(const DosFile& file, int hostError) { NoteFailure(file, std::strerror(hostError)); }

constexpr char kNotRegular[] = "not a regular file";
constexpr char kReadOnly[] = "read-only (no write permission)";

// A name that does not exist: 3 when the directory it should be in is not
// there either, else 2.
int MissingNameError(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return DosFileNotFound;
  const std::string directory = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  struct stat st;
  return stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DosFileNotFound : DosPathNotFound;
}

// The DOS error number nearest to a host error; `otherwise` for the rest.
int DosErrorOf(int hostError, const std::string& hostPath, int otherwise) {
  switch (hostError) {
    case ENOENT:
      return MissingNameError(hostPath);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return DosAccessDenied;
    case EBADF:
      return DosInvalidHandle;
    case EEXIST:
      return DosFileExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return DosDiskWriteError;
    default:
      return otherwise;
  }
}

bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// What an open of something that is neither a regular file nor a
// directory gives: not found to a reader; to a writer, access denied (the
// name is taken, as by a read-only file).
int SpecialFileError(int flags) { return (flags & O_ACCMODE) == O_RDONLY ? DosFileNotFound : DosAccessDenied; }

bool SpecialMode(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

// Opens the file's host path. A directory is refused, and so is an open for
// writing of a file without any write permission (DOS's read-only
// attribute), also for root, which the kernel would let through. A FIFO, a
// device or a socket is refused before it is opened (opening one can block
// or act on the device); the open itself does not wait (O_NONBLOCK), and
// what it opened is looked at again, for a name swapped in between. The
// descriptor goes into file.handle.
int OpenHost(DosFile& file, int flags, bool refuseReadOnly) {
  lastFailure = {};
  const std::string host = HostPathOf(file.name);
  struct stat st;
  const bool createsAnew = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);  // never opens what is there
  if (!createsAnew && stat(host.c_str(), &st) == 0 && SpecialMode(st.st_mode)) {
    NoteFailure(file, kNotRegular);
    return SpecialFileError(flags);
  }
  int fd;
  do {
    fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENXIO) {
      NoteFailure(file, kNotRegular);
      return SpecialFileError(flags);
    }
    NoteHostError(file, errno);
    return DosErrorOf(errno, host, DosAccessDenied);
  }
  int error = 0;
  if (fstat(fd, &st) != 0) {
    NoteHostError(file, errno);
    error = DosErrorOf(errno, host, DosAccessDenied);
  } else if (SpecialMode(st.st_mode)) {
    NoteFailure(file, kNotRegular);
    error = SpecialFileError(flags);
  } else if (S_ISDIR(st.st_mode)) {
    NoteHostError(file, EISDIR);
    error = DosAccessDenied;
  } else if (refuseReadOnly && ReadOnlyMode(st.st_mode)) {
    NoteFailure(file, kReadOnly);
    error = DosAccessDenied;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    NoteHostError(file, errno);
    error = DosErrorOf(errno, host, DosAccessDenied);
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  file.handle = fd;
  return 0;
}

// The advisory lock that nodes appending to one file take turns with; its
// wait gives way to a pending end. Held only for a cut or one write.
void LockForAppend(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks here: go on unlocked
    CheckPendingEnd();
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void UnlockForAppend(int fd) { flock(fd, LOCK_UN); }

// A write that failed or was cut short, under the append lock; the file was
// `before` bytes long. When it grew by no more than this write (nothing was
// appended after it: every node writes under the lock), it is cut back to
// `before`. Else a writer that takes no lock has appended behind the
// fragment, which cannot be taken out: the file is ended with a line end if
// it has none, so the next entry starts on a line of its own.
void TakeBackFragment(int fd, off_t before, ssize_t written) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= before) return;
  if (written >= 0 && st.st_size <= before + written && ftruncate(fd, before) == 0) return;
  char last = 0;
  if (pread(fd, &last, 1, st.st_size - 1) == 1 && last == static_cast<char>(kLf)) return;
  const char lineEnd[2] = {static_cast<char>(kCr), static_cast<char>(kLf)};
  ssize_t ignored = write(fd, lineEnd, sizeof lineEnd);  // the disk may refuse it too
  (void)ignored;
}

// Cuts at the mark under the append lock: nodes appending to the same file
// take turns here (the lock held only for the cut), so a node never cuts at a
// mark that another one has already removed and written after.
int CutUnderLock(const DosFile& file) {
  const int fd = file.handle;
  LockForAppend(fd);
  int error = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    NoteHostError(file, errno);
    error = DosErrorOf(errno, std::string(), DosAccessDenied);
  } else {
    const off_t window = kAppendCutWindow;
    const off_t start = st.st_size > window ? st.st_size - window : 0;
    unsigned char tail[kAppendCutWindow];
    size_t have = 0;
    const size_t want = static_cast<size_t>(st.st_size - start);
    while (have < want) {
      const ssize_t n = pread(fd, tail + have, want - have, start + static_cast<off_t>(have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        NoteHostError(file, errno);
        error = DosErrorOf(errno, std::string(), DosDiskReadError);
      }
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (error == 0) {
      const void* mark = std::memchr(tail, kCtrlZ, have);
      if (mark != nullptr) {
        const off_t at = start + (static_cast<const unsigned char*>(mark) - tail);
        if (ftruncate(fd, at) != 0) {
          NoteHostError(file, errno);
          error = DosErrorOf(errno, std::string(), DosAccessDenied);
        }
      }
    }
  }
  UnlockForAppend(fd);
  return error;
}

// A text file being read is read from the host in blocks larger than its
// buffer, one file at a time (the one read last): a long file shown to the
// caller then takes a few reads instead of one for every 512 bytes. Its
// bytes are the same and in the same order; what another node appends
// meanwhile is seen when the block is spent, as with a read of its own.
// When another file is read, what the block still held is given back to
// its file (its position moved back), so nothing is lost between them.
struct ReadAhead {
  const DosFile* file = nullptr;
  int handle = -1;
  size_t position = 0;
  size_t fill = 0;
  unsigned char bytes[16384];
};
ReadAhead readAhead;

void ForgetReadAhead(const DosFile& file) {
  if (readAhead.file == &file) readAhead.file = nullptr;
}

}  // namespace

int FillTextBuffer(DosFile& file) {
  ReadAhead& ahead = readAhead;
  if (ahead.file != &file || ahead.handle != file.handle) {
    if (ahead.file != nullptr && ahead.fill > ahead.position) {
      lseek(ahead.handle, -static_cast<off_t>(ahead.fill - ahead.position), SEEK_CUR);
    }
    ahead.file = &file;
    ahead.handle = file.handle;
    ahead.position = 0;
    ahead.fill = 0;
  }
  if (ahead.position == ahead.fill) {
    ssize_t n;
    do {
      CheckPendingEnd();
      n = read(file.handle, ahead.bytes, sizeof ahead.bytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      ahead.file = nullptr;
      NoteHostError(file, errno);
      return -DosErrorOf(errno, std::string(), DosDiskReadError);
    }
    ahead.position = 0;
    ahead.fill = static_cast<size_t>(n);
  }
  const size_t count = std::min(sizeof file.buffer, ahead.fill - ahead.position);
  std::memcpy(file.buffer, ahead.bytes + ahead.position, count);
  ahead.position += count;
  return static_cast<int>(count);
}

int AppendWhole(int fd, const char* data, size_t count) {
  LockForAppend(fd);
  struct stat st;
  const off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  ssize_t written;
  do {
    written = write(fd, data, count);
  } while (written < 0 && errno == EINTR);
  const int error = written < 0 ? errno : static_cast<size_t>(written) < count ? ENOSPC : 0;
  if (error != 0 && before >= 0) TakeBackFragment(fd, before, written);
  UnlockForAppend(fd);
  return error;
}

void ForgetFileFailure() { lastFailure = {}; }

int OpenOnDisk(DosFile& file, DosOpening how, uint8_t access) {
  ForgetReadAhead(file);
  switch (how) {
    case DosOpening::ReadText:
      return OpenHost(file, O_RDONLY, false);
    case DosOpening::Rewrite: {
      // A new file is created as it is; an existing one is refused when it
      // is read-only (as on DOS) before anything is cut, and then emptied.
      if (OpenHost(file, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, false) == 0) return 0;
      int error = OpenHost(file, O_WRONLY | O_APPEND, true);
      if (error == 0 && ftruncate(file.handle, 0) != 0) {
        NoteHostError(file, errno);
        error = DosErrorOf(errno, std::string(), DosAccessDenied);
        close(file.handle);
      }
      return error;
    }
    case DosOpening::CreateNew:
      return OpenHost(file, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, false);
    case DosOpening::Append:
      return OpenHost(file, O_RDWR | O_APPEND, true);
    case DosOpening::Record: {
      // The low three bits are the access; the sharing bits above are not kept.
      const int flags = (access & 0x07) == 0 ? O_RDONLY : (access & 0x07) == 1 ? O_WRONLY : O_RDWR;
      return OpenHost(file, flags, flags != O_RDONLY);
    }
  }
  return DosInvalidFunction;
}

int CloseOnDisk(DosFile& file) {
  ForgetReadAhead(file);
  // Linux frees the descriptor even when close is interrupted.
  if (close(file.handle) == 0 || errno == EINTR) return 0;
  NoteHostError(file, errno);
  return DosErrorOf(errno, std::string(), file.kind != DosFileKind::TextRead ? DosDiskWriteError : DosDiskReadError);
}

int CutAtEndOfTextMark(DosFile& file) { return CutUnderLock(file); }

// One write(2) of the whole text, whole or not at all: a write that the disk
// cuts short (or fails after the file grew) is taken back under the append
// lock, and gives 101 (or the DOS number of the host error).
int AppendOnDisk(DosFile& file, const char* text, size_t count) {
  const int error = AppendWhole(file.handle, text, count);
  if (error == 0) return 0;
  NoteHostError(file, error);
  return DosErrorOf(error, std::string(), DosDiskWriteError);
}

// The line and its CR LF are put together for the one write.
int AppendLineOnDisk(DosFile& file, const char* text, size_t count) {
  char small[kMaxTextLine + 3];
  std::string large;
  char* line = small;
  if (count + 2 > sizeof small) {
    large.resize(count + 2);
    line = large.data();
  }
  if (count > 0) std::memcpy(line, text, count);
  line[count] = static_cast<char>(kCr);
  line[count + 1] = static_cast<char>(kLf);
  return AppendOnDisk(file, line, count + 2);
}

int SeekOnDisk(DosFile& file, int32_t record) {
  const off_t offset = static_cast<off_t>(record) * file.recordSize;
  if (lseek(file.handle, offset, SEEK_SET) >= 0) return 0;
  NoteHostError(file, errno);
  return DosErrorOf(errno, std::string(), DosDiskReadError);
}

int ReadOnDisk(DosFile& file, void* record) {
  auto* bytes = static_cast<unsigned char*>(record);
  size_t have = 0;
  while (have < file.recordSize) {
    CheckPendingEnd();
    const ssize_t n = read(file.handle, bytes + have, file.recordSize - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteHostError(file, errno);
      return DosErrorOf(errno, std::string(), DosDiskReadError);
    }
    if (n == 0) {
      NoteFailure(file, "the file ends inside the record read");
      return DosDiskReadError;
    }
    have += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace pc

// The path only when it is not the name as written (a start-up message
// names the file already), from the root, so that the sysop can look for it
// whatever directory the door ran in.
int FileErrorDetail(char* text, int capacity) {
  if (pc::lastFailure.reason.empty() || capacity <= 0 || !pc::CurrentHost().ExplainsFileErrors()) return 0;
  std::string detail = pc::lastFailure.reason;
  std::string host = pc::HostPathOf(pc::lastFailure.dosName.c_str());
  if (host != pc::lastFailure.dosName) {
    if (host.empty() || host[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd) != nullptr) host = std::string(cwd) + (host == "." ? "" : "/" + host);
    }
    detail = host + ": " + detail;
  }
  const int length = std::min(capacity, static_cast<int>(detail.size()));
  std::memcpy(text, detail.data(), static_cast<size_t>(length));
  return length;
}
