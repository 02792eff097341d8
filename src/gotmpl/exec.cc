/*
 * Runs a parsed Go-style text template against a Value and returns the text it prints. ExecuteTree
 * makes a State, binds $ to the data and walks the tree. Walk appends text nodes and printed
 * action values to one output string, which every nested template call shares. Pipelines go
 * through EvalPipeline, EvalCommand and the field, variable and function evaluators. Variables
 * live on a stack that each scope marks and truncates back, and the first error is thrown with the
 * current node's location and caught only in ExecuteTree.
 */
#include "gotmpl/exec.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gotmpl/format.h"
#include "gotmpl/funcs.h"
#include "gotmpl/strconv.h"

namespace vntl::gotmpl {
namespace {

// Execution stops at the first error by throwing this; ExecuteTree turns
// it into an Error, so nothing is thrown out of this file.
struct ExecFailure {
  // Already carries the template name and, when one is known, the location prefix that Errorf
  // builds.
  std::string message;
};

// Template calls and the control structures open inside them recurse on the
// C++ stack; one count bounds them together, since the parser's limit holds
// per template only. Go allows far deeper nesting, which only runaway
// recursion ever reaches.
constexpr int kMaxExecDepth = 1000;

// How a walk ended: normally, or at {{break}} / {{continue}} inside range.
enum class Flow { kNormal, kBreak, kContinue };

using Args = std::span<const Node* const>;
using Final = std::optional<Value>;  // the previous command's value, if any

// State is one execution of one template: its output, variables and the
// node being evaluated (for messages).
class State {
 public:
  // out is shared with every template this one calls, and depth carries the caller's count, so the
  // limit spans all nested States together.
  State(const TreeSet& set, std::string name, std::string* out, int depth)
      : set_(set), name_(std::move(name)), out_(out), depth_(depth) {}

  // A later push shadows an earlier one of the same name, because FindVar searches from the end.
  void PushVar(std::string name, Value v) { vars_.emplace_back(std::move(name), std::move(v)); }

  // With no node recorded yet, the message names just the template; otherwise it adds the parse
  // name with line and column, the quoted template name and the node's text.
  [[noreturn]] void Errorf(const std::string& msg) const {
    if (node_ == nullptr) {
      throw ExecFailure{fmt::format("template: {}: {}", name_, msg)};
    }
    throw ExecFailure{fmt::format("template: {}: executing {} at <{}>: {}", Location(*node_),
                                  Quote(name_), node_->String(), msg)};
  }

  // Records each node before evaluating it so that errors point at it. A returned kBreak or
  // kContinue climbs through lists and if/with until the enclosing range handles it.
  Flow Walk(const Value& dot, const Node* node) {
    At(node);
    switch (node->type) {
      case NodeType::kAction: {
        // Variables declared here live on until the enclosing {{end}}, and
        // a declaration prints nothing.
        const auto* a = static_cast<const ActionNode*>(node);
        Value v = EvalPipeline(dot, a->pipe.get());
        if (a->pipe->decl.empty()) PrintValue(node, v);
        return Flow::kNormal;
      }
      case NodeType::kBreak: return Flow::kBreak;
      case NodeType::kContinue: return Flow::kContinue;
      case NodeType::kIf:
      case NodeType::kWith:
      case NodeType::kRange: {
        const auto* b = static_cast<const BranchNode*>(node);
        // Counts the open structure toward the same limit as template calls; the decrement
        // afterwards gives the count back for the following siblings.
        Deeper(b->pipe.get());
        Flow f = node->type == NodeType::kRange ? WalkRange(dot, b) : WalkIfOrWith(dot, b);
        --depth_;
        return f;
      }
      case NodeType::kList:
        for (const auto& n : static_cast<const ListNode*>(node)->nodes) {
          Flow f = Walk(dot, n.get());
          if (f != Flow::kNormal) return f;
        }
        return Flow::kNormal;
      case NodeType::kTemplate:
        WalkTemplate(dot, static_cast<const TemplateNode*>(node));
        return Flow::kNormal;
      case NodeType::kText:
        *out_ += static_cast<const TextNode*>(node)->text;
        return Flow::kNormal;
      default: Errorf("unknown node: " + node->String());
    }
  }

