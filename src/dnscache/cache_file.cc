#include "dnscache/cache_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/file.h"
#include "common/path.h"
#include "safe/atomic_write.h"

namespace vntl::dnscache {

namespace {

using nlohmann::json;

// The writer below produces the bytes that nlohmann's dump(2) of the
// snapshot would, in one pass, without building the document first.

// Bytes that a JSON string cannot hold as they are: control characters,
// the quote and the backslash; and bytes above ASCII, which the library's
// encoder handles (it also repairs bad UTF-8, so the bytes stay its).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

// ASCII text is escaped here exactly as the library escapes it: record
// lines hold tabs, so nearly every one needs it.
void WriteString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t start = out.size();
  out += '"';
  const char* run = s.data();  // the first byte not yet copied
  const char* const end = s.data() + s.size();
  for (const char* p = s.data(); p < end; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    if (!kSpecial[u]) continue;
    if (u >= 0x80) {
      out.resize(start);
      out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
    out.append(run, static_cast<size_t>(p - run));
    run = p + 1;
    char esc[6] = {'\\', 0, 0, 0, 0, 0};
    size_t n = 2;
    switch (u) {
      case '"': esc[1] = '"'; break;
      case '\\': esc[1] = '\\'; break;
      case '\b': esc[1] = 'b'; break;
      case '\f': esc[1] = 'f'; break;
      case '\n': esc[1] = 'n'; break;
      case '\r': esc[1] = 'r'; break;
      case '\t': esc[1] = 't'; break;
      default:
        esc[1] = 'u', esc[2] = '0', esc[3] = '0', esc[4] = kHex[u >> 4], esc[5] = kHex[u & 0xf];
        n = 6;
    }
    out.append(esc, n);
  }
  out.append(run, static_cast<size_t>(end - run));
  out += '"';
}

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

// Writes v in decimal, at least width digits, at p; returns the end.
char* PutDigits(char* p, int64_t v, int width) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 || n < width);
  while (n > 0) *p++ = buf[--n];
  return p;
}

// A time as Time::Format writes it, in quotes, without building the text
// through the formatting library: a file has three per entry.
void WriteTime(std::string& out, Time t) {
  const int64_t local = t.UnixSeconds() + t.Offset();
  const int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  const int64_t secs = local - days * 86400;
  // Days to civil date (proleptic Gregorian), after H. Hinnant.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  if (y < 0 || y > 9999) {
    WriteString(out, t.Format());
    return;
  }
  char buf[48];
  char* p = buf;
  *p++ = '"';
  p = PutDigits(p, y, 4);
  *p++ = '-';
  p = PutDigits(p, m, 2);
  *p++ = '-';
  p = PutDigits(p, d, 2);
  *p++ = 'T';
  p = PutDigits(p, secs / 3600, 2);
  *p++ = ':';
  p = PutDigits(p, secs / 60 % 60, 2);
  *p++ = ':';
  p = PutDigits(p, secs % 60, 2);
  if (int32_t ns = t.Nanosecond(); ns != 0) {
    int width = 9;
    while (ns % 10 == 0) ns /= 10, --width;
    *p++ = '.';
    p = PutDigits(p, ns, width);
  }
  if (t.Offset() == 0) {
    *p++ = 'Z';
  } else {
    const int32_t abs = t.Offset() < 0 ? -t.Offset() : t.Offset();
    *p++ = t.Offset() < 0 ? '-' : '+';
    p = PutDigits(p, abs / 3600, 2);
    *p++ = ':';
    p = PutDigits(p, abs / 60 % 60, 2);
  }
  *p++ = '"';
  out.append(buf, static_cast<size_t>(p - buf));
}

void WriteKey(std::string& out, int depth, std::string_view key) {
  Indent(out, depth);
  WriteString(out, key);
  out += ": ";
}

void WriteStrings(std::string& out, int depth, const std::vector<std::string>& list) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    Indent(out, depth + 1);
    WriteString(out, list[i]);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  Indent(out, depth);
  out += ']';
}

// An entry object at the given depth, members in the file's order.
void WriteEntry(std::string& out, int depth, const Entry& e) {
  out += "{\n";
  const int in = depth + 1;
  WriteKey(out, in, "name");
  WriteString(out, e.Name);
  out += ",\n";
  WriteKey(out, in, "qtype");
  out += std::to_string(e.QType);
  out += ",\n";
  for (auto [name, list] : {std::pair{"answers", &e.Answers}, std::pair{"authority", &e.Authority},
                            std::pair{"extra", &e.Extra}}) {
    if (list->empty()) continue;
    WriteKey(out, in, name);
    WriteStrings(out, in, *list);
    out += ",\n";
  }
  WriteKey(out, in, "rcode");
  out += std::to_string(e.RCode);
  out += ",\n";
  WriteKey(out, in, "original_ttl");
  out += std::to_string(e.OriginalTTL);
  out += ",\n";
  WriteKey(out, in, "cached_at");
  WriteTime(out, e.CachedAt);
  out += ",\n";
  WriteKey(out, in, "expires_at");
  WriteTime(out, e.ExpiresAt);
  out += ",\n";
  WriteKey(out, in, "last_access");
  WriteTime(out, e.LastAccess);
  if (e.NetworkGen != 0) {
    out += ",\n";
    WriteKey(out, in, "network_gen");
    out += std::to_string(e.NetworkGen);
  }
  out += '\n';
  Indent(out, depth);
  out += '}';
}

