#include "outline/languages/goext/extractor.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/languages/goext/syntax.h"
#include "util/line_index.h"
#include "util/paths.h"

namespace tarnwick::outline::goext {
namespace {

// Marks the body walk leaves on identifiers (in the node's spare byte).
constexpr uint8_t kCallee = 1;    // part of a called expression
constexpr uint8_t kAssigned = 2;  // part of the left side of an assignment

std::string qualifiedName(std::string_view pkg, std::string_view name) {
  if (pkg.empty()) return std::string(name);
  std::string out;
  out.reserve(pkg.size() + 1 + name.size());
  out.append(pkg).append(".").append(name);
  return out;
}

// One parsed file and what every pass needs of it.
struct GoFile {
  SyntaxTree tree;
  util::LineIndex lines;
  std::string rel;  // filePath with "/" separators
  std::string pkg;

  std::string_view text(NodeId n) const { return tree.text(n); }
  long long line(NodeId n) const { return lines.lineOf(tree[n].pos); }
  Symbol symbol(std::string name, std::string_view kind, long long line) const {
    return Symbol{std::move(name), std::string(kind), rel, line, pkg};
  }
};

util::Result<GoFile> openFile(const std::string& filePath, std::string_view content) {
  auto parsed = parseGo(filePath, content);
  if (!parsed.ok()) return parsed.error().wrap("parse error in " + filePath);
  GoFile f{std::move(parsed).value(), util::LineIndex(content), util::toSlash(filePath), {}};
  NodeId name = f.tree.first(f.tree.root);
  if (f.tree.isIdent(name)) f.pkg = std::string(f.text(name));
  return f;
}

// The type of a field (after its names).
NodeId fieldType(const SyntaxTree& t, NodeId field) {
  NodeId c = t.first(field);
  if (c != 0 && t.kind(c) == NodeKind::Names) c = t.next(c);
  return c;
}

bool hasNames(const SyntaxTree& t, NodeId field) {
  NodeId c = t.first(field);
  return c != 0 && t.kind(c) == NodeKind::Names;
}

// The receiver text of a method's receiver type: T, (*T), (*(*T)); other forms give "".
std::string receiverTypeName(const GoFile& f, NodeId e) {
  int pointers = 0;
  while (e != 0 && f.tree.kind(e) == NodeKind::StarExpr) {
    ++pointers;
    e = f.tree.first(e);
  }
  std::string out;
  for (int i = 0; i < pointers; ++i) out += "(*";
  if (f.tree.isIdent(e)) out += f.text(e);
  out.append(static_cast<size_t>(pointers), ')');
  return out;
}

struct FuncParts {
  NodeId recv = 0, name = 0, params = 0, results = 0, body = 0;
};

FuncParts funcParts(const SyntaxTree& t, NodeId decl) {
  FuncParts p;
  for (NodeId c = t.first(decl); c != 0; c = t.next(c)) {
    switch (t.kind(c)) {
      case NodeKind::Ident: p.name = c; break;
      case NodeKind::Block: p.body = c; break;
      case NodeKind::FieldList:
        switch (static_cast<FieldListOp>(t[c].op)) {
          case FieldListOp::Recv: p.recv = c; break;
          case FieldListOp::Params: p.params = c; break;
          case FieldListOp::Results: p.results = c; break;
          default: break;
        }
        break;
      default: break;
    }
  }
  return p;
}

// "pkg.name" for a function, "pkg.<receiver text>.name" for a method.
std::string funcName(const GoFile& f, const FuncParts& p) {
  std::string_view name = f.text(p.name);
  if (p.recv == 0) return qualifiedName(f.pkg, name);
  NodeId field = f.tree.first(p.recv);
  std::string recv = receiverTypeName(f, field != 0 ? fieldType(f.tree, field) : 0);
  recv.append(".").append(name);
  return qualifiedName(f.pkg, recv);
}

std::string_view typeKind(const SyntaxTree& t, NodeId typeExpr) {
  switch (t.kind(typeExpr)) {
    case NodeKind::StructType: return kinds::Struct;
    case NodeKind::InterfaceType: return kinds::Interface;
    default: return kinds::Type;
  }
}

// The specifications of top-level declarations of one keyword.
template <class F>
void forEachTopSpec(const SyntaxTree& t, Tok keyword, F&& fn) {
  for (NodeId d = t.next(t.first(t.root)); d != 0; d = t.next(d)) {
    if (t.kind(d) != NodeKind::GenDecl || t[d].op != static_cast<uint8_t>(keyword)) continue;
    for (NodeId s = t.first(d); s != 0; s = t.next(s)) fn(s);
  }
}

template <class F>
void forEachName(const SyntaxTree& t, NodeId valueSpec, F&& fn) {
  for (NodeId n = t.first(t.first(valueSpec)); n != 0; n = t.next(n)) fn(n);
}

// typeExprName: T, *X -> X, X.Sel; every other form gives "".
std::string typeExprName(const GoFile& f, NodeId e) {
  while (e != 0 && f.tree.kind(e) == NodeKind::StarExpr) e = f.tree.first(e);
  if (e == 0) return {};
  if (f.tree.isIdent(e)) return std::string(f.text(e));
  if (f.tree.kind(e) == NodeKind::SelectorExpr) {
    NodeId x = f.tree.first(e);
    std::string out = typeExprName(f, x);
    if (out.empty()) return {};
    out.append(".").append(f.text(f.tree.next(x)));
    return out;
  }
  return {};
}

// calleeString: f, X.Sel -> callee(X) + "." + Sel, X[T] -> callee(X); every other form gives "".
// So f().M gives ".M".
std::string calleeString(const GoFile& f, NodeId e) {
  std::vector<std::string_view> selectors;  // innermost last
  std::string_view base;
  while (e != 0) {
    NodeKind k = f.tree.kind(e);
    if (k == NodeKind::Ident) {
      base = f.text(e);
      break;
    }
    if (k == NodeKind::SelectorExpr) {
      NodeId x = f.tree.first(e);
      selectors.push_back(f.text(f.tree.next(x)));
      e = x;
    } else if (k == NodeKind::IndexExpr) {
      e = f.tree.first(e);
    } else {
      break;
    }
  }
  std::string out(base);
  for (auto it = selectors.rbegin(); it != selectors.rend(); ++it) out.append(".").append(*it);
  return out;
}

// collectIdentPos: an identifier marks itself, *X and X[i] go on to X, X.Sel marks Sel.
void markIdent(SyntaxTree& t, NodeId e, uint8_t mark) {
  while (e != 0) {
    switch (t.kind(e)) {
      case NodeKind::Ident: t.nodes[e].spare |= mark; return;
      case NodeKind::SelectorExpr: e = t.next(t.first(e)); break;
      case NodeKind::StarExpr:
      case NodeKind::IndexExpr: e = t.first(e); break;
      default: return;
    }
  }
}

// A type expression as text, in the form the resolver reads (outline/extractor.h, DeclFact):
// names, `pkg.T`, `*T`, `[]T` (arrays and variadics too), `map[K]V`, `chan T`; a generic
// instance gives its base name; other forms (function, struct and interface literals) give "?".
std::string typeText(const SyntaxTree& t, const GoFile& f, NodeId e) {
  if (e == 0) return "?";
  switch (t.kind(e)) {
    case NodeKind::Ident: return std::string(f.text(e));
    case NodeKind::SelectorExpr: {
      NodeId x = t.first(e);
      if (!t.isIdent(x)) return "?";
      return std::string(f.text(x)) + "." + std::string(f.text(t.next(x)));
    }
    case NodeKind::StarExpr: return "*" + typeText(t, f, t.first(e));
    case NodeKind::ParenExpr:
    case NodeKind::IndexExpr: return typeText(t, f, t.first(e));
    case NodeKind::ArrayType:
    case NodeKind::Ellipsis: return "[]" + typeText(t, f, t.lastChild(e));
    case NodeKind::MapType: {
      NodeId key = t.first(e);
      return "map[" + typeText(t, f, key) + "]" + typeText(t, f, t.next(key));
    }
    case NodeKind::ChanType: return "chan " + typeText(t, f, t.first(e));
    default: return "?";
  }
}

// What an expression says about its value's type: a type text when the expression shows it
// (`T{}`, `&T{}`, `new(T)`, `x.(T)`), a value term ("=" and the expression: `=NewT()`, `=r.Header`,
// `=xs[]`) when the resolver can work it out, "" otherwise.
std::string valueTerm(const SyntaxTree& t, const GoFile& f, NodeId e, int depth = 0) {
  if (e == 0 || depth > 16) return {};
  switch (t.kind(e)) {
    case NodeKind::Ident: return "=" + std::string(f.text(e));
    case NodeKind::SelectorExpr: {
      NodeId x = t.first(e);
      std::string base = valueTerm(t, f, x, depth + 1);
      if (base.empty() || base[0] != '=') return {};
      return base + "." + std::string(f.text(t.next(x)));
    }
    case NodeKind::CompositeLit: {
      if ((t[e].flags & kHasType) == 0) return {};
      std::string type = typeText(t, f, t.first(e));
      return type == "?" ? std::string() : type;
    }
    case NodeKind::UnaryExpr:
      if (t[e].op != static_cast<uint8_t>(Tok::And)) return {};
      [[fallthrough]];
    case NodeKind::ParenExpr:
    case NodeKind::StarExpr: return valueTerm(t, f, t.first(e), depth + 1);
    case NodeKind::TypeAssertExpr: {
      NodeId type = t.next(t.first(e));
      if (type == 0) return {};
      std::string text = typeText(t, f, type);
      return text == "?" ? std::string() : text;
    }
    case NodeKind::IndexExpr: {
      std::string base = valueTerm(t, f, t.first(e), depth + 1);
      if (base.empty() || base[0] != '=') return {};
      return base + "[]";
    }
    case NodeKind::CallExpr: {
      NodeId fun = t.first(e);
      if (t.isIdent(fun) && (f.text(fun) == "new" || f.text(fun) == "make")) {
        std::string type = typeText(t, f, t.next(fun));
        return type == "?" ? std::string() : type;
      }
      std::string callee = valueTerm(t, f, fun, depth + 1);
      if (callee.empty() || callee[0] != '=') return {};
      return callee + "()";
    }
    default: return {};
  }
}

using KindTable = std::unordered_map<std::string_view, std::string_view>;

std::string_view lookup(const KindTable& t, std::string_view name, std::string_view otherwise) {
  auto it = t.find(name);
  return it == t.end() ? otherwise : it->second;
}

// Symbols and relations of one file. The relations come pass by pass: tables, imports,
// embedding, then function by function; the function passes share the one pre-order walk that
// collects the symbols.
class Passes {
 public:
  explicit Passes(GoFile& f) : f_(f), t_(f.tree) {}