 private:
  void At(const Node* n) { node_ = n; }

  // One level deeper; fails at `at` past the limit.
  void Deeper(const Node* at) {
    // Fails when the count already equals the limit, so at most 1000 levels are ever open; the
    // error is reported at the structure's pipeline.
    if (depth_ == kMaxExecDepth) {
      At(at);
      TooDeep();
    }
    ++depth_;
  }
  [[noreturn]] void TooDeep() const { Errorf(fmt::format("exceeded maximum template depth ({})", kMaxExecDepth)); }

  // pos is a byte offset into the source text. The line is one plus the number of newlines before
  // it, and the column counts bytes from zero after the last of them, so for "ab\ncd" and pos 4
  // this gives name:2:1.
  std::string Location(const Node& n) const {
    std::string_view text = std::string_view(set_.text).substr(0, n.pos);
    size_t nl = text.rfind('\n');
    size_t col = nl == std::string_view::npos ? n.pos : n.pos - (nl + 1);
    int line = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    return fmt::format("{}:{}:{}", set_.parseName, line, col);
  }

  // ---- Variables.

  size_t Mark() const { return vars_.size(); }
  // Drops every variable pushed since the mark was taken.
  void Pop(size_t mark) { vars_.resize(mark); }

  // Searching from the end finds the innermost declaration; an unknown name is an execution error.
  Value& FindVar(const std::string& name) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    Errorf("undefined variable: " + name);
  }

  // ---- Walking.

  Flow WalkIfOrWith(const Value& dot, const BranchNode* b) {
    // Marking before the pipeline keeps the variables it declares visible in both branches and
    // removes them afterwards.
    const size_t mark = Mark();
    Value val = EvalPipeline(dot, b->pipe.get());
    Flow f = Flow::kNormal;
    if (IsTrue(val)) {
      // with rebinds dot to the tested value; if keeps the caller's dot.
      f = Walk(b->type == NodeType::kWith ? val : dot, b->list.get());
    } else if (b->elseList) {
      f = Walk(dot, b->elseList.get());
    }
    Pop(mark);
    return f;
  }

  // A := declaration in the range pipeline is pushed by EvalPipeline with the whole collection as
  // its value, and each iteration then overwrites those slots. With {{range $i, $e := .}}, the
  // last pushed, $e, gets the element and the one before it, $i, gets the index. An = assignment
  // sets existing variables instead: one name takes the element, and two names take the index and
  // the element.
  Flow WalkRange(const Value& dot, const BranchNode* r) {
    At(r);
    const size_t outer = Mark();
    Value val = EvalPipeline(dot, r->pipe.get());
    const size_t mark = Mark();  // the range's own variables are below this
    const auto& decl = r->pipe->decl;
    auto oneIteration = [&](const Value& index, const Value& elem) {
      if (!decl.empty()) {
        if (r->pipe->isAssign) {
          SetVar(decl[0]->ident[0], decl.size() > 1 ? index : elem);
        } else {
          vars_[vars_.size() - 1].second = elem;  // the last declared gets the element
        }
      }
      if (decl.size() > 1) {
        if (r->pipe->isAssign) {
          SetVar(decl[1]->ident[0], elem);
        } else {
          vars_[vars_.size() - 2].second = index;
        }
      }
      Flow f = Walk(elem, r->list.get());
      // Popping the body's own variables after each iteration keeps the range's variables at the
      // top, where the slot writes above expect them.
      Pop(mark);
      return f;
    };
    bool ran = false;
    switch (val.kind()) {
      case Value::Kind::kList: {
        const auto& items = val.Items();
        for (size_t i = 0; i < items.size(); ++i) {
          ran = true;
          // A continue only ends this iteration; a break leaves the loop.
          if (oneIteration(Value::Int(static_cast<int64_t>(i)), items[i]) == Flow::kBreak) break;
        }
        break;
      }
      case Value::Kind::kMap:
        for (const auto& [key, elem] : val.Entries()) {  // in sorted key order
          ran = true;
          if (oneIteration(Value::String(key), elem) == Flow::kBreak) break;
        }
        break;
      case Value::Kind::kInvalid:
        break;  // nothing to range over, like an empty map
      default:
        // Any other kind, such as a string or a number, is an error.
        Errorf("range can't iterate over " + Sprint(std::span(&val, 1)));
    }
    Flow f = Flow::kNormal;
    // The else runs only when no iteration ran: an empty list or map, or an invalid value.
    if (!ran && r->elseList) {
      f = Walk(dot, r->elseList.get());
      // A {{break}} of an enclosing range inside this else only ends this
      // range; a {{continue}} reaches the enclosing one.
      if (f == Flow::kBreak) f = Flow::kNormal;
    }
    // Removes the range's declared variables once the loop is over.
    Pop(outer);
    return f;
  }

