#include "gotmpl/node.h"

#include "common/strings.h"
#include "gotmpl/strconv.h"

namespace vntl::gotmpl {
namespace {

std::vector<std::string> SplitDots(std::string_view s) { return common::Split(s, "."); }

void WriteFields(std::string* out, const std::vector<std::string>& fields) {
  for (const auto& f : fields) {
    *out += '.';
    *out += f;
  }
}

}  // namespace

std::string Node::String() const {
  std::string out;
  WriteTo(&out);
  return out;
}

void ListNode::WriteTo(std::string* out) const {
  for (const auto& n : nodes) n->WriteTo(out);
}

VariableNode::VariableNode(int p, const std::string& ident)
    : Node(NodeType::kVariable, p), ident(SplitDots(ident)) {}

void VariableNode::WriteTo(std::string* out) const { *out += common::Join(ident, "."); }

FieldNode::FieldNode(int p, const std::string& ident)
    : Node(NodeType::kField, p), ident(SplitDots(std::string_view(ident).substr(1))) {}

void FieldNode::WriteTo(std::string* out) const { WriteFields(out, ident); }

void CommandNode::WriteTo(std::string* out) const {
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) *out += ' ';
    if (args[i]->type == NodeType::kPipe) {
      *out += '(';
      args[i]->WriteTo(out);
      *out += ')';
    } else {
      args[i]->WriteTo(out);
    }
  }
}

void PipeNode::WriteTo(std::string* out) const {
  if (!decl.empty()) {
    for (size_t i = 0; i < decl.size(); ++i) {
      if (i > 0) *out += ", ";
      decl[i]->WriteTo(out);
    }
    *out += " := ";
  }
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (i > 0) *out += " | ";
    cmds[i]->WriteTo(out);
  }
}

void ActionNode::WriteTo(std::string* out) const {
  *out += "{{";
  pipe->WriteTo(out);
  *out += "}}";
}

void ChainNode::WriteTo(std::string* out) const {
  if (node->type == NodeType::kPipe) {
    *out += '(';
    node->WriteTo(out);
    *out += ')';
  } else {
    node->WriteTo(out);
  }
  WriteFields(out, field);
}

void BranchNode::WriteTo(std::string* out) const {
  *out += "{{";
  *out += type == NodeType::kIf ? "if" : type == NodeType::kRange ? "range" : "with";
  *out += ' ';
  pipe->WriteTo(out);
  *out += "}}";
  list->WriteTo(out);
  if (elseList) {
    *out += "{{else}}";
    elseList->WriteTo(out);
  }
  *out += "{{end}}";
}

void TemplateNode::WriteTo(std::string* out) const {
  *out += "{{template ";
  *out += Quote(name);
  if (pipe) {
    *out += ' ';
    pipe->WriteTo(out);
  }
  *out += "}}";
}

bool IsEmptyTree(const Node* n) {
  if (n == nullptr) return true;
  switch (n->type) {
    case NodeType::kList:
      for (const auto& child : static_cast<const ListNode*>(n)->nodes) {
        if (!IsEmptyTree(child.get())) return false;
      }
      return true;
    case NodeType::kText:
      return common::TrimSpace(static_cast<const TextNode*>(n)->text).empty();
    default:
      return false;
  }
}

}  // namespace vntl::gotmpl
