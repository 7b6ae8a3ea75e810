#include "outline/languages/goext/extractor.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/languages/goext/syntax.h"

namespace tarnwick::outline::goext {
namespace {

constexpr std::string_view kFunction = "function";
constexpr std::string_view kMethod = "method";
constexpr std::string_view kType = "type";
constexpr std::string_view kStruct = "struct";
constexpr std::string_view kInterface = "interface";
constexpr std::string_view kVariable = "variable";
constexpr std::string_view kConstant = "constant";
constexpr std::string_view kUnknown = "unknown";

std::string qualifiedName(std::string_view pkg, std::string_view name) {
  std::string out;
  if (pkg.empty()) return std::string(name);
  out.reserve(pkg.size() + 1 + name.size());
  out.append(pkg).append(".").append(name);
  return out;
}

// One parsed file and what every pass needs of it.
struct GoFile {
  SyntaxTree tree;
  std::string rel;  // filePath with "/" separators
  std::string pkg;

  std::string_view text(TSNode n) const { return tree.text(n); }
  Symbol symbol(std::string name, std::string_view kind, long long line) const {
    return Symbol{std::move(name), std::string(kind), rel, line, pkg};
  }
};

std::string toSlashes(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

util::Result<GoFile> openFile(const std::string& filePath, std::string_view content) {
  auto parsed = parseGo(filePath, content);
  if (!parsed.ok()) return parsed.error().wrap("parse error in " + filePath);
  GoFile f{std::move(parsed).value(), toSlashes(filePath), {}};
  // The package name comes from the first package clause.
  TSNode root = f.tree.root();
  TSNode clause{};
  forEachChild(root, [&](TSNode child, TSFieldId) {
    if (isNull(clause) && kindOf(child) == NodeKind::PackageClause) clause = child;
  });
  if (!isNull(clause)) {
    TSNode name = firstNamedChild(clause);
    if (!isNull(name)) f.pkg = std::string(f.text(name));
  }
  return f;
}

// The receiver text of a method's receiver type: T, (*T), (*(*T)); other forms give "".
std::string receiverTypeName(const GoFile& f, TSNode e) {
  int pointers = 0;
  while (!isNull(e) && kindOf(e) == NodeKind::PointerType) {
    ++pointers;
    e = firstNamedChild(e);
  }
  std::string out;
  for (int i = 0; i < pointers; ++i) out += "(*";
  if (!isNull(e) && isIdentKind(kindOf(e))) out += f.text(e);
  out.append(static_cast<size_t>(pointers), ')');
  return out;
}

// The type of a method's first receiver, or a null node.
TSNode receiverType(TSNode method) {
  TSNode list = fieldChild(method, fields().receiver);
  TSNode type{};
  if (isNull(list)) return type;
  forEachChild(list, [&](TSNode child, TSFieldId) {
    NodeKind k = kindOf(child);
    if (isNull(type) && (k == NodeKind::ParameterDecl || k == NodeKind::VariadicParameterDecl))
      type = fieldChild(child, fields().type);
  });
  return type;
}

// "pkg.name" for a function, "pkg.<receiver text>.name" for a method.
std::string funcName(const GoFile& f, TSNode decl) {
  std::string_view name = f.text(fieldChild(decl, fields().name));
  if (kindOf(decl) == NodeKind::FunctionDecl) return qualifiedName(f.pkg, name);
  std::string recv = receiverTypeName(f, receiverType(decl));
  recv.append(".").append(name);
  return qualifiedName(f.pkg, recv);
}

std::string_view typeKind(TSNode typeExpr) {
  switch (kindOf(typeExpr)) {
    case NodeKind::StructType: return kStruct;
    case NodeKind::InterfaceType: return kInterface;
    default: return kType;
  }
}

// Name nodes of a var or const specification (a const_spec's name field also yields ",").
template <class F>
void forEachSpecName(TSNode spec, F&& fn) {
  TSFieldId nameField = fields().name;
  forEachChild(spec, [&](TSNode child, TSFieldId field) {
    if (field == nameField && isIdentKind(kindOf(child))) fn(child);
  });
}

// The specifications of a top-level declaration, wherever the grammar groups them.
template <class F>
void forEachSpec(TSNode decl, F&& fn) {
  forEachChild(decl, [&](TSNode child, TSFieldId) {
    switch (kindOf(child)) {
      case NodeKind::ImportSpecList:
      case NodeKind::VarSpecList: forEachChild(child, [&](TSNode spec, TSFieldId) { fn(spec); }); break;
      default: fn(child); break;
    }
  });
}

// typeExprName: T, *X -> X, pkg.T; every other form gives "".
std::string typeExprName(const GoFile& f, TSNode e) {
  while (!isNull(e) && kindOf(e) == NodeKind::PointerType) e = firstNamedChild(e);
  if (isNull(e)) return {};
  NodeKind k = kindOf(e);
  if (isIdentKind(k)) return std::string(f.text(e));
  if (k == NodeKind::QualifiedType) {
    TSNode pkg = fieldChild(e, fields().package);
    TSNode name = fieldChild(e, fields().name);
    if (isNull(pkg) || isNull(name)) return {};
    std::string out(f.text(pkg));
    out.append(".").append(f.text(name));
    return out;
  }
  return {};
}

// calleeString: f, X.Sel -> callee(X) + "." + Sel, X[T] -> callee(X); every other form gives "".
// So f().M gives ".M".
std::string calleeString(const GoFile& f, TSNode e) {
  const Fields& fl = fields();
  std::vector<std::string_view> selectors;  // innermost last
  std::string_view base;
  while (!isNull(e)) {
    NodeKind k = kindOf(e);
    if (isIdentKind(k)) {
      base = f.text(e);
      break;
    }
    if (k == NodeKind::SelectorExpr) {
      selectors.push_back(f.text(fieldChild(e, fl.field)));
      e = fieldChild(e, fl.operand);
    } else if (k == NodeKind::QualifiedType) {
      selectors.push_back(f.text(fieldChild(e, fl.name)));
      e = fieldChild(e, fl.package);
    } else if (k == NodeKind::IndexExpr) {
      e = fieldChild(e, fl.operand);
    } else if (k == NodeKind::GenericType || k == NodeKind::TypeInstantiationExpr) {
      e = fieldChild(e, fl.type);
    } else {
      break;
    }
  }
  std::string out(base);
  for (auto it = selectors.rbegin(); it != selectors.rend(); ++it) out.append(".").append(*it);
  return out;
}

bool isStarExpr(TSNode unary) {
  TSNode op = fieldChild(unary, fields().operator_);
  return !isNull(op) && kindOf(op) == NodeKind::TokStar;
}

// collectIdentPos: an identifier records itself, *X and X[i] recurse into X, X.Sel records Sel.
void collectIdentPos(TSNode e, std::unordered_set<uint32_t>& out) {
  const Fields& fl = fields();
  while (!isNull(e)) {
    NodeKind k = kindOf(e);
    if (isIdentKind(k)) {
      out.insert(startByte(e));
      return;
    }
    TSNode next{};
    switch (k) {
      case NodeKind::SelectorExpr: next = fieldChild(e, fl.field); break;
      case NodeKind::QualifiedType: next = fieldChild(e, fl.name); break;
      case NodeKind::UnaryExpr:
        if (isStarExpr(e)) next = fieldChild(e, fl.operand);
        break;
      case NodeKind::PointerType: next = firstNamedChild(e); break;
      case NodeKind::IndexExpr: next = fieldChild(e, fl.operand); break;
      case NodeKind::GenericType:
      case NodeKind::TypeInstantiationExpr: next = fieldChild(e, fl.type); break;
      default: break;
    }
    e = next;
  }
}

// Left-hand expressions of an assignment other than :=, or a null node for anything else
// (a select case's receive counts when it assigns with "=").
TSNode assignedList(TSNode n) {
  NodeKind k = kindOf(n);
  if (k == NodeKind::AssignmentStmt) return fieldChild(n, fields().left);
  if (k != NodeKind::ReceiveStmt) return TSNode{};
  bool assigns = false;
  forEachChild(n, [&](TSNode child, TSFieldId) {
    if (kindOf(child) == NodeKind::TokAssign) assigns = true;
  });
  return assigns ? fieldChild(n, fields().left) : TSNode{};
}

template <class F>
void forEachExpression(TSNode list, F&& fn) {
  forEachChild(list, [&](TSNode child, TSFieldId) {
    if (ts_node_is_named(child) && !ts_node_is_extra(child)) fn(child);
  });
}

using KindTable = std::unordered_map<std::string_view, std::string_view>;

// Relations of one file, pass by pass.
class RelationPasses {
 public:
  explicit RelationPasses(const GoFile& f) : f_(f), root_(f.tree.root()) {}

  std::vector<Relation> run() {
    buildTables();
    imports();
    embedding();
    forEachChild(root_, [&](TSNode decl, TSFieldId) {
      NodeKind k = kindOf(decl);
      if (k != NodeKind::FunctionDecl && k != NodeKind::MethodDecl) return;
      TSNode body = fieldChild(decl, fields().body);
      if (!isNull(body)) function(decl, body);
    });
    return std::move(out_);
  }

 private:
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
    forEachChild(root_, [&](TSNode decl, TSFieldId) {
      switch (kindOf(decl)) {
        case NodeKind::FunctionDecl: pkgFuncs_[f_.text(fieldChild(decl, fields().name))] = kFunction; break;
        case NodeKind::VarDecl:
        case NodeKind::ConstDecl: {
          std::string_view kind = kindOf(decl) == NodeKind::VarDecl ? kVariable : kConstant;
          forEachSpec(decl, [&](TSNode spec) {
            NodeKind sk = kindOf(spec);
            if (sk != NodeKind::VarSpec && sk != NodeKind::ConstSpec) return;
            forEachSpecName(spec, [&](TSNode name) { pkgVarConst_[f_.text(name)] = kind; });
          });
          break;
        }
        case NodeKind::TypeDecl:
          forEachSpec(decl, [&](TSNode spec) {
            NodeKind sk = kindOf(spec);
            if (sk != NodeKind::TypeSpec && sk != NodeKind::TypeAlias) return;
            pkgTypes_[f_.text(fieldChild(spec, fields().name))] = typeKind(fieldChild(spec, fields().type));
          });
          break;
        default: break;
      }
    });
  }

  // One "imports" relation per import specification; aliases are ignored.
  void imports() {
    Symbol fileSym{f_.rel, std::string(kUnknown), f_.rel, 0, f_.pkg};
    forEachChild(root_, [&](TSNode decl, TSFieldId) {
      if (kindOf(decl) != NodeKind::ImportDecl) return;
      forEachSpec(decl, [&](TSNode spec) {
        if (kindOf(spec) != NodeKind::ImportSpec) return;
        std::string_view path = f_.text(fieldChild(spec, fields().path));
        while (!path.empty() && path.front() == '"') path.remove_prefix(1);
        while (!path.empty() && path.back() == '"') path.remove_suffix(1);
        size_t slash = path.rfind('/');
        std::string_view target = slash == std::string_view::npos ? path : path.substr(slash + 1);
        emit(fileSym, std::string(target), kUnknown, std::string(path), 0, "", kinds::Imports);
      });
    });
  }

  // "extends" from each top-level struct type to each of its embedded fields.
  void embedding() {
    forEachChild(root_, [&](TSNode decl, TSFieldId) {
      if (kindOf(decl) != NodeKind::TypeDecl) return;
      forEachSpec(decl, [&](TSNode spec) {
        NodeKind sk = kindOf(spec);
        if (sk != NodeKind::TypeSpec && sk != NodeKind::TypeAlias) return;
        TSNode structType = fieldChild(spec, fields().type);
        if (kindOf(structType) != NodeKind::StructType) return;
        TSNode nameNode = fieldChild(spec, fields().name);
        std::string_view name = f_.text(nameNode);
        Symbol fromSym = f_.symbol(qualifiedName(f_.pkg, name), lookup(pkgTypes_, name, kStruct),
                                   lineOf(nameNode));
        TSNode list = firstNamedChild(structType);
        if (isNull(list)) return;
        forEachChild(list, [&](TSNode field, TSFieldId) {
          if (kindOf(field) != NodeKind::FieldDecl || !isNull(fieldChild(field, fields().name))) return;
          std::string embName = typeExprName(f_, fieldChild(field, fields().type));
          if (embName.empty()) return;
          std::string_view kind = lookup(pkgTypes_, embName, kType);
          if (embName.find('.') == std::string::npos) embName = qualifiedName(f_.pkg, embName);
          emitLocal(fromSym, std::move(embName), kind, 0, kinds::Extends);
        });
      });
    });
  }

  static std::string_view lookup(const KindTable& t, std::string_view name, std::string_view otherwise) {
    auto it = t.find(name);
    return it == t.end() ? otherwise : it->second;
  }

  // Relations of one function or method with a body: the signature's type references, then one
  // pre-order walk over the body.
  void function(TSNode decl, TSNode body) {
    const Fields& fl = fields();
    Symbol fromSym = f_.symbol(funcName(f_, decl), kindOf(decl) == NodeKind::FunctionDecl ? kFunction : kMethod,
                               lineOf(decl));
    callsSeen_.clear();
    assignsSeen_.clear();
    accessesSeen_.clear();
    typesSeen_.clear();
    callFunPos_.clear();
    assignLHSPos_.clear();

    auto signature = [&](TSNode list) {
      forEachChild(list, [&](TSNode param, TSFieldId) {
        NodeKind k = kindOf(param);
        if (k == NodeKind::ParameterDecl || k == NodeKind::VariadicParameterDecl)
          typeRefs(fromSym, fieldChild(param, fl.type));
      });
    };
    signature(fieldChild(decl, fl.parameters));
    TSNode result = fieldChild(decl, fl.result);
    if (!isNull(result)) {
      if (kindOf(result) == NodeKind::ParameterList)
        signature(result);
      else
        typeRefs(fromSym, result);
    }

    // The position sets only ever hold positions inside the node being visited, so recording them
    // on the way down gives the same sets a separate earlier walk would.
    walkPreOrder(body, [&](TSNode n) {
      NodeKind k = kindOf(n);
      if (isIdentKind(k)) {
        identifier(fromSym, n);
      } else if (k == NodeKind::CallExpr || k == NodeKind::TypeConversionExpr) {
        call(fromSym, fieldChild(n, k == NodeKind::CallExpr ? fl.function : fl.type));
      } else if (k == NodeKind::AssignmentStmt || k == NodeKind::ReceiveStmt) {
        TSNode lhs = assignedList(n);
        if (!isNull(lhs)) assignment(fromSym, lhs);
      }
    });
  }

  // extractTypeRefs over one parameter or result type: T, *X, []X, [n]X, ...X, chan X, map[K]V.
  void typeRefs(const Symbol& fromSym, TSNode type) {
    const Fields& fl = fields();
    std::vector<TSNode> stack{type};
    while (!stack.empty()) {
      TSNode e = stack.back();
      stack.pop_back();
      if (isNull(e)) continue;
      switch (kindOf(e)) {
        case NodeKind::Identifier:
        case NodeKind::TypeIdentifier: {
          std::string_view name = f_.text(e);
          auto it = pkgTypes_.find(name);
          if (it != pkgTypes_.end() && typesSeen_.insert(name).second)
            emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, 0, kinds::Uses);
          break;
        }
        case NodeKind::PointerType: stack.push_back(firstNamedChild(e)); break;
        case NodeKind::SliceType:
        case NodeKind::ArrayType: stack.push_back(fieldChild(e, fl.element)); break;
        case NodeKind::ChannelType: stack.push_back(fieldChild(e, fl.value)); break;
        case NodeKind::MapType:
          stack.push_back(fieldChild(e, fl.value));
          stack.push_back(fieldChild(e, fl.key));
          break;
        default: break;
      }
    }
  }