  // The called template gets its own State, which shares the output but holds only $. Its errors
  // therefore name it, and it cannot see the caller's variables. The depth check here bounds
  // recursive calls.
  void WalkTemplate(const Value& dot, const TemplateNode* t) {
    At(t);
    auto it = set_.trees.find(t->name);
    if (it == set_.trees.end()) Errorf("template " + Quote(t->name) + " not defined");
    if (depth_ == kMaxExecDepth) TooDeep();
    // Variables declared by the call's pipeline persist here.
    Value newDot = EvalPipeline(dot, t->pipe.get());
    State called(set_, t->name, out_, depth_ + 1);
    called.PushVar("$", newDot);  // a called template sees no variables of its caller
    called.Walk(newDot, it->second->root.get());
  }

  // An invalid value prints as the text "<no value>" instead of going through Sprint.
  void PrintValue(const Node* n, const Value& v) {
    At(n);
    if (!v.IsValid()) {
      *out_ += "<no value>";
      return;
    }
    *out_ += Sprint(std::span(&v, 1));
  }

  // ---- Evaluation.

  void SetVar(const std::string& name, Value v) { FindVar(name) = std::move(v); }

  // A missing pipeline yields an invalid value. Every declared name receives the same final value:
  // := pushes a new variable, while = overwrites the nearest existing one and fails if none
  // exists.
  Value EvalPipeline(const Value& dot, const PipeNode* pipe) {
    if (pipe == nullptr) return Value();
    At(pipe);
    Final final;
    for (const auto& cmd : pipe->cmds) {
      final = EvalCommand(dot, *cmd, final);  // each result is the next command's last argument
    }
    Value value = *final;
    for (const auto& var : pipe->decl) {
      if (pipe->isAssign) {
        SetVar(var->ident[0], value);
      } else {
        PushVar(var->ident[0], value);
      }
    }
    return value;
  }

  // A literal, variable or parenthesised pipeline cannot take arguments, whether written after it
  // or piped in, so {{1 | 2}} fails here.
  void NotAFunction(Args args, const Final& final) {
    if (args.size() > 1 || final) Errorf("can't give argument to non-function " + args[0]->String());
  }

