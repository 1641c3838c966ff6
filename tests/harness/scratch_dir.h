// A fresh directory per test: the door's working directory with its
// configuration, drop files and logo.scr. Removed at the end unless
// QUILLORY_KEEP_SCRATCH is set (then its path is printed).
#pragma once

#include <string>

namespace harness {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` relative to the directory (may contain '/').
  std::string Path(const std::string& name) const;
  // Writes a file (creating parent directories), bytes exactly as given.
  void Write(const std::string& name, const std::string& bytes) const;
  // Reads a whole file; empty when absent.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace harness
