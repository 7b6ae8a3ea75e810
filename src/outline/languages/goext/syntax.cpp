/*
 * Parses Go source with the tree-sitter runtime and maps its grammar symbols and field names onto
 * the program's NodeKind and Fields values. A single Grammar, built once per process, holds those
 * tables, and each thread owns one parser and one kept tree. parseGo first looks for a kept tree
 * parsed from the same path and content. Otherwise it parses the content with an extra line feed
 * and turns the first ERROR or MISSING node into a "path:line:col: message" error. keepForReuse
 * stores a finished tree on the thread so the next parseGo call can take it back.
 */
#include "outline/languages/goext/syntax.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/text.h"

extern "C" const TSLanguage* tree_sitter_go();

namespace tarnwick::outline::goext {
namespace {

// The runtime's symbol for ERROR nodes (the runtime has no ts_node_is_error).
constexpr TSSymbol kErrorSymbol = static_cast<TSSymbol>(-1);

// Symbol and field tables for the Go grammar, built once by grammar(); kinds has one entry per
// symbol id, and ids not named in the maps below stay Other.
struct Grammar {
  const TSLanguage* language;
  std::vector<NodeKind> kinds;  // by symbol id (aliases included)
  Fields fields;

  Grammar() : language(tree_sitter_go()) {
    // Regular (named) symbols are looked up here; anonymous tokens are looked up in the tokens
    // map.
    static const std::unordered_map<std::string_view, NodeKind> named = {
        {"package_clause", NodeKind::PackageClause},
        {"function_declaration", NodeKind::FunctionDecl},
        {"method_declaration", NodeKind::MethodDecl},
        {"import_declaration", NodeKind::ImportDecl},
        {"import_spec_list", NodeKind::ImportSpecList},
        {"import_spec", NodeKind::ImportSpec},
        {"type_declaration", NodeKind::TypeDecl},
        {"type_spec", NodeKind::TypeSpec},
        {"type_alias", NodeKind::TypeAlias},
        {"var_declaration", NodeKind::VarDecl},
        {"var_spec_list", NodeKind::VarSpecList},
        {"var_spec", NodeKind::VarSpec},
        {"const_declaration", NodeKind::ConstDecl},
        {"const_spec", NodeKind::ConstSpec},
        {"parameter_list", NodeKind::ParameterList},
        {"parameter_declaration", NodeKind::ParameterDecl},
        {"variadic_parameter_declaration", NodeKind::VariadicParameterDecl},
        {"struct_type", NodeKind::StructType},
        {"interface_type", NodeKind::InterfaceType},
        {"field_declaration_list", NodeKind::FieldDeclList},
        {"field_declaration", NodeKind::FieldDecl},
        {"pointer_type", NodeKind::PointerType},
        {"slice_type", NodeKind::SliceType},
        {"array_type", NodeKind::ArrayType},
        {"map_type", NodeKind::MapType},
        {"channel_type", NodeKind::ChannelType},
        {"generic_type", NodeKind::GenericType},
        {"qualified_type", NodeKind::QualifiedType},
        {"call_expression", NodeKind::CallExpr},
        {"type_conversion_expression", NodeKind::TypeConversionExpr},
        {"selector_expression", NodeKind::SelectorExpr},
        {"index_expression", NodeKind::IndexExpr},
        {"type_instantiation_expression", NodeKind::TypeInstantiationExpr},
        {"unary_expression", NodeKind::UnaryExpr},
        {"expression_list", NodeKind::ExpressionList},
        {"assignment_statement", NodeKind::AssignmentStmt},
        {"receive_statement", NodeKind::ReceiveStmt},
        {"identifier", NodeKind::Identifier},
        {"field_identifier", NodeKind::FieldIdentifier},
        {"type_identifier", NodeKind::TypeIdentifier},
        {"package_identifier", NodeKind::PackageIdentifier},
        {"label_name", NodeKind::LabelName},
    };
    static const std::unordered_map<std::string_view, NodeKind> tokens = {
        {"*", NodeKind::TokStar},
        {"=", NodeKind::TokAssign},
        {":=", NodeKind::TokDefine},
    };
    uint32_t count = ts_language_symbol_count(language);
    kinds.assign(count, NodeKind::Other);
    for (uint32_t id = 0; id < count; ++id) {
      auto sym = static_cast<TSSymbol>(id);
      const char* name = ts_language_symbol_name(language, sym);
      if (name == nullptr) continue;
      TSSymbolType type = ts_language_symbol_type(language, sym);
      const auto& table = type == TSSymbolTypeRegular ? named : tokens;
      // Auxiliary symbols are skipped even though a table was already chosen, so they stay Other;
      // every other non-regular symbol is looked up in tokens.
      if (type == TSSymbolTypeAuxiliary) continue;
      // Aliases give several ids the same name, and each of those ids gets the kind.
      if (auto it = table.find(name); it != table.end()) kinds[id] = it->second;
    }
    auto field = [this](const char* name) {
      // The runtime returns field id 0 for a name the grammar lacks, so that member then matches
      // no field.
      return ts_language_field_id_for_name(language, name, static_cast<uint32_t>(std::strlen(name)));
    };
    // Arguments are positional and must follow the member order of Fields.
    fields = Fields{field("name"),    field("type"),     field("body"),     field("receiver"),
                    field("parameters"), field("result"), field("function"), field("operand"),
                    field("field"),   field("left"),     field("path"),     field("package"),
                    field("key"),     field("value"),    field("element"),  field("operator")};
  }
};

const Grammar& grammar() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together.
  static const Grammar g;
  return g;
}

// One parser per thread, reused for every file the thread parses.
struct ThreadParser {
  TSParser* parser;
  // Calling grammar() here means the tables are built before the first parse on any thread.
  ThreadParser() : parser(ts_parser_new()) { ts_parser_set_language(parser, grammar().language); }
  ~ThreadParser() { ts_parser_delete(parser); }
  ThreadParser(const ThreadParser&) = delete;
  ThreadParser& operator=(const ThreadParser&) = delete;
};

// Serves the content followed by one line feed, without copying the content: a file that does not
// end in a line feed can otherwise make the grammar report a missing terminator at its end.
struct InputWithNewline {
  std::string_view content;
  // Serves the rest of the content from byteIndex in one chunk, then the line feed, then an empty
  // chunk, which ends the input; for "ab" the calls at 0, 2 and 3 return "ab", "\n" and nothing.
  static const char* read(void* payload, uint32_t byteIndex, TSPoint, uint32_t* bytesRead) {
    static const char newline[] = "\n";
    const auto* self = static_cast<const InputWithNewline*>(payload);
    if (byteIndex < self->content.size()) {
      *bytesRead = static_cast<uint32_t>(self->content.size() - byteIndex);
      return self->content.data() + byteIndex;
    }
    if (byteIndex == self->content.size()) {
      *bytesRead = 1;
      return newline;
    }
    *bytesRead = 0;
    return "";
  }
};

// The first ERROR or MISSING node in document order, or a null node.
TSNode firstSyntaxError(TSNode root) {
  TSNode none{};
  // ts_node_has_error also covers descendants, so an error-free tree is rejected here without
  // walking it.
  if (!ts_node_has_error(root)) return none;
  TSNode n = root;
  for (;;) {
    // Descends through the first erroring child at each level, which finds the earliest error in
    // document order.
    if (ts_node_symbol(n) == kErrorSymbol || ts_node_is_missing(n)) return n;
    TSNode next = none;
    forEachChild(n, [&](TSNode child, TSFieldId) {
      if (ts_node_is_null(next) && ts_node_has_error(child)) next = child;
    });
    // When no child carries the error flag, the node itself is reported.
    if (ts_node_is_null(next)) return n;
    n = next;
  }
}

// A short excerpt of a token for a message: its first line, at most 24 bytes, whole runes only.
std::string excerpt(std::string_view text) {
  // The limit is in bytes, and a rune that would cross it is dropped whole; "..." is added
  // whenever text was cut, including at a line feed, so "abc\ndef" gives a quoted abc followed by
  // "...".
  constexpr size_t kMax = 24;
  size_t end = 0;
  while (end < text.size() && text[end] != '\n') {
    auto r = util::decodeRune(text, end);
    if (end + r.width > kMax) break;
    end += r.width;
  }
  std::string out = util::goQuote(text.substr(0, end));
  if (end < text.size()) out += "...";
  return out;
}

std::string describeSyntaxError(TSNode err, std::string_view content) {
  if (ts_node_is_missing(err)) {
    const char* type = ts_node_type(err);
    // Named node types such as identifier are printed as they are; anonymous tokens such as ";"
    // are quoted.
    return ts_node_is_named(err) ? std::string("expected ") + type : "expected " + util::goQuote(type);
  }
  // The first token the parser could not place.
  TSNode leaf = err;
  while (ts_node_child_count(leaf) > 0) leaf = ts_node_child(leaf, 0);
  uint32_t start = ts_node_start_byte(leaf);
  uint32_t end = ts_node_end_byte(leaf);
  // A start at or past the content lies in the appended line feed.
  if (start >= content.size()) return "unexpected end of file";
  if (end > content.size()) end = static_cast<uint32_t>(content.size());
  // A zero-width leaf has no text to quote.
  if (end <= start) return "syntax error";
  return "unexpected " + excerpt(content.substr(start, end - start));
}

}  // namespace