  // The first argument decides how the command is evaluated; fields, chains, functions and
  // variables take the remaining arguments and the piped value themselves.
  Value EvalCommand(const Value& dot, const CommandNode& cmd, const Final& final) {
    std::vector<const Node*> argv;
    for (const auto& a : cmd.args) argv.push_back(a.get());
    const Args args(argv);
    const Node* first = argv[0];
    switch (first->type) {
      case NodeType::kField:
        return EvalFieldNode(dot, static_cast<const FieldNode*>(first), args, final);
      case NodeType::kChain:
        return EvalChainNode(dot, static_cast<const ChainNode*>(first), args, final);
      case NodeType::kIdentifier:
        return EvalFunction(dot, static_cast<const IdentifierNode*>(first), &cmd, args, final);
      case NodeType::kPipe:
        // A parenthesised pipeline holds its own arguments.
        NotAFunction(args, final);
        return EvalPipeline(dot, static_cast<const PipeNode*>(first));
      case NodeType::kVariable:
        return EvalVariableNode(dot, static_cast<const VariableNode*>(first), args, final);
      default:
        break;
    }
    At(first);
    NotAFunction(args, final);
    switch (first->type) {
      case NodeType::kBool: return Value::Bool(static_cast<const BoolNode*>(first)->value);
      case NodeType::kDot: return dot;
      case NodeType::kNil: Errorf("nil is not a command");
      case NodeType::kNumber: return IdealConstant(static_cast<const NumberNode*>(first));
      case NodeType::kString: return Value::String(static_cast<const StringNode*>(first)->text);
      default: Errorf("can't evaluate command " + Quote(first->String()));
    }
  }

  // A number whose type the context does not fix: its spelling decides.
  Value IdealConstant(const NumberNode* n) {
    At(n);
    const std::string& t = n->text;
    const bool hexInt = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') &&
                        t.find_first_of("pP") == std::string::npos;
    const bool runeInt = !t.empty() && t[0] == '\'';
    if (n->isFloat && !hexInt && !runeInt && t.find_first_of(".eEpP") != std::string::npos) {
      return Value::Float(n->floatValue);
    }
    if (n->isInt) return Value::Int(n->intValue);
    if (n->isUint) Errorf(t + " overflows int");
    return Value();
  }

  Value EvalFieldNode(const Value& dot, const FieldNode* field, Args args, const Final& final) {
    At(field);
    return EvalFieldChain(dot, field->ident, args, final);
  }

  Value EvalChainNode(const Value& dot, const ChainNode* chain, Args args, const Final& final) {
    At(chain);
    if (chain->field.empty()) Errorf("internal error: no fields in evalChainNode");
    // An explicit nil cannot have fields taken from it, unlike a variable that merely holds
    // nothing.
    if (chain->node->type == NodeType::kNil) {
      Errorf("indirection through explicit nil in " + chain->String());
    }
    // The chain's base, such as the parenthesised part of (.A).B, is evaluated first, and the
    // field path is then applied to its value.
    Value pipe = EvalArg(dot, ParamType::kAny, chain->node.get());
    return EvalFieldChain(pipe, chain->field, args, final);
  }

  Value EvalVariableNode(const Value& dot, const VariableNode* var, Args args, const Final& final) {
    At(var);
    // A bare $x takes no arguments; $x.A.B walks the fields starting from the variable's value.
    Value value = FindVar(var->ident[0]);
    if (var->ident.size() == 1) {
      NotAFunction(args, final);
      return value;
    }
    std::vector<std::string> fields(var->ident.begin() + 1, var->ident.end());
    return EvalFieldChain(value, fields, args, final);
  }

  // .X.Y.Z: every field but the last takes no arguments.
  Value EvalFieldChain(Value receiver, const std::vector<std::string>& ident, Args args,
                       const Final& final) {
    // Intermediate fields get no arguments; only the last field sees the command's arguments and
    // the piped value.
    for (size_t i = 0; i + 1 < ident.size(); ++i) {
      receiver = EvalField(ident[i], {}, std::nullopt, receiver);
    }
    return EvalField(ident.back(), args, final, receiver);
  }

