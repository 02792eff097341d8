#ifndef VNTL_DNSCACHE_QUERY_LOG_H_
#define VNTL_DNSCACHE_QUERY_LOG_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "common/unique_fd.h"

namespace vntl::dnscache {

// Lines are read through a buffer of this size, which grows for longer
// lines up to kQueryLogMaxLine bytes (the line and its line feed).
inline constexpr size_t kQueryLogBuffer = 64 * 1024;
inline constexpr size_t kQueryLogMaxLine = 1024 * 1024;

// Receives each query name found in the log, without its final dot.
using QueryNameCallback = std::function<void(const std::string& name)>;

// The file the server moves its log to when the log reaches its size
// limit (replacing the one moved there before), and starts a new log.
inline constexpr std::string_view kRotatedQueryLogSuffix = ".1";

// Where the reader of a query log stands: the offset of the first unread
// byte of the file it last read, that file's identity, and the file itself
// kept open, so that what was written to it before the server moved it
// aside can still be read. The zero value reads a log from its start.
struct QueryLogPosition {
  int64_t offset = 0;
  bool known = false;  // dev and ino name the file read so far
  dev_t dev = 0;
  ino_t ino = 0;
  common::UniqueFd file;
};

// extractQueryName returns the query name of a log line: the third of the
// leftmost run of three double-quoted fields separated by white space
// ("time" "type" "name"), trimmed, with one final dot removed; "" when the
// line has no such run.
std::string extractQueryName(std::string_view line);

// queryNameField returns the raw third field of that run (untrimmed), or
// none. A hand-written scanner; it gives exactly what the expression
// "[^"]*"\s+"[^"]*"\s+"([^"]+)" captures with RE2, which stays the
// reference (queryNameFieldByPattern, test_query_name_pattern.h, for tests).
std::optional<std::string_view> queryNameField(std::string_view line);

// The outcome of one pass: the lines read (matched or not) and the error
// that stopped the pass early, if any.
struct QueryLogPass {
  int64_t lines = 0;
  std::optional<Error> err;
};

// readNewLines reads the log from the position to its end, calling back
// with each query name in turn (in the calling thread, before the next
// line is read), and moves the position to the end of the data read; a
// last line without line feed counts as read. When another file now has
// the log's name (the server rotated or replaced it), the rest of the file
// read before is read first, through the descriptor kept in the position,
// then a rotated log that was never read (the server rotated twice since
// the last pass), then the new log from its start; so rotation loses no
// line written before it. A log cut back below the position is read from
// its start. A missing log fails with the open error, after the rest of
// the file read before, and forgets the position, since whatever appears
// next is a new file. A line of kQueryLogMaxLine bytes or more stops the
// pass with "query log line too long"; the lines before it count.
QueryLogPass readNewLines(const std::string& path, QueryLogPosition& pos, const QueryNameCallback& callback);

// The pauses of tailQueryLog.
struct QueryLogWaits {
  Duration afterLines = std::chrono::milliseconds(500);  // the pass read lines
  Duration idle = std::chrono::seconds(2);               // the pass read nothing
  Duration afterError = std::chrono::seconds(2);         // a failure other than a missing log
};

// LogWatch wakes the log task when the log changes, through inotify on its
// folder; when the folder cannot be watched (yet), Wait only waits.
class LogWatch {
 public:
  explicit LogWatch(const std::string& path);
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Waits until the log changes, `limit` passes or cancel is stopped;
  // false when cancelled. Tries to watch the folder again first.
  bool Wait(std::stop_token cancel, Duration limit);
  bool watching() const { return wd_ >= 0; }

 private:
  void addWatch();
  bool drain();

  std::string dir_;
  std::string base_;
  common::UniqueFd inotify_;
  common::UniqueFd wake_;
  int wd_ = -1;
};

// tailQueryLog follows the log until `cancel` is stopped, starting at its
// beginning: a pass, `afterPass` (when given) once the pass has handed on
// its names, then a pause until the log changes (at most 2 seconds;
// without a watch on the folder 500 ms after a pass that read lines, 2
// seconds otherwise), ended early by cancellation. A pass that failed other
// than for a missing log adds a 2-second pause that cancellation does not
// cut short; `closing` (the owner going away) does. Returns at once without
// a callback. Runs in the calling thread.
void tailQueryLog(std::stop_token cancel, const std::string& path, const QueryNameCallback& callback,
                  std::stop_token closing = {}, const QueryLogWaits& waits = {},
                  const std::function<void()>& afterPass = {});

// QueryNameBatch gathers the names of one pass over the log, each once in
// the order of its last appearance, keeping the `limit` most recent (a
// cache holds no more). Used by the log task alone.
class QueryNameBatch {
 public:
  explicit QueryNameBatch(size_t limit) : limit_(limit) {}
  void Add(const std::string& name);
  // The names gathered, oldest first; the batch is empty afterwards.
  std::vector<std::string> Take();

 private:
  size_t limit_;
  uint64_t seq_ = 0;
  std::unordered_map<std::string, uint64_t> last_;  // name -> its latest place
};

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_QUERY_LOG_H_
