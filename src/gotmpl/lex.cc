#include "gotmpl/lex.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/utf8.h"
#include "gotmpl/strconv.h"

namespace vntl::gotmpl {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr size_t kTrimMarkerLen = 2;  // the '-' and the space beside it

bool IsSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

// Letters, digits and '_'. Beyond ASCII every printable character counts as
// a letter: the templates we render name nothing outside ASCII, and this
// keeps the lexer free of Unicode tables.
bool IsAlphaNumeric(char32_t r) {
  if (r == '_' || (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z')) {
    return true;
  }
  return r >= 0x80 && r <= 0x10FFFF && IsPrint(r);
}

bool HasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == '-' && IsSpace(static_cast<unsigned char>(s[1]));
}

bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpace(static_cast<unsigned char>(s[0])) && s[1] == '-';
}

size_t RightTrimLength(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpace(static_cast<unsigned char>(s[n - 1]))) --n;
  return s.size() - n;
}

size_t LeftTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsSpace(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

// Go's %#U: "U+0041 'A'", without the character when it does not print.
std::string FormatRuneU(char32_t r) {
  std::string s = fmt::format("U+{:04X}", static_cast<uint32_t>(r));
  if (IsPrint(r)) {
    s += " '";
    common::AppendRune(&s, r);
    s += '\'';
  }
  return s;
}

ItemType Keyword(std::string_view word) {
  if (word == ".") return ItemType::kDot;
  if (word == "block") return ItemType::kBlock;
  if (word == "break") return ItemType::kBreak;
  if (word == "continue") return ItemType::kContinue;
  if (word == "define") return ItemType::kDefine;
  if (word == "else") return ItemType::kElse;
  if (word == "end") return ItemType::kEnd;
  if (word == "if") return ItemType::kIf;
  if (word == "range") return ItemType::kRange;
  if (word == "nil") return ItemType::kNil;
  if (word == "template") return ItemType::kTemplate;
  if (word == "with") return ItemType::kWith;
  return ItemType::kError;
}

}  // namespace

std::string Item::String() const {
  if (type == ItemType::kEOF) return "EOF";
  if (type == ItemType::kError) return val;
  if (type > ItemType::kKeyword) return "<" + val + ">";
  if (val.size() > 10) {
    // Go's "%.10q...": the first ten characters, quoted.
    std::string_view s = val;
    size_t i = 0;
    for (int n = 0; n < 10 && i < s.size(); ++n) {
      i += std::max<size_t>(1, common::DecodeRune(s.substr(i)).size);
    }
    return Quote(s.substr(0, i)) + "...";
  }
  return Quote(val);
}

char32_t Lexer::Next() {
  if (pos_ >= input_.size()) {
    width_ = 0;
    return kEof;
  }
  common::Rune r = common::DecodeRune(input_.substr(pos_));
  width_ = r.size;
  pos_ += width_;
  if (r.value == '\n') ++line_;
  return r.value;
}

char32_t Lexer::Peek() {
  char32_t r = Next();
  Backup();
  return r;
}

void Lexer::Backup() {
  pos_ -= width_;
  if (width_ == 1 && input_[pos_] == '\n') --line_;
}

Item Lexer::Emit(ItemType t) {
  Item item{t, static_cast<int>(start_), std::string(input_.substr(start_, pos_ - start_)),
            startLine_};
  start_ = pos_;
  startLine_ = line_;
  return item;
}

void Lexer::Ignore() {
  line_ += static_cast<int>(std::count(input_.begin() + start_, input_.begin() + pos_, '\n'));
  start_ = pos_;
  startLine_ = line_;
}