  // .Name on a struct or map; a field of nothing is nothing.
  Value EvalField(const std::string& fieldName, Args args, const Final& final,
                  const Value& receiver) {
    // A field of an invalid value is itself invalid, so .A.B with no A prints <no value> instead
    // of failing.
    if (!receiver.IsValid()) return Value();
    const bool hasArgs = args.size() > 1 || final.has_value();
    if (receiver.kind() == Value::Kind::kStruct) {
      // A struct without the named field falls through to the error below.
      if (const Value* f = receiver.Field(fieldName)) {
        if (hasArgs) Errorf(fieldName + " has arguments but cannot be invoked as function");
        return *f;
      }
    } else if (receiver.kind() == Value::Kind::kMap) {
      if (hasArgs) Errorf(fieldName + " is not a method but has arguments");
      // A missing map key yields an invalid value rather than an error.
      auto it = receiver.Entries().find(fieldName);
      return it != receiver.Entries().end() ? it->second : Value();
    }
    Errorf("can't evaluate field " + fieldName + " in type " + receiver.TypeName());
  }

  Value EvalFunction(const Value& dot, const IdentifierNode* node, const Node* cmd, Args args,
                     const Final& final) {
    At(node);
    // Only builtins can be called.
    const Builtin* fn = FindBuiltin(node->ident);
    if (fn == nullptr) Errorf(Quote(node->ident) + " is not a defined function");
    return EvalCall(dot, *fn, cmd, args, final);
  }

  Value EvalCall(const Value& dot, const Builtin& fn, const Node* node, Args args,
                 const Final& final) {
    // args[0] is the function's own identifier and is dropped; the text of the first real argument
    // is kept for call's error message.
    const std::string name(fn.name);
    std::string calleeName;
    if (!args.empty()) {
      if (args.size() > 1) calleeName = args[1]->String();
      args = args.subspan(1);  // the first is the function itself
    }
    // The piped value counts as one more argument, so {{.X | f}} gives f one argument. A variadic
    // builtin needs at least numIn-1 arguments, and any other builtin needs exactly numIn.
    const size_t numIn = args.size() + (final ? 1 : 0);
    size_t numFixed = args.size();
    if (fn.variadic) {
      numFixed = fn.numIn - 1;
      if (numIn < numFixed) {
        Errorf(fmt::format("wrong number of args for {}: want at least {} got {}", name,
                           fn.numIn - 1, args.size()));
      }
    } else if (numIn != static_cast<size_t>(fn.numIn)) {
      Errorf(fmt::format("wrong number of args for {}: want {} got {}", name, fn.numIn, numIn));
    }
    // and/or evaluate their arguments lazily from the left and return the first one that decides
    // the result. If none does, the last one is returned, which is the piped value when there is
    // one. {{or .A .B}} with A empty and B "x" yields "x"; with A "y" it yields "y" without
    // evaluating B.
    if (name == "and" || name == "or") {
      // Stop at the first argument that decides the result.
      Value v;
      for (const Node* arg : args) {
        v = EvalArg(dot, ParamType::kAny, arg);
        if (IsTrue(v) == (name == "or")) return v;
      }
      if (final) v = *final;
      return v;
    }
    std::vector<Value> argv;
    size_t i = 0;
    // Fixed parameters are checked against their declared type; extra variadic arguments are taken
    // as any.
    for (; i < numFixed && i < args.size(); ++i) argv.push_back(EvalArg(dot, fn.Param(i), args[i]));
    if (fn.variadic) {
      for (; i < args.size(); ++i) argv.push_back(EvalArg(dot, ParamType::kAny, args[i]));
    }
    if (final) {
      // The piped value fills the next parameter position, or the variadic parameter once the
      // fixed ones are used. For example, a two-parameter builtin with one written argument gets
      // the piped value as parameter 1.
      size_t param = fn.variadic && numIn - 1 >= numFixed ? fn.numIn - 1 : numIn - 1;
      argv.push_back(ValidateType(*final, fn.Param(param)));
    }
    Result<Value> result = name == "call" ? Call(argv, calleeName) : fn.fn(argv);
    if (!result) {
      // Points the error at the whole command rather than at the last argument evaluated.
      At(node);
      Errorf("error calling " + name + ": " + result.error().message());
    }
    return *std::move(result);
  }

