#ifndef VNTL_SAFE_DNS_RESPONSE_H_
#define VNTL_SAFE_DNS_RESPONSE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "dnsmsg/message.h"

namespace vntl::safe {

// Checks applied to every DNS answer before it is used or cached. All are
// pure and may be called from any thread.

// Limits of an acceptable response.
inline constexpr size_t kMaxSectionRecords = 64;
inline constexpr size_t kMaxRecordText = 512;

// ValidateDNSMessage accepts a response to the question (name, qtype) that
// is complete, answers exactly that question, has at most 64 records per
// section, no record text over 512 bytes, no rebinding address in any
// section, a valid CNAME target everywhere, and answer owners that are the
// asked name or a CNAME chain starting at it. Returns the first failure:
// "nil dns message", "truncated response", "unsupported rcode N",
// "unexpected question count", "qname mismatch", "qtype mismatch", or the
// error of validateRRSections / validateAnswerOwners.
Result<void> ValidateDNSMessage(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype);

// ValidateEntry rebuilds a response from a cached entry's record texts
// (question: the name made fully qualified, qtype, class IN) and checks it
// with ValidateDNSMessage. Fails with "invalid cache name", with the record
// parser's error unchanged, or with the message check's error; a text that
// holds no record (empty, a comment) gives "nil resource record".
Result<void> ValidateEntry(std::string_view name, uint16_t qtype, const std::vector<std::string>& answers,
                           const std::vector<std::string>& authority, const std::vector<std::string>& extra,
                           int rcode);

// Steps of ValidateDNSMessage.
// "too many answer|authority|extra records" or validateRR's error.
Result<void> validateRRSections(const dnsmsg::Message& msg);
// "nil resource record", "resource record too large", "rebinding A record",
// "rebinding AAAA record" or "invalid CNAME target".
Result<void> validateRR(const dnsmsg::Record& rr);
// "empty answer section", "nil resource record", "unexpected answer owner
// OWNER" or "invalid CNAME target"; a name error passes at once.
Result<void> validateAnswerOwners(const dnsmsg::Message& msg, std::string_view name);

}  // namespace vntl::safe

#endif  // VNTL_SAFE_DNS_RESPONSE_H_
