#include "dnscache/cache_file.h"

#include <sys/stat.h>

#include <algorithm>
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

// Text that needs no escaping and no UTF-8 repair goes out as it is; any
// other string is left to the library's encoder, so the bytes stay its.
void WriteString(std::string& out, std::string_view s) {
  bool plain = true;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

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
  WriteString(out, e.CachedAt.Format());
  out += ",\n";
  WriteKey(out, in, "expires_at");
  WriteString(out, e.ExpiresAt.Format());
  out += ",\n";
  WriteKey(out, in, "last_access");
  WriteString(out, e.LastAccess.Format());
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
  // Keys in "order" keep the snapshot's order; members of "entries" go in
  // byte order of their keys, a later entry of the same key winning.
  std::vector<std::pair<std::string, const Entry*>> sorted;
  sorted.reserve(snapshot.size());
  for (const Entry& e : snapshot) sorted.emplace_back(dnscache::Key(e.Name, e.QType), &e);
  std::string out;
  out.reserve(snapshot.size() * 512 + 256);
  out += "{\n";
  WriteKey(out, 1, "version");
  out += std::to_string(kCacheFileVersion);
  out += ",\n";
  WriteKey(out, 1, "network_gen");
  out += std::to_string(gen);
  out += ",\n";
  WriteKey(out, 1, "updated_at");
  WriteString(out, updated.Format());
  out += ",\n";
  WriteKey(out, 1, "order");
  std::vector<std::string> order;
  order.reserve(sorted.size());
  for (const auto& [key, e] : sorted) order.push_back(key);
  WriteStrings(out, 1, order);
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
  uint64_t gen = cache.NetworkGen();
  Time updated = now().UTC();
  std::vector<Entry> snapshot = cache.Snapshot();
  return safe::AtomicWrite(path, encodeCacheFile(snapshot, gen, updated), 0600);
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
