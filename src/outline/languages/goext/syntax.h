#pragma once
// The Go syntax tree as the extractor sees it, on top of the tree-sitter runtime and the pinned
// tree-sitter-go grammar. Every grammar detail the extractor relies on lives here.
//
// How the extractor's notions map onto the grammar's node types:
//
//   notion                         grammar node (fields)
//   -----------------------------  ---------------------------------------------------------------
//   package name                   package_clause > package_identifier
//   function / method declaration  function_declaration (name: identifier, body: block?)
//                                  method_declaration (receiver: parameter_list,
//                                  name: field_identifier, body: block?); both start at "func"
//   parameters, results            parameters: parameter_list of parameter_declaration /
//                                  variadic_parameter_declaration (type:); result: a parameter_list
//                                  or a bare type
//   type specification             type_spec and type_alias (name: type_identifier, type:)
//   struct / interface type        struct_type / interface_type
//   var and const specifications   var_spec (directly or in a var_spec_list) / const_spec; the
//                                  names are the named `name` children (`_` is an identifier)
//   import specification           import_spec (directly or in an import_spec_list);
//                                  path: interpreted_string_literal / raw_string_literal
//   embedded struct field          field_declaration without a name field; type: type_identifier,
//                                  qualified_type or generic_type, a `*` before it is a bare token
//   pointer *X                     pointer_type in types, unary_expression "*" in expressions
//   qualified name X.Sel           qualified_type (package:, name:) in types,
//                                  selector_expression (operand:, field:) in expressions
//   generic instantiation X[T]     generic_type (type:, type_arguments:), the type_arguments field
//                                  of call_expression, index_expression (operand:),
//                                  type_instantiation_expression (type:)
//   call expression                call_expression (function:); a conversion to a type that is no
//                                  expression ([]byte(s), (*T)(p)) is type_conversion_expression (type:)
//   assignment other than :=       assignment_statement (=, +=, ...), receive_statement with "="
//   short variable declaration     short_var_declaration, receive_statement with ":="
//   x++ / x--                      inc_statement / dec_statement (no assignment)
//   identifier of any kind         identifier, field_identifier, type_identifier,
//                                  package_identifier, label_name
//   syntax error                   an ERROR node or a MISSING node anywhere in the tree
//
// Grammar facts worth knowing: `fmt` in fmt.Println is a plain identifier; keys of composite
// literals are literal_element(identifier); a const_spec's name field also yields "," tokens, so
// only named children count; nil, true, false and iota are keywords of their own and never name
// a declaration, so they are not identifiers here.
#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarnwick::outline::goext {

enum class NodeKind : uint8_t {
  Other,
  Error,
  PackageClause,
  FunctionDecl,
  MethodDecl,
  ImportDecl,
  ImportSpecList,
  ImportSpec,
  TypeDecl,
  TypeSpec,
  TypeAlias,
  VarDecl,
  VarSpecList,
  VarSpec,
  ConstDecl,
  ConstSpec,
  ParameterList,
  ParameterDecl,
  VariadicParameterDecl,
  StructType,
  InterfaceType,
  FieldDeclList,
  FieldDecl,
  PointerType,
  SliceType,
  ArrayType,
  MapType,
  ChannelType,
  GenericType,
  QualifiedType,
  CallExpr,
  TypeConversionExpr,
  SelectorExpr,
  IndexExpr,
  TypeInstantiationExpr,
  UnaryExpr,
  ExpressionList,
  AssignmentStmt,
  ReceiveStmt,
  // identifiers
  Identifier,
  FieldIdentifier,
  TypeIdentifier,
  PackageIdentifier,
  LabelName,
  // anonymous tokens
  TokStar,
  TokAssign,
  TokDefine,
};

inline bool isIdentKind(NodeKind k) { return k >= NodeKind::Identifier && k <= NodeKind::LabelName; }

// Field ids of the grammar, looked up once.
struct Fields {
  TSFieldId name, type, body, receiver, parameters, result, function, operand, field, left, path,
      package, key, value, element, operator_;
};
const Fields& fields();

NodeKind kindOf(TSNode n);

inline uint32_t startByte(TSNode n) { return ts_node_start_byte(n); }
// 1-based line and byte column of the node's start.
inline long long lineOf(TSNode n) { return static_cast<long long>(ts_node_start_point(n).row) + 1; }
inline TSNode fieldChild(TSNode n, TSFieldId f) { return ts_node_child_by_field_id(n, f); }
inline bool isNull(TSNode n) { return ts_node_is_null(n); }
// The first named child, or a null node.
TSNode firstNamedChild(TSNode n);

// Calls fn(child, fieldId) for every direct child in order; linear in the number of children.
template <class F>
void forEachChild(TSNode n, F&& fn) {
  TSTreeCursor c = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      fn(ts_tree_cursor_current_node(&c), ts_tree_cursor_current_field_id(&c));
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
}

// Depth-first pre-order walk over the subtree at n (n included), anonymous tokens included.
template <class F>
void walkPreOrder(TSNode n, F&& visit) {
  TSTreeCursor c = ts_tree_cursor_new(n);
  for (;;) {
    visit(ts_tree_cursor_current_node(&c));
    if (ts_tree_cursor_goto_first_child(&c)) continue;
    for (;;) {
      if (ts_tree_cursor_goto_next_sibling(&c)) break;
      if (!ts_tree_cursor_goto_parent(&c)) {
        ts_tree_cursor_delete(&c);
        return;
      }
    }
  }
}

// One parsed file. The tree is freed when the object goes.
class SyntaxTree {
 public:
  SyntaxTree(TSTree* tree, std::string_view content, bool reused = false)
      : tree_(tree), content_(content), reused_(reused) {}
  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  // The source text of a node (the content as given, without the parser's extra line feed).
  std::string_view text(TSNode n) const;
  // Whether the tree came from keepForReuse rather than a fresh parse.
  bool reused() const { return reused_; }
  TSTree* release() { return tree_.release(); }

 private:
  struct Deleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
  };
  std::unique_ptr<TSTree, Deleter> tree_;
  std::string_view content_;
  bool reused_;
};

// Parses content with this thread's parser. Fails with "file:line:column: description" of the
// first syntax error when the tree holds any error or missing node. content must outlive the tree.
// When the tree last handed to keepForReuse on this thread is of the same path and the same
// content, that tree is taken instead of parsing again.
util::Result<SyntaxTree> parseGo(const std::string& filePath, std::string_view content);

// Keeps a freshly parsed tree for the next parseGo of the same file on this thread, replacing any
// tree kept before: the engine asks for a file's symbols and then, with the same arguments, for
// its relations. At most one tree per thread is kept.
void keepForReuse(SyntaxTree&& tree, const std::string& filePath, std::string_view content);

}  // namespace tarnwick::outline::goext