const Fields& fields() { return grammar().fields; }

NodeKind kindOf(TSNode n) {
  TSSymbol sym = ts_node_symbol(n);
  if (sym == kErrorSymbol) return NodeKind::Error;
  const auto& kinds = grammar().kinds;
  // Symbol ids outside the table, such as those the runtime adds, fall back to Other.
  return sym < kinds.size() ? kinds[sym] : NodeKind::Other;
}

// Returns the first named child that is not an extra node, or a null node when there is none.
TSNode firstNamedChild(TSNode n) {
  TSNode found{};
  TSTreeCursor c = ts_tree_cursor_new(n);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&c);
      if (ts_node_is_named(child) && !ts_node_is_extra(child)) {
        found = child;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  // The cursor owns heap memory and must be deleted on every path.
  ts_tree_cursor_delete(&c);
  return found;
}

std::string_view SyntaxTree::text(TSNode n) const {
  if (ts_node_is_null(n)) return {};
  size_t start = ts_node_start_byte(n);
  size_t end = ts_node_end_byte(n);
  if (start >= content_.size()) return {};
  // Trees reach one byte past the content because of the added line feed, so ends are clamped.
  if (end > content_.size()) end = content_.size();
  return content_.substr(start, end - start);
}

namespace {

struct DeleteTree {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

// The tree kept for reuse on this thread, with the exact path and content it was parsed from.
struct KeptTree {
  std::string path;
  std::string content;
  std::unique_ptr<TSTree, DeleteTree> tree;
};

KeptTree& keptTree() {
  // One per thread; a tree kept on one thread is never seen by another.
  thread_local KeptTree kept;
  return kept;
}

}  // namespace

// Replaces any previously kept tree, and copies path and content so a later parseGo can compare
// them exactly.
void keepForReuse(SyntaxTree&& tree, const std::string& filePath, std::string_view content) {
  KeptTree& kept = keptTree();
  kept.tree.reset(tree.release());
  kept.path = filePath;
  kept.content.assign(content);
}

util::Result<SyntaxTree> parseGo(const std::string& filePath, std::string_view content) {
  KeptTree& kept = keptTree();
  // The kept tree is released on a hit, so a second identical call parses anew unless the tree is
  // kept again.
  if (kept.tree && kept.path == filePath && kept.content == content)
    return SyntaxTree(kept.tree.release(), content, true);
  // On any mismatch the kept tree is dropped rather than reused for incremental parsing.
  kept.tree.reset();

  thread_local ThreadParser tp;
  // Byte offsets and chunk sizes are uint32_t, so content that could not be addressed with the
  // extra byte is refused.
  if (content.size() >= UINT32_MAX) return util::Error(filePath + ": file too large to parse");
  InputWithNewline input{content};
  TSInput in{&input, &InputWithNewline::read, TSInputEncodingUTF8};
  TSTree* raw = ts_parser_parse(tp.parser, nullptr, in);
  if (raw == nullptr) {
    // Clears the state of the abandoned parse so the thread's parser can start the next file
    // cleanly.
    ts_parser_reset(tp.parser);
    return util::Error(filePath + ": the parser gave up");
  }
  SyntaxTree tree(raw, content);
  TSNode err = firstSyntaxError(tree.root());
  if (ts_node_is_null(err)) return tree;
  TSPoint at = ts_node_start_point(err);
  // For content "a\nbc" this gives one line feed and lastLf 1, so row 1 and column 2, reported as
  // 2:3.
  if (ts_node_start_byte(err) >= content.size()) {
    // Past the content (in the line feed the parser was given): report the end of the file.
    size_t lastLf = content.rfind('\n');
    at.row = static_cast<uint32_t>(std::count(content.begin(), content.end(), '\n'));
    at.column = static_cast<uint32_t>(lastLf == std::string_view::npos ? content.size() : content.size() - lastLf - 1);
  }
  // Rows and columns are 0-based in the runtime and printed 1-based.
  return util::Error(filePath + ":" + std::to_string(at.row + 1) + ":" + std::to_string(at.column + 1) +
                     ": " + describeSyntaxError(err, content));
}

}  // namespace tarnwick::outline::goext
