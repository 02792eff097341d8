// DNS messages from the wire through the checks every answer passes before
// it is used or cached; and cached entries' record texts through the same
// checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dnsmsg/message.h"
#include "dnsmsg/record.h"
#include "dnsmsg/record_line.h"
#include "fuzz_input.h"
#include "safe/dns_response.h"

namespace {

void wire(std::string_view bytes) {
  using namespace vntl;
  auto msg = dnsmsg::Unpack(bytes);
  if (!msg) return;
  if (!msg->question.empty()) {
    const dnsmsg::Question& q = msg->question.front();
    (void)safe::ValidateDNSMessage(&*msg, q.name, q.type);
  }
  (void)safe::ValidateDNSMessage(&*msg, "example.com.", dnsmsg::kTypeA);
  // What was read packs again (or says why not), and the packed form reads.
  if (auto packed = dnsmsg::Pack(*msg)) (void)dnsmsg::Unpack(*packed);
}

// Fields cut at 0xff: the name, then record texts; a 0xfe field moves on
// to the next section.
void entry(vntl::fuzz::FuzzInput& in) {
  using namespace vntl;
  std::string name(in.Next());
  std::vector<std::string> sections[3];
  int s = 0;
  while (!in.Rest().empty() && s < 3) {
    std::string_view f = in.Next();
    if (f == "\xfe") {
      ++s;
      continue;
    }
    sections[s].emplace_back(f);
  }
  for (const std::string& text : sections[0]) {
    auto rr = dnsmsg::Record::Parse(text);
    // A line the quick reader takes must read the same through the library.
    if (auto line = dnsmsg::ReadRecordLine(text)) {
      if (!rr || rr->IsNull() || rr->Text() != text || rr->Owner() != line->owner || rr->TTL() != line->ttl ||
          rr->Type() != line->type || rr->Address().value_or("") != line->address || rr->Target() != line->target) {
        abort();
      }
    }
  }
  for (uint16_t qtype : {dnsmsg::kTypeA, dnsmsg::kTypeAAAA, dnsmsg::kTypeCNAME}) {
    (void)safe::ValidateEntry(name, qtype, sections[0], sections[1], sections[2], dnsmsg::kRcodeNoError);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the form: wire bytes, or the texts of an entry.
  if (size == 0) return 0;
  if (data[0] & 1) {
    vntl::fuzz::FuzzInput in(data + 1, size - 1);
    entry(in);
  } else {
    wire(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  return 0;
}
