#ifndef VNTL_DNSCACHE_ENTRY_H_
#define VNTL_DNSCACHE_ENTRY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "dnsmsg/message.h"

namespace vntl::dnscache {

// Entry is one cached DNS answer, a plain value. Record lists hold the
// one-line text form of each record (owner, TTL, class, type and data
// separated by tabs).
struct Entry {
  std::string Name{};  // question name, fully qualified, case kept
  uint16_t QType = 0;
  std::vector<std::string> Answers{};
  std::vector<std::string> Authority{};
  std::vector<std::string> Extra{};
  int RCode = 0;
  uint32_t OriginalTTL = 0;  // seconds
  Time CachedAt{};
  Time ExpiresAt{};   // CachedAt + OriginalTTL
  Time LastAccess{};  // last lookup something asked for; renewals keep it
  uint64_t NetworkGen = 0;

  // ExpiresAt minus now; negative once expired.
  Duration RemainingTTL(Time now) const { return ExpiresAt.Sub(now); }
  // True when ExpiresAt is not after now.
  bool Expired(Time now) const { return !ExpiresAt.After(now); }
  // True when expired or when at most `margin` remains.
  bool NeedsRenew(Time now, Duration margin) const { return Expired(now) || RemainingTTL(now) <= margin; }

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Key is the cache key of a name and type: the name made fully qualified and
// lower-cased, "|", and the type's mnemonic ("" for a type without one),
// e.g. "example.com.|A".
std::string Key(std::string_view name, uint16_t qtype);

// entryFromMsg builds an entry from a response without validating it; the
// lifetime is minTTL of the message, or 30 seconds when that is 0.
Entry entryFromMsg(const dnsmsg::Message& msg, std::string_view name, uint16_t qtype, Time now, uint64_t gen);

// safeEntryFromMsg validates the response against the question first and
// returns nullopt when it fails (or when msg is null).
std::optional<Entry> safeEntryFromMsg(const dnsmsg::Message* msg, std::string_view name, uint16_t qtype,
                                      Time now, uint64_t gen);

// entryValid reports whether the entry's name is a valid DNS name and its
// records would pass the response checks as a response to (Name, QType).
bool entryValid(const Entry& e);

// minTTL is the smallest non-zero TTL over the answer, authority and
// additional sections (an EDNS pseudo-record counts with its TTL field);
// 0 when there is none.
uint32_t minTTL(const dnsmsg::Message& msg);

// rrStrings gives the text form of each record; missing records give none.
std::vector<std::string> rrStrings(const std::vector<dnsmsg::Record>& records);

}  // namespace vntl::dnscache

#endif  // VNTL_DNSCACHE_ENTRY_H_
