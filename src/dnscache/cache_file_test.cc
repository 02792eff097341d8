#include "dnscache/cache_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "common/file.h"
#include "common/path.h"
#include "testing/temp_dir.h"

namespace vntl::dnscache {
namespace {

using std::chrono::seconds;

const Time kNow = Time::Unix(1'700'000'000);

Clock Fixed(Time t) {
  return [t] { return t; };
}

Entry A(std::string name, std::string ip, uint64_t gen) {
  return Entry{.Name = name,
               .QType = 1,
               .Answers = {name + "\t60\tIN\tA\t" + ip},
               .OriginalTTL = 60,
               .CachedAt = kNow,
               .ExpiresAt = kNow.Add(seconds(60)),
               .LastAccess = kNow.Add(std::chrono::nanoseconds(1500)),
               .NetworkGen = gen};
}

// An entry object as the file holds it, for hand-written files.
std::string EntryJSON(const std::string& name, const std::string& ip, const std::string& gen_member = "") {
  return "{\"name\": \"" + name + "\", \"qtype\": 1, \"answers\": [\"" + name + "\\t60\\tIN\\tA\\t" + ip +
         "\"], \"rcode\": 0, \"original_ttl\": 60, \"cached_at\": \"2023-11-14T22:13:20Z\", "
         "\"expires_at\": \"2023-11-14T22:14:20Z\", \"last_access\": \"2023-11-14T22:13:20Z\"" +
         gen_member + "}";
}

std::vector<std::string> Names(const Cache& c) {
  std::vector<std::string> out;
  for (const Entry& e : c.Snapshot()) out.push_back(e.Name + "@" + std::to_string(e.NetworkGen));
  return out;
}

class CacheFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string path_ = dir_.Path("sub/folder/dns-cache.lru.json");
};

TEST_F(CacheFileTest, SaveWritesTheDocumentedLayout) {
  Cache c(10, Fixed(kNow));
  c.BumpNetworkGen();
  c.BumpNetworkGen();
  c.Put(Entry{.Name = "gone.example.", .QType = 28, .Authority = {"example.\t30\tIN\tSOA\tns. h. 1 2 3 4 5"},
              .RCode = 3, .OriginalTTL = 30, .NetworkGen = 0});
  c.Put(A("b.example.", "192.0.2.2", 2));
  ASSERT_TRUE(SaveFile(path_, c, Fixed(kNow.Add(std::chrono::milliseconds(500)).WithOffset(3600))).has_value());

  EXPECT_EQ(*common::ReadFile(path_), R"({
  "version": 2,
  "network_gen": 2,
  "updated_at": "2023-11-14T22:13:20.5Z",
  "order": [
    "b.example.|A",
    "gone.example.|AAAA"
  ],
  "entries": {
    "b.example.|A": {
      "name": "b.example.",
      "qtype": 1,
      "answers": [
        "b.example.\t60\tIN\tA\t192.0.2.2"
      ],
      "rcode": 0,
      "original_ttl": 60,
      "cached_at": "2023-11-14T22:13:20Z",
      "expires_at": "2023-11-14T22:14:20Z",
      "last_access": "2023-11-14T22:13:20.0000015Z",
      "network_gen": 2
    },
    "gone.example.|AAAA": {
      "name": "gone.example.",
      "qtype": 28,
      "authority": [
        "example.\t30\tIN\tSOA\tns. h. 1 2 3 4 5"
      ],
      "rcode": 3,
      "original_ttl": 30,
      "cached_at": "2023-11-14T22:13:20Z",
      "expires_at": "2023-11-14T22:13:50Z",
      "last_access": "2023-11-14T22:13:20Z"
    }
  }
}
)");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CacheFileTest, EmptyCache) {
  Cache c(10);
  ASSERT_TRUE(SaveFile(path_, c, Fixed(kNow)).has_value());
  EXPECT_EQ(*common::ReadFile(path_),
            "{\n  \"version\": 2,\n  \"network_gen\": 0,\n  \"updated_at\": \"2023-11-14T22:13:20Z\",\n"
            "  \"order\": [],\n  \"entries\": {}\n}\n");
}

TEST_F(CacheFileTest, SaveAndLoadKeepEntriesOrderAndGeneration) {
  Cache c(10, Fixed(kNow));
  for (int i = 0; i < 3; ++i) c.BumpNetworkGen();
  c.Put(A("a.example.", "192.0.2.1", 3));
  c.Put(A("B.example.", "192.0.2.2", 3));
  c.Put(Entry{.Name = "gone.example.", .QType = 1, .RCode = 3, .OriginalTTL = 30, .NetworkGen = 3});
  c.Put(A("c.example.", "192.0.2.3", 3));
  c.Put(A("a.example.", "192.0.2.4", 3));
  ASSERT_TRUE(SaveFile(path_, c).has_value());

  Cache loaded(10);
  ASSERT_TRUE(LoadFile(path_, loaded).has_value());
  EXPECT_EQ(loaded.NetworkGen(), 3u);
  EXPECT_EQ(loaded.Snapshot(), c.Snapshot());
}

TEST_F(CacheFileTest, LoadsVersionOneFilesIntoGenerationOne) {
  dir_.WriteFile("v1.json", R"({"order": ["a.example.|A", "b.example.|A"], "entries": {
      "a.example.|A": )" + EntryJSON("a.example.", "192.0.2.1", ", \"network_gen\": 3") + R"(,
      "b.example.|A": )" + EntryJSON("b.example.", "192.0.2.2") + "}}");
  Cache c(10);
  ASSERT_TRUE(LoadFile(dir_.Path("v1.json"), c).has_value());
  EXPECT_EQ(c.NetworkGen(), 1u);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"a.example.@1", "b.example.@1"}));
}

