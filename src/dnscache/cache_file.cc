#include "dnscache/cache_file.h"

#include <sys/stat.h>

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
using nlohmann::ordered_json;

ordered_json EntryJSON(const Entry& e) {
  ordered_json j;
  j["name"] = e.Name;
  j["qtype"] = e.QType;
  if (!e.Answers.empty()) j["answers"] = e.Answers;
  if (!e.Authority.empty()) j["authority"] = e.Authority;
  if (!e.Extra.empty()) j["extra"] = e.Extra;
  j["rcode"] = e.RCode;
  j["original_ttl"] = e.OriginalTTL;
  j["cached_at"] = e.CachedAt.Format();
  j["expires_at"] = e.ExpiresAt.Format();
  j["last_access"] = e.LastAccess.Format();
  if (e.NetworkGen != 0) j["network_gen"] = e.NetworkGen;
  return j;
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

Result<void> SaveFile(const std::string& path, Cache& cache, const Clock& now) {
  if (auto r = common::MkdirAll(common::Dir(path), 0755); !r) return r;
  uint64_t gen = cache.NetworkGen();
  Time updated = now().UTC();
  std::vector<Entry> snapshot = cache.Snapshot();

  ordered_json root;
  root["version"] = kCacheFileVersion;
  root["network_gen"] = gen;
  root["updated_at"] = updated.Format();
  ordered_json order = ordered_json::array();
  std::map<std::string, ordered_json> sorted;
  for (const Entry& e : snapshot) {
    std::string key = Key(e.Name, e.QType);
    order.push_back(key);
    sorted.insert_or_assign(std::move(key), EntryJSON(e));
  }
  root["order"] = std::move(order);
  ordered_json entries = ordered_json::object();
  for (auto& [key, value] : sorted) entries[key] = std::move(value);
  root["entries"] = std::move(entries);

  std::string text = root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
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
