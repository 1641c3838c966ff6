// Small helpers shared by the unit tests that read real files: a temporary
// directory removed at the end of the test (also as the working directory
// while it lives), and a ShortString as text.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "door/short_string.h"

namespace unit {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/quillory-unit-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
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

// A temporary directory that is the working directory while it lives (the
// door kit opens its files relative to it); the one before is restored.
struct WorkingTempDir : TempDir {
  std::filesystem::path previous = std::filesystem::current_path();
  WorkingTempDir() { std::filesystem::current_path(path); }
  ~WorkingTempDir() { std::filesystem::current_path(previous); }
};

inline std::string S(const ShortString& s) { return std::string(s.text, s.length); }

}  // namespace unit
