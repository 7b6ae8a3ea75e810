/*
 * Renders parsed Twig expression and node trees as text in the notation described below, so a test
 * compares a whole tree with one expected string. dumpExpr recurses through expressions by kind.
 * dumpNode appends one line per node to a shared output string, then passes any child body to
 * dumpNodes two spaces deeper. dumpTree starts that recursion at indent zero.
 */
#pragma once
// Compact text forms of Twig expression and node trees, so table tests compare one string.
//
// Expressions: name x; string "q"; number #3; none _; (group a b); [a, b]; {k: v};
// (. receiver name); (index target i); (call callee args…); (| target filter args…).
// Nodes: one line each, "line kind details", bodies indented by two spaces.
#include <string>

#include "outline/languages/twigext/ast.h"
#include "util/text.h"

namespace tarnwick::outline::twigext::testing {

inline std::string dumpExpr(const twigExpr* e) {
  // A missing expression prints as "_", the same mark as a none literal, so an absent callee or
  // index argument still leaves a readable slot.
  if (!e) return "_";
  // Puts a space before each item, so "(group" + " a b" + ")" needs no trailing trim and an empty
  // list adds nothing.
  auto list = [](const ExprList& xs) {
    std::string s;
    for (const auto& x : xs) {
      s += ' ';
      s += dumpExpr(x.get());
    }
    return s;
  };
  switch (e->kind) {
    case ExprKind::String: return util::goQuote(exprAs<stringExpr>(e)->value);
    case ExprKind::Name: return exprAs<nameExpr>(e)->name;
    case ExprKind::Number: return "#" + exprAs<numberExpr>(e)->value;
    case ExprKind::Group: return "(group" + list(exprAs<groupExpr>(e)->children) + ")";
    case ExprKind::Array: {
      std::string s = "[";
      // The separator test relies on s still being the bare "[" before the first element, so [a,
      // b] gets ", " only between items; the map case below uses the same check on "{".
      for (const auto& x : exprAs<arrayExpr>(e)->elements) s += (s.size() > 1 ? ", " : "") + dumpExpr(x.get());
      return s + "]";
    }
    case ExprKind::Map: {
      std::string s = "{";
      for (const auto& it : exprAs<mapExpr>(e)->items)
        s += (s.size() > 1 ? ", " : "") + dumpExpr(it.key.get()) + ": " + dumpExpr(it.value.get());
      return s + "}";
    }
    case ExprKind::Member: {
      auto m = exprAs<memberExpr>(e);
      return "(. " + dumpExpr(m->receiver.get()) + " " + m->name + ")";
    }
    case ExprKind::Index: {
      auto x = exprAs<indexExpr>(e);
      return "(index " + dumpExpr(x->target.get()) + " " + dumpExpr(x->index.get()) + ")";
    }
    case ExprKind::Call: {
      auto c = exprAs<callExpr>(e);
      return "(call " + dumpExpr(c->callee.get()) + list(c->args) + ")";
    }
    case ExprKind::Filter: {
      auto f = exprAs<filterExpr>(e);
      return "(| " + dumpExpr(f->target.get()) + " " + f->name + list(f->args) + ")";
    }
  }
  // Reached only for a kind value that none of the cases above handles.
  return "?";
}

// Declared ahead because dumpNode calls dumpNodes for child bodies and dumpNodes calls dumpNode
// back.
inline void dumpNodes(const NodeList& nodes, std::string& out, int indent);

// Unlike dumpExpr there is no null case, so every entry of a node list must be set. Nodes with
// children set body, and their children are printed on the lines after this one.
inline void dumpNode(const twigNode* n, std::string& out, int indent) {
  out += std::string(indent, ' ') + std::to_string(n->Line()) + " ";
  const NodeList* body = nullptr;
  switch (n->kind) {
    case NodeKind::Template: out += "template"; body = &nodeAs<templateNode>(n)->children; break;
    case NodeKind::Text: out += "text " + util::goQuote(nodeAs<textNode>(n)->text); break;
    case NodeKind::Comment: out += "comment " + util::goQuote(nodeAs<commentNode>(n)->text); break;
    case NodeKind::Print: out += "print " + dumpExpr(nodeAs<printNode>(n)->expr.get()); break;
    case NodeKind::Block: {
      auto b = nodeAs<blockNode>(n);
      out += "block " + b->name;
      body = &b->body;
      break;
    }
    case NodeKind::Macro: {
      auto m = nodeAs<macroNode>(n);
      out += "macro " + m->name + "(" + util::joinStrings(m->params, ",") + ")";
      body = &m->body;
      break;
    }
    case NodeKind::Extends: out += "extends " + dumpExpr(nodeAs<extendsNode>(n)->parent.get()); break;
    case NodeKind::Include: out += "include " + dumpExpr(nodeAs<includeNode>(n)->template_.get()); break;
    case NodeKind::Import: {
      auto i = nodeAs<importNode>(n);
      // An empty alias prints as "-", which keeps the "as" slot filled.
      out += "import " + dumpExpr(i->template_.get()) + " as " + (i->alias.empty() ? "-" : i->alias);
      break;
    }
    case NodeKind::FromImport: {
      auto f = nodeAs<fromImportNode>(n);
      out += "from " + dumpExpr(f->template_.get()) + " import";
      for (const auto& m : f->macros)
        out += " " + m.name + (m.alias.empty() ? "" : "=" + m.alias) + "@" + std::to_string(m.line);
      break;
    }
    case NodeKind::Embed: {
      auto e = nodeAs<embedNode>(n);
      out += "embed " + dumpExpr(e->template_.get());
      body = &e->body;
      break;
    }
    case NodeKind::Use: out += "use " + dumpExpr(nodeAs<useNode>(n)->template_.get()); break;
    case NodeKind::GenericTag: {
      auto g = nodeAs<genericTagNode>(n);
      out += "tag " + g->name + " " + util::goQuote(g->args) + " " + dumpExpr(g->expr.get());
      body = &g->body;
      break;
    }
  }
  out += "\n";
  if (body) dumpNodes(*body, out, indent + 2);
}

inline void dumpNodes(const NodeList& nodes, std::string& out, int indent) {
  for (const auto& n : nodes) dumpNode(n.get(), out, indent);
}

inline std::string dumpTree(const NodeList& nodes) {
  std::string out;
  dumpNodes(nodes, out, 0);
  return out;
}

}  // namespace tarnwick::outline::twigext::testing
