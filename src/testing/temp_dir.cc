#include "testing/temp_dir.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "common/file.h"
#include "common/path.h"

namespace vntl::testing {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vntl-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  auto resolved = common::EvalSymlinks(tmpl);
  path_ = resolved ? *resolved : tmpl;
}

TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::Path(std::string_view rel) const { return common::Join({path_, rel}); }

std::string TempDir::WriteFile(std::string_view rel, std::string_view content, int mode) const {
  std::string p = Path(rel);
  if (!common::MkdirAll(common::Dir(p), 0755)) throw std::runtime_error("mkdir " + p);
  if (!common::WriteFile(p, content, static_cast<mode_t>(mode))) throw std::runtime_error("write " + p);
  ::chmod(p.c_str(), static_cast<mode_t>(mode));
  return p;
}

std::string TempDir::MakeDir(std::string_view rel) const {
  std::string p = Path(rel);
  if (!common::MkdirAll(p, 0755)) throw std::runtime_error("mkdir " + p);
  return p;
}

std::string TempDir::Symlink(std::string_view target, std::string_view rel) const {
  std::string p = Path(rel);
  if (!common::MkdirAll(common::Dir(p), 0755)) throw std::runtime_error("mkdir " + p);
  if (::symlink(std::string(target).c_str(), p.c_str()) != 0) throw std::runtime_error("symlink " + p);
  return p;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = getenv(name);
  had_old_ = old != nullptr;
  if (had_old_) old_ = old;
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_old_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace vntl::testing
