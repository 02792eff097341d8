#ifndef VNTL_COMMON_UNIQUE_FD_H_
#define VNTL_COMMON_UNIQUE_FD_H_

namespace vntl::common {

// UniqueFd is the one owner of a file descriptor: move-only, closed on
// destruction. -1 means none. Not thread-safe; one owner at a time.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes the descriptor, if any; errors are dropped.
  void Reset();
  // Closes the descriptor and returns close's result (0, or -1 with
  // errno set) for callers that must know a write reached the file.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace vntl::common

#endif  // VNTL_COMMON_UNIQUE_FD_H_