// Decoding follows the usual JSON-to-record rules: members the format does
// not name are ignored, a missing or null member keeps its zero value, and
// a member of the wrong type fails the whole file.
class Decoder {
 public:
  const Error* error() const { return err_ ? &*err_ : nullptr; }

  template <typename T>
  void Unsigned(const json& obj, const char* key, T* out) {
    const json* v = Member(obj, key);
    if (v == nullptr) return;
    if (v->is_number_unsigned() && v->get<uint64_t>() <= std::numeric_limits<T>::max()) {
      *out = static_cast<T>(v->get<uint64_t>());
    } else {
      Mismatch(*v, key, "unsigned integer");
    }
  }

  void Int(const json& obj, const char* key, int* out) {
    const json* v = Member(obj, key);
    if (v == nullptr) return;
    if (v->is_number_integer() && v->get<int64_t>() >= std::numeric_limits<int>::min() &&
        (v->is_number_unsigned() ? v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                                 : v->get<int64_t>() <= std::numeric_limits<int>::max())) {
      *out = static_cast<int>(v->get<int64_t>());
    } else {
      Mismatch(*v, key, "integer");
    }
  }

  void String(const json& obj, const char* key, std::string* out) {
    const json* v = Member(obj, key);
    if (v == nullptr) return;
    if (v->is_string()) {
      *out = v->get<std::string>();
    } else {
      Mismatch(*v, key, "string");
    }
  }

  void Strings(const json& obj, const char* key, std::vector<std::string>* out) {
    const json* v = Member(obj, key);
    if (v == nullptr) return;
    if (!v->is_array()) return Mismatch(*v, key, "array of strings");
    for (const json& s : *v) {
      if (!s.is_string()) return Mismatch(s, key, "string");
      out->push_back(s.get<std::string>());
    }
  }

  void TimeValue(const json& obj, const char* key, Time* out) {
    std::string text;
    const json* v = Member(obj, key);
    if (v == nullptr) return;
    String(obj, key, &text);
    if (err_) return;
    auto t = Time::Parse(text);
    if (!t) {
      err_ = t.error();
    } else {
      *out = *t;
    }
  }

  // The object under key, or nullptr when absent or null.
  const json* Object(const json& obj, const char* key) {
    const json* v = Member(obj, key);
    if (v != nullptr && !v->is_object()) {
      Mismatch(*v, key, "object");
      return nullptr;
    }
    return v;
  }

  void Mismatch(const json& v, std::string_view key, std::string_view want) {
    if (!err_) err_ = Error(fmt::format("json: cannot unmarshal {} into member \"{}\" of type {}", v.type_name(), key, want));
  }

 private:
  const json* Member(const json& obj, const char* key) {
    if (err_) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::optional<Error> err_;
};

Entry DecodeEntry(Decoder& d, const json& j) {
  Entry e;
  if (!j.is_object()) {
    if (!j.is_null()) d.Mismatch(j, "entries", "object");
    return e;
  }
  d.String(j, "name", &e.Name);
  d.Unsigned(j, "qtype", &e.QType);
  d.Strings(j, "answers", &e.Answers);
  d.Strings(j, "authority", &e.Authority);
  d.Strings(j, "extra", &e.Extra);
  d.Int(j, "rcode", &e.RCode);
  d.Unsigned(j, "original_ttl", &e.OriginalTTL);
  d.TimeValue(j, "cached_at", &e.CachedAt);
  d.TimeValue(j, "expires_at", &e.ExpiresAt);
  d.TimeValue(j, "last_access", &e.LastAccess);
  d.Unsigned(j, "network_gen", &e.NetworkGen);
  return e;
}

}  // namespace

bool nestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string encodeCacheFile(const std::vector<Entry>& snapshot, uint64_t gen, Time updated) {
  std::vector<const Entry*> list;
  list.reserve(snapshot.size());
  for (const Entry& e : snapshot) list.push_back(&e);
  return encodeCacheFile(list, gen, updated);
}