TEST_F(CacheFileTest, LoadSelectsEntriesByGenerationOrderAndValidity) {
  dir_.WriteFile("v2.json", R"({"version": 2, "network_gen": 5, "future_member": [1, 2],
    "order": ["old.example.|A", "missing.example.|A", "cur.example.|A", "nogen.example.|A", "private.example.|A"],
    "entries": {
      "old.example.|A": )" + EntryJSON("old.example.", "192.0.2.1", ", \"network_gen\": 3") + R"(,
      "cur.example.|A": )" + EntryJSON("cur.example.", "192.0.2.2", ", \"network_gen\": 5") + R"(,
      "nogen.example.|A": )" + EntryJSON("nogen.example.", "192.0.2.3") + R"(,
      "private.example.|A": )" + EntryJSON("private.example.", "192.168.1.1") + R"(,
      "unlisted.example.|A": )" + EntryJSON("unlisted.example.", "192.0.2.4") + R"(,
      "wrong-key": )" + EntryJSON("rekeyed.example.", "192.0.2.5") + "}}");
  Cache c(10);
  c.Put(A("before.example.", "192.0.2.9", 0));
  ASSERT_TRUE(LoadFile(dir_.Path("v2.json"), c).has_value());
  EXPECT_EQ(c.NetworkGen(), 5u);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"cur.example.@5", "nogen.example.@5", "unlisted.example.@5",
                                                "rekeyed.example.@5"}));
}

TEST_F(CacheFileTest, LoadFillsAMissingLastAccessWithNow) {
  dir_.WriteFile("f.json", R"({"version": 2, "network_gen": 1, "entries": {"a.example.|A":
    {"name": "a.example.", "qtype": 1, "answers": ["a.example.\t60\tIN\tA\t192.0.2.1"], "last_access": null}}})");
  Cache c(10, Fixed(kNow));
  ASSERT_TRUE(LoadFile(dir_.Path("f.json"), c).has_value());
  ASSERT_EQ(c.Len(), 1u);
  EXPECT_EQ(c.Snapshot()[0].LastAccess, kNow);
}

TEST_F(CacheFileTest, SizeLimitIsSixteenMebibytes) {
  std::string doc = R"({"version": 2, "network_gen": 1, "entries": {"a.example.|A": )" +
                    EntryJSON("a.example.", "192.0.2.1") + "}}";
  std::string exact = doc + std::string(kMaxCacheFileSize - doc.size(), ' ');
  dir_.WriteFile("exact.json", exact);
  dir_.WriteFile("over.json", exact + " ");
  Cache c(10);
  ASSERT_TRUE(LoadFile(dir_.Path("exact.json"), c).has_value());
  EXPECT_EQ(c.Len(), 1u);
  c.Put(A("kept.example.", "192.0.2.7", 1));
  auto over = LoadFile(dir_.Path("over.json"), c);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "dns cache file too large");
  EXPECT_EQ(c.Len(), 2u);
}

TEST_F(CacheFileTest, LoadErrorsLeaveTheCacheAlone) {
  dir_.WriteFile("plain-file", "x");
  dir_.WriteFile("bad.json", "{\"order\": [");
  dir_.WriteFile("wrong.json", R"({"version": "2"})");
  dir_.WriteFile("wrong-entry.json", R"({"entries": {"a.example.|A": {"name": "a.example.", "qtype": 70000}}})");
  dir_.WriteFile("bad-time.json", R"({"updated_at": "yesterday"})");
  struct Case {
    std::string path, err;
  } cases[] = {
      {dir_.Path("plain-file/dns.json"), "stat " + dir_.Path("plain-file/dns.json") + ": not a directory"},
      {dir_.Path("bad.json"),
       "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {dir_.Path("wrong.json"), "json: cannot unmarshal string into member \"version\" of type integer"},
      {dir_.Path("wrong-entry.json"), "json: cannot unmarshal number into member \"qtype\" of type unsigned integer"},
      {dir_.Path("bad-time.json"), "parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\""},
  };
  Cache c(10);
  c.Put(A("kept.example.", "192.0.2.7", 0));
  for (const Case& k : cases) {
    auto r = LoadFile(k.path, c);
    ASSERT_FALSE(r.has_value()) << k.path;
    EXPECT_EQ(r.error().message(), k.err);
  }
  EXPECT_TRUE(LoadFile(dir_.Path("none.json"), c).has_value());
  EXPECT_EQ(Names(c), std::vector<std::string>{"kept.example.@0"});
}

