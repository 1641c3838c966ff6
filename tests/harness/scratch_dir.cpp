/*
 * Gives a test its own directory, made under TMPDIR or /tmp and deleted with the object. The file
 * methods take names relative to it and go through Path, so tests never build absolute names
 * themselves.
 */
#include "tests/harness/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace harness {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillory-bb-XXXXXX";
  // mkdtemp replaces the six X's inside `pattern` itself, which afterwards holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (std::getenv("QUILLORY_KEEP_SCRATCH")) {
    std::fprintf(stderr, "scratch directory kept: %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::Path(const std::string& name) const { return path_ + "/" + name; }

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  fs::path target = Path(name);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  // An absent file and an empty one look the same here; Exists tells them apart.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::Exists(const std::string& name) const { return fs::exists(Path(name)); }

void ScratchDir::MakeDirectory(const std::string& name) const { fs::create_directories(Path(name)); }

}  // namespace harness
