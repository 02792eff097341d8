#include "gotmpl/parse.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gotmpl/funcs.h"
#include "gotmpl/lex.h"
#include "gotmpl/strconv.h"

namespace vntl::gotmpl {
namespace {

// Parsing stops at the first error by throwing this; ParseTrees turns it
// into an Error, so nothing is thrown out of this file.
struct ParseFailure {
  std::string message;
};

// Parenthesised expressions and control structures nest by recursion, each
// level costing about a kilobyte of stack; one budget bounds both, so no
// template can exhaust the stack of the thread that parses it.
constexpr int kMaxStackDepth = 1000;
constexpr char kControlDepthExceeded[] = "max control nesting depth exceeded";

// TreeParser parses one template (the top level, a define or a block) from
// the shared lexer, with its own look-ahead and variable scope.
class TreeParser {
 public:
  TreeParser(std::string name, Lexer* lex, TreeSet* set, int stackDepth = 0)
      : lex_(lex), set_(set), stackDepth_(stackDepth) {
    tree_ = std::make_unique<Tree>();
    tree_->name = std::move(name);
  }

  void ParseTopLevel() {
    Parse();
    Add();
  }

 private:
  // ---- Tokens.

  const Item& Next() {
    if (peekCount_ > 0) {
      --peekCount_;
    } else {
      token_[0] = lex_->NextItem();
    }
    return token_[peekCount_];
  }
  void Backup() { ++peekCount_; }
  void Backup2(Item t1) {
    token_[1] = std::move(t1);
    peekCount_ = 2;
  }
  void Backup3(Item t2, Item t1) {
    token_[1] = std::move(t1);
    token_[2] = std::move(t2);
    peekCount_ = 3;
  }
  const Item& Peek() {
    if (peekCount_ > 0) return token_[peekCount_ - 1];
    peekCount_ = 1;
    token_[0] = lex_->NextItem();
    return token_[0];
  }
  Item NextNonSpace() {
    for (;;) {
      const Item& t = Next();
      if (t.type != ItemType::kSpace) return t;
    }
  }
  Item PeekNonSpace() {
    Item t = NextNonSpace();
    Backup();
    return t;
  }

  // ---- Errors.

  [[noreturn]] void Errorf(const std::string& msg) {
    throw ParseFailure{fmt::format("template: {}:{}: {}", set_->parseName, token_[0].line, msg)};
  }

  Item Expect(ItemType expected, const std::string& context) {
    Item t = NextNonSpace();
    if (t.type != expected) Unexpected(t, context);
    return t;
  }

  Item ExpectOneOf(ItemType e1, ItemType e2, const std::string& context) {
    Item t = NextNonSpace();
    if (t.type != e1 && t.type != e2) Unexpected(t, context);
    return t;
  }

  [[noreturn]] void Unexpected(const Item& t, const std::string& context) {
    if (t.type == ItemType::kError) {
      std::string extra;
      if (actionLine_ != 0 && actionLine_ != t.line) {
        extra = fmt::format(" in action started at {}:{}", set_->parseName, actionLine_);
        if (t.val.ends_with(" action")) extra = extra.substr(std::string(" in action").size());
      }
      Errorf(t.String() + extra);
    }
    Errorf(fmt::format("unexpected {} in {}", t.String(), context));
  }

  // ---- Nesting.

  void Enter(const char* exceeded) {
    if (stackDepth_ >= kMaxStackDepth) Errorf(exceeded);
    ++stackDepth_;
  }
  void Leave() { --stackDepth_; }

  // ---- Structure.

  void Add() {
    auto it = set_->trees.find(tree_->name);
    if (it == set_->trees.end() || IsEmptyTree(it->second->root.get())) {
      std::string name = tree_->name;
      set_->trees[name] = std::move(tree_);
      return;
    }
    if (!IsEmptyTree(tree_->root.get())) {
      Errorf("template: multiple definition of template " + Quote(tree_->name));
    }
  }

  // The top level: a list up to EOF, with {{define}} allowed.
  void Parse() {
    tree_->root = std::make_unique<ListNode>(Peek().pos);
    while (Peek().type != ItemType::kEOF) {
      if (Peek().type == ItemType::kLeftDelim) {
        Item delim = Next();
        if (NextNonSpace().type == ItemType::kDefine) {
          TreeParser def("definition", lex_, set_);
          def.ParseDefinition();
          continue;
        }
        Backup2(std::move(delim));
      }
      std::unique_ptr<Node> n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        Errorf("unexpected " + n->String());
      }
      tree_->root->nodes.push_back(std::move(n));
    }
  }