TEST_F(CacheFileTest, SaveReportsAFolderThatCannotBeMade) {
  dir_.WriteFile("plain-file", "x");
  Cache c(10);
  auto r = SaveFile(dir_.Path("plain-file/sub/cache.json"), c);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "mkdir " + dir_.Path("plain-file") + ": not a directory");
}

// The file's text as the JSON library writes the document: the definition
// the streaming writer is held to.
std::string LibraryEncoding(const std::vector<Entry>& snapshot, uint64_t gen, Time updated) {
  using nlohmann::ordered_json;
  auto entryJSON = [](const Entry& e) {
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
  };
  ordered_json root;
  root["version"] = kCacheFileVersion;
  root["network_gen"] = gen;
  root["updated_at"] = updated.Format();
  ordered_json order = ordered_json::array();
  std::map<std::string, ordered_json> sorted;
  for (const Entry& e : snapshot) {
    order.push_back(Key(e.Name, e.QType));
    sorted.insert_or_assign(Key(e.Name, e.QType), entryJSON(e));
  }
  root["order"] = std::move(order);
  ordered_json entries = ordered_json::object();
  for (auto& [key, value] : sorted) entries[key] = std::move(value);
  root["entries"] = std::move(entries);
  return root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

TEST(CacheFileEncodingTest, WritesTheBytesTheLibraryWrites) {
  Entry odd = A("odd.example.", "192.0.2.9", 0);
  odd.Answers = {"tab\tquote\"back\\slash", std::string("ctl\x01\x1f\x7f", 6), "utf8 \xc3\xa9 \xe2\x80\x94",
                 "bad \xff\xfe utf8 \xc3", "/slash"};
  odd.Authority = {""};
  odd.Extra = {"x"};
  odd.RCode = -1;
  odd.QType = 65535;
  odd.OriginalTTL = 4294967295u;
  Entry big = A("Big.Example.", "192.0.2.1", UINT64_MAX);
  Entry sameKey = A("big.example.", "192.0.2.2", 7);  // same key as big; the later one stays
  std::vector<std::vector<Entry>> snapshots = {
      {},
      {A("b.example.", "192.0.2.2", 2)},
      {A("b.example.", "192.0.2.2", 2), A("a.example.", "192.0.2.1", 1), odd, big, sameKey},
  };
  std::vector<Entry> many;
  for (int i = 0; i < 300; ++i) many.push_back(A("n" + std::to_string(i * 7919 % 1000) + ".example.", "192.0.2.1", 3));
  snapshots.push_back(many);
  // Times of every shape: zero, offsets either way, fractions, the last
  // year written in four digits and beyond, before 1970.
  std::vector<Entry> times;
  const Time shapes[] = {Time(),
                         Time::Unix(0),
                         Time::Unix(-1, 5),
                         Time::Unix(951782400, 100),  // 2000-02-29
                         kNow.WithOffset(3600),
                         kNow.Add(std::chrono::nanoseconds(120000000)).WithOffset(-34200),
                         kNow.WithOffset(20700),
                         Time::Unix(253402300799, 999999999),  // 9999-12-31T23:59:59.999999999Z
                         Time::Unix(253402300800)};
  for (size_t i = 0; i < std::size(shapes); ++i) {
    Entry e = A("t" + std::to_string(i) + ".example.", "192.0.2.1", 1);
    e.CachedAt = e.ExpiresAt = e.LastAccess = shapes[i];
    times.push_back(e);
  }
  snapshots.push_back(times);
  for (const auto& snap : snapshots) {
    Time updated = kNow.Add(std::chrono::nanoseconds(123456789));
    EXPECT_EQ(encodeCacheFile(snap, 5, updated), LibraryEncoding(snap, 5, updated)) << snap.size();
  }
}

TEST_F(CacheFileTest, DeepNestingFailsBeforeDecoding) {
  Cache c(10, Fixed(kNow));
  c.BumpNetworkGen();
  c.Put(A("kept.example.", "192.0.2.1", 1));
  // The largest file allowed, all brackets.
  ASSERT_TRUE(common::MkdirAll(common::Dir(path_), 0700).has_value());
  ASSERT_TRUE(common::WriteFile(path_, std::string(kMaxCacheFileSize, '['), 0600).has_value());
  auto loaded = LoadFile(path_, c);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "dns cache file nested too deeply");
  EXPECT_EQ(Names(c), std::vector<std::string>{"kept.example.@1"});

  // Brackets inside strings are text, not nesting.
  std::string deepText(1000, '[');
  ASSERT_TRUE(common::WriteFile(path_, "{\"note\": \"" + deepText + "\\\"" + deepText + "\", \"order\": [], \"entries\": {}}", 0600)
                  .has_value());
  EXPECT_TRUE(LoadFile(path_, c).has_value());
  EXPECT_EQ(c.Len(), 0u);
  EXPECT_TRUE(nestingWithin("[[[[]]]]", 4));
  EXPECT_FALSE(nestingWithin("[[[[[]]]]]", 4));
}

}  // namespace
}  // namespace vntl::dnscache
