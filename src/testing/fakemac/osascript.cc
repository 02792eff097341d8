#include "testing/fakemac/osascript.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/process.h"
#include "testing/fakemac/state.h"
#include "testing/fakemac/tools.h"

namespace vntl::testing::fakemac {

namespace {

using Lines = std::vector<std::string>;

// A word, a string literal (its text unescaped) or one of "{", "}", ",".
struct Token {
  enum Kind { kWord, kString, kPunct } kind;
  std::string text;
};

// Reads a string literal whose opening quote is at line[i]; advances i
// past the closing quote. nullopt when it never closes.
std::optional<std::string> ReadString(std::string_view line, size_t& i) {
  std::string text;
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      ++i;
      return text;
    }
    if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      continue;
    }
    text += c;
  }
  return std::nullopt;
}

bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::vector<Token>> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      std::optional<std::string> s = ReadString(line, i);
      if (!s) return std::nullopt;
      tokens.push_back({Token::kString, *s});
    } else if (c == '{' || c == '}' || c == ',') {
      tokens.push_back({Token::kPunct, std::string(1, c)});
      ++i;
    } else if (IsWordChar(c)) {
      size_t start = i;
      while (i < line.size() && IsWordChar(line[i])) ++i;
      tokens.push_back({Token::kWord, std::string(line.substr(start, i - start))});
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// Walks the tokens of one statement; every reader consumes only on a match.
class Tokens {
 public:
  explicit Tokens(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool Done() const { return pos_ == tokens_.size(); }
  bool Word(std::string_view w) { return Take(Token::kWord, w); }
  bool Punct(std::string_view p) { return Take(Token::kPunct, p); }
  bool Words(std::initializer_list<std::string_view> ws) {
    size_t saved = pos_;
    for (std::string_view w : ws) {
      if (!Word(w)) {
        pos_ = saved;
        return false;
      }
    }
    return true;
  }
  std::optional<std::string> String() {
    if (pos_ == tokens_.size() || tokens_[pos_].kind != Token::kString) return std::nullopt;
    return tokens_[pos_++].text;
  }
  std::optional<std::string> AnyWord() {
    if (pos_ == tokens_.size() || tokens_[pos_].kind != Token::kWord) return std::nullopt;
    return tokens_[pos_++].text;
  }

 private:
  bool Take(Token::Kind kind, std::string_view text) {
    if (pos_ == tokens_.size() || tokens_[pos_].kind != kind || tokens_[pos_].text != text) return false;
    ++pos_;
    return true;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

struct Alert {
  ShownAlert shown;
  std::string defaultButton;
};

// {"A", "B", ...}
std::optional<std::vector<std::string>> ReadList(Tokens& t) {
  std::vector<std::string> items;
  if (!t.Punct("{")) return std::nullopt;
  do {
    std::optional<std::string> s = t.String();
    if (!s) return std::nullopt;
    items.push_back(*s);
  } while (t.Punct(","));
  if (!t.Punct("}")) return std::nullopt;
  return items;
}

// After "display alert": T [message M] [as STYLE] [buttons {..}] [default button B].
std::optional<Alert> ParseAlert(Tokens& t) {
  Alert a;
  std::optional<std::string> title = t.String();
  if (!title) return std::nullopt;
  a.shown.title = *title;
  if (t.Word("message")) {
    std::optional<std::string> message = t.String();
    if (!message) return std::nullopt;
    a.shown.message = *message;
  }
  if (t.Word("as")) {
    std::optional<std::string> style = t.AnyWord();
    if (!style) return std::nullopt;
    a.shown.style = *style;
  }
  if (t.Word("buttons")) {
    std::optional<std::vector<std::string>> buttons = ReadList(t);
    if (!buttons) return std::nullopt;
    a.shown.buttons = *buttons;
  }
  if (t.Words({"default", "button"})) {
    std::optional<std::string> button = t.String();
    if (!button) return std::nullopt;
    a.defaultButton = *button;
  }
  if (!t.Done()) return std::nullopt;
  return a;
}

// The button the user clicks: the one the desktop names when the alert has
// it, otherwise the default button, the last button, or "OK".
std::string Pressed(const Alert& a, const Desktop& d) {
  const std::vector<std::string>& b = a.shown.buttons;
  if (b.empty()) return "OK";
  for (const std::string& name : b) {
    if (name == d.button) return name;
  }
  return a.defaultButton.empty() ? b.back() : a.defaultButton;
}

ToolResult Print(std::string out, std::string err, int status) { return {std::move(out), std::move(err), status}; }

ToolResult ExecError(const Lines& lines, std::string_view text, int code) {
  return Print("", fmt::format("0:{}: execution error: {} ({})\n", lines[0].size(), text, code), 1);
}

ToolResult SyntaxError(const Lines& lines) {
  return Print("", fmt::format("0:{}: syntax error: A unknown token can’t go here. (-2740)\n", lines[0].size()), 1);
}

// What the script prints once the user clicked `pressed`.
ToolResult AlertAnswer(const std::string& pressed, const Lines& lines) {
  if (pressed == "Cancel") return ExecError(lines, "User canceled.", -128);
  if (lines.size() == 1) return Print("button returned:" + pressed + "\n", "", 0);
  if (lines.size() == 2 && lines[1] == "button returned of result") return Print(pressed + "\n", "", 0);
  return SyntaxError(lines);
}

ToolResult ShowAlert(const Alert& alert, const Lines& lines, State& s) {
  if (!s.desktop.session) return ExecError(lines, "No user interaction allowed.", -1713);
  s.alerts.push_back(alert.shown);
  ToolResult r = AlertAnswer(Pressed(alert, s.desktop), lines);
  r.changed = true;
  return r;
}

// do shell script hands back its output with line feeds turned into
// carriage returns and the last line end dropped.
std::string ScriptText(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = '\r';
  }
  return text;
}

ToolResult RunShell(const std::string& command, const Lines& lines) {
  platform::RunResult r = platform::Run({"/bin/sh", "-c", command}, platform::RunOptions::SeparateOutput());
  if (r.ok()) {
    std::string out = ScriptText(r.out);
    return Print(out.empty() ? "" : out + "\n", "", 0);
  }
  std::string err = ScriptText(r.err);
  if (err.empty()) err = "The command exited with a non-zero status.";
  return ExecError(lines, err, r.exitCode);
}

// The desktop as the state says, read under the state lock.
std::optional<Desktop> ReadDesktop(const std::string& dir) {
  Desktop d;
  auto read = Update(dir, [&](State& s) {
    d = s.desktop;
    return false;
  });
  if (!read) return std::nullopt;
  return d;
}

ToolResult ShellScript(const std::string& dir, Tokens& t, const Lines& lines) {
  std::optional<std::string> command = t.String();
  bool admin = t.Words({"with", "administrator", "privileges"});
  if (!command || !t.Done() || lines.size() != 1) return SyntaxError(lines);
  std::optional<Desktop> desktop = ReadDesktop(dir);
  if (!desktop) return Print("", "fakemac: cannot read the state\n", 70);
  if (admin && !desktop->session) return ExecError(lines, "No user interaction allowed.", -1713);
  if (admin && !desktop->adminApproves) return ExecError(lines, "User canceled.", -128);
  return RunShell(*command, lines);
}

ToolResult DisplayAlert(const std::string& dir, Tokens& t, const Lines& lines) {
  std::optional<Alert> alert = ParseAlert(t);
  if (!alert) return SyntaxError(lines);
  ToolResult result;
  auto updated = Update(dir, [&](State& s) {
    result = ShowAlert(*alert, lines, s);
    return result.changed;
  });
  if (!updated) return Print("", "fakemac: " + updated.error().message() + "\n", 70);
  return result;
}

ToolResult Script(const std::string& dir, const Lines& lines) {
  std::optional<std::vector<Token>> tokens = Tokenize(lines[0]);
  if (!tokens) return SyntaxError(lines);
  Tokens t(std::move(*tokens));
  if (t.Words({"display", "alert"})) return DisplayAlert(dir, t, lines);
  if (t.Words({"do", "shell", "script"})) return ShellScript(dir, t, lines);
  return SyntaxError(lines);
}

}  // namespace

int RunOsascript(const std::string& dir, const std::vector<std::string>& args) {
  Lines lines;
  for (size_t i = 0; i + 1 < args.size() && args[i] == "-e"; i += 2) lines.push_back(args[i + 1]);
  ToolResult r = lines.empty() || lines.size() * 2 != args.size()
                     ? Print("", "usage: osascript [-e statement]... \n", 1)
                     : Script(dir, lines);
  std::fputs(r.out.c_str(), stdout);
  std::fputs(r.err.c_str(), stderr);
  return r.status;
}

}  // namespace vntl::testing::fakemac
