// libFuzzer target for the Twig template parser: any byte string must parse or fail with a
// message, never crash, hang or exhaust the stack; a parsed tree must carry sane lines. A template
// that parses also goes through both extractors' single-file operations (symbols, relations).
// Built and run by bench/twig-fuzz.sh, never by the test suite.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "outline/languages/twigext/extractor.h"
#include "outline/languages/twigext/template_parser.h"

using namespace tarnwick::outline::twigext;

namespace {

const parserOptions& aliases() {
  static const parserOptions opts{{{"sw_extends", "extends"}, {"sw_include", "include"}, {"sw_embed", "embed"},
                                   {"endsw_embed", "endembed"}, {"sw_use", "use"}, {"sw_import", "import"},
                                   {"sw_from", "from"}}};
  return opts;
}

int maxLine = 0;

void checkExpr(const twigExpr* e, int depth) {
  if (!e) return;
  if (e->Line() < 1 || e->Line() > maxLine || depth > 4 * maxNestingDepth) __builtin_trap();
  auto each = [&](const ExprList& xs) {
    for (const auto& x : xs) {
      if (!x) __builtin_trap();  // list elements are never empty
      checkExpr(x.get(), depth + 1);
    }
  };
  if (auto g = exprAs<groupExpr>(e)) {
    if (g->children.size() < 2) __builtin_trap();
    each(g->children);
  } else if (auto a = exprAs<arrayExpr>(e)) {
    each(a->elements);
  } else if (auto m = exprAs<mapExpr>(e)) {
    for (const auto& it : m->items) {
      checkExpr(it.key.get(), depth + 1);
      checkExpr(it.value.get(), depth + 1);
    }
  } else if (auto m = exprAs<memberExpr>(e)) {
    checkExpr(m->receiver.get(), depth + 1);
  } else if (auto x = exprAs<indexExpr>(e)) {
    checkExpr(x->target.get(), depth + 1);
    checkExpr(x->index.get(), depth + 1);
  } else if (auto c = exprAs<callExpr>(e)) {
    checkExpr(c->callee.get(), depth + 1);
    each(c->args);
  } else if (auto f = exprAs<filterExpr>(e)) {
    checkExpr(f->target.get(), depth + 1);
    each(f->args);
  }
}

void checkNodes(const NodeList& nodes, int depth) {
  if (depth > maxNestingDepth + 1) __builtin_trap();
  int last = 0;
  for (const auto& n : nodes) {
    if (!n || n->Line() < 1 || n->Line() > maxLine || n->Line() < last) __builtin_trap();
    last = n->Line();
    const NodeList* body = nullptr;
    const twigExpr* expr = nullptr;
    switch (n->kind) {
      case NodeKind::Print: expr = nodeAs<printNode>(n.get())->expr.get(); break;
      case NodeKind::Block: body = &nodeAs<blockNode>(n.get())->body; break;
      case NodeKind::Macro: body = &nodeAs<macroNode>(n.get())->body; break;
      case NodeKind::Extends: expr = nodeAs<extendsNode>(n.get())->parent.get(); break;
      case NodeKind::Include: expr = nodeAs<includeNode>(n.get())->template_.get(); break;
      case NodeKind::Import: expr = nodeAs<importNode>(n.get())->template_.get(); break;
      case NodeKind::FromImport: expr = nodeAs<fromImportNode>(n.get())->template_.get(); break;
      case NodeKind::Use: expr = nodeAs<useNode>(n.get())->template_.get(); break;
      case NodeKind::Embed:
        expr = nodeAs<embedNode>(n.get())->template_.get();
        body = &nodeAs<embedNode>(n.get())->body;
        break;
      case NodeKind::GenericTag:
        expr = nodeAs<genericTagNode>(n.get())->expr.get();
        body = &nodeAs<genericTagNode>(n.get())->body;
        break;
      default: break;
    }
    checkExpr(expr, 0);
    if (body) checkNodes(*body, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  maxLine = 1 + static_cast<int>(std::count(content.begin(), content.end(), '\n'));
  for (const parserOptions* opts : {&aliases(), static_cast<const parserOptions*>(nullptr)}) {
    static const parserOptions none;
    auto tree = parseTemplateWithOptions(content, opts ? *opts : none);
    if (tree.ok()) {
      checkNodes(tree.value()->children, 0);
    } else if (tree.error().message.empty()) {
      __builtin_trap();
    }
  }
  static const auto plain = NewExtractor();
  static const auto shopware = NewShopwareExtractor();
  for (const auto& e : {plain, shopware}) {
    auto symbols = e->ExtractSymbols("templates/fuzz.html.twig", content);
    auto relations = e->ExtractRelations("templates/fuzz.html.twig", content);
    if (symbols.ok() != relations.ok()) __builtin_trap();
    if (symbols.ok() && (symbols->empty() || symbols->front().Kind != "template")) __builtin_trap();
  }
  return 0;
}
