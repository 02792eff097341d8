#ifndef VNTL_DNSMSG_RECORD_H_
#define VNTL_DNSMSG_RECORD_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

struct ldns_struct_rr;
struct ldns_struct_rdf;

namespace vntl::dnsmsg {

// Record is one resource record, or a missing record (the default value),
// which a message section may hold in place of a real one. A Record owns
// its data; copies are deep. Values may be used from any thread; one value
// must not be changed while another thread reads it.
class Record {
 public:
  Record() = default;
  ~Record();
  Record(const Record& other);
  Record& operator=(const Record& other);
  Record(Record&& other) noexcept = default;
  Record& operator=(Record&& other) noexcept = default;

  // Parse reads one record in master-file syntax: owner, TTL (decimal
  // seconds), class, type and data, in this order, the data possibly in the
  // generic "\# len hex" form. A relative owner is taken below the root.
  // An empty text or a comment gives a missing record and no error; every
  // other text that is not one complete record fails with
  // `parse record "<text>": <reason>`.
  static Result<Record> Parse(std::string_view text);

  bool IsNull() const { return rr_ == nullptr; }
  explicit operator bool() const { return rr_ != nullptr; }

  // The owner name in presentation form, fully qualified ("a.example.").
  std::string Owner() const;
  uint16_t Type() const;
  uint16_t Class() const;
  uint32_t TTL() const;
  void SetTTL(uint32_t ttl);

  // The one-line text form: owner, TTL, class, type and data separated by
  // single tabs, data fields separated by spaces, no trailing newline.
  // A missing record gives "".
  std::string Text() const;

  // For A and AAAA records the address bytes (4 or 16); nullopt for other
  // types and for an address record without a well-formed address.
  std::optional<std::string> Address() const;

  // For CNAME records the target in presentation form; "" otherwise.
  std::string Target() const;

  // The layer's own access to the library; not for use outside dnsmsg.
  struct Deleter {
    void operator()(ldns_struct_rr* rr) const;
  };
  using Handle = std::unique_ptr<ldns_struct_rr, Deleter>;
  explicit Record(Handle rr) : rr_(std::move(rr)) {}
  const ldns_struct_rr* raw() const { return rr_.get(); }
  // The presentation form of one of the library's name fields, as Owner()
  // writes it; "" for none.
  static std::string NameOf(const ldns_struct_rdf* name);

 private:
  Handle rr_;
};

}  // namespace vntl::dnsmsg

#endif  // VNTL_DNSMSG_RECORD_H_
