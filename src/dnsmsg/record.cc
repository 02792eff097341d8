#include "dnsmsg/record.h"

#include <arpa/inet.h>
#include <ldns/ldns.h>

#include <charconv>
#include <strings.h>

#include <cstdlib>
#include <vector>

#include "common/quote.h"
#include "common/strings.h"
#include "dnsmsg/names.h"

namespace vntl::dnsmsg {

namespace {

using CText = std::unique_ptr<char, decltype(&free)>;

std::string TakeText(char* raw) {
  CText text(raw, &free);
  return text == nullptr ? std::string() : std::string(text.get());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits off up to `count` leading fields of a master-file line. A backslash
// escapes the next character and a double quote runs to the closing one, so
// an escaped blank inside the owner name does not end it.
std::vector<std::string_view> LeadingFields(std::string_view s, size_t count) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (fields.size() < count) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size() || s[i] == ';') break;
    size_t start = i;
    bool quoted = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && IsBlank(c)) {
        break;
      }
    }
    i = std::min(i, s.size());
    fields.push_back(s.substr(start, i - start));
  }
  return fields;
}

std::optional<uint32_t> ParseTTL(std::string_view s) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string LibraryError(ldns_status status) {
  std::string text = ldns_get_errorstr_by_id(status) ? ldns_get_errorstr_by_id(status) : "unknown error";
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The library reads the generic forms "TYPEnnn" and "CLASSnnn" with atoi,
// so a sign, trailing junk or a number past 16 bits would come back as a
// different type or as a value outside its enumeration. A word in such a
// form must hold 1 to 5 decimal digits up to 65535.
bool GenericFormOk(std::string_view word, std::string_view prefix) {
  if (word.size() <= prefix.size() || strncasecmp(word.data(), prefix.data(), prefix.size()) != 0) return true;
  std::string_view digits = word.substr(prefix.size());
  if (digits.size() > 5) return false;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && value <= 65535;
}

const ldns_rdf* Field(const ldns_rr* rr, size_t i) {
  return rr != nullptr && ldns_rr_rd_count(rr) > i ? ldns_rr_rdf(rr, i) : nullptr;
}

// Appends the presentation form of a name whose labels hold only letters,
// digits, '-' and '_': the library escapes nothing in such a name and
// prints its labels each followed by a dot (the root alone as "."). False,
// with out unchanged, for any other name; the library renders those. The
// records of an answer almost always qualify, and the library's rendering
// (a printf per byte) was most of the cost of checking and storing one.
bool AppendPlainName(const ldns_rdf* name, std::string* out) {
  if (name == nullptr || ldns_rdf_get_type(name) != LDNS_RDF_TYPE_DNAME) return false;
  const unsigned char* data = ldns_rdf_data(name);
  const size_t size = ldns_rdf_size(name);
  if (size == 1 && data[0] == 0) {
    out->push_back('.');
    return true;
  }
  size_t pos = 0;
  while (pos < size && data[pos] != 0) {
    const size_t len = data[pos];
    if (len > 63 || pos + 1 + len >= size) return false;
    for (size_t i = pos + 1; i <= pos + len; ++i) {
      if (!IsPlainLabelByte(data[i])) return false;
    }
    pos += 1 + len;
  }
  if (pos != size - 1) return false;
  for (pos = 0; data[pos] != 0; pos += 1 + data[pos]) {
    out->append(reinterpret_cast<const char*>(data + pos + 1), data[pos]);
    out->push_back('.');
  }
  return true;
}

// The text of a class IN A, AAAA or CNAME record with plain names, exactly
// as the library writes it: owner, TTL, class, type and data separated by
// tabs. nullopt for every other record.
std::optional<std::string> PlainText(const ldns_rr* rr) {
  if (ldns_rr_get_class(rr) != LDNS_RR_CLASS_IN || ldns_rr_rd_count(rr) != 1 || ldns_rr_is_question(rr)) {
    return std::nullopt;
  }
  const ldns_rdf* data = ldns_rr_rdf(rr, 0);
  std::string text;
  text.reserve(64);
  if (!AppendPlainName(ldns_rr_owner(rr), &text)) return std::nullopt;
  text += '\t';
  text += std::to_string(ldns_rr_ttl(rr));
  char addr[INET6_ADDRSTRLEN];
  switch (ldns_rr_get_type(rr)) {
    case LDNS_RR_TYPE_A:
      if (ldns_rdf_get_type(data) != LDNS_RDF_TYPE_A || ldns_rdf_size(data) != 4 ||
          inet_ntop(AF_INET, ldns_rdf_data(data), addr, sizeof addr) == nullptr) {
        return std::nullopt;
      }
      text += "\tIN\tA\t";
      text += addr;
      return text;
    case LDNS_RR_TYPE_AAAA:
      if (ldns_rdf_get_type(data) != LDNS_RDF_TYPE_AAAA || ldns_rdf_size(data) != 16 ||
          inet_ntop(AF_INET6, ldns_rdf_data(data), addr, sizeof addr) == nullptr) {
        return std::nullopt;
      }
      text += "\tIN\tAAAA\t";
      text += addr;
      return text;
    case LDNS_RR_TYPE_CNAME:
      text += "\tIN\tCNAME\t";
      if (!AppendPlainName(data, &text)) return std::nullopt;
      return text;
    default:
      return std::nullopt;
  }
}

// A name in presentation form: straight for a plain name, else the library's.
std::string NameText(const ldns_rdf* name) {
  std::string text;
  if (AppendPlainName(name, &text)) return text;
  return TakeText(ldns_rdf2str(name));
}

}  // namespace