  // {{define "name"}} ... {{end}}, "define" already read.
  void ParseDefinition() {
    const std::string context = "define clause";
    Item name = ExpectOneOf(ItemType::kString, ItemType::kRawString, context);
    tree_->name = UnquoteOrFail(name.val);
    Expect(ItemType::kRightDelim, context);
    auto [list, end] = ItemList();
    tree_->root = std::move(list);
    if (end->type != NodeType::kEnd) Errorf(fmt::format("unexpected {} in {}", end->String(), context));
    Add();
  }

  // Text and actions up to {{end}} or {{else}}, which is returned apart.
  std::pair<std::unique_ptr<ListNode>, std::unique_ptr<Node>> ItemList() {
    auto list = std::make_unique<ListNode>(PeekNonSpace().pos);
    while (PeekNonSpace().type != ItemType::kEOF) {
      std::unique_ptr<Node> n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        return {std::move(list), std::move(n)};
      }
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  std::unique_ptr<Node> TextOrAction() {
    Item t = NextNonSpace();
    switch (t.type) {
      case ItemType::kText:
        return std::make_unique<TextNode>(t.pos, t.val);
      case ItemType::kLeftDelim: {
        actionLine_ = t.line;
        std::unique_ptr<Node> n = Action();
        actionLine_ = 0;
        return n;
      }
      default:
        Unexpected(t, "input");
    }
  }

  std::unique_ptr<Node> Action() {
    Item t = NextNonSpace();
    switch (t.type) {
      case ItemType::kBlock: return BlockControl();
      case ItemType::kBreak: return BreakControl(t, "{{break}}");
      case ItemType::kContinue: return BreakControl(t, "{{continue}}");
      case ItemType::kElse: return ElseControl();
      case ItemType::kEnd:
        return std::make_unique<EndNode>(Expect(ItemType::kRightDelim, "end").pos);
      case ItemType::kIf: return Control(NodeType::kIf, "if");
      case ItemType::kRange: return Control(NodeType::kRange, "range");
      case ItemType::kTemplate: return TemplateControl();
      case ItemType::kWith: return Control(NodeType::kWith, "with");
      default: break;
    }
    Backup();
    Item first = Peek();
    // Variables declared here persist until the enclosing {{end}}.
    return std::make_unique<ActionNode>(first.pos, first.line,
                                        Pipeline("command", ItemType::kRightDelim));
  }

  std::unique_ptr<Node> BreakControl(const Item& keyword, const std::string& context) {
    Item t = NextNonSpace();
    if (t.type != ItemType::kRightDelim) Unexpected(t, context);
    if (rangeDepth_ == 0) Errorf(context + " outside {{range}}");
    if (keyword.type == ItemType::kBreak) return std::make_unique<BreakNode>(keyword.pos, keyword.line);
    return std::make_unique<ContinueNode>(keyword.pos, keyword.line);
  }

  // declarations? command ('|' command)*
  std::unique_ptr<PipeNode> Pipeline(const std::string& context, ItemType end) {
    Item first = PeekNonSpace();
    auto pipe = std::make_unique<PipeNode>(first.pos, first.line);
    for (;;) {  // declarations
      Item v = PeekNonSpace();
      if (v.type != ItemType::kVariable) break;
      Next();
      // A variable followed by ":=", "=" or "," is declared; otherwise it
      // is an operand, and up to three tokens go back.
      Item afterVariable = Peek();
      Item next = PeekNonSpace();
      if (next.type == ItemType::kAssign || next.type == ItemType::kDeclare) {
        pipe->isAssign = next.type == ItemType::kAssign;
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, v.val));
        vars_.push_back(v.val);
        break;
      }
      if (next.type == ItemType::kChar && next.val == ",") {
        NextNonSpace();
        pipe->decl.push_back(std::make_unique<VariableNode>(v.pos, v.val));
        vars_.push_back(v.val);
        if (context == "range" && pipe->decl.size() < 2) {
          ItemType t = PeekNonSpace().type;
          if (t == ItemType::kVariable || t == ItemType::kRightDelim ||
              t == ItemType::kRightParen) {
            continue;  // the second variable of a range
          }
          Errorf("range can only initialize variables");
        }
        Errorf("too many declarations in " + context);
      }
      if (afterVariable.type == ItemType::kSpace) {
        Backup3(std::move(v), std::move(afterVariable));
      } else {
        Backup2(std::move(v));
      }
      break;
    }
    for (;;) {
      Item t = NextNonSpace();
      if (t.type == end) {
        CheckPipeline(*pipe, context);
        return pipe;
      }
      switch (t.type) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
          Backup();
          pipe->cmds.push_back(Command());
          break;
        default:
          Unexpected(t, context);
      }
    }
  }

  void CheckPipeline(const PipeNode& pipe, const std::string& context) {
    if (pipe.cmds.empty()) Errorf("missing value for " + context);
    // Only the first command may be a constant or dot.
    for (size_t i = 1; i < pipe.cmds.size(); ++i) {
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::kBool:
        case NodeType::kDot:
        case NodeType::kNil:
        case NodeType::kNumber:
        case NodeType::kString:
          Errorf(fmt::format("non executable command in pipeline stage {}", i + 1));
        default:
          break;
      }
    }
  }

  // if, range and with.
  std::unique_ptr<Node> Control(NodeType type, const std::string& context) {
    Enter(kControlDepthExceeded);
    const size_t varsBefore = vars_.size();
    std::unique_ptr<PipeNode> pipe = Pipeline(context, ItemType::kRightDelim);
    if (type == NodeType::kRange) ++rangeDepth_;
    auto [list, next] = ItemList();
    if (type == NodeType::kRange) --rangeDepth_;
    std::unique_ptr<ListNode> elseList;
    if (next->type == NodeType::kElse) {
      // "{{else if}}" and "{{else with}}" nest a new if or with in the
      // else branch; its {{end}} closes both.
      if (type == NodeType::kIf && Peek().type == ItemType::kIf) {
        Next();
        elseList = std::make_unique<ListNode>(next->pos);
        elseList->nodes.push_back(Control(NodeType::kIf, "if"));
      } else if (type == NodeType::kWith && Peek().type == ItemType::kWith) {
        Next();
        elseList = std::make_unique<ListNode>(next->pos);
        elseList->nodes.push_back(Control(NodeType::kWith, "with"));
      } else {
        auto [els, end] = ItemList();
        if (end->type != NodeType::kEnd) Errorf("expected end; found " + end->String());
        elseList = std::move(els);
      }
    }
    vars_.resize(varsBefore);
    Leave();
    const int pos = pipe->pos;
    const int line = pipe->line;
    return std::make_unique<BranchNode>(type, pos, line, std::move(pipe), std::move(list),
                                        std::move(elseList));
  }

  std::unique_ptr<Node> ElseControl() {
    Item peek = PeekNonSpace();
    // "{{else if" and "{{else with": leave the keyword for Control.
    if (peek.type == ItemType::kIf || peek.type == ItemType::kWith) {
      return std::make_unique<ElseNode>(peek.pos, peek.line);
    }
    Item t = Expect(ItemType::kRightDelim, "else");
    return std::make_unique<ElseNode>(t.pos, t.line);
  }

  // {{block "name" pipeline}} ... {{end}}: defines the template and calls it.
  std::unique_ptr<Node> BlockControl() {
    const std::string context = "block clause";
    Item t = NextNonSpace();
    std::string name = TemplateName(t, context);
    std::unique_ptr<PipeNode> pipe = Pipeline(context, ItemType::kRightDelim);
    // The block's body is parsed on this stack, one level deeper.
    Enter(kControlDepthExceeded);
    TreeParser block(name, lex_, set_, stackDepth_);
    auto [list, end] = block.ItemList();
    block.tree_->root = std::move(list);
    if (end->type != NodeType::kEnd) Errorf(fmt::format("unexpected {} in {}", end->String(), context));
    block.Add();
    Leave();
    return std::make_unique<TemplateNode>(t.pos, t.line, std::move(name), std::move(pipe));
  }

  std::unique_ptr<Node> TemplateControl() {
    const std::string context = "template clause";
    Item t = NextNonSpace();
    std::string name = TemplateName(t, context);
    std::unique_ptr<PipeNode> pipe;
    if (NextNonSpace().type != ItemType::kRightDelim) {
      Backup();
      pipe = Pipeline(context, ItemType::kRightDelim);
    }
    return std::make_unique<TemplateNode>(t.pos, t.line, std::move(name), std::move(pipe));
  }

  std::string TemplateName(const Item& t, const std::string& context) {
    if (t.type != ItemType::kString && t.type != ItemType::kRawString) Unexpected(t, context);
    return UnquoteOrFail(t.val);
  }

  std::string UnquoteOrFail(const std::string& quoted) {
    auto s = Unquote(quoted);
    if (!s) Errorf("invalid syntax");
    return *s;
  }

  // Operands up to a pipe character, right delimiter or right parenthesis.
  std::unique_ptr<CommandNode> Command() {
    auto cmd = std::make_unique<CommandNode>(PeekNonSpace().pos);
    for (;;) {
      PeekNonSpace();  // skip leading spaces
      if (std::unique_ptr<Node> operand = Operand()) cmd->args.push_back(std::move(operand));
      Item t = Next();
      if (t.type == ItemType::kSpace) continue;
      if (t.type == ItemType::kRightDelim || t.type == ItemType::kRightParen) {
        Backup();
      } else if (t.type != ItemType::kPipe) {
        Unexpected(t, "operand");
      }
      break;
    }
    if (cmd->args.empty()) Errorf("empty command");
    return cmd;
  }

  // A term possibly followed by fields; null when no operand follows.
  std::unique_ptr<Node> Operand() {
    std::unique_ptr<Node> node = Term();
    if (!node) return nullptr;
    if (Peek().type == ItemType::kField) {
      auto chain = std::make_unique<ChainNode>(Peek().pos, std::move(node));
      while (Peek().type == ItemType::kField) chain->field.push_back(Next().val.substr(1));
      switch (chain->node->type) {
        case NodeType::kField:
          return std::make_unique<FieldNode>(chain->pos, chain->String());
        case NodeType::kVariable:
          return std::make_unique<VariableNode>(chain->pos, chain->String());
        case NodeType::kBool:
        case NodeType::kString:
        case NodeType::kNumber:
        case NodeType::kNil:
        case NodeType::kDot:
          Errorf("unexpected . after term " + Quote(chain->node->String()));
        default:
          return chain;
      }
    }
    return node;
  }

  std::unique_ptr<Node> Term() {
    Item t = NextNonSpace();
    switch (t.type) {
      case ItemType::kIdentifier:
        if (!IsBuiltin(t.val)) Errorf("function " + Quote(t.val) + " not defined");
        return std::make_unique<IdentifierNode>(t.pos, t.val);
      case ItemType::kDot:
        return std::make_unique<DotNode>(t.pos);
      case ItemType::kNil:
        return std::make_unique<NilNode>(t.pos);
      case ItemType::kVariable:
        return UseVar(t.pos, t.val);
      case ItemType::kField:
        return std::make_unique<FieldNode>(t.pos, t.val);
      case ItemType::kBool:
        return std::make_unique<BoolNode>(t.pos, t.val == "true");
      case ItemType::kCharConstant:
      case ItemType::kComplex:
      case ItemType::kNumber: {
        auto n = std::make_unique<NumberNode>(t.pos, t.val);
        std::string err = t.type == ItemType::kComplex ? "complex constants are not supported"
                                                       : ParseNumber(n.get(), t.type == ItemType::kCharConstant);
        if (!err.empty()) Errorf(err);
        return n;
      }
      case ItemType::kLeftParen: {
        Enter("max expression depth exceeded");
        std::unique_ptr<Node> pipe = Pipeline("parenthesized pipeline", ItemType::kRightParen);
        Leave();
        return pipe;
      }
      case ItemType::kString:
      case ItemType::kRawString:
        return std::make_unique<StringNode>(t.pos, t.val, UnquoteOrFail(t.val));
      default:
        Backup();
        return nullptr;
    }
  }

  std::unique_ptr<Node> UseVar(int pos, const std::string& name) {
    auto v = std::make_unique<VariableNode>(pos, name);
    for (const auto& known : vars_) {
      if (known == v->ident[0]) return v;
    }
    Errorf("undefined variable " + Quote(v->ident[0]));
  }

  Lexer* lex_;
  TreeSet* set_;
  std::unique_ptr<Tree> tree_;
  Item token_[3];
  int peekCount_ = 0;
  std::vector<std::string> vars_{"$"};
  int actionLine_ = 0;
  int rangeDepth_ = 0;
  int stackDepth_;
};

}  // namespace

Result<std::unique_ptr<TreeSet>> ParseTrees(std::string name, std::string text) {
  auto set = std::make_unique<TreeSet>();
  set->parseName = name;
  set->text = std::move(text);
  Lexer lex(set->text);
  try {
    TreeParser top(std::move(name), &lex, set.get());
    top.ParseTopLevel();
  } catch (const ParseFailure& f) {
    return Fail(f.message);
  }
  return set;
}

}  // namespace vntl::gotmpl
