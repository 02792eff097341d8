#ifndef VNTL_DNSMSG_MESSAGE_H_
#define VNTL_DNSMSG_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "dnsmsg/names.h"
#include "dnsmsg/record.h"

namespace vntl::dnsmsg {

struct Question {
  std::string name;  // presentation form, e.g. "example.com."
  uint16_t type = 0;
  uint16_t klass = kClassIN;
};

// The EDNS pseudo-record (OPT) of a message, kept out of the additional
// section: its payload size and the 32 bits of its TTL field.
struct Edns {
  uint16_t udp_size = 0;
  uint32_t ttl = 0;
};

// Message is a DNS message as plain data. Sections may hold missing
// records (default Records); packing refuses them.
struct Message {
  uint16_t id = 0;
  bool response = false;
  uint8_t opcode = 0;
  bool authoritative = false;
  bool truncated = false;
  bool recursion_desired = false;
  bool recursion_available = false;
  bool authenticated_data = false;
  bool checking_disabled = false;
  int rcode = kRcodeNoError;
  std::vector<Question> question;
  std::vector<Record> answer;
  std::vector<Record> authority;
  std::vector<Record> additional;
  std::optional<Edns> edns;
};

// RandomID returns a message ID from the kernel's cryptographic random source.
uint16_t RandomID();

// NewQuery builds a query: one question (the name made fully qualified, the
// type, class IN), recursion desired, a random ID, no EDNS record.
Message NewQuery(std::string_view name, uint16_t type);

// ReplyTo starts the response to a query: same ID, opcode, question and
// recursion-desired flag, the response flag set, no records.
Message ReplyTo(const Message& query);

// Pack returns the wire form. Fails with "pack dns message: <reason>" on a
// name the library cannot encode or a missing record in a section.
Result<std::string> Pack(const Message& msg);

// Unpack decodes the wire form. Fails with "unpack dns message: <reason>".
Result<Message> Unpack(std::string_view wire);

}  // namespace vntl::dnsmsg

#endif  // VNTL_DNSMSG_MESSAGE_H_