  void run(bool wantRelations) {
    if (wantRelations) {
      buildTables();
      imports();
      embedding();
      declFacts();
    }
    for (NodeId d = t_.next(t_.first(t_.root)); d != 0; d = t_.next(d)) {
      if (t_.kind(d) != NodeKind::FuncDecl) {
        t_.walk(d, [&](NodeId n) { return symbol(n); }, stack_);
        continue;
      }
      // The declaration's own symbol, the symbols of its signature, then its body in one walk
      // for both lists: the same order as one pre-order walk over the declaration.
      FuncParts p = funcParts(t_, d);
      Symbol fromSym = f_.symbol(funcName(f_, p), p.recv == 0 ? kinds::Function : kinds::Method, f_.line(d));
      symbols_.push_back(fromSym);
      for (NodeId c = t_.first(d); c != 0; c = t_.next(c))
        if (c != p.body) t_.walk(c, [&](NodeId n) { return symbol(n); }, stack_);
      if (p.body == 0) continue;
      if (wantRelations)
        function(fromSym, p);
      else
        t_.walk(p.body, [&](NodeId n) { return symbol(n); }, stack_);
    }
  }

  std::vector<Symbol> symbols_;
  std::vector<Relation> out_;
  std::vector<std::pair<uint32_t, uint32_t>> moreSites_;
  std::vector<DeclFact> facts_;