bool Lexer::Accept(std::string_view valid) {
  char32_t r = Next();
  if (r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
  Backup();
  return false;
}

void Lexer::AcceptRun(std::string_view valid) {
  while (Accept(valid)) {
  }
}

Item Lexer::Errorf(std::string msg) {
  state_ = State::kDone;
  return Item{ItemType::kError, static_cast<int>(start_), std::move(msg), startLine_};
}

Item Lexer::NextItem() {
  while (state_ != State::kDone) {
    Item item;
    bool got = false;
    switch (state_) {
      case State::kText: got = LexText(&item); break;
      case State::kLeftDelim: got = LexLeftDelim(&item); break;
      case State::kComment: got = LexComment(&item); break;
      case State::kRightDelim: got = LexRightDelim(&item); break;
      case State::kInsideAction: got = LexInsideAction(&item); break;
      case State::kSpace: got = LexSpace(&item); break;
      case State::kIdentifier: got = LexIdentifier(&item); break;
      case State::kField: got = LexFieldOrVariable(&item, ItemType::kField); break;
      case State::kVariable: got = LexFieldOrVariable(&item, ItemType::kVariable); break;
      case State::kChar: got = LexChar(&item); break;
      case State::kNumber: got = LexNumber(&item); break;
      case State::kQuote: got = LexQuote(&item); break;
      case State::kRawQuote: got = LexRawQuote(&item); break;
      case State::kDone: break;
    }
    if (got) return item;
  }
  return Emit(ItemType::kEOF);
}

bool Lexer::AtRightDelim(bool* trimSpaces) const {
  std::string_view rest = input_.substr(pos_);
  if (HasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    *trimSpaces = true;
    return true;
  }
  *trimSpaces = false;
  return rest.starts_with(kRightDelim);
}

// Identifiers end at space, EOF, ". , | : ( )" or the right delimiter.
bool Lexer::AtTerminator() {
  char32_t r = Peek();
  if (IsSpace(r)) return true;
  switch (r) {
    case kEof:
    case '.':
    case ',':
    case '|':
    case ':':
    case ')':
    case '(':
    case '}':
      return true;
  }
  return false;
}

bool Lexer::LexText(Item* out) {
  width_ = 0;
  size_t x = input_.find(kLeftDelim, pos_);
  if (x != std::string_view::npos) {
    pos_ = x;
    size_t trim = 0;
    if (HasLeftTrimMarker(input_.substr(pos_ + kLeftDelim.size()))) {
      trim = RightTrimLength(input_.substr(start_, pos_ - start_));
    }
    pos_ -= trim;
    bool got = false;
    if (pos_ > start_) {
      line_ += static_cast<int>(std::count(input_.begin() + start_, input_.begin() + pos_, '\n'));
      *out = Emit(ItemType::kText);
      got = true;
    }
    pos_ += trim;
    Ignore();
    state_ = State::kLeftDelim;
    return got;
  }
  pos_ = input_.size();
  state_ = State::kDone;
  if (pos_ > start_) {
    line_ += static_cast<int>(std::count(input_.begin() + start_, input_.begin() + pos_, '\n'));
    *out = Emit(ItemType::kText);
    return true;
  }
  *out = Emit(ItemType::kEOF);
  return true;
}

bool Lexer::LexLeftDelim(Item* out) {
  pos_ += kLeftDelim.size();
  const bool trim = HasLeftTrimMarker(input_.substr(pos_));
  const size_t afterMarker = trim ? kTrimMarkerLen : 0;
  if (input_.substr(pos_ + afterMarker).starts_with(kLeftComment)) {
    pos_ += afterMarker;
    Ignore();
    state_ = State::kComment;
    return false;
  }
  *out = Emit(ItemType::kLeftDelim);
  state_ = State::kInsideAction;
  pos_ += afterMarker;
  Ignore();
  parenDepth_ = 0;
  return true;
}

bool Lexer::LexComment(Item* out) {
  pos_ += kLeftComment.size();
  size_t i = input_.find(kRightComment, pos_);
  if (i == std::string_view::npos) {
    *out = Errorf("unclosed comment");
    return true;
  }
  pos_ = i + kRightComment.size();
  bool trim = false;
  if (!AtRightDelim(&trim)) {
    *out = Errorf("comment ends before closing delimiter");
    return true;
  }
  if (trim) pos_ += kTrimMarkerLen;
  pos_ += kRightDelim.size();
  if (trim) pos_ += LeftTrimLength(input_.substr(pos_));
  Ignore();
  state_ = State::kText;
  return false;
}

bool Lexer::LexRightDelim(Item* out) {
  const bool trim = HasRightTrimMarker(input_.substr(pos_));
  if (trim) {
    pos_ += kTrimMarkerLen;
    Ignore();
  }
  pos_ += kRightDelim.size();
  *out = Emit(ItemType::kRightDelim);
  if (trim) {
    pos_ += LeftTrimLength(input_.substr(pos_));
    Ignore();
  }
  state_ = State::kText;
  return true;
}

bool Lexer::LexInsideAction(Item* out) {
  bool trim = false;
  if (AtRightDelim(&trim)) {
    if (parenDepth_ == 0) {
      state_ = State::kRightDelim;
      return false;
    }
    *out = Errorf("unclosed left paren");
    return true;
  }
  state_ = State::kInsideAction;
  char32_t r = Next();
  if (r == kEof) {
    *out = Errorf("unclosed action");
    return true;
  }
  if (IsSpace(r)) {
    Backup();  // put the space back in case this is " -}}"
    state_ = State::kSpace;
    return false;
  }
  switch (r) {
    case '=':
      *out = Emit(ItemType::kAssign);
      return true;
    case ':':
      if (Next() != '=') {
        *out = Errorf("expected :=");
        return true;
      }
      *out = Emit(ItemType::kDeclare);
      return true;
    case '|':
      *out = Emit(ItemType::kPipe);
      return true;
    case '"':
      state_ = State::kQuote;
      return false;
    case '`':
      state_ = State::kRawQuote;
      return false;
    case '$':
      state_ = State::kVariable;
      return false;
    case '\'':
      state_ = State::kChar;
      return false;
    case '(':
      *out = Emit(ItemType::kLeftParen);
      ++parenDepth_;
      return true;
    case ')':
      *out = Emit(ItemType::kRightParen);
      if (--parenDepth_ < 0) *out = Errorf("unexpected right paren " + FormatRuneU(r));
      return true;
  }
  if (r == '.' && pos_ < input_.size() && (input_[pos_] < '0' || input_[pos_] > '9')) {
    state_ = State::kField;
    return false;
  }
  if (r == '.' || r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    Backup();
    state_ = State::kNumber;
    return false;
  }
  if (IsAlphaNumeric(r)) {
    Backup();
    state_ = State::kIdentifier;
    return false;
  }
  if (r < 0x7F && r >= 0x20) {
    *out = Emit(ItemType::kChar);
    return true;
  }
  *out = Errorf("unrecognized character in action: " + FormatRuneU(r));
  return true;
}

// A run of spaces, the first not yet consumed. A space that begins a
// trim-marked right delimiter is left for that delimiter.
bool Lexer::LexSpace(Item* out) {
  int numSpaces = 0;
  while (IsSpace(Peek())) {
    Next();
    ++numSpaces;
  }
  std::string_view lastSpace = input_.substr(pos_ - 1);
  if (HasRightTrimMarker(lastSpace) && lastSpace.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    Backup();  // before the space
    if (numSpaces == 1) {
      state_ = State::kRightDelim;
      return false;
    }
  }
  *out = Emit(ItemType::kSpace);
  state_ = State::kInsideAction;
  return true;
}

bool Lexer::LexIdentifier(Item* out) {
  char32_t r;
  while (IsAlphaNumeric(r = Next())) {
  }
  Backup();
  std::string_view word = input_.substr(start_, pos_ - start_);
  if (!AtTerminator()) {
    *out = Errorf("bad character " + FormatRuneU(r));
    return true;
  }
  ItemType key = Keyword(word);
  if (key > ItemType::kKeyword) {
    *out = Emit(key);
  } else if (word[0] == '.') {
    *out = Emit(ItemType::kField);
  } else if (word == "true" || word == "false") {
    *out = Emit(ItemType::kBool);
  } else {
    *out = Emit(ItemType::kIdentifier);
  }
  state_ = State::kInsideAction;
  return true;
}

// A field ".Name" or a variable "$name"; the '.' or '$' is consumed.
bool Lexer::LexFieldOrVariable(Item* out, ItemType typ) {
  state_ = State::kInsideAction;
  if (AtTerminator()) {  // nothing follows: "." or "$"
    *out = Emit(typ == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
    return true;
  }
  char32_t r;
  while (IsAlphaNumeric(r = Next())) {
  }
  Backup();
  if (!AtTerminator()) {
    *out = Errorf("bad character " + FormatRuneU(r));
    return true;
  }
  *out = Emit(typ);
  return true;
}

// Character constants and quoted strings end at their closing quote; a
// backslash escapes the next character, and neither may span lines.
bool Lexer::LexEscaped(char32_t close, const char* unterminated, ItemType type, Item* out) {
  for (;;) {
    char32_t c = Next();
    if (c == '\\') {
      char32_t r = Next();
      if (r != kEof && r != '\n') continue;
      c = kEof;
    }
    if (c == kEof || c == '\n') {
      *out = Errorf(unterminated);
      return true;
    }
    if (c == close) break;
  }
  *out = Emit(type);
  state_ = State::kInsideAction;
  return true;
}

bool Lexer::LexChar(Item* out) {
  return LexEscaped('\'', "unterminated character constant", ItemType::kCharConstant, out);
}

// Numbers are scanned loosely ("089" and "0x0.2" pass); the parser checks
// them.
bool Lexer::ScanNumber() {
  Accept("+-");
  std::string_view digits = "0123456789_";
  if (Accept("0")) {
    if (Accept("xX")) {
      digits = "0123456789abcdefABCDEF_";
    } else if (Accept("oO")) {
      digits = "01234567_";
    } else if (Accept("bB")) {
      digits = "01_";
    }
  }
  AcceptRun(digits);
  if (Accept(".")) AcceptRun(digits);
  if (digits.size() == 11 && Accept("eE")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  if (digits.size() == 23 && Accept("pP")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  Accept("i");
  if (IsAlphaNumeric(Peek())) {
    Next();
    return false;
  }
  return true;
}

bool Lexer::LexNumber(Item* out) {
  auto bad = [&] {
    *out = Errorf("bad number syntax: " + Quote(input_.substr(start_, pos_ - start_)));
    return true;
  };
  if (!ScanNumber()) return bad();
  char32_t sign = Peek();
  if (sign == '+' || sign == '-') {
    if (!ScanNumber() || input_[pos_ - 1] != 'i') return bad();
    *out = Emit(ItemType::kComplex);
  } else {
    *out = Emit(ItemType::kNumber);
  }
  state_ = State::kInsideAction;
  return true;
}

bool Lexer::LexQuote(Item* out) {
  return LexEscaped('"', "unterminated quoted string", ItemType::kString, out);
}

bool Lexer::LexRawQuote(Item* out) {
  for (;;) {
    char32_t c = Next();
    if (c == kEof) {
      *out = Errorf("unterminated raw quoted string");
      return true;
    }
    if (c == '`') break;
  }
  *out = Emit(ItemType::kRawString);
  state_ = State::kInsideAction;
  return true;
}

}  // namespace vntl::gotmpl
