#include "common/error.h"

#include <cctype>
#include <cstring>

namespace vntl {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, 0})) {}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  std::string text = std::string(prefix) + ": " + cause.message();
  return Error(std::make_shared<const Node>(
      Node{std::move(text), std::make_shared<const Error>(cause), 0}));
}

Error Error::Sys(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": " + ErrnoText(err);
  return Error(std::make_shared<const Node>(Node{std::move(text), nullptr, err}));
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->node_ == target.node_) return true;
  }
  return false;
}

int Error::Errno() const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->node_->err != 0) return e->node_->err;
  }
  return 0;
}

std::string ErrnoText(int err) {
  // glibc's texts capitalise the first word; system errors print it lower-case.
  std::string text = strerrordesc_np(err) ? strerrordesc_np(err) : "errno " + std::to_string(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace vntl
