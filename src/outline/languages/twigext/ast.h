#pragma once
// The trees the Twig parser builds: expression tokens, expressions and template nodes.
//
// Every tree owns its children outright (std::unique_ptr, no sharing), so a parsed template is
// one value that can be moved around and is freed in one go. Both hierarchies are closed sets,
// told apart by their `kind`; `exprAs<T>` / `nodeAs<T>` give the concrete type or nullptr.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::outline::twigext {

// The deepest nesting the parser accepts: brackets and member/call/filter chains inside one
// expression, and container tags inside one template. Deeper input is rejected with an error
// that names the line, so no input can exhaust the stack (here, in the analysis or in the
// destructors).
inline constexpr int maxNestingDepth = 256;

// ---------------------------------------------------------------- tokens

enum exprTokenKind { exprIdentifier = 0, exprString = 1, exprNumber = 2, exprPunctuation = 3, exprOperator = 4 };

struct exprToken {
  exprTokenKind kind = exprIdentifier;
  std::string value;  // for a string: the unescaped contents without the quotes
  int line = 0;       // the line on which the token ends

  bool is(exprTokenKind k, std::string_view v) const { return kind == k && value == v; }
  bool isPunct(std::string_view v) const { return is(exprPunctuation, v); }
};

// ---------------------------------------------------------------- expressions

enum class ExprKind { String, Name, Number, Group, Array, Map, Member, Index, Call, Filter };

struct twigExpr {
  explicit twigExpr(ExprKind k, int ln) : kind(k), line(ln) {}
  virtual ~twigExpr() = default;
  twigExpr(const twigExpr&) = delete;
  twigExpr& operator=(const twigExpr&) = delete;

  int Line() const { return line; }

  const ExprKind kind;
  int line;
};

using ExprPtr = std::unique_ptr<twigExpr>;
using ExprList = std::vector<ExprPtr>;

struct stringExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::String;
  stringExpr(std::string v, int ln) : twigExpr(Kind, ln), value(std::move(v)) {}
  std::string value;
};

struct nameExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Name;
  nameExpr(std::string n, int ln) : twigExpr(Kind, ln), name(std::move(n)) {}
  std::string name;
};

struct numberExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Number;
  numberExpr(std::string v, int ln) : twigExpr(Kind, ln), value(std::move(v)) {}
  std::string value;  // the digits as written
};

// Operands that stood side by side once the operators between them were dropped (two or more).
struct groupExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Group;
  groupExpr(ExprList c, int ln) : twigExpr(Kind, ln), children(std::move(c)) {}
  ExprList children;
};

struct arrayExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Array;
  arrayExpr(ExprList e, int ln) : twigExpr(Kind, ln), elements(std::move(e)) {}
  ExprList elements;
};

// Not an expression of its own: one key/value pair of a map; either side may be empty.
struct mapItemExpr {
  ExprPtr key;
  ExprPtr value;
};

struct mapExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Map;
  mapExpr(std::vector<mapItemExpr> i, int ln) : twigExpr(Kind, ln), items(std::move(i)) {}
  std::vector<mapItemExpr> items;
};

struct memberExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Member;
  memberExpr(ExprPtr r, std::string n, int ln) : twigExpr(Kind, ln), receiver(std::move(r)), name(std::move(n)) {}
  ExprPtr receiver;  // may be empty («().x»)
  std::string name;
};

struct indexExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Index;
  indexExpr(ExprPtr t, ExprPtr i, int ln) : twigExpr(Kind, ln), target(std::move(t)), index(std::move(i)) {}
  ExprPtr target;
  ExprPtr index;
};

struct callExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Call;
  callExpr(ExprPtr c, ExprList a, int ln) : twigExpr(Kind, ln), callee(std::move(c)), args(std::move(a)) {}
  ExprPtr callee;
  ExprList args;
};

struct filterExpr : twigExpr {
  static constexpr ExprKind Kind = ExprKind::Filter;
  filterExpr(ExprPtr t, std::string n, ExprList a, int ln)
      : twigExpr(Kind, ln), target(std::move(t)), name(std::move(n)), args(std::move(a)) {}
  ExprPtr target;
  std::string name;
  ExprList args;
};