 private:
  // The symbol a node declares, if any; false for nodes without children worth visiting.
  bool symbol(NodeId n) {
    switch (t_.kind(n)) {
      case NodeKind::FuncDecl: {  // never below the top level, but kept for completeness
        FuncParts p = funcParts(t_, n);
        symbols_.push_back(f_.symbol(funcName(f_, p), p.recv == 0 ? kinds::Function : kinds::Method, f_.line(n)));
        break;
      }
      case NodeKind::TypeSpec: {
        NodeId name = t_.first(n);
        symbols_.push_back(
            f_.symbol(qualifiedName(f_.pkg, f_.text(name)), typeKind(t_, t_.lastChild(n)), f_.line(name)));
        break;
      }
      case NodeKind::ValueSpec: {
        std::string_view kind = t_[n].op == static_cast<uint8_t>(Tok::Const) ? kinds::Constant : kinds::Variable;
        forEachName(t_, n, [&](NodeId name) {
          symbols_.push_back(f_.symbol(qualifiedName(f_.pkg, f_.text(name)), kind, f_.line(name)));
        });
        break;
      }
      case NodeKind::Ident:
      case NodeKind::BasicLit: return false;
      default: break;
    }
    return true;
  }

  void emit(const Symbol& from, std::string toName, std::string_view toKind, std::string toFile,
            long long line, std::string toPkg, std::string_view kind) {
    out_.push_back(Relation{from, Symbol{std::move(toName), std::string(toKind), std::move(toFile), line,
                                         std::move(toPkg)},
                            std::string(kind)});
  }
  void emitLocal(const Symbol& from, std::string toName, std::string_view toKind, long long line,
                 std::string_view kind) {
    emit(from, std::move(toName), toKind, f_.rel, line, f_.pkg, kind);
  }