  // call needs a function value, which no data holds.
  static Result<Value> Call(const std::vector<Value>& argv, const std::string& calleeName) {
    if (!argv[0].IsValid()) return Fail("call of nil");
    return Fail("non-function " + calleeName + " of type " + argv[0].TypeName());
  }

  // Only string parameters are checked; an any parameter accepts every value, including an invalid
  // one.
  Value ValidateType(const Value& v, ParamType typ) {
    if (typ == ParamType::kString) {
      if (!v.IsValid()) Errorf("invalid value; expected string");
      if (v.kind() != Value::Kind::kString) {
        Errorf("wrong type for value; expected string; got " + v.TypeName());
      }
    }
    return v;
  }

  Value EvalArg(const Value& dot, ParamType typ, const Node* n) {
    At(n);
    switch (n->type) {
      case NodeType::kDot:
        return ValidateType(dot, typ);
      case NodeType::kNil:
        if (typ == ParamType::kString) Errorf("cannot assign nil to string");
        return Value();
      case NodeType::kField: {
        // Passing the field as its own one-element argument list matches a command's layout, so
        // EvalField sees no arguments.
        const Node* self[] = {n};
        return ValidateType(
            EvalFieldNode(dot, static_cast<const FieldNode*>(n), Args(self), std::nullopt), typ);
      }
      case NodeType::kVariable:
        return ValidateType(
            EvalVariableNode(dot, static_cast<const VariableNode*>(n), {}, std::nullopt), typ);
      case NodeType::kPipe:
        return ValidateType(EvalPipeline(dot, static_cast<const PipeNode*>(n)), typ);
      case NodeType::kIdentifier:
        return ValidateType(EvalFunction(dot, static_cast<const IdentifierNode*>(n), n, {},
                                         std::nullopt),
                            typ);
      case NodeType::kChain:
        return ValidateType(
            EvalChainNode(dot, static_cast<const ChainNode*>(n), {}, std::nullopt), typ);
      default:
        break;
    }
    // Among constants, only a string literal fits a string parameter; true or 5 there is an error.
    if (typ == ParamType::kString) {
      if (n->type == NodeType::kString) return Value::String(static_cast<const StringNode*>(n)->text);
      Errorf("expected string; found " + n->String());
    }
    switch (n->type) {
      case NodeType::kBool: return Value::Bool(static_cast<const BoolNode*>(n)->value);
      case NodeType::kNumber: return IdealConstant(static_cast<const NumberNode*>(n));
      case NodeType::kString: return Value::String(static_cast<const StringNode*>(n)->text);
      default: Errorf("can't handle assignment of " + n->String() + " to empty interface argument");
    }
  }

  // The shared trees, whose source text Location reads for line and column.
  const TreeSet& set_;
  const std::string name_;
  std::string* out_;
  int depth_;  // template calls and open control structures below this walk
  // The last node recorded by At, which Errorf reports.
  const Node* node_ = nullptr;
  // The variable stack, innermost at the back; index 0 is always $.
  std::vector<std::pair<std::string, Value>> vars_;
};

}  // namespace

// A missing name or a tree without a root is an error. On any failure, the partly written output
// is discarded and only the message is returned.
Result<std::string> ExecuteTree(const TreeSet& set, const std::string& name, const Value& data) {
  std::string out;
  State state(set, name, &out, 0);
  state.PushVar("$", data);
  try {
    auto it = set.trees.find(name);
    if (it == set.trees.end() || !it->second->root) {
      state.Errorf(Quote(name) + " is an incomplete or empty template");
    }
    state.Walk(data, it->second->root.get());
  } catch (const ExecFailure& f) {
    return Fail(f.message);
  }
  return out;
}

}  // namespace vntl::gotmpl