  void call(const Symbol& fromSym, TSNode callee) {
    if (isNull(callee)) return;
    collectIdentPos(callee, callFunPos_);
    std::string name = calleeString(f_, callee);
    if (name.empty()) return;
    if (name.find('.') == std::string::npos && pkgFuncs_.count(name)) name = qualifiedName(f_.pkg, name);
    if (!callsSeen_.insert(name).second) return;
    emitLocal(fromSym, std::move(name), kFunction, lineOf(callee), kinds::Calls);
  }

  void assignment(const Symbol& fromSym, TSNode lhs) {
    forEachExpression(lhs, [&](TSNode e) { collectIdentPos(e, assignLHSPos_); });
    forEachExpression(lhs, [&](TSNode e) {
      if (kindOf(e) != NodeKind::Identifier) return;
      std::string_view name = f_.text(e);
      auto it = pkgVarConst_.find(name);
      if (it != pkgVarConst_.end() && assignsSeen_.insert(name).second)
        emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, lineOf(e), kinds::Assigns);
    });
  }

  void identifier(const Symbol& fromSym, TSNode id) {
    std::string_view name = f_.text(id);
    uint32_t pos = startByte(id);
    if (auto it = pkgVarConst_.find(name); it != pkgVarConst_.end()) {
      if (!callFunPos_.count(pos) && !assignLHSPos_.count(pos) && accessesSeen_.insert(name).second)
        emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, lineOf(id), kinds::Accesses);
    }
    if (auto it = pkgTypes_.find(name); it != pkgTypes_.end()) {
      if (!callFunPos_.count(pos) && typesSeen_.insert(name).second)
        emitLocal(fromSym, qualifiedName(f_.pkg, name), it->second, lineOf(id), kinds::Uses);
    }
  }

  const GoFile& f_;
  TSNode root_;
  std::vector<Relation> out_;
  KindTable pkgFuncs_, pkgVarConst_, pkgTypes_;
  // Per function. The seen-sets of values and types hold plain names: with one package name per
  // file, the qualified name is a function of the plain one.
  std::unordered_set<std::string> callsSeen_;
  std::unordered_set<std::string_view> assignsSeen_, accessesSeen_, typesSeen_;
  std::unordered_set<uint32_t> callFunPos_, assignLHSPos_;
};