  // pkgFuncs, pkgVarConst and pkgTypes from the top-level declarations; a later declaration of a
  // name replaces an earlier one.
  void buildTables() {
    for (NodeId d = t_.next(t_.first(t_.root)); d != 0; d = t_.next(d)) {
      if (t_.kind(d) == NodeKind::FuncDecl) {
        FuncParts p = funcParts(t_, d);
        if (p.recv == 0) pkgFuncs_[f_.text(p.name)] = kinds::Function;
        continue;
      }
      if (t_.kind(d) != NodeKind::GenDecl) continue;
      Tok keyword = static_cast<Tok>(t_[d].op);
      for (NodeId s = t_.first(d); s != 0; s = t_.next(s)) {
        if (keyword == Tok::Var || keyword == Tok::Const) {
          std::string_view kind = keyword == Tok::Var ? kinds::Variable : kinds::Constant;
          forEachName(t_, s, [&](NodeId name) { pkgVarConst_[f_.text(name)] = kind; });
        } else if (keyword == Tok::Type) {
          pkgTypes_[f_.text(t_.first(s))] = typeKind(t_, t_.lastChild(s));
        }
      }
    }
  }

  // One "imports" relation per import specification; aliases are ignored.
  void imports() {
    Symbol fileSym{f_.rel, std::string(kinds::Unknown), f_.rel, 0, f_.pkg};
    forEachTopSpec(t_, Tok::Import, [&](NodeId spec) {
      std::string_view path = f_.text(t_.lastChild(spec));
      while (!path.empty() && path.front() == '"') path.remove_prefix(1);
      while (!path.empty() && path.back() == '"') path.remove_suffix(1);
      size_t slash = path.rfind('/');
      std::string_view target = slash == std::string_view::npos ? path : path.substr(slash + 1);
      emit(fileSym, std::string(target), kinds::Unknown, std::string(path), 0, "", kinds::Imports);
      NodeId first = t_.first(spec);
      std::string alias = first != t_.lastChild(spec) ? std::string(f_.text(first)) : std::string();
      fact(DeclFact::What::Import, std::move(alias), "", std::string(path), f_.line(spec));
    });
  }

  // "extends" from each top-level struct type to each of its embedded fields.
  void embedding() {
    forEachTopSpec(t_, Tok::Type, [&](NodeId spec) {
      NodeId structType = t_.lastChild(spec);
      if (t_.kind(structType) != NodeKind::StructType) return;
      NodeId nameNode = t_.first(spec);
      std::string_view name = f_.text(nameNode);
      Symbol fromSym =
          f_.symbol(qualifiedName(f_.pkg, name), lookup(pkgTypes_, name, kinds::Struct), f_.line(nameNode));
      for (NodeId field = t_.first(t_.first(structType)); field != 0; field = t_.next(field)) {
        if (hasNames(t_, field)) continue;
        std::string embName = typeExprName(f_, fieldType(t_, field));
        if (embName.empty()) continue;
        std::string_view kind = lookup(pkgTypes_, embName, kinds::Type);
        if (embName.find('.') == std::string::npos) embName = qualifiedName(f_.pkg, embName);
        emitLocal(fromSym, std::move(embName), kind, 0, kinds::Extends);
      }
    });
  }

