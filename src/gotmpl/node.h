#ifndef VNTL_GOTMPL_NODE_H_
#define VNTL_GOTMPL_NODE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vntl::gotmpl {

// The parse tree of a template. Nodes print back as template source
// (String), which is how execution errors show where they happened.

enum class NodeType {
  kText, kAction, kBool, kChain, kCommand, kDot, kElse, kEnd, kField, kIdentifier, kIf, kList,
  kNil, kNumber, kPipe, kRange, kString, kTemplate, kVariable, kWith, kBreak, kContinue,
};

struct Node {
  Node(NodeType t, int p) : type(t), pos(p) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual void WriteTo(std::string* out) const = 0;
  std::string String() const;

  const NodeType type;
  const int pos;  // byte offset in the template text
};

struct ListNode : Node {
  explicit ListNode(int p) : Node(NodeType::kList, p) {}
  void WriteTo(std::string* out) const override;
  std::vector<std::unique_ptr<Node>> nodes;
};

struct TextNode : Node {
  TextNode(int p, std::string t) : Node(NodeType::kText, p), text(std::move(t)) {}
  void WriteTo(std::string* out) const override { *out += text; }
  std::string text;
};

struct VariableNode : Node {
  VariableNode(int p, const std::string& ident);  // "$x.Field" split at the dots
  void WriteTo(std::string* out) const override;
  std::vector<std::string> ident;
};

struct CommandNode : Node {
  explicit CommandNode(int p) : Node(NodeType::kCommand, p) {}
  void WriteTo(std::string* out) const override;
  std::vector<std::unique_ptr<Node>> args;
};

struct PipeNode : Node {
  PipeNode(int p, int l) : Node(NodeType::kPipe, p), line(l) {}
  void WriteTo(std::string* out) const override;
  int line;
  bool isAssign = false;  // "=" rather than ":="
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct ActionNode : Node {
  ActionNode(int p, int l, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::kAction, p), line(l), pipe(std::move(pp)) {}
  void WriteTo(std::string* out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
};

struct IdentifierNode : Node {
  IdentifierNode(int p, std::string i) : Node(NodeType::kIdentifier, p), ident(std::move(i)) {}
  void WriteTo(std::string* out) const override { *out += ident; }
  std::string ident;
};

struct DotNode : Node {
  explicit DotNode(int p) : Node(NodeType::kDot, p) {}
  void WriteTo(std::string* out) const override { *out += '.'; }
};

struct NilNode : Node {
  explicit NilNode(int p) : Node(NodeType::kNil, p) {}
  void WriteTo(std::string* out) const override { *out += "nil"; }
};

struct FieldNode : Node {
  FieldNode(int p, const std::string& ident);  // ".A.B" split at the dots
  void WriteTo(std::string* out) const override;
  std::vector<std::string> ident;
};

// A term followed by fields: (pipeline).Field.
struct ChainNode : Node {
  ChainNode(int p, std::unique_ptr<Node> n) : Node(NodeType::kChain, p), node(std::move(n)) {}
  void WriteTo(std::string* out) const override;
  std::unique_ptr<Node> node;
  std::vector<std::string> field;
};

struct BoolNode : Node {
  BoolNode(int p, bool v) : Node(NodeType::kBool, p), value(v) {}
  void WriteTo(std::string* out) const override { *out += value ? "true" : "false"; }
  bool value;
};

// A number constant, kept under every type that can hold it, the way Go's
// untyped constants behave.
struct NumberNode : Node {
  NumberNode(int p, std::string t) : Node(NodeType::kNumber, p), text(std::move(t)) {}
  void WriteTo(std::string* out) const override { *out += text; }
  bool isInt = false;
  bool isUint = false;
  bool isFloat = false;
  int64_t intValue = 0;
  uint64_t uintValue = 0;
  double floatValue = 0;
  std::string text;
};

struct StringNode : Node {
  StringNode(int p, std::string q, std::string t)
      : Node(NodeType::kString, p), quoted(std::move(q)), text(std::move(t)) {}
  void WriteTo(std::string* out) const override { *out += quoted; }
  std::string quoted;  // as written, quotes included
  std::string text;    // the value
};

// {{end}} and {{else}}: returned by the list parser, never kept in a tree.
struct EndNode : Node {
  explicit EndNode(int p) : Node(NodeType::kEnd, p) {}
  void WriteTo(std::string* out) const override { *out += "{{end}}"; }
};

struct ElseNode : Node {
  ElseNode(int p, int l) : Node(NodeType::kElse, p), line(l) {}
  void WriteTo(std::string* out) const override { *out += "{{else}}"; }
  int line;
};

// if, range and with.
struct BranchNode : Node {
  BranchNode(NodeType t, int p, int l, std::unique_ptr<PipeNode> pp, std::unique_ptr<ListNode> ls,
             std::unique_ptr<ListNode> els)
      : Node(t, p), line(l), pipe(std::move(pp)), list(std::move(ls)), elseList(std::move(els)) {}
  void WriteTo(std::string* out) const override;
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> elseList;  // null when there is no else
};

struct TemplateNode : Node {
  TemplateNode(int p, int l, std::string n, std::unique_ptr<PipeNode> pp)
      : Node(NodeType::kTemplate, p), line(l), name(std::move(n)), pipe(std::move(pp)) {}
  void WriteTo(std::string* out) const override;
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // null when the call passes no data
};

struct BreakNode : Node {
  BreakNode(int p, int l) : Node(NodeType::kBreak, p), line(l) {}
  void WriteTo(std::string* out) const override { *out += "{{break}}"; }
  int line;
};

struct ContinueNode : Node {
  ContinueNode(int p, int l) : Node(NodeType::kContinue, p), line(l) {}
  void WriteTo(std::string* out) const override { *out += "{{continue}}"; }
  int line;
};

// Tree is one named template.
struct Tree {
  std::string name;
  std::unique_ptr<ListNode> root;
};

// TreeSet holds the templates of one parsed text: the top-level one and
// every {{define}} and {{block}} in it. Immutable once parsing succeeded.
struct TreeSet {
  std::string parseName;  // the top-level name, shown in every message
  std::string text;       // the parsed text, for error positions
  std::map<std::string, std::unique_ptr<Tree>> trees;
};

// IsEmptyTree: the node holds nothing but white space and comments.
bool IsEmptyTree(const Node* n);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_NODE_H_
