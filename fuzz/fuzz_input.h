#ifndef VNTL_FUZZ_FUZZ_INPUT_H_
#define VNTL_FUZZ_FUZZ_INPUT_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vntl::fuzz {

// FuzzInput hands out pieces of one fuzzer input: texts cut at a 0xff
// byte, so a corpus file can hold several fields at once.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The text up to the next 0xff byte (or the end), consumed.
  std::string_view Next() {
    size_t cut = rest_.find('\xff');
    std::string_view field = rest_.substr(0, cut);
    rest_.remove_prefix(cut == std::string_view::npos ? rest_.size() : cut + 1);
    return field;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// MemoryFile is an in-memory file with a path, for loaders that read from a
// path: nothing touches the disk, and each input replaces the last.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }

  // Replaces the file's bytes and returns its path.
  const std::string& Set(std::string_view bytes) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    if (pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace vntl::fuzz

#endif  // VNTL_FUZZ_FUZZ_INPUT_H_