template <class T>
const T* exprAs(const twigExpr* e) {
  return e && e->kind == T::Kind ? static_cast<const T*>(e) : nullptr;
}

// ---------------------------------------------------------------- template nodes

enum class NodeKind { Template, Text, Comment, Print, Block, Macro, Extends, Include, Import, FromImport, Embed, Use, GenericTag };

struct twigNode {
  explicit twigNode(NodeKind k, int ln) : kind(k), line(ln) {}
  virtual ~twigNode() = default;
  twigNode(const twigNode&) = delete;
  twigNode& operator=(const twigNode&) = delete;

  int Line() const { return line; }

  const NodeKind kind;
  int line;  // the line of the segment that opened the node
};

using NodePtr = std::unique_ptr<twigNode>;
using NodeList = std::vector<NodePtr>;

struct templateNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Template;
  explicit templateNode(NodeList c) : twigNode(Kind, 1), children(std::move(c)) {}
  NodeList children;
};

struct textNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Text;
  textNode(std::string t, int ln) : twigNode(Kind, ln), text(std::move(t)) {}
  std::string text;
};

struct commentNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Comment;
  commentNode(std::string t, int ln) : twigNode(Kind, ln), text(std::move(t)) {}
  std::string text;
};

struct printNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Print;
  printNode(ExprPtr e, int ln) : twigNode(Kind, ln), expr(std::move(e)) {}
  ExprPtr expr;
};

struct blockNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Block;
  blockNode(std::string n, NodeList b, int ln) : twigNode(Kind, ln), name(std::move(n)), body(std::move(b)) {}
  std::string name;
  NodeList body;
};

struct macroNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Macro;
  macroNode(std::string n, std::vector<std::string> p, NodeList b, int ln)
      : twigNode(Kind, ln), name(std::move(n)), params(std::move(p)), body(std::move(b)) {}
  std::string name;
  std::vector<std::string> params;
  NodeList body;
};

struct extendsNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Extends;
  extendsNode(ExprPtr p, int ln) : twigNode(Kind, ln), parent(std::move(p)) {}
  ExprPtr parent;
};

struct includeNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Include;
  includeNode(ExprPtr t, int ln) : twigNode(Kind, ln), template_(std::move(t)) {}
  ExprPtr template_;
};

struct importNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Import;
  importNode(ExprPtr t, std::string a, int ln) : twigNode(Kind, ln), template_(std::move(t)), alias(std::move(a)) {}
  ExprPtr template_;
  std::string alias;  // empty without "as"
};

// Not a node: one name of a from-import list.
struct importedMacro {
  std::string name;
  std::string alias;  // empty without "as"
  int line = 0;
};

struct fromImportNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::FromImport;
  fromImportNode(ExprPtr t, std::vector<importedMacro> m, int ln)
      : twigNode(Kind, ln), template_(std::move(t)), macros(std::move(m)) {}
  ExprPtr template_;
  std::vector<importedMacro> macros;
};

struct embedNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Embed;
  embedNode(ExprPtr t, NodeList b, int ln) : twigNode(Kind, ln), template_(std::move(t)), body(std::move(b)) {}
  ExprPtr template_;
  NodeList body;
};

struct useNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::Use;
  useNode(ExprPtr t, int ln) : twigNode(Kind, ln), template_(std::move(t)) {}
  ExprPtr template_;
};

// Every tag without a rule of its own; `body` is filled only for container tags.
struct genericTagNode : twigNode {
  static constexpr NodeKind Kind = NodeKind::GenericTag;
  genericTagNode(std::string n, std::string a, ExprPtr e, NodeList b, int ln)
      : twigNode(Kind, ln), name(std::move(n)), args(std::move(a)), expr(std::move(e)), body(std::move(b)) {}
  std::string name;
  std::string args;
  ExprPtr expr;
  NodeList body;
};

template <class T>
const T* nodeAs(const twigNode* n) {
  return n && n->kind == T::Kind ? static_cast<const T*>(n) : nullptr;
}

}  // namespace tarnwick::outline::twigext
