// Small helpers shared by the unit tests that read real files: a temporary
// directory removed at the end of the test, and a ShortString as text.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/short_string.h"

namespace unit {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/quillory-unit-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes a file of these bytes; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path / name, std::ios::binary);
    out << bytes;
    return (path / name).string();
  }
  std::string Dir() const { return path.string(); }
};

inline std::string S(const ShortString& s) { return std::string(s.text, s.length); }

}  // namespace unit
