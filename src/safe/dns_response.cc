/*
 * Validates DNS responses, given either as a parsed message or as a cached entry's record texts.
 * Both paths first reduce every record to an RRFacts value and then share the same checks.
 * CheckHeader looks at truncation, the rcode and the single question. CheckSection looks at each
 * section's record count and at each record's size, rebinding addresses and CNAME targets.
 * CheckOwners requires answer owners to form a chain from the asked name. Every check returns at
 * its first failure, so the order of the calls decides which error a caller sees.
 */
#include "safe/dns_response.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/strings.h"
#include "dnsmsg/names.h"
#include "dnsmsg/record_line.h"
#include "platform/ip_addr.h"
#include "safe/names.h"
#include "safe/rebind.h"

namespace vntl::safe {

namespace {

// What the checks need of one record, read once: from a parsed record, or
// straight from a cached text in the library's own form.
struct RRFacts {
  // False marks a null record, which CheckRR and CheckOwners report as "nil resource record".
  bool present = false;
  size_t textSize = 0;
  uint16_t type = 0;
  // Filled only when asked for, since CheckOwners reads owners of the answer section alone.
  std::string owner;       // answer section only
  platform::IPAddr addr;   // A and AAAA
  std::string target;      // CNAME
};

// Any length other than 4 or 16, an empty string included, yields a default IPAddr. IsRebindIP
// rejects it, so an A record with no data fails as "rebinding A record".
platform::IPAddr AddressOf(std::string_view bytes) {
  if (bytes.size() == 4) {
    platform::IPAddr::Bytes4 b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return platform::IPAddr::From4(b);
  }
  if (bytes.size() == 16) {
    platform::IPAddr::Bytes16 b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return platform::IPAddr::From16(b);
  }
  return platform::IPAddr();
}

// A null record gives facts with present false and nothing else; address and target are read only
// for the types that carry them.
RRFacts FactsOf(const dnsmsg::Record& rr, bool withOwner) {
  RRFacts f;
  if (rr.IsNull()) return f;
  f.present = true;
  f.textSize = rr.Text().size();
  f.type = rr.Type();
  if (withOwner) f.owner = rr.Owner();
  if (f.type == dnsmsg::kTypeA || f.type == dnsmsg::kTypeAAAA) f.addr = AddressOf(rr.Address().value_or(""));
  if (f.type == dnsmsg::kTypeCNAME) f.target = rr.Target();
  return f;
}

// A line in the library's own form is its own text form.
RRFacts FactsOf(const dnsmsg::RecordLine& line, size_t textSize) {
  RRFacts f;
  f.present = true;
  // The caller passes the line's own length, since the line is the record's text form.
  f.textSize = textSize;
  f.type = line.type;
  f.owner = std::string(line.owner);
  f.addr = AddressOf(line.address);
  f.target = std::string(line.target);
  return f;
}

// A CNAME target made fully qualified passes when the name without its
// final dot is a valid DNS name.
bool ValidTarget(std::string_view target) {
  // For example "." stays "." and becomes "" once the dot is dropped, so a CNAME to the root
  // fails; "b.example" becomes "b.example." and is checked as "b.example".
  std::string fqdn = dnsmsg::Fqdn(target);
  fqdn.pop_back();
  return ValidDNSName(fqdn);
}

// Checks run as presence, size, then type-specific content, so an oversize record reports "too
// large" even if it also holds a rebinding address. Types other than A, AAAA and CNAME pass once
// present and small enough.
Result<void> CheckRR(const RRFacts& rr) {
  if (!rr.present) return Fail("nil resource record");
  if (rr.textSize > kMaxRecordText) return Fail("resource record too large");
  switch (rr.type) {
    case dnsmsg::kTypeA:
      if (IsRebindIP(rr.addr)) return Fail("rebinding A record");
      break;
    case dnsmsg::kTypeAAAA:
      if (IsRebindIP(rr.addr)) return Fail("rebinding AAAA record");
      break;
    case dnsmsg::kTypeCNAME:
      if (!ValidTarget(rr.target)) return Fail("invalid CNAME target");
      break;
    default:
      break;
  }
  return {};
}

Result<void> CheckSection(const std::vector<RRFacts>& records, std::string_view section) {
  // The count is checked before any record, so 65 records report "too many" even when one of them
  // is null or bad.
  if (records.size() > kMaxSectionRecords) return Failf("too many {} records", section);
  for (const RRFacts& rr : records) {
    if (auto r = CheckRR(rr); !r) return r;
  }
  return {};
}

Result<void> CheckOwners(int rcode, const std::vector<RRFacts>& answer, std::string_view name) {
  // A name error has no answers to check, so any answer section passes.
  if (rcode == dnsmsg::kRcodeNameError) return {};
  if (answer.empty()) return Fail("empty answer section");
  // Owners compare as exact text: a CNAME chain must keep the case it
  // was asked in.
  std::set<std::string, std::less<>> allowed{dnsmsg::Fqdn(name)};
  for (const RRFacts& rr : answer) {
    if (!rr.present) return Fail("nil resource record");
    std::string owner = dnsmsg::Fqdn(rr.owner);
    if (!allowed.contains(owner)) return Failf("unexpected answer owner {}", owner);
    // Each CNAME makes its target an allowed owner for later records only, so a chain must come in
    // order. An A record for b.example. placed before the CNAME from a.example. fails, because
    // b.example. is not yet allowed.
    if (rr.type == dnsmsg::kTypeCNAME) {
      std::string target = dnsmsg::Fqdn(rr.target);
      // Checked here too because validateAnswerOwners reaches CheckOwners without CheckSection.
      if (!ValidTarget(target)) return Fail("invalid CNAME target");
      allowed.insert(std::move(target));
    }
  }
  return {};
}

std::vector<RRFacts> SectionFacts(const std::vector<dnsmsg::Record>& records, bool withOwner) {
  std::vector<RRFacts> out;
  out.reserve(records.size());
  for (const dnsmsg::Record& rr : records) out.push_back(FactsOf(rr, withOwner));
  return out;
}

// The checks after the header: each section's size and records, then the
// owners of the answers.
Result<void> CheckRecords(int rcode, const std::vector<RRFacts>& answer, const std::vector<RRFacts>& authority,
                          const std::vector<RRFacts>& extra, std::string_view name) {
  if (auto r = CheckSection(answer, "answer"); !r) return r;
  if (auto r = CheckSection(authority, "authority"); !r) return r;
  if (auto r = CheckSection(extra, "extra"); !r) return r;
  return CheckOwners(rcode, answer, name);
}

// The header checks of a response to (name, qtype).
Result<void> CheckHeader(bool truncated, int rcode, const std::vector<dnsmsg::Question>& question,
                         std::string_view name, uint16_t qtype) {
  if (truncated) return Fail("truncated response");
  // Only no-error and name-error codes pass; a server failure, code 2, gives "unsupported rcode
  // 2".
  if (rcode != dnsmsg::kRcodeNoError && rcode != dnsmsg::kRcodeNameError) {
    return Failf("unsupported rcode {}", rcode);
  }
  if (question.size() != 1) return Fail("unexpected question count");
  const dnsmsg::Question& q = question[0];
  // The question name compares without regard to case, unlike the answer owners; the question's
  // class is never looked at.
  if (!common::EqualFold(q.name, dnsmsg::Fqdn(name))) return Fail("qname mismatch");
  if (q.type != qtype) return Fail("qtype mismatch");
  return {};
}

}  // namespace

// A single record's checks need no owner.
Result<void> validateRR(const dnsmsg::Record& rr) { return CheckRR(FactsOf(rr, false)); }

Result<void> validateRRSections(const dnsmsg::Message& msg) {
  if (auto r = CheckSection(SectionFacts(msg.answer, false), "answer"); !r) return r;
  if (auto r = CheckSection(SectionFacts(msg.authority, false), "authority"); !r) return r;
  return CheckSection(SectionFacts(msg.additional, false), "extra");
}

Result<void> validateAnswerOwners(const dnsmsg::Message& msg, std::string_view name) {
  if (msg.rcode == dnsmsg::kRcodeNameError) return {};
  return CheckOwners(msg.rcode, SectionFacts(msg.answer, true), name);
}

Result<void> ValidateDNSMessage(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype) {
  if (msg == nullptr) return Fail("nil dns message");
  if (auto r = CheckHeader(msg->truncated, msg->rcode, msg->question, name, qtype); !r) return r;
  // Only the answer section keeps owners; the other two are read without them.
  return CheckRecords(msg->rcode, SectionFacts(msg->answer, true), SectionFacts(msg->authority, false),
                      SectionFacts(msg->additional, false), name);
}

Result<void> ValidateEntry(std::string_view name, uint16_t qtype, const std::vector<std::string>& answers,
                           const std::vector<std::string>& authority, const std::vector<std::string>& extra,
                           int rcode) {
  // The name is checked before any record text is read.
  if (!ValidDNSName(name)) return Fail("invalid cache name");
  // Each text is read once: lines in the library's own form directly, any
  // other through the library's parser, whose error is returned unchanged.
  std::vector<RRFacts> sections[3];
  const std::vector<std::string>* texts[3] = {&answers, &authority, &extra};
  for (int s = 0; s < 3; ++s) {
    sections[s].reserve(texts[s]->size());
    for (const std::string& text : *texts[s]) {
      if (std::optional<dnsmsg::RecordLine> line = dnsmsg::ReadRecordLine(text)) {
        sections[s].push_back(FactsOf(*line, text.size()));
        continue;
      }
      auto rr = dnsmsg::Record::Parse(text);
      if (!rr) return std::unexpected(rr.error());
      // s == 0 is the answer section, the only one whose owners are kept. An empty text or a
      // comment parses to a null record, which later fails as "nil resource record".
      sections[s].push_back(FactsOf(*rr, s == 0));
    }
  }
  // The question is built from the name itself, so CheckHeader can only fail here on the rcode.
  const std::vector<dnsmsg::Question> question = {dnsmsg::Question{dnsmsg::Fqdn(name), qtype, dnsmsg::kClassIN}};
  if (auto r = CheckHeader(false, rcode, question, name, qtype); !r) return r;
  return CheckRecords(rcode, sections[0], sections[1], sections[2], name);
}

}  // namespace vntl::safe
