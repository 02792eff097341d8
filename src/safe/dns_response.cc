#include "safe/dns_response.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/strings.h"
#include "dnsmsg/names.h"
#include "platform/ip_addr.h"
#include "safe/names.h"
#include "safe/rebind.h"

namespace vntl::safe {

namespace {

// The address of an A or AAAA record; absent when it has none.
platform::IPAddr RecordAddress(const dnsmsg::Record& rr) {
  std::optional<std::string> bytes = rr.Address();
  if (!bytes) return platform::IPAddr();
  if (bytes->size() == 4) {
    platform::IPAddr::Bytes4 b;
    std::copy(bytes->begin(), bytes->end(), b.begin());
    return platform::IPAddr::From4(b);
  }
  platform::IPAddr::Bytes16 b;
  std::copy(bytes->begin(), bytes->end(), b.begin());
  return platform::IPAddr::From16(b);
}

// A CNAME target made fully qualified passes when the name without its
// final dot is a valid DNS name.
bool ValidTarget(std::string_view target) {
  std::string fqdn = dnsmsg::Fqdn(target);
  fqdn.pop_back();
  return ValidDNSName(fqdn);
}

Result<void> ValidateSection(const std::vector<dnsmsg::Record>& records, std::string_view section) {
  if (records.size() > kMaxSectionRecords) return Failf("too many {} records", section);
  for (const dnsmsg::Record& rr : records) {
    if (auto r = validateRR(rr); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> validateRR(const dnsmsg::Record& rr) {
  if (rr.IsNull()) return Fail("nil resource record");
  if (rr.Text().size() > kMaxRecordText) return Fail("resource record too large");
  switch (rr.Type()) {
    case dnsmsg::kTypeA:
      if (IsRebindIP(RecordAddress(rr))) return Fail("rebinding A record");
      break;
    case dnsmsg::kTypeAAAA:
      if (IsRebindIP(RecordAddress(rr))) return Fail("rebinding AAAA record");
      break;
    case dnsmsg::kTypeCNAME:
      if (!ValidTarget(rr.Target())) return Fail("invalid CNAME target");
      break;
    default:
      break;
  }
  return {};
}

Result<void> validateRRSections(const dnsmsg::Message& msg) {
  if (auto r = ValidateSection(msg.answer, "answer"); !r) return r;
  if (auto r = ValidateSection(msg.authority, "authority"); !r) return r;
  return ValidateSection(msg.additional, "extra");
}

Result<void> validateAnswerOwners(const dnsmsg::Message& msg, std::string_view name) {
  if (msg.rcode == dnsmsg::kRcodeNameError) return {};
  if (msg.answer.empty()) return Fail("empty answer section");
  // Owners compare as exact text: a CNAME chain must keep the case it
  // was asked in.
  std::set<std::string, std::less<>> allowed{dnsmsg::Fqdn(name)};
  for (const dnsmsg::Record& rr : msg.answer) {
    if (rr.IsNull()) return Fail("nil resource record");
    std::string owner = dnsmsg::Fqdn(rr.Owner());
    if (!allowed.contains(owner)) return Failf("unexpected answer owner {}", owner);
    if (rr.Type() == dnsmsg::kTypeCNAME) {
      std::string target = dnsmsg::Fqdn(rr.Target());
      if (!ValidTarget(target)) return Fail("invalid CNAME target");
      allowed.insert(std::move(target));
    }
  }
  return {};
}

Result<void> ValidateDNSMessage(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype) {
  if (msg == nullptr) return Fail("nil dns message");
  if (msg->truncated) return Fail("truncated response");
  if (msg->rcode != dnsmsg::kRcodeNoError && msg->rcode != dnsmsg::kRcodeNameError) {
    return Failf("unsupported rcode {}", msg->rcode);
  }
  if (msg->question.size() != 1) return Fail("unexpected question count");
  const dnsmsg::Question& q = msg->question[0];
  if (!common::EqualFold(q.name, dnsmsg::Fqdn(name))) return Fail("qname mismatch");
  if (q.type != qtype) return Fail("qtype mismatch");
  if (auto r = validateRRSections(*msg); !r) return r;
  return validateAnswerOwners(*msg, name);
}

Result<void> ValidateEntry(std::string_view name, uint16_t qtype, const std::vector<std::string>& answers,
                           const std::vector<std::string>& authority, const std::vector<std::string>& extra,
                           int rcode) {
  if (!ValidDNSName(name)) return Fail("invalid cache name");
  dnsmsg::Message msg;
  msg.rcode = rcode;
  msg.question.push_back(dnsmsg::Question{dnsmsg::Fqdn(name), qtype, dnsmsg::kClassIN});
  for (auto [texts, section] : {std::pair{&answers, &msg.answer}, std::pair{&authority, &msg.authority},
                                std::pair{&extra, &msg.additional}}) {
    for (const std::string& text : *texts) {
      auto rr = dnsmsg::Record::Parse(text);
      if (!rr) return std::unexpected(rr.error());
      section->push_back(std::move(*rr));
    }
  }
  return ValidateDNSMessage(&msg, name, qtype);
}

}  // namespace vntl::safe