  void fact(DeclFact::What what, std::string owner, std::string member, std::string type, long long line) {
    facts_.push_back(DeclFact{what, std::move(owner), std::move(member), std::move(type), line});
  }

  // The name a receiver's type goes by in "T.M": T without pointers and type parameters.
  std::string receiverBase(NodeId e) {
    while (e != 0 && (t_.kind(e) == NodeKind::StarExpr || t_.kind(e) == NodeKind::IndexExpr ||
                      t_.kind(e) == NodeKind::ParenExpr))
      e = t_.first(e);
    return t_.isIdent(e) ? std::string(f_.text(e)) : std::string();
  }

  // What the top-level declarations say of types: struct fields, embedded types, interface
  // methods, the types other types are declared as, function results and variables' types.
  void declFacts() {
    using W = DeclFact::What;
    for (NodeId d = t_.next(t_.first(t_.root)); d != 0; d = t_.next(d)) {
      if (t_.kind(d) == NodeKind::FuncDecl) {
        FuncParts p = funcParts(t_, d);
        std::string owner(f_.text(p.name));
        if (p.recv != 0) {
          NodeId field = t_.first(p.recv);
          std::string base = field != 0 ? receiverBase(fieldType(t_, field)) : std::string();
          if (base.empty()) continue;
          owner = base + "." + owner;
        }
        int n = 0;
        for (NodeId field = t_.first(p.results); field != 0; field = t_.next(field)) {
          std::string type = typeText(t_, f_, fieldType(t_, field));
          int names = 0;
          if (hasNames(t_, field))
            for (NodeId nm = t_.first(t_.first(field)); nm != 0; nm = t_.next(nm)) ++names;
          for (int k = 0; k < std::max(names, 1); ++k) fact(W::Result, owner, std::to_string(n++), type, 0);
        }
        continue;
      }
      if (t_.kind(d) != NodeKind::GenDecl) continue;
      const Tok keyword = static_cast<Tok>(t_[d].op);
      for (NodeId spec = t_.first(d); spec != 0; spec = t_.next(spec)) {
        if (keyword == Tok::Var) {
          valueFacts(spec, [&](std::string name, std::string term, long long line) {
            fact(W::Var, std::move(name), "", std::move(term), line);
          });
          continue;
        }
        if (keyword != Tok::Type) continue;
        NodeId nameNode = t_.first(spec);
        std::string name(f_.text(nameNode));
        NodeId type = t_.lastChild(spec);
        const NodeKind k = t_.kind(type);
        if (k != NodeKind::StructType && k != NodeKind::InterfaceType) {
          fact(W::Underlying, name, "", typeText(t_, f_, type), f_.line(nameNode));
          continue;
        }
        for (NodeId field = t_.first(t_.first(type)); field != 0; field = t_.next(field)) {
          NodeId ft = fieldType(t_, field);
          if (!hasNames(t_, field)) {
            std::string text = typeText(t_, f_, ft);
            if (text == "?") continue;
            size_t cut = text.find_last_of("*.");
            fact(W::Embedded, name, cut == std::string::npos ? text : text.substr(cut + 1), text, f_.line(field));
            continue;
          }
          for (NodeId nm = t_.first(t_.first(field)); nm != 0; nm = t_.next(nm)) {
            if (k == NodeKind::StructType) {
              fact(W::Field, name, std::string(f_.text(nm)), typeText(t_, f_, ft), f_.line(nm));
            } else {
              // A method: its first result's type.
              std::string result;
              if (t_.kind(ft) == NodeKind::FuncType)
                for (NodeId c = t_.first(ft); c != 0; c = t_.next(c))
                  if (t_.kind(c) == NodeKind::FieldList && t_[c].op == static_cast<uint8_t>(FieldListOp::Results))
                    if (NodeId r0 = t_.first(c); r0 != 0) result = typeText(t_, f_, fieldType(t_, r0));
              fact(W::Method, name, std::string(f_.text(nm)), std::move(result), f_.line(nm));
            }
          }
        }
      }
    }
  }