std::string encodeCacheFile(const std::vector<const Entry*>& snapshot, uint64_t gen, Time updated) {
  // Keys in "order" keep the snapshot's order; members of "entries" go in
  // byte order of their keys, a later entry of the same key winning.
  std::vector<std::pair<std::string, const Entry*>> sorted;
  sorted.reserve(snapshot.size());
  size_t size = 256;
  for (const Entry* e : snapshot) {
    sorted.emplace_back(dnscache::Key(e->Name, e->QType), e);
    size += 2 * sorted.back().first.size() + e->Name.size() + 320;
    for (const auto* list : {&e->Answers, &e->Authority, &e->Extra}) {
      for (const std::string& rr : *list) size += rr.size() + 16;
    }
  }
  std::string out;
  out.reserve(size);
  out += "{\n";
  WriteKey(out, 1, "version");
  out += std::to_string(kCacheFileVersion);
  out += ",\n";
  WriteKey(out, 1, "network_gen");
  out += std::to_string(gen);
  out += ",\n";
  WriteKey(out, 1, "updated_at");
  WriteTime(out, updated);
  out += ",\n";
  WriteKey(out, 1, "order");
  if (sorted.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < sorted.size(); ++i) {
      Indent(out, 2);
      WriteString(out, sorted[i].first);
      out += i + 1 < sorted.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += ",\n";
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of equal keys the last one stays.
  std::vector<std::pair<std::string, const Entry*>> unique;
  unique.reserve(sorted.size());
  for (auto& item : sorted) {
    if (!unique.empty() && unique.back().first == item.first) {
      unique.back().second = item.second;
    } else {
      unique.push_back(std::move(item));
    }
  }
  WriteKey(out, 1, "entries");
  if (unique.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    for (size_t i = 0; i < unique.size(); ++i) {
      WriteKey(out, 2, unique[i].first);
      WriteEntry(out, 2, *unique[i].second);
      out += i + 1 < unique.size() ? ",\n" : "\n";
    }
    out += "  }";
  }
  out += "\n}\n";
  return out;
}

Result<void> SaveFile(const std::string& path, Cache& cache, const Clock& now) {
  if (auto r = common::MkdirAll(common::Dir(path), 0755); !r) return r;
  Time updated = now().UTC();
  std::string text;
  // The text is made from the entries where they are; the file is written
  // once the cache's lock is let go.
  cache.Visit([&](uint64_t gen, const std::vector<const Entry*>& entries) {
    text = encodeCacheFile(entries, gen, updated);
  });
  return safe::AtomicWrite(path, text, 0600);
}

Result<void> LoadFile(const std::string& path, Cache& cache) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(Error::Sys("stat", path, errno));
  }
  if (st.st_size > kMaxCacheFileSize) return Fail("dns cache file too large");
  auto text = common::ReadFileLimited(path, kMaxCacheFileSize);
  if (!text) return std::unexpected(text.error());
  // The file may have grown since it was measured.
  if (text->size() > static_cast<size_t>(kMaxCacheFileSize)) return Fail("dns cache file too large");

  // A file of nothing but brackets would make millions of nested values
  // before the decoder could refuse it.
  if (!nestingWithin(*text, kMaxCacheFileDepth)) return Fail("dns cache file nested too deeply");
  json root;
  try {
    root = json::parse(*text);
  } catch (const json::exception& e) {
    return Fail(e.what());
  }
  Decoder d;
  if (!root.is_object()) d.Mismatch(root, "", "object");
  int version = 0;
  uint64_t fileGen = 0;
  Time updated;
  std::vector<std::string> order;
  if (!d.error()) {
    d.Int(root, "version", &version);
    d.Unsigned(root, "network_gen", &fileGen);
    d.TimeValue(root, "updated_at", &updated);
    d.Strings(root, "order", &order);
  }
  std::map<std::string, Entry> entries;
  if (const json* obj = d.error() ? nullptr : d.Object(root, "entries")) {
    for (auto it = obj->begin(); it != obj->end() && !d.error(); ++it) {
      entries.insert_or_assign(it.key(), DecodeEntry(d, it.value()));
    }
  }
  if (d.error()) return std::unexpected(*d.error());

  if (version == 0) version = 1;
  if (fileGen == 0) fileGen = 1;
  // Ordered keys first, then the entries the order does not list. The
  // entry checks run once, in ReplaceAll, which skips what fails them.
  std::vector<Entry> collected;
  std::set<std::string, std::less<>> listed(order.begin(), order.end());
  for (const std::string& key : order) {
    if (auto it = entries.find(key); it != entries.end()) collected.push_back(it->second);
  }
  for (auto& [key, e] : entries) {
    if (!listed.contains(key)) collected.push_back(std::move(e));
  }
  for (Entry& e : collected) {
    if (e.NetworkGen == 0 || version < 2) e.NetworkGen = fileGen;
  }
  cache.ReplaceAll(std::move(collected), fileGen);
  return {};
}

}  // namespace vntl::dnscache
