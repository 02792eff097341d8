#ifndef VNTL_COMMON_ERROR_H_
#define VNTL_COMMON_ERROR_H_

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace vntl {

// Error is an immutable failure message with an optional wrapped cause.
// Copies share the same underlying node, so a named constant can serve as a
// sentinel: Is() walks the cause chain and compares node identity.
class Error {
 public:
  explicit Error(std::string message);

  // "prefix: <cause>", with cause reachable through Cause() and Is().
  static Error Wrap(std::string_view prefix, const Error& cause);

  // A system call failure reading "op path: <errno text>", for example
  // "open /x: no such file or directory". An empty path gives "op: <text>".
  static Error Sys(std::string_view op, std::string_view path, int err);

  // The full text, causes included.
  const std::string& message() const { return node_->message; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return node_->cause.get(); }
  // True when this error or any error in its cause chain is `target`.
  bool Is(const Error& target) const;
  // The first system error number found in the chain, or 0.
  int Errno() const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Error> cause;
    int err = 0;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(const Error& err) {
  return std::unexpected<Error>(err);
}
template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> FailWrap(std::string_view prefix, const Error& cause) {
  return std::unexpected<Error>(Error::Wrap(prefix, cause));
}

// Lower-case text of a system error number, as system errors print it.
std::string ErrnoText(int err);

}  // namespace vntl

template <>
struct fmt::formatter<vntl::Error> : fmt::formatter<std::string_view> {
  auto format(const vntl::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

#endif  // VNTL_COMMON_ERROR_H_