  // The names a ValueSpec declares with their type, or the term of their values.
  template <class F>
  void valueFacts(NodeId spec, F&& out) {
    NodeId names = t_.first(spec);
    NodeId after = t_.next(names);
    std::string type;
    if ((t_[spec].flags & kHasType) != 0 && after != 0) {
      type = typeText(t_, f_, after);
      after = t_.next(after);
    }
    std::vector<NodeId> values;
    if (after != 0 && t_.kind(after) == NodeKind::ExprList) after = t_.first(after);
    for (NodeId v = after; v != 0; v = t_.next(v)) values.push_back(v);
    int i = 0;
    for (NodeId nm = t_.first(names); nm != 0; nm = t_.next(nm), ++i) {
      std::string term = type;
      if (term.empty()) term = termAt(values, i);
      if (!term.empty() && term != "?") out(std::string(f_.text(nm)), std::move(term), f_.line(nm));
    }
  }

  // The term of the i-th name on the left of `names = values`: its own value, or the i-th
  // result of the one call on the right.
  std::string termAt(const std::vector<NodeId>& values, int i) {
    if (values.size() == 1 && i > 0) {
      std::string term = valueTerm(t_, f_, values[0]);
      if (term.size() > 2 && term.compare(term.size() - 2, 2, "()") == 0) return term + "#" + std::to_string(i);
      if (i == 1 || term.empty()) return {};  // `v, ok := m[k]`, `v, ok := x.(T)`: ok is a bool
      return {};
    }
    if (static_cast<size_t>(i) < values.size()) return valueTerm(t_, f_, values[static_cast<size_t>(i)]);
    return {};
  }

  // The names a function declares (receiver, parameters, results, variables, closures' too)
  // with their types or value terms; a name declared twice is told twice, for the resolver to
  // see that it cannot tell which is meant.
  void localFacts(const Symbol& fromSym, const FuncParts& p) {
    localsSeen_.clear();
    auto local = [&](std::string name, std::string term) {
      if (name.empty() || name == "_" || term.empty() || term == "?") return;
      if (!localsSeen_.insert(name + "\n" + term).second) return;
      fact(DeclFact::What::Local, fromSym.Name, std::move(name), std::move(term), 0);
    };
    auto fields = [&](NodeId list) {
      for (NodeId field = t_.first(list); field != 0; field = t_.next(field)) {
        if (!hasNames(t_, field)) continue;
        std::string type = typeText(t_, f_, fieldType(t_, field));
        for (NodeId nm = t_.first(t_.first(field)); nm != 0; nm = t_.next(nm)) local(std::string(f_.text(nm)), type);
      }
    };
    fields(p.recv);
    fields(p.params);
    fields(p.results);
    t_.walk(
        p.body,
        [&](NodeId n) {
          switch (t_.kind(n)) {
            case NodeKind::AssignStmt: {
              if (t_[n].op != static_cast<uint8_t>(Tok::Define)) break;
              NodeId lhs = t_.first(n);
              std::vector<NodeId> values;
              for (NodeId v = t_.first(t_.next(lhs)); v != 0; v = t_.next(v)) values.push_back(v);
              int i = 0;
              for (NodeId e = t_.first(lhs); e != 0; e = t_.next(e), ++i)
                if (t_.isIdent(e)) local(std::string(f_.text(e)), termAt(values, i));
              break;
            }
            case NodeKind::ValueSpec:
              if (t_[n].op == static_cast<uint8_t>(Tok::Var))
                valueFacts(n, [&](std::string name, std::string term, long long) { local(std::move(name), std::move(term)); });
              break;
            case NodeKind::RangeStmt: {
              NodeId lhs = t_.first(n);
              NodeId value = t_.next(t_.first(lhs));
              if (t_.isIdent(value)) {
                std::string over = valueTerm(t_, f_, t_.next(lhs));
                if (!over.empty() && over[0] == '=') local(std::string(f_.text(value)), over + "[]");
              }
              break;
            }
            case NodeKind::FuncType:
              for (NodeId c = t_.first(n); c != 0; c = t_.next(c))
                if (t_.kind(c) == NodeKind::FieldList) fields(c);
              break;
            case NodeKind::Ident:
            case NodeKind::BasicLit: return false;
            default: break;
          }
          return true;
        },
        stack_);
  }