// A fresh tree is kept for the other operation on the same file; a reused one is freed.
void doneWith(GoFile& f, const std::string& filePath, std::string_view content) {
  if (!f.tree.reused()) keepForReuse(std::move(f.tree), filePath, content);
}

}  // namespace

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  auto opened = openFile(filePath, content);
  if (!opened.ok()) return opened.error();
  GoFile& f = *opened;
  std::vector<Symbol> out;
  walkPreOrder(f.tree.root(), [&](TSNode n) {
    switch (kindOf(n)) {
      case NodeKind::FunctionDecl:
      case NodeKind::MethodDecl:
        out.push_back(f.symbol(funcName(f, n), kindOf(n) == NodeKind::FunctionDecl ? kFunction : kMethod,
                               lineOf(n)));
        break;
      case NodeKind::TypeSpec:
      case NodeKind::TypeAlias: {
        TSNode name = fieldChild(n, fields().name);
        if (isNull(name)) break;
        out.push_back(f.symbol(qualifiedName(f.pkg, f.text(name)), typeKind(fieldChild(n, fields().type)),
                               lineOf(name)));
        break;
      }
      case NodeKind::VarSpec:
      case NodeKind::ConstSpec: {
        std::string_view kind = kindOf(n) == NodeKind::ConstSpec ? kConstant : kVariable;
        forEachSpecName(n, [&](TSNode name) {
          out.push_back(f.symbol(qualifiedName(f.pkg, f.text(name)), kind, lineOf(name)));
        });
        break;
      }
      default: break;
    }
  });
  doneWith(f, filePath, content);
  return out;
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  auto opened = openFile(filePath, content);
  if (!opened.ok()) return opened.error();
  auto out = RelationPasses(*opened).run();
  doneWith(*opened, filePath, content);
  return out;
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(); }

}  // namespace tarnwick::outline::goext
