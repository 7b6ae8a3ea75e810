#pragma once
// The Go syntax tree: every node of a file in one array, children in source order, linked by
// index (0 is "none"). Positions are byte offsets of each node's first byte.
//
// Children of each kind, in order ([x] optional, x... a list):
//   File            [Ident package name], declarations...
//   FuncDecl        [FieldList Recv], Ident name, [FieldList TypeParams], FieldList Params,
//                   [FieldList Results], [Block body]          (pos: the func keyword)
//   FieldList       Field...                                    (op: which list, FieldListOp)
//   Field           [Names], type, [BasicLit tag]               (a bare result type is one Field)
//   Names           Ident...
//   GenDecl         specs...                                    (op: Tok::Import/Const/Type/Var)
//   ImportSpec      [Ident or BasicLit "."], BasicLit path
//   ValueSpec       Names, [type], values...                    (op: Tok::Const/Var; flags: kHasType)
//   TypeSpec        Ident name, [FieldList TypeParams], type    (flags: kAlias)
//   StarExpr X; ParenExpr X; SelectorExpr X, Ident; IndexExpr X, index...; SliceExpr X, [parts];
//   TypeAssertExpr X, [type]; CallExpr fun, args...; CompositeLit [type], elements... (kHasType);
//   KeyValueExpr key, value; FuncLit FuncType, Block; UnaryExpr X (op); BinaryExpr X, Y (op);
//   ArrayType [len], elem (kHasLen); Ellipsis [elem]; MapType key, value; ChanType value;
//   FuncType [FieldList TypeParams], FieldList Params, [FieldList Results];
//   StructType FieldList; InterfaceType FieldList
//   Statements: Block stmts...; ExprStmt X; AssignStmt ExprList lhs, ExprList rhs (op: the
//   assignment token); IncDecStmt X; SendStmt ch, value; GoStmt/DeferStmt call; ReturnStmt
//   results...; BranchStmt [label]; LabeledStmt label, stmt; IfStmt [init], cond, Block, [else];
//   SwitchStmt/TypeSwitchStmt [init], [tag or guard], Block of CaseClause; CaseClause ExprList,
//   stmts...; SelectStmt Block of CommClause; CommClause [comm], stmts...; ForStmt [init], [cond],
//   [post], Block (the three parts each wrapped in a Part node); RangeStmt [key], [value], X, Block
//   (key and value wrapped in a Part node); DeclStmt GenDecl; EmptyStmt.
// Ident and BasicLit have no children: `first` holds the length of their text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outline/languages/goext/lexer.h"
#include "util/error.h"

namespace tarnwick::outline::goext {

enum class NodeKind : uint8_t {
  Bad,
  File,
  Ident,
  BasicLit,
  FuncDecl,
  FieldList,
  Field,
  Names,
  GenDecl,
  ImportSpec,
  ValueSpec,
  TypeSpec,
  // expressions and types
  StarExpr,
  ParenExpr,
  SelectorExpr,
  IndexExpr,
  SliceExpr,
  TypeAssertExpr,
  CallExpr,
  CompositeLit,
  KeyValueExpr,
  FuncLit,
  UnaryExpr,
  BinaryExpr,
  ArrayType,
  Ellipsis,
  MapType,
  ChanType,
  FuncType,
  StructType,
  InterfaceType,
  // statements
  Block,
  ExprList,
  Part,
  ExprStmt,
  AssignStmt,
  IncDecStmt,
  SendStmt,
  GoStmt,
  DeferStmt,
  ReturnStmt,
  BranchStmt,
  LabeledStmt,
  IfStmt,
  SwitchStmt,
  TypeSwitchStmt,
  CaseClause,
  SelectStmt,
  CommClause,
  ForStmt,
  RangeStmt,
  DeclStmt,
  EmptyStmt,
};

enum class FieldListOp : uint8_t { Recv, TypeParams, Params, Results, Struct, Interface };

inline constexpr uint8_t kHasType = 1;
inline constexpr uint8_t kAlias = 1;
inline constexpr uint8_t kHasLen = 1;
inline constexpr uint8_t kEllipsisArg = 2;
// ChanType directions (op).
inline constexpr uint8_t kSend = 1;
inline constexpr uint8_t kRecv = 2;

struct Node {
  NodeKind kind = NodeKind::Bad;
  uint8_t op = 0;
  uint8_t flags = 0;
  uint8_t spare = 0;
  uint32_t pos = 0;
  uint32_t first = 0;  // first child; for Ident and BasicLit the length of the text
  uint32_t next = 0;   // next sibling
  uint32_t aux = 0;    // ChanType: the arrow's offset; BinaryExpr, AssignStmt: the operator's
};

using NodeId = uint32_t;

class SyntaxTree {
 public:
  SyntaxTree() = default;
  SyntaxTree(SyntaxTree&&) = default;
  SyntaxTree& operator=(SyntaxTree&&) = default;
  // Hands the node array back to this thread's parser, which reuses its memory for the next file.
  ~SyntaxTree();

  std::string_view content;
  std::vector<Node> nodes;  // nodes[0] is unused ("none")
  NodeId root = 0;

  const Node& operator[](NodeId id) const { return nodes[id]; }
  NodeKind kind(NodeId id) const { return nodes[id].kind; }
  NodeId first(NodeId id) const { return id == 0 ? 0 : nodes[id].first; }
  NodeId next(NodeId id) const { return nodes[id].next; }
  // The n-th child (0-based), or 0.
  NodeId child(NodeId id, int n) const {
    NodeId c = first(id);
    while (c != 0 && n-- > 0) c = nodes[c].next;
    return c;
  }
  NodeId lastChild(NodeId id) const {
    NodeId c = first(id), last = 0;
    for (; c != 0; c = nodes[c].next) last = c;
    return last;
  }
  // Text of an Ident or BasicLit.
  std::string_view text(NodeId id) const {
    const Node& n = nodes[id];
    return content.substr(n.pos, n.first);
  }
  bool isIdent(NodeId id) const { return id != 0 && nodes[id].kind == NodeKind::Ident; }

  // Depth-first pre-order over the subtree at id (id included); visit returns false to skip the
  // node's children. stack is scratch space.
  template <class F>
  void walk(NodeId id, F&& visit, std::vector<NodeId>& stack) const {
    if (id == 0) return;
    stack.clear();
    stack.push_back(id);
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      if (nodes[n].next != 0 && n != id) stack.push_back(nodes[n].next);
      if (!visit(n)) continue;
      NodeKind k = nodes[n].kind;
      if (k != NodeKind::Ident && k != NodeKind::BasicLit && nodes[n].first != 0) stack.push_back(nodes[n].first);
    }
  }
  template <class F>
  void walk(NodeId id, F&& visit) const {
    std::vector<NodeId> stack;
    walk(id, std::forward<F>(visit), stack);
  }
};

// The deepest nesting of expressions, types and blocks the parser accepts.
inline constexpr int kMaxNesting = 2000;

// Parses one Go source file. Fails with "PATH:LINE:COL: message" for the first syntax error, the
// message as the Go toolchain words it (expected ';', found 'EOF'). content must outlive the tree.
util::Result<SyntaxTree> parseGo(const std::string& filePath, std::string_view content);

}  // namespace tarnwick::outline::goext