  // Relations of one function or method with a body: the signature's type references, then one
  // pre-order walk over the body (which also collects the body's symbols).
  void function(const Symbol& fromSym, const FuncParts& p) {
    callsSeen_.clear();
    assignsSeen_.clear();
    accessesSeen_.clear();
    typesSeen_.clear();
    localFacts(fromSym, p);

    for (NodeId list : {p.params, p.results})
      for (NodeId field = t_.first(list); field != 0; field = t_.next(field)) typeRefs(fromSym, fieldType(t_, field));

    // A call marks its callee and an assignment its left side before the walk reaches them, so
    // marking on the way down gives the marks a separate earlier walk would.
    t_.walk(
        p.body,
        [&](NodeId n) {
          switch (t_.kind(n)) {
            case NodeKind::Ident: identifier(fromSym, n); return false;
            case NodeKind::BasicLit: return false;
            case NodeKind::CallExpr: call(fromSym, t_.first(n)); break;
            case NodeKind::AssignStmt:
              if (t_[n].op != static_cast<uint8_t>(Tok::Define)) assignment(fromSym, t_.first(n));
              break;
            case NodeKind::TypeSpec:
            case NodeKind::ValueSpec: symbol(n); break;
            default: break;
          }
          return true;
        },
        stack_);
  }

  // extractTypeRefs over one parameter or result type: T, *X, []X, [n]X, ...X, chan X, map[K]V.
  void typeRefs(const Symbol& fromSym, NodeId type) {
    while (type != 0) {
      switch (t_.kind(type)) {
        case NodeKind::Ident: {
          std::string_view name = f_.text(type);
          auto it = pkgTypes_.find(name);
          if (it != pkgTypes_.end() && typesSeen_.insert(name).second)
            emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, 0, kinds::Uses);
          return;
        }
        case NodeKind::StarExpr:
        case NodeKind::ChanType: type = t_.first(type); break;
        case NodeKind::Ellipsis:
        case NodeKind::ArrayType: type = t_.lastChild(type); break;
        case NodeKind::MapType: {
          NodeId key = t_.first(type);
          typeRefs(fromSym, key);
          type = t_.next(key);
          break;
        }
        default: return;
      }
    }
  }

  void call(const Symbol& fromSym, NodeId callee) {
    markIdent(t_, callee, kCallee);
    std::string name = calleeString(f_, callee);
    if (name.empty()) return;
    if (name[0] == '.' && t_.kind(callee) == NodeKind::SelectorExpr) {
      // The value the method is called on, for the resolver: `w.Header().Set` on "=w.Header()".
      std::string recv = valueTerm(t_, f_, t_.first(callee));
      if (!recv.empty() && localsSeen_.insert(name + "\n" + recv).second)
        fact(DeclFact::What::Receiver, fromSym.Name, name, std::move(recv), f_.line(callee));
    }
    if (name.find('.') == std::string::npos && pkgFuncs_.count(name)) {
      name = qualifiedName(f_.pkg, name);
      // Written without its package: the resolver must not read it through an import that
      // goes by the same name as the file's own package.
      if (localsSeen_.insert(name + "\n=").second) fact(DeclFact::What::Receiver, fromSym.Name, name, "=", 0);
    }
    auto [seen, fresh] = callsSeen_.try_emplace(name, static_cast<uint32_t>(out_.size()));
    if (!fresh) {
      moreSites_.emplace_back(seen->second, static_cast<uint32_t>(f_.line(callee)));
      return;
    }
    emitLocal(fromSym, std::move(name), kinds::Function, f_.line(callee), kinds::Calls);
  }

  void assignment(const Symbol& fromSym, NodeId lhs) {
    for (NodeId e = t_.first(lhs); e != 0; e = t_.next(e)) markIdent(t_, e, kAssigned);
    for (NodeId e = t_.first(lhs); e != 0; e = t_.next(e)) {
      if (!t_.isIdent(e)) continue;
      std::string_view name = f_.text(e);
      auto it = pkgVarConst_.find(name);
      if (it != pkgVarConst_.end() && assignsSeen_.insert(name).second)
        emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, f_.line(e), kinds::Assigns);
    }
  }

