#include "dnscache/query_log.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/strings.h"
#include "common/task_group.h"
#include "common/unique_fd.h"

namespace vntl::dnscache {

namespace {

// The pattern only looks at ASCII quotes and white space, so matching
// bytes rather than UTF-8 runes finds the same fields and accepts any
// bytes between them.
const RE2& queryLinePattern() {
  static const RE2 kPattern(R"re("[^"]*"\s+"[^"]*"\s+"([^"]+)")re", RE2::Latin1);
  return kPattern;
}

// Splits chunks of the log into lines and hands each on, keeping a line
// that continues into the next chunk.
class lineSplitter {
 public:
  explicit lineSplitter(std::function<void(std::string_view)> line) : line_(std::move(line)) {}

  // False when a line reaches kQueryLogMaxLine bytes.
  bool Feed(std::string_view chunk) {
    for (size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
      if (pending_.empty()) {
        emit(chunk.substr(0, nl));
        continue;
      }
      if (pending_.size() + nl >= kQueryLogMaxLine) return false;
      pending_.append(chunk.substr(0, nl));
      emit(pending_);
      pending_.clear();
    }
    if (pending_.size() + chunk.size() >= kQueryLogMaxLine) return false;
    pending_.append(chunk);
    return true;
  }

  // The last line, which has no line feed.
  void Finish() {
    if (!pending_.empty()) emit(pending_);
    pending_.clear();
  }

 private:
  void emit(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line_(line);
  }

  std::function<void(std::string_view)> line_;
  std::string pending_;
};

// Moves the position back to the start when the log is not the file read
// before, or has been cut back below the position.
void rewindIfReplaced(queryLogPosition& pos, const struct stat& st) {
  if (pos.known && (pos.dev != st.st_dev || pos.ino != st.st_ino)) pos.offset = 0;
  if (st.st_size < pos.offset) pos.offset = 0;
  pos.known = true;
  pos.dev = st.st_dev;
  pos.ino = st.st_ino;
}

}  // namespace

std::string extractQueryName(std::string_view line) {
  re2::StringPiece name;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), queryLinePattern(), &name)) return "";
  std::string_view n = common::TrimSpace(std::string_view(name.data(), name.size()));
  if (n.ends_with('.')) n.remove_suffix(1);
  return std::string(n);
}

queryLogPass readNewLines(const std::string& path, queryLogPosition& pos, const QueryNameCallback& callback) {
  queryLogPass pass;
  common::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  if (fd < 0) {
    int err = errno;
    // Whatever appears at the path later is a new log.
    if (err == ENOENT) pos = {};
    pass.err = Error::Sys("open", path, err);
    return pass;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    pass.err = Error::Sys("stat", path, errno);
    return pass;
  }
  rewindIfReplaced(pos, st);

  lineSplitter lines([&](std::string_view line) {
    ++pass.lines;
    std::string name = extractQueryName(line);
    if (name.ends_with('.')) name.pop_back();
    if (!name.empty()) callback(name);
  });
  std::string buf(kQueryLogBuffer, '\0');
  int64_t offset = pos.offset;
  for (;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      pass.err = Error::Sys("read", path, errno);
      break;
    }
    if (n == 0) {
      lines.Finish();
      break;
    }
    offset += n;
    if (!lines.Feed(std::string_view(buf.data(), static_cast<size_t>(n)))) {
      pass.err = Error("query log line too long");
      break;
    }
  }
  pos.offset = offset;
  return pass;
}

void tailQueryLog(std::stop_token cancel, const std::string& path, const QueryNameCallback& callback,
                  std::stop_token closing, const queryLogWaits& waits) {
  if (!callback) return;
  queryLogPosition pos;
  while (!cancel.stop_requested()) {
    queryLogPass pass = readNewLines(path, pos, callback);
    if (pass.err && pass.err->Errno() != ENOENT) common::SleepFor(closing, waits.afterError);
    if (!common::SleepFor(cancel, pass.lines > 0 ? waits.afterLines : waits.idle)) return;
  }
}

}  // namespace vntl::dnscache
