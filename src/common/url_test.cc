#include "common/url.h"

#include <gtest/gtest.h>

namespace vntl::common {
namespace {

TEST(ParseURLTest, Parts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* hostname;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"https://example.com", "https", "example.com", "example.com", "", "", "", ""},
      {"HTTP://Example.COM:8080/a%20b?x=1&y#frag%21", "http", "Example.COM:8080", "Example.COM", "8080", "/a b",
       "x=1&y", "frag!"},
      {"http://[2001:db8::1]:443/", "http", "[2001:db8::1]:443", "2001:db8::1", "443", "/", "", ""},
      {"http://[fe80::1%25en0]/", "http", "[fe80::1%en0]", "fe80::1%en0", "", "/", "", ""},
      {"http://user:p%40ss@host/", "http", "host", "host", "", "/", "", ""},
      {"http://host:/", "http", "host:", "host", "", "/", "", ""},
      {"http:///path", "http", "", "", "", "/path", "", ""},
      {"//example.com/x", "", "example.com", "example.com", "", "/x", "", ""},
      {"example.com/x", "", "", "", "", "example.com/x", "", ""},
      {"a/b:c", "", "", "", "", "a/b:c", "", ""},
      {"file:///tmp/help page.html", "file", "", "", "", "/tmp/help page.html", "", ""},
      {"http://caf%C3%A9.example/", "http", "caf\xC3\xA9.example", "caf\xC3\xA9.example", "", "/", "", ""},
  };
  for (const Case& c : cases) {
    auto u = ParseURL(c.text);
    ASSERT_TRUE(u) << c.text << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.text;
    EXPECT_EQ(u->Port(), c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->rawQuery, c.query) << c.text;
    EXPECT_EQ(u->fragment, c.fragment) << c.text;
  }
}

TEST(ParseURLTest, UserInformation) {
  auto u = ParseURL("http://user:p%40ss@host/");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->hasUser);
  EXPECT_EQ(u->username, "user");
  EXPECT_TRUE(u->hasPassword);
  EXPECT_EQ(u->password, "p@ss");
  // The last "@" ends the user information.
  u = ParseURL("http://a@b@10.0.0.1/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->username, "a@b");
  EXPECT_FALSE(u->hasPassword);
  EXPECT_EQ(u->Hostname(), "10.0.0.1");
}

TEST(ParseURLTest, OpaqueAfterScheme) {
  auto u = ParseURL("mailto:someone@example.com");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "mailto");
  EXPECT_EQ(u->opaque, "someone@example.com");
  EXPECT_EQ(u->host, "");
  u = ParseURL("localhost:8080");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "localhost");
  EXPECT_EQ(u->opaque, "8080");
}

TEST(ParseURLTest, Errors) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://host:8x/", R"(parse "http://host:8x/": invalid port ":8x" after host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://a%2fb/", R"(parse "http://a%2fb/": invalid URL escape "%2f")"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/%2", R"(parse "http://h/%2": invalid URL escape "%2")"},
      {"http://h/#%z", R"(parse "http://h/#%z": invalid URL escape "%z")"},
      {"http://u{s@h/", R"(parse "http://u{s@h/": net/url: invalid userinfo)"},
      {"http://h/\x01", R"(parse "http://h/\x01": net/url: invalid control character in URL)"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"1a:b/c", R"(parse "1a:b/c": first path segment in URL cannot contain colon)"},
  };
  for (const Case& c : cases) {
    auto u = ParseURL(c.text);
    ASSERT_FALSE(u) << c.text;
    EXPECT_EQ(u.error().message(), c.want);
  }
}

}  // namespace
}  // namespace vntl::common