  void identifier(const Symbol& fromSym, NodeId id) {
    std::string_view name = f_.text(id);
    uint8_t marks = t_[id].spare;
    if (auto it = pkgVarConst_.find(name); it != pkgVarConst_.end()) {
      if ((marks & (kCallee | kAssigned)) == 0 && accessesSeen_.insert(name).second)
        emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, f_.line(id), kinds::Accesses);
    }
    if (auto it = pkgTypes_.find(name); it != pkgTypes_.end()) {
      if ((marks & kCallee) == 0 && typesSeen_.insert(name).second)
        emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, f_.line(id), kinds::Uses);
    }
  }

  GoFile& f_;
  SyntaxTree& t_;
  std::vector<NodeId> stack_;
  KindTable pkgFuncs_, pkgVarConst_, pkgTypes_;
  // Per function. The seen-sets of values and types hold plain names: with one package name per
  // file, the qualified name is a function of the plain one.
  std::unordered_map<std::string, uint32_t> callsSeen_;  // callee text -> its relation
  std::unordered_set<std::string> localsSeen_;
  std::unordered_set<std::string_view> assignsSeen_, accessesSeen_, typesSeen_;
};

// The resolver reads a function's locals only under the names its calls start with, and the
// names the values of those are made from (`=b.c()` reads b): the other locals are left out of
// the records, which the warm index keeps for every file.
void keepLocalsRead(std::vector<DeclFact>& facts, const std::vector<Relation>& relations) {
  using W = DeclFact::What;
  auto baseOf = [](std::string_view term) {
    term.remove_prefix(1);
    size_t i = 0;
    while (i < term.size() && term[i] != '.' && term[i] != '(' && term[i] != '[' && term[i] != '#') ++i;
    return term.substr(0, i);
  };
  // A function and a name (views of the facts' texts, which stay put until the end) -> the
  // terms the function's locals of that name have.
  using Local = std::pair<std::string_view, std::string_view>;
  struct LocalHash {
    size_t operator()(const Local& l) const {
      const size_t h = std::hash<std::string_view>{}(l.first);
      return h ^ (std::hash<std::string_view>{}(l.second) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
  };
  std::unordered_map<Local, std::vector<std::string_view>, LocalHash> terms;
  for (const DeclFact& f : facts)
    if (f.what == W::Local) terms[{f.owner, f.member}].push_back(f.type);
  std::unordered_set<Local, LocalHash> read;
  std::vector<const std::pair<const Local, std::vector<std::string_view>>*> todo;
  auto reads = [&](std::string_view owner, std::string_view name) {
    if (name.empty()) return;
    auto it = terms.find({owner, name});
    if (it != terms.end() && read.insert(it->first).second) todo.push_back(&*it);
  };
  for (const Relation& r : relations) {
    if (r.Kind != kinds::Calls) continue;
    const std::string_view t = r.To.Name;
    reads(r.From.Name, t.substr(0, t.find('.')));
  }
  for (const DeclFact& f : facts)
    if (f.what == W::Receiver && f.type.size() > 1 && f.type[0] == '=') reads(f.owner, baseOf(f.type));
  while (!todo.empty()) {
    const auto* local = todo.back();
    todo.pop_back();
    for (std::string_view term : local->second)
      if (term.size() > 1 && term[0] == '=') reads(local->first.first, baseOf(term));
  }
  // Which facts stay is settled before any of them moves.
  std::vector<char> keep(facts.size());
  for (size_t i = 0; i < facts.size(); ++i)
    keep[i] = facts[i].what != W::Local || read.count({facts[i].owner, facts[i].member}) > 0;
  size_t kept = 0;
  for (size_t i = 0; i < facts.size(); ++i)
    if (keep[i] != 0) {
      if (kept != i) facts[kept] = std::move(facts[i]);
      ++kept;
    }
  facts.resize(kept);
}

}  // namespace

util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  auto opened = openFile(filePath, content);
  if (!opened.ok()) return opened.error();
  Passes passes(*opened);
  passes.run(true);
  FileExtraction out;
  out.symbols = std::move(passes.symbols_);
  out.relations = std::move(passes.out_);
  out.moreSites = std::move(passes.moreSites_);
  keepLocalsRead(passes.facts_, out.relations);
  out.facts = passes.facts_;
  return out;
}

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  auto opened = openFile(filePath, content);
  if (!opened.ok()) return opened.error();
  Passes passes(*opened);
  passes.run(false);
  return std::move(passes.symbols_);
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  auto opened = openFile(filePath, content);
  if (!opened.ok()) return opened.error();
  Passes passes(*opened);
  passes.run(true);
  return std::move(passes.out_);
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(); }

}  // namespace tarnwick::outline::goext
