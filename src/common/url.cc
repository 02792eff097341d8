#include "common/url.h"

#include <algorithm>

#include "common/quote.h"

namespace vntl::common {

namespace {

// Which part of a URL a text comes from; decides what it may contain.
enum class Part { kHost, kZone, kUserPassword, kPath, kFragment };

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether an ASCII byte must be percent-encoded inside a host: registered
// names allow the sub-delimiters, and ":" "[" "]" belong to host:port.
bool NotAllowedInHost(char c) {
  if (IsAlnum(c)) return false;
  static constexpr std::string_view kAllowed = "-_.~!$&'()*+,;=:[]<>\"";
  return kAllowed.find(c) == std::string_view::npos;
}

Error ParseError(std::string_view text, std::string_view why) {
  return Error("parse " + Quote(text) + ": " + std::string(why));
}

// Checks the percent-escapes (and, in a host, the characters) of s and
// returns it decoded; the error is the reason alone.
Result<std::string> Unescape(std::string_view s, Part part) {
  bool host_like = part == Part::kHost || part == Part::kZone;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Failf("invalid URL escape {}", Quote(s.substr(i, 3)));
      }
      std::string_view esc = s.substr(i, 3);
      // A host may escape only non-ASCII bytes, and "%25" (a zone's "%").
      if (part == Part::kHost && Unhex(s[i + 1]) < 8 && esc != "%25") {
        return Failf("invalid URL escape {}", Quote(esc));
      }
      if (part == Part::kZone) {
        char v = static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (esc != "%25" && v != ' ' && NotAllowedInHost(v)) {
          return Failf("invalid URL escape {}", Quote(esc));
        }
      }
      i += 3;
      continue;
    }
    if (host_like && static_cast<unsigned char>(c) < 0x80 && NotAllowedInHost(c)) {
      return Failf("invalid character {} in host name", Quote(s.substr(i, 1)));
    }
    ++i;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidUserinfo(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return IsAlnum(c) || kAllowed.find(c) != std::string_view::npos; });
}

// Splits "scheme:rest"; no scheme when the text does not start with one.
Result<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      return std::pair{text.substr(0, i), text.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), text};
}

Result<std::string> ParseHost(std::string_view host) {
  if (host.starts_with('[')) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) return Failf("invalid port {} after host", Quote(colon_port));
    // An IPv6 zone is introduced by "%25" and may escape more than a host.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto before = Unescape(host.substr(0, zone), Part::kHost);
      if (!before) return before;
      auto zone_text = Unescape(host.substr(zone, close - zone), Part::kZone);
      if (!zone_text) return zone_text;
      auto after = Unescape(host.substr(close), Part::kHost);
      if (!after) return after;
      return *before + *zone_text + *after;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) return Failf("invalid port {} after host", Quote(colon_port));
  }
  return Unescape(host, Part::kHost);
}

Result<void> ParseAuthority(std::string_view authority, URL* url) {
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return std::unexpected(host.error());
  url->host = std::move(*host);
  if (at == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Fail("net/url: invalid userinfo");
  url->hasUser = true;
  size_t colon = userinfo.find(':');
  auto user = Unescape(userinfo.substr(0, colon), Part::kUserPassword);
  if (!user) return std::unexpected(user.error());
  url->username = std::move(*user);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Part::kUserPassword);
    if (!password) return std::unexpected(password.error());
    url->hasPassword = true;
    url->password = std::move(*password);
  }
  return {};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Everything but the fragment; the error is the reason alone.
Result<URL> ParseWithoutFragment(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return Fail("net/url: invalid control character in URL");
  }
  URL url;
  if (text == "*") {
    url.path = "*";
    return url;
  }
  auto split = SplitScheme(text);
  if (!split) return std::unexpected(split.error());
  url.scheme = Lower(split->first);
  std::string_view rest = split->second;
  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.rawQuery = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = rest;  // a rootless path, as in "mailto:x"
      return url;
    }
    // "cache_object:foo/bar" must not pass for a relative path.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Fail("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    if (auto r = ParseAuthority(authority.substr(0, slash), &url); !r) return std::unexpected(r.error());
  }
  auto path = Unescape(rest, Part::kPath);
  if (!path) return std::unexpected(path.error());
  url.path = std::move(*path);
  return url;
}

}  // namespace

std::string URL::Hostname() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) h = h.substr(0, colon);
  if (h.size() >= 2 && h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string URL::Port() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) return std::string(h.substr(colon + 1));
  return "";
}

Result<URL> ParseURL(std::string_view text) {
  size_t hash = text.find('#');
  std::string_view without_fragment = text.substr(0, hash);
  auto url = ParseWithoutFragment(without_fragment);
  if (!url) return std::unexpected(ParseError(without_fragment, url.error().message()));
  if (hash == std::string_view::npos) return url;
  auto fragment = Unescape(text.substr(hash + 1), Part::kFragment);
  if (!fragment) return std::unexpected(ParseError(text, fragment.error().message()));
  url->fragment = std::move(*fragment);
  return url;
}

}  // namespace vntl::common
