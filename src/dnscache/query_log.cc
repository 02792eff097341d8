#include "dnscache/query_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/path.h"
#include "common/strings.h"
#include "common/task_group.h"
#include "common/unique_fd.h"

namespace vntl::dnscache {

namespace {

// Splits chunks of the log into lines and hands each on, keeping a line
// that continues into the next chunk.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> line) : line_(std::move(line)) {}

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

// Reads fd from offset to its end into lines, moving offset along.
std::optional<Error> readToEnd(int fd, const std::string& path, int64_t& offset, LineSplitter& lines) {
  std::string buf(kQueryLogBuffer, '\0');
  for (;;) {
    ssize_t n = pread(fd, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::Sys("read", path, errno);
    if (n == 0) {
      lines.Finish();
      return std::nullopt;
    }
    offset += n;
    if (!lines.Feed(std::string_view(buf.data(), static_cast<size_t>(n)))) return Error("query log line too long");
  }
}

bool sameFile(const struct stat& st, const QueryLogPosition& pos) {
  return pos.known && pos.dev == st.st_dev && pos.ino == st.st_ino;
}

// A log the server rotated away and rotated again before this reader got
// to it: not the file read before, not the current log. Read whole.
std::optional<Error> readSkippedRotation(const std::string& path, const QueryLogPosition& old,
                                         const struct stat& current, LineSplitter& lines) {
  const std::string rotated = path + std::string(kRotatedQueryLogSuffix);
  common::UniqueFd fd(open(rotated.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return std::nullopt;
  if (sameFile(st, old) || (st.st_dev == current.st_dev && st.st_ino == current.st_ino)) return std::nullopt;
  int64_t offset = 0;
  return readToEnd(fd.get(), rotated, offset, lines);
}
}  // namespace

// The quotes of a match are forced: each [^"]* runs to the next quote, and
// each \s+ must take the whole run of white space between two quotes. So
// a match starting at the k-th quote p[k] exists exactly when the gap
// between p[k+1] and p[k+2] and the gap between p[k+3] and p[k+4] are
// white space only and not empty, and p[k+5] exists beyond p[k+4] + 1.
// The leftmost match has the smallest such k.
std::optional<std::string_view> queryNameField(std::string_view line) {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  auto nextQuote = [end](const char* from) -> const char* {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
  };
  // p holds six consecutive quotes, p[0] the candidate start.
  const char* p[6];
  p[0] = nextQuote(begin);
  for (int i = 1; i < 6; ++i) p[i] = p[i - 1] != nullptr ? nextQuote(p[i - 1] + 1) : nullptr;
  // Only \t \n \f \r and space: RE2's \s.
  auto spaceOnly = [](const char* a, const char* b) {
    if (a == b) return false;
    for (; a < b; ++a) {
      char c = *a;
      if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
    }
    return true;
  };
  while (p[5] != nullptr) {
    if (spaceOnly(p[1] + 1, p[2]) && spaceOnly(p[3] + 1, p[4]) && p[5] > p[4] + 1) {
      return std::string_view(p[4] + 1, static_cast<size_t>(p[5] - p[4] - 1));
    }
    for (int i = 0; i < 5; ++i) p[i] = p[i + 1];
    p[5] = nextQuote(p[4] + 1);
  }
  return std::nullopt;
}

std::string extractQueryName(std::string_view line) {
  std::optional<std::string_view> field = queryNameField(line);
  if (!field) return "";
  std::string_view n = common::TrimSpace(*field);
  if (n.ends_with('.')) n.remove_suffix(1);
  return std::string(n);
}

QueryLogPass readNewLines(const std::string& path, QueryLogPosition& pos, const QueryNameCallback& callback) {
  QueryLogPass pass;
  LineSplitter lines([&](std::string_view line) {
    ++pass.lines;
    std::string name = extractQueryName(line);
    if (name.ends_with('.')) name.pop_back();
    if (!name.empty()) callback(name);
  });
  common::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!file.valid() || fstat(file.get(), &st) != 0) {
    int err = errno;
    const char* op = file.valid() ? "stat" : "open";
    // What was written before the log went away still counts.
    if (pos.file.valid()) (void)readToEnd(pos.file.get(), path, pos.offset, lines);
    // Whatever appears at the path later is a new log.
    if (err == ENOENT) pos = {};
    pass.err = Error::Sys(op, path, err);
    return pass;
  }
  if (!sameFile(st, pos)) {
    if (pos.file.valid()) {
      if (auto err = readToEnd(pos.file.get(), path, pos.offset, lines)) {
        pass.err = std::move(err);
        return pass;
      }
      if (auto err = readSkippedRotation(path, pos, st, lines)) {
        pass.err = std::move(err);
        return pass;
      }
    }
    const bool first = !pos.known;
    pos.known = true;
    pos.dev = st.st_dev;
    pos.ino = st.st_ino;
    pos.file = std::move(file);
    if (!first) pos.offset = 0;
  }
  // Cut back in place below the position: it starts again.
  if (st.st_size < pos.offset) pos.offset = 0;
  pass.err = readToEnd(pos.file.valid() ? pos.file.get() : file.get(), path, pos.offset, lines);
  return pass;
}

void QueryNameBatch::Add(const std::string& name) { last_[name] = seq_++; }

std::vector<std::string> QueryNameBatch::Take() {
  std::vector<std::pair<uint64_t, std::string>> byPlace;
  byPlace.reserve(last_.size());
  for (auto& [name, at] : last_) byPlace.emplace_back(at, name);
  last_.clear();
  std::sort(byPlace.begin(), byPlace.end());
  size_t skip = byPlace.size() > limit_ ? byPlace.size() - limit_ : 0;
  std::vector<std::string> names;
  names.reserve(byPlace.size() - skip);
  for (size_t i = skip; i < byPlace.size(); ++i) names.push_back(std::move(byPlace[i].second));
  return names;
}

LogWatch::LogWatch(const std::string& path)
    : dir_(common::Dir(path)),
      base_(common::Base(path)),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  addWatch();
}

void LogWatch::addWatch() {
  if (watching() || !inotify_.valid()) return;
  // The folder, not the file: a log that is replaced, rotated or not yet
  // made is seen as soon as it appears.
  wd_ = inotify_add_watch(inotify_.get(), dir_.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
}

// Reads the queued events; true when one concerns the log.
bool LogWatch::drain() {
  alignas(struct inotify_event) char buf[4096];
  bool ours = false;
  for (;;) {
    ssize_t n = read(inotify_.get(), buf, sizeof buf);
    if (n <= 0) return ours;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      if (ev->len == 0 || base_ == ev->name) ours = true;
      if (ev->mask & IN_IGNORED) wd_ = -1;  // the folder went away
      p += sizeof(struct inotify_event) + ev->len;
    }
  }
}

bool LogWatch::Wait(std::stop_token cancel, Duration limit) {
  addWatch();
  std::stop_callback wakeOnCancel(cancel, [this] {
    uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cancel.stop_requested()) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {watching() ? inotify_.get() : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 3600 * 1000))) > 0 && fds[1].revents != 0 && drain()) {
      return !cancel.stop_requested();
    }
  }
}

void tailQueryLog(std::stop_token cancel, const std::string& path, const QueryNameCallback& callback,
                  std::stop_token closing, const QueryLogWaits& waits, const std::function<void()>& afterPass) {
  if (!callback) return;
  QueryLogPosition pos;
  LogWatch watch(path);
  while (!cancel.stop_requested()) {
    QueryLogPass pass = readNewLines(path, pos, callback);
    if (afterPass) afterPass();
    if (pass.err && pass.err->Errno() != ENOENT) common::SleepFor(closing, waits.afterError);
    // A change of the log ends the wait early; the timed pass stays as the
    // fallback when the folder cannot be watched.
    Duration wait = watch.watching() ? waits.idle : (pass.lines > 0 ? waits.afterLines : waits.idle);
    if (!watch.Wait(cancel, wait)) return;
  }
}

}  // namespace vntl::dnscache
