#ifndef VNTL_GOTMPL_LEX_H_
#define VNTL_GOTMPL_LEX_H_

#include <string>
#include <string_view>

namespace vntl::gotmpl {

// Token kinds of the template language. The keywords come after kKeyword.
enum class ItemType {
  kError,         // the value is the text of the error
  kBool,          // true or false
  kChar,          // a printable ASCII character; a grab bag for ',' and the like
  kCharConstant,  // 'x'
  kComplex,       // 1+2i
  kAssign,        // '='
  kDeclare,       // ':='
  kEOF,
  kField,       // .Name
  kIdentifier,  // a name not starting with '.'
  kLeftDelim,   // "{{"
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,  // `raw`, quotes included
  kRightDelim,  // "}}"
  kRightParen,
  kSpace,     // a run of white space inside an action
  kString,    // "quoted", quotes included
  kText,      // plain text outside actions
  kVariable,  // $ or $name
  kKeyword,   // only marks where the keywords start
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType type = ItemType::kEOF;
  int pos = 0;      // byte offset of the item in the input
  std::string val;  // the item's text
  int line = 1;     // line of the item's start

  // How the item appears in parse errors: EOF, <keyword>, or its quoted
  // text (the first ten characters and "..." when longer).
  std::string String() const;
};

// Lexer cuts template text into items, with the trim markers ("{{- ",
// " -}}") applied and comments dropped. It reads a text that outlives it.
// After an error item or EOF every further call returns EOF.
class Lexer {
 public:
  explicit Lexer(std::string_view input) : input_(input) {}

  Item NextItem();

 private:
  // A state scans input and may produce an item; it names the next state.
  enum class State {
    kDone, kText, kLeftDelim, kComment, kRightDelim, kInsideAction, kSpace, kIdentifier,
    kField, kVariable, kChar, kNumber, kQuote, kRawQuote,
  };
  static constexpr char32_t kEof = 0xFFFFFFFF;

  char32_t Next();
  char32_t Peek();
  void Backup();
  Item Emit(ItemType t);
  void Ignore();
  bool Accept(std::string_view valid);
  void AcceptRun(std::string_view valid);
  Item Errorf(std::string msg);
  bool AtTerminator();
  bool AtRightDelim(bool* trimSpaces) const;
  bool ScanNumber();

  bool LexText(Item* out);
  bool LexLeftDelim(Item* out);
  bool LexComment(Item* out);
  bool LexRightDelim(Item* out);
  bool LexInsideAction(Item* out);
  bool LexSpace(Item* out);
  bool LexIdentifier(Item* out);
  bool LexFieldOrVariable(Item* out, ItemType typ);
  bool LexChar(Item* out);
  bool LexNumber(Item* out);
  bool LexQuote(Item* out);
  bool LexEscaped(char32_t close, const char* unterminated, ItemType type, Item* out);
  bool LexRawQuote(Item* out);

  std::string_view input_;
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t width_ = 0;
  int parenDepth_ = 0;
  int line_ = 1;
  int startLine_ = 1;
  State state_ = State::kText;
};

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_LEX_H_
