#include "dnscache/entry.h"

#include <chrono>

#include "common/strings.h"
#include "dnsmsg/names.h"
#include "safe/dns_response.h"
#include "safe/names.h"

namespace vntl::dnscache {

namespace {

// Lifetime given to a response whose records carry no TTL at all.
constexpr uint32_t kFallbackTTL = 30;

}  // namespace

std::string Key(std::string_view name, uint16_t qtype) {
  return common::ToLower(dnsmsg::Fqdn(name)) + "|" + dnsmsg::TypeMnemonic(qtype);
}

std::vector<std::string> rrStrings(const std::vector<dnsmsg::Record>& records) {
  std::vector<std::string> out;
  for (const dnsmsg::Record& rr : records) {
    if (!rr.IsNull()) out.push_back(rr.Text());
  }
  return out;
}

uint32_t minTTL(const dnsmsg::Message& msg) {
  uint32_t min = 0;
  auto consider = [&min](uint32_t ttl) {
    // A TTL with the top bit set is to be taken as zero (RFC 2181,
    // section 8); taken as it is, the answer would live for 136 years.
    if (ttl > 0x7fffffff) ttl = 0;
    if (ttl != 0 && (min == 0 || ttl < min)) min = ttl;
  };
  for (const auto* section : {&msg.answer, &msg.authority, &msg.additional}) {
    for (const dnsmsg::Record& rr : *section) {
      if (!rr.IsNull()) consider(rr.TTL());
    }
  }
  if (msg.edns) consider(msg.edns->ttl);
  return min;
}

Entry entryFromMsg(const dnsmsg::Message& msg, std::string_view name, uint16_t qtype, Time now, uint64_t gen) {
  Entry e;
  e.Name = dnsmsg::Fqdn(name);
  e.QType = qtype;
  e.RCode = msg.rcode;
  e.CachedAt = now;
  e.LastAccess = now;
  e.NetworkGen = gen;
  e.Answers = rrStrings(msg.answer);
  e.Authority = rrStrings(msg.authority);
  e.Extra = rrStrings(msg.additional);
  e.OriginalTTL = minTTL(msg);
  if (e.OriginalTTL == 0) e.OriginalTTL = kFallbackTTL;
  e.ExpiresAt = now.Add(std::chrono::seconds(e.OriginalTTL));
  return e;
}

std::optional<Entry> safeEntryFromMsg(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype,
                                      Time now, uint64_t gen) {
  if (!safe::ValidateDNSMessage(msg, name, qtype)) return std::nullopt;
  return entryFromMsg(*msg, name, qtype, now, gen);
}

bool entryValid(const Entry& e) {
  return safe::ValidDNSName(e.Name) &&
         safe::ValidateEntry(e.Name, e.QType, e.Answers, e.Authority, e.Extra, e.RCode).has_value();
}

}  // namespace vntl::dnscache