void Record::Deleter::operator()(ldns_struct_rr* rr) const { ldns_rr_free(rr); }

Record::~Record() = default;

Record::Record(const Record& other) : rr_(other.rr_ ? ldns_rr_clone(other.rr_.get()) : nullptr) {}

Record& Record::operator=(const Record& other) {
  if (this != &other) rr_.reset(other.rr_ ? ldns_rr_clone(other.rr_.get()) : nullptr);
  return *this;
}

Result<Record> Record::Parse(std::string_view text) {
  std::string_view trimmed = common::TrimSpace(text);
  if (trimmed.empty() || trimmed.front() == ';') return Record();
  auto fail = [&](std::string_view reason) {
    return Failf("parse record {}: {}", common::Quote(text), reason);
  };
  // The library fills in a missing TTL or class and reads a lone word as a
  // record of type 0, so the leading fields are checked here first.
  std::vector<std::string_view> fields = LeadingFields(trimmed, 5);
  if (fields.size() < 5) return fail("missing TTL, class, type or data");
  std::optional<uint32_t> ttl = ParseTTL(fields[1]);
  if (!ttl) return fail("bad TTL " + common::Quote(fields[1]));
  std::string klass(fields[2]), type(fields[3]);
  if (!GenericFormOk(klass, "CLASS")) return fail("bad class " + common::Quote(klass));
  ldns_rr_class want_class = ldns_get_rr_class_by_name(klass.c_str());
  if (want_class == 0) return fail("bad class " + common::Quote(klass));
  if (!GenericFormOk(type, "TYPE")) return fail("bad type " + common::Quote(type));
  ldns_rr_type want_type = ldns_get_rr_type_by_name(type.c_str());
  if (want_type == 0) return fail("bad type " + common::Quote(type));

  std::string line(trimmed);
  ldns_rdf* origin = ldns_dname_new_frm_str(".");
  ldns_rr* rr = nullptr;
  ldns_status status = ldns_rr_new_frm_str(&rr, line.c_str(), 0, origin, nullptr);
  ldns_rdf_deep_free(origin);
  if (status != LDNS_STATUS_OK) return fail(LibraryError(status));
  Record record{Handle(rr)};
  if (rr == nullptr || ldns_rr_get_type(rr) != want_type || ldns_rr_get_class(rr) != want_class ||
      ldns_rr_ttl(rr) != *ttl) {
    return fail("not one complete record");
  }
  return record;
}

std::string Record::NameOf(const ldns_rdf* name) { return name == nullptr ? "" : NameText(name); }

std::string Record::Owner() const {
  if (!rr_ || ldns_rr_owner(rr_.get()) == nullptr) return "";
  return NameText(ldns_rr_owner(rr_.get()));
}

uint16_t Record::Type() const { return rr_ ? static_cast<uint16_t>(ldns_rr_get_type(rr_.get())) : 0; }
uint16_t Record::Class() const { return rr_ ? static_cast<uint16_t>(ldns_rr_get_class(rr_.get())) : 0; }
uint32_t Record::TTL() const { return rr_ ? ldns_rr_ttl(rr_.get()) : 0; }

void Record::SetTTL(uint32_t ttl) {
  if (rr_) ldns_rr_set_ttl(rr_.get(), ttl);
}

std::string Record::Text() const {
  if (!rr_) return "";
  if (std::optional<std::string> plain = PlainText(rr_.get())) return std::move(*plain);
  std::string text = TakeText(ldns_rr2str_fmt(ldns_output_format_nocomments, rr_.get()));
  // The library ends the line with a newline, and some types (NSEC's type
  // list) with a space before it.
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

std::optional<std::string> Record::Address() const {
  const ldns_rdf* f = Field(rr_.get(), 0);
  if (f == nullptr) return std::nullopt;
  auto bytes = [&](ldns_rdf_type want, size_t size) -> std::optional<std::string> {
    if (ldns_rdf_get_type(f) != want || ldns_rdf_size(f) != size) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(ldns_rdf_data(f)), size);
  };
  switch (Type()) {
    case 1:
      return bytes(LDNS_RDF_TYPE_A, 4);
    case 28:
      return bytes(LDNS_RDF_TYPE_AAAA, 16);
    default:
      return std::nullopt;
  }
}

std::string Record::Target() const {
  const ldns_rdf* f = Field(rr_.get(), 0);
  if (Type() != 5 || f == nullptr || ldns_rdf_get_type(f) != LDNS_RDF_TYPE_DNAME) return "";
  return NameText(f);
}

}  // namespace vntl::dnsmsg
