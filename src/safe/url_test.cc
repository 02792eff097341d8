#include "safe/url.h"

#include <gtest/gtest.h>

namespace vntl::safe {
namespace {

using platform::IPAddr;

// A host lookup that answers from a table and records what it was asked.
class FakeLookup {
 public:
  void Answer(std::vector<std::string> addrs) {
    answer_.clear();
    for (const auto& a : addrs) answer_.push_back(*IPAddr::Parse(a));
    error_.reset();
  }
  void Fail(const Error& err) { error_ = err; }

  platform::HostLookup Func() {
    return [this](std::string_view host) -> Result<std::vector<IPAddr>> {
      asked_.emplace_back(host);
      if (error_) return std::unexpected(*error_);
      return answer_;
    };
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::vector<IPAddr> answer_;
  std::optional<Error> error_;
  std::vector<std::string> asked_;
};

struct Case {
  const char* url;
  const char* want;  // "" for success
};

// Verdicts that need no lookup, the same for both forms.
const Case kStaticCases[] = {
    {"", "empty url"},
    {" \t\n", "empty url"},
    {"-http://example.com", "invalid url"},
    {"http://[::1", R"(parse url: parse "http://[::1": missing ']' in host)"},
    {"http://exa mple.com/", R"(parse url: parse "http://exa mple.com/": invalid character " " in host name)"},
    {"http://example.com:port/", R"(parse url: parse "http://example.com:port/": invalid port ":port" after host)"},
    {":/x", R"(parse url: parse ":/x": missing protocol scheme)"},
    {"ftp://example.com/", R"(unsupported url scheme "ftp")"},
    {"FILE:///etc/passwd", R"(unsupported url scheme "file")"},
    {"javascript:alert(1)", R"(unsupported url scheme "javascript")"},
    {"example.com/path", R"(unsupported url scheme "")"},
    {"//example.com/path", R"(unsupported url scheme "")"},
    {"http:///path", "url host is required"},
    {"https://:443/", "url host is required"},
    {"http:example.com", "url host is required"},
    {"http://localhost/", "url host is not allowed"},
    {"http://LocalHost:8080/x", "url host is not allowed"},
    {"http://api.localhost/", "url host is not allowed"},
    {"http://127.0.0.1/", "url host is not allowed"},
    {"http://[::1]:8080/", "url host is not allowed"},
    {"http://10.0.0.1/", "url host is not allowed"},
    {"http://[::ffff:192.168.0.1]/", "url host is not allowed"},
    {"https://user:pw@10.0.0.1/", "url host is not allowed"},
    {"http://169.254.169.254/latest/meta-data", "url host is not allowed"},
    {"https://8.8.8.8/", ""},
    {" HTTPS://user:pw@1.1.1.1:8443/x?y#z ", ""},
    {"http://[2606:4700:4700::1111]/", ""},
};

TEST(ValidateHTTPURLTest, VerdictsWithoutLookup) {
  FakeLookup lookup;
  for (const Case& c : kStaticCases) {
    auto r = ValidateHTTPURL(c.url, lookup.Func());
    if (*c.want == '\0') {
      EXPECT_TRUE(r) << c.url << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
  EXPECT_TRUE(lookup.asked().empty());
}

TEST(ValidateHTTPURLTest, NamesAreResolved) {
  struct LookupCase {
    const char* url;
    std::vector<std::string> answer;
    const char* asked;
    const char* want;
  } cases[] = {
      {"https://example.com/", {"93.184.215.14", "2606:2800:21f:cb07:6820:80da:af6b:8b2c"}, "example.com", ""},
      {"https://Example.COM./x", {"93.184.215.14"}, "example.com.", ""},
      {"http://10.0.0.1@example.com/", {"93.184.215.14"}, "example.com", ""},
      {"https://rebind.example/", {"93.184.215.14", "192.168.1.1"}, "rebind.example", "url host is not allowed"},
      {"https://v6.example/", {"fd00::1"}, "v6.example", "url host is not allowed"},
      {"https://empty.example/", {}, "empty.example", "url host did not resolve"},
      {"http://[fe80::1%25en0]/", {"fe80::1"}, "fe80::1%en0", "url host is not allowed"},
  };
  for (const LookupCase& c : cases) {
    FakeLookup lookup;
    lookup.Answer(c.answer);
    auto r = ValidateHTTPURL(c.url, lookup.Func());
    EXPECT_EQ(lookup.asked(), std::vector<std::string>{c.asked}) << c.url;
    if (*c.want == '\0') {
      EXPECT_TRUE(r) << c.url << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(ValidateHTTPURLTest, LookupErrorIsWrapped) {
  FakeLookup lookup;
  Error cause("lookup store.example: no such host");
  lookup.Fail(cause);
  auto r = ValidateHTTPURL("https://store.example/api", lookup.Func());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "resolve url host: lookup store.example: no such host");
  EXPECT_TRUE(r.error().Is(cause));
}

TEST(ValidateHTTPURLStaticTest, SameVerdictsWithoutLookup) {
  for (const Case& c : kStaticCases) {
    auto r = ValidateHTTPURLStatic(c.url);
    if (*c.want == '\0') {
      EXPECT_TRUE(r) << c.url << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

TEST(ValidateHTTPURLStaticTest, NamesPassUnresolvedAndZonedLiteralsAreJudged) {
  EXPECT_TRUE(ValidateHTTPURLStatic("https://store.example/api?x=1"));
  EXPECT_TRUE(ValidateHTTPURLStatic("http://captive.example/hotspot-detect.html"));
  EXPECT_EQ(ValidateHTTPURLStatic("http://[fe80::1%25en0]/").error().message(), "url host is not allowed");
  EXPECT_TRUE(ValidateHTTPURLStatic("http://[2001:db8::1%25en0]/"));
}

}  // namespace
}  // namespace vntl::safe
