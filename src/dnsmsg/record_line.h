#ifndef VNTL_DNSMSG_RECORD_LINE_H_
#define VNTL_DNSMSG_RECORD_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vntl::dnsmsg {

// RecordLine is an A, AAAA or CNAME record read straight from the one-line
// text form that Record::Text writes for it, without the DNS library. The
// cache keeps its answers as such lines and checks them on every load and
// every write of the warm hosts file; reading them this way costs a small
// fraction of a full parse. Views point into the line read.
struct RecordLine {
  std::string_view owner;   // fully qualified, as written
  uint32_t ttl = 0;
  uint16_t type = 0;        // 1 (A), 28 (AAAA) or 5 (CNAME)
  std::string address;      // A: 4 bytes, AAAA: 16 bytes
  std::string_view target;  // CNAME: fully qualified, as written
};

// ReadRecordLine reads `line` when it is exactly what Record::Text writes
// for an A, AAAA or CNAME record of class IN whose names are plain host
// names: owner, TTL, "IN", type and data separated by single tabs; names
// fully qualified, of labels of 1 to 63 letters, digits, '-' or '_' (at
// most 255 bytes in wire form); the TTL in decimal without leading zeros,
// below 2^31; the address in the form the library writes. For such a
// line Record::Parse gives a record with exactly these fields whose Text()
// is the line itself. Any other line gives nullopt; it may still be a
// valid record, which only Record::Parse can tell.
std::optional<RecordLine> ReadRecordLine(std::string_view line);

}  // namespace vntl::dnsmsg

#endif  // VNTL_DNSMSG_RECORD_LINE_H_
