#ifndef VNTL_TESTING_TEMP_DIR_H_
#define VNTL_TESTING_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace vntl::testing {

// TempDir is a fresh directory removed with everything in it on destruction.
// Its path is resolved, so it can be compared with resolved paths.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/rel, cleaned.
  std::string Path(std::string_view rel) const;
  // Writes content to path()/rel, creating parent folders; returns the path.
  std::string WriteFile(std::string_view rel, std::string_view content, int mode = 0644) const;
  // Creates path()/rel as a folder (and its parents); returns the path.
  std::string MakeDir(std::string_view rel) const;
  // Creates a symbolic link path()/rel pointing at target; returns the path.
  std::string Symlink(std::string_view target, std::string_view rel) const;

 private:
  std::string path_;
};

// ScopedEnv sets (or, with nullptr, unsets) an environment variable and
// restores the previous value on destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_;
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_TEMP_DIR_H_
