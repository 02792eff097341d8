/*
 * Converts Message to and from DNS wire form through ldns, and builds queries, replies and random
 * IDs. Pack first tries PackPlainQuery, a hand-written encoder for a single plain question with no
 * records. Any other message goes through an ldns_pkt that is filled field by field. Unpack parses
 * with ldns and moves the records out of the packet into Records. Packet frees the parsed packet
 * on every return path.
 */
#include "dnsmsg/message.h"

#include <ldns/ldns.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

namespace vntl::dnsmsg {

namespace {

struct PacketFree {
  void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;

// A null error string becomes "unknown error". Only an ASCII capital first letter is lowered, so
// errors read like "unpack dns message: header section incomplete".
std::string StatusText(ldns_status status) {
  std::string text = ldns_get_errorstr_by_id(status) ? ldns_get_errorstr_by_id(status) : "unknown error";
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Each record is cloned, so the Message keeps its own copies. A missing record fails the whole
// pack, and the clones already pushed are freed along with the packet.
Result<void> PushSection(ldns_pkt* pkt, ldns_pkt_section section, const std::vector<Record>& records) {
  for (const Record& r : records) {
    if (r.IsNull()) return Fail("pack dns message: missing resource record");
    ldns_pkt_push_rr(pkt, section, ldns_rr_clone(r.raw()));
  }
  return {};
}

// A name ldns cannot parse gives a null owner and an error quoting the name as given, e.g.
// "a..example.".
Result<void> PushQuestion(ldns_pkt* pkt, const Question& q) {
  ldns_rdf* owner = ldns_dname_new_frm_str(q.name.c_str());
  if (owner == nullptr) return Failf("pack dns message: invalid name {}", q.name);
  ldns_rr* rr = ldns_rr_new();
  ldns_rr_set_owner(rr, owner);
  ldns_rr_set_type(rr, static_cast<ldns_rr_type>(q.type));
  ldns_rr_set_class(rr, static_cast<ldns_rr_class>(q.klass));
  ldns_rr_set_question(rr, true);
  ldns_pkt_push_rr(pkt, LDNS_SECTION_QUESTION, rr);
  return {};
}

// Moves the records out of one of the packet's lists; the packet keeps an
// empty list and frees nothing of them.
std::vector<Record> TakeSection(ldns_rr_list* list) {
  std::vector<Record> out;
  if (list == nullptr) return out;
  size_t n = ldns_rr_list_rr_count(list);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(Record::Handle(ldns_rr_list_rr(list, i)));
  ldns_rr_list_set_rr_count(list, 0);
  return out;
}

// Writes big-endian: 0x1234 becomes bytes 0x12 then 0x34.
void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v >> 8 & 0xff);
  out += static_cast<char>(v & 0xff);
}

// The wire form of a fully qualified name of plain labels; nullopt for any
// other name, which the library encodes.
std::optional<std::string> PlainWireName(std::string_view name) {
  // At least one character before a trailing dot is required, so "." and names without the final
  // dot go to the library.
  if (name.size() < 2 || name.back() != '.') return std::nullopt;
  std::string out;
  out.reserve(name.size() + 1);
  for (std::string_view rest = name.substr(0, name.size() - 1); !rest.empty();) {
    size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    // Each label must hold 1 to 63 bytes, because its length byte is written directly.
    if (label.empty() || label.size() > 63) return std::nullopt;
    for (char c : label) {
      if (!IsPlainLabelByte(static_cast<unsigned char>(c))) return std::nullopt;
    }
    out += static_cast<char>(label.size());
    out += label;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
    if (rest.empty()) return std::nullopt;  // an empty label ("a..")
  }
  out += '\0';
  // The 255-byte limit counts the length bytes and the final zero: "abc." encodes as 5 bytes.
  if (out.size() > 255) return std::nullopt;
  return out;
}

// A message of one question with a plain name and nothing else, what the
// cache asks thousands of times a pass, is written here exactly as the
// library writes it: the library builds each in a fresh 64 KiB buffer.
std::optional<std::string> PackPlainQuery(const Message& msg) {
  if (msg.question.size() != 1 || !msg.answer.empty() || !msg.authority.empty() || !msg.additional.empty() ||
      msg.edns) {
    return std::nullopt;
  }
  const Question& q = msg.question[0];
  std::optional<std::string> name = PlainWireName(q.name);
  if (!name) return std::nullopt;
  // The header's flag word: QR is bit 15, opcode bits 11-14, AA 10, TC 9, RD 8, RA 7, AD 5, CD 4,
  // rcode the low 4. A query from NewQuery sets only RD, which gives 0x0100.
  const unsigned flags = (msg.response ? 0x8000u : 0) | (msg.opcode & 0x0fu) << 11 | (msg.authoritative ? 0x400u : 0) |
                         (msg.truncated ? 0x200u : 0) | (msg.recursion_desired ? 0x100u : 0) |
                         (msg.recursion_available ? 0x80u : 0) | (msg.authenticated_data ? 0x20u : 0) |
                         (msg.checking_disabled ? 0x10u : 0) | (static_cast<unsigned>(msg.rcode) & 0x0fu);
  std::string out;
  out.reserve(12 + name->size() + 4);
  Put16(out, msg.id);
  Put16(out, flags);
  // Counts in header order: one question, then zero answer, authority and additional records.
  Put16(out, 1);  // one question, no records
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  out += *name;
  Put16(out, q.type);
  Put16(out, q.klass);
  return out;
}

}  // namespace

uint16_t RandomID() {
  // A renewal pass asks thousands of questions; one call to the kernel per
  // 128 IDs instead of one per ID. Each thread draws from its own block,
  // so the IDs stay as unpredictable as the kernel's bytes.
  thread_local std::array<uint16_t, 128> ids;
  thread_local size_t next = ids.size();
  // next starts at the block's end, so each thread's first call fills the block.
  if (next == ids.size()) {
    size_t got = 0;
    // getrandom may return fewer bytes than asked. The loop keeps asking until all 256 bytes (128
    // IDs) are filled, and retries an interrupted call.
    while (got < sizeof ids) {
      ssize_t n = getrandom(reinterpret_cast<char*>(ids.data()) + got, sizeof ids - got, 0);
      // Only an interrupted call can fail here once the pool is initialised.
      if (n < 0 && errno != EINTR) abort();
      if (n > 0) got += static_cast<size_t>(n);
    }
    next = 0;
  }
  return ids[next++];
}

Message NewQuery(std::string_view name, uint16_t type) {
  Message m;
  m.id = RandomID();
  m.recursion_desired = true;
  // Fqdn keeps the letters' case: "Example.COM" becomes "Example.COM.".
  m.question.push_back(Question{Fqdn(name), type, kClassIN});
  return m;
}

Message ReplyTo(const Message& query) {
  Message m;
  m.id = query.id;
  m.response = true;
  m.opcode = query.opcode;
  m.recursion_desired = query.recursion_desired;
  m.question = query.question;
  return m;
}

Result<std::string> Pack(const Message& msg) {
  if (std::optional<std::string> plain = PackPlainQuery(msg)) return std::move(*plain);
  Packet pkt(ldns_pkt_new());
  ldns_pkt_set_id(pkt.get(), msg.id);
  ldns_pkt_set_qr(pkt.get(), msg.response);
  ldns_pkt_set_opcode(pkt.get(), static_cast<ldns_pkt_opcode>(msg.opcode));
  ldns_pkt_set_aa(pkt.get(), msg.authoritative);
  ldns_pkt_set_tc(pkt.get(), msg.truncated);
  ldns_pkt_set_rd(pkt.get(), msg.recursion_desired);
  ldns_pkt_set_ra(pkt.get(), msg.recursion_available);
  ldns_pkt_set_ad(pkt.get(), msg.authenticated_data);
  ldns_pkt_set_cd(pkt.get(), msg.checking_disabled);
  // Only the low four rcode bits fit the header; the extended bits come from edns->ttl.
  ldns_pkt_set_rcode(pkt.get(), static_cast<uint8_t>(msg.rcode & 0x0f));
  for (const Question& q : msg.question) {
    if (auto r = PushQuestion(pkt.get(), q); !r) return std::unexpected(r.error());
  }
  for (auto [section, records] : {std::pair{LDNS_SECTION_ANSWER, &msg.answer},
                                  std::pair{LDNS_SECTION_AUTHORITY, &msg.authority},
                                  std::pair{LDNS_SECTION_ADDITIONAL, &msg.additional}}) {
    if (auto r = PushSection(pkt.get(), section, *records); !r) return std::unexpected(r.error());
  }
  if (msg.edns) {
    ldns_pkt_set_edns_udp_size(pkt.get(), msg.edns->udp_size);
    // The 32-bit TTL splits into the extended rcode (top 8 bits), the version (next 8) and Z (low
    // 16). For 0x8000, only Z is set, to 0x8000.
    ldns_pkt_set_edns_extended_rcode(pkt.get(), static_cast<uint8_t>(msg.edns->ttl >> 24));
    ldns_pkt_set_edns_version(pkt.get(), static_cast<uint8_t>(msg.edns->ttl >> 16));
    ldns_pkt_set_edns_z(pkt.get(), static_cast<uint16_t>(msg.edns->ttl));
  }
  uint8_t* wire = nullptr;
  size_t size = 0;
  ldns_status status = ldns_pkt2wire(&wire, pkt.get(), &size);
  if (status != LDNS_STATUS_OK) return Fail("pack dns message: " + StatusText(status));
  std::string out(reinterpret_cast<const char*>(wire), size);
  // The library allocated wire; it is released after its bytes are copied into out.
  free(wire);
  return out;
}

Result<Message> Unpack(std::string_view wire) {
  ldns_pkt* raw = nullptr;
  ldns_status status = ldns_wire2pkt(&raw, reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  if (status != LDNS_STATUS_OK) return Fail("unpack dns message: " + StatusText(status));
  // The packet is taken into Packet only after a successful parse.
  Packet pkt(raw);
  Message m;
  m.id = ldns_pkt_id(raw);
  m.response = ldns_pkt_qr(raw);
  m.opcode = static_cast<uint8_t>(ldns_pkt_get_opcode(raw));
  m.authoritative = ldns_pkt_aa(raw);
  m.truncated = ldns_pkt_tc(raw);
  m.recursion_desired = ldns_pkt_rd(raw);
  m.recursion_available = ldns_pkt_ra(raw);
  m.authenticated_data = ldns_pkt_ad(raw);
  m.checking_disabled = ldns_pkt_cd(raw);
  m.rcode = ldns_pkt_get_rcode(raw);
  ldns_rr_list* questions = ldns_pkt_question(raw);
  for (size_t i = 0; questions != nullptr && i < ldns_rr_list_rr_count(questions); ++i) {
    const ldns_rr* q = ldns_rr_list_rr(questions, i);
    m.question.push_back(Question{Record::NameOf(ldns_rr_owner(q)), static_cast<uint16_t>(ldns_rr_get_type(q)),
                                  static_cast<uint16_t>(ldns_rr_get_class(q))});
  }
  // Taking the records out leaves the packet's lists empty, so freeing it does not free the
  // Records.
  m.answer = TakeSection(ldns_pkt_answer(raw));
  m.authority = TakeSection(ldns_pkt_authority(raw));
  m.additional = TakeSection(ldns_pkt_additional(raw));
  // The library lifts the OPT pseudo-record out of the additional section.
  if (ldns_pkt_edns(raw)) {
    // Rebuilds the TTL from the same three fields that Pack splits it into, so Edns values come
    // back unchanged.
    uint32_t ttl = static_cast<uint32_t>(ldns_pkt_edns_extended_rcode(raw)) << 24 |
                   static_cast<uint32_t>(ldns_pkt_edns_version(raw)) << 16 | ldns_pkt_edns_z(raw);
    m.edns = Edns{ldns_pkt_edns_udp_size(raw), ttl};
  }
  return m;
}

}  // namespace vntl::dnsmsg
