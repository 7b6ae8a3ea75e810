// A recursive-descent parser for Go with one token of look-ahead. It follows the Go toolchain's
// parser decision for decision, so it accepts the same files and words its first error the same
// way; unlike the toolchain it stops at the first error.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "outline/languages/goext/syntax.h"
#include "util/line_index.h"
#include "util/text.h"

namespace tarnwick::outline::goext {
namespace {

// A list of siblings being built.
struct List {
  // Siblings are chained through Node::next; tail makes appending constant-time.
  NodeId head = 0, tail = 0;
  uint32_t count = 0;
};

// LabelOk lets a lone identifier followed by ':' start a labeled statement; RangeOk lets "= range"
// or ":= range" follow the left side.
enum class SimpleMode { Basic, LabelOk, RangeOk };

// name is 0 for an unnamed parameter. type is 0 while only a lone identifier was seen, which
// parseParameterList later turns into a type or gives the type of a later entry.
struct Param {
  NodeId name, type;
};

// The node array of the last tree this thread let go of: parsing file after file then reuses
// memory that is already mapped. Arrays beyond kKeepNodes nodes are freed instead.
constexpr size_t kKeepNodes = size_t{1} << 20;
// The Parser constructor swaps this array into the new tree, and ~SyntaxTree swaps the larger one
// back. Being thread_local, it is never shared between threads.
thread_local std::vector<Node> spareNodes;

class Parser {
 public:
  // Node 0 is a placeholder, so id 0 can mean "none" everywhere and kind(0) is Bad. Reading the
  // first token here gives the one token of look-ahead. A lexical error in it is thrown from the
  // constructor, which parseGo builds inside its try.
  Parser(std::string_view src, SyntaxTree& tree) : lex_(src), src_(src), t_(tree) {
    t_.content = src;
    t_.nodes.swap(spareNodes);
    t_.nodes.clear();
    t_.nodes.reserve(src.size() / 5 + 16);
    t_.nodes.emplace_back();
    lex_.next(tok_);
  }

  // The package name is the first child. Imports are accepted only straight after the package
  // clause; an import after another declaration reaches parseDecl and fails with "expected
  // declaration".
  NodeId parseFile() {
    NodeId file = make(NodeKind::File, 0);
    List decls;
    expect(Tok::Package);
    add(decls, parseIdent());
    expectSemi();
    while (tok_.tok == Tok::Import) add(decls, parseGenDecl(Tok::Import));
    while (tok_.tok != Tok::Eof) add(decls, parseDecl());
    setChildren(file, decls);
    return file;
  }

 private:
  // ---- tree building

  NodeId make(NodeKind k, uint32_t pos, uint8_t op = 0) {
    // push_back may move the node array, so a Node& from at() must not be held across a call that
    // makes nodes.
    Node n;
    n.kind = k;
    n.pos = pos;
    n.op = op;
    t_.nodes.push_back(n);
    return static_cast<NodeId>(t_.nodes.size() - 1);
  }
  Node& at(NodeId id) { return t_.nodes[id]; }
  NodeKind kind(NodeId id) const { return id == 0 ? NodeKind::Bad : t_.nodes[id].kind; }
  uint32_t pos(NodeId id) const { return t_.nodes[id].pos; }

  // Zero ids are ignored, so optional parts can be passed straight in. A node belongs to at most
  // one chain: add takes over its next, ending the list at the new tail.
  void add(List& l, NodeId id) {
    if (id == 0) return;
    at(id).next = 0;
    if (l.head == 0)
      l.head = id;
    else
      at(l.tail).next = id;
    l.tail = id;
    ++l.count;
  }
  void setChildren(NodeId parent, const List& l) { at(parent).first = l.head; }
  // parent's children: the non-zero ids, in order.
  NodeId node(NodeKind k, uint32_t p, std::initializer_list<NodeId> kids, uint8_t op = 0) {
    NodeId n = make(k, p, op);
    List l;
    for (NodeId c : kids) add(l, c);
    setChildren(n, l);
    return n;
  }
  NodeId wrap(NodeKind k, uint32_t p, const List& l, uint8_t op = 0) {
    NodeId n = make(k, p, op);
    setChildren(n, l);
    return n;
  }
  // Leaves have no children, so first holds the token's length and the text is content.substr(pos,
  // first).
  NodeId leaf(NodeKind k) {
    NodeId n = make(k, tok_.pos);
    at(n).first = tok_.len;
    return n;
  }

  // ---- tokens and errors

  void next() {
    // An inserted semicolon has length 0 and does not move prevEnd_, so prevEnd_ stays the end of
    // the last real token.
    if (!tok_.newline) prevEnd_ = tok_.pos + tok_.len;
    lex_.next(tok_);
  }

  [[noreturn]] void error(uint32_t p, std::string msg) { throw SyntaxError{p, std::move(msg)}; }

  // The "found" part is added only when the error is at the current token. Literals and
  // identifiers are shown as raw text, other tokens quoted, and a line-end semicolon as "newline";
  // e.g. "expected ';', found newline".
  [[noreturn]] void errorExpected(uint32_t p, std::string what) {
    std::string msg = "expected " + what;
    if (p == tok_.pos) {
      if (tok_.tok == Tok::Semicolon && tok_.newline)
        msg += ", found newline";
      else if (isLiteral(tok_.tok))
        msg.append(", found ").append(src_.substr(tok_.pos, tok_.len));
      else
        msg.append(", found '").append(tokString(tok_.tok)).append("'");
    }
    error(p, std::move(msg));
  }

  uint32_t expect(Tok t) {
    uint32_t p = tok_.pos;
    if (tok_.tok != t) expectFailed(t);
    next();
    return p;
  }

  // Kept out of line as a cold path; for t ')' at a '}' the message is "expected ')', found '}'".
  [[noreturn]] __attribute__((noinline, cold)) void expectFailed(Tok t) {
    std::string what = "'";
    what.append(tokString(t)).append("'");
    errorExpected(tok_.pos, std::move(what));
  }

  // A line-end semicolon where the closer belongs usually means a missing trailing comma. For
  // "f(a,\n b\n)" the newline after b gives "missing ',' before newline in argument list".
  uint32_t expectClosing(Tok t, const char* context) {
    if (tok_.tok != t && tok_.tok == Tok::Semicolon && tok_.newline)
      error(tok_.pos, std::string("missing ',' before newline in ") + context);
    return expect(t);
  }

  // A ')' or '}' may end a statement on the same line, as in "{ x }"; the closer is left for the
  // caller to consume.
  void expectSemi() {
    if (tok_.tok == Tok::RParen || tok_.tok == Tok::RBrace) return;
    if (tok_.tok == Tok::Semicolon) {
      next();
      return;
    }
    errorExpected(tok_.pos, "';'");
  }

  // Returns true at a comma, which it leaves unconsumed, and false at follow; any other token is
  // an error. For "f(a b)" it reports "missing ',' in argument list".
  bool atComma(const char* context, Tok follow) {
    if (tok_.tok == Tok::Comma) return true;
    if (tok_.tok != follow) {
      std::string msg = "missing ','";
      if (tok_.tok == Tok::Semicolon && tok_.newline) msg += " before newline";
      error(tok_.pos, msg + " in " + context);
    }
    return false;
  }

  // Nesting of expressions, types and statements.
  struct Nest {
    // The depth is restored to the saved value, not just decremented, so it comes back right even
    // when an error unwinds the stack. Each construct that declares a Nest adds one level, checked
    // against kMaxNesting.
    Parser& p;
    int saved;
    explicit Nest(Parser& parser) : p(parser), saved(parser.nest_) { p.deeper(); }
    ~Nest() { p.nest_ = saved; }
  };
  void deeper() {
    if (++nest_ > kMaxNesting) error(tok_.pos, "exceeded max nesting depth");
  }

  // ---- identifiers and lists

  NodeId parseIdent() {
    if (tok_.tok != Tok::Ident) expect(Tok::Ident);
    NodeId id = leaf(NodeKind::Ident);
    next();
    return id;
  }

  List parseIdentList() {
    List l;
    add(l, parseIdent());
    while (tok_.tok == Tok::Comma) {
      next();
      add(l, parseIdent());
    }
    return l;
  }

  List parseExprList() {
    List l;
    add(l, checkExpr(parseExpr()));
    while (tok_.tok == Tok::Comma) {
      next();
      add(l, checkExpr(parseExpr()));
    }
    return l;
  }

  // inRhs_ makes a stray '=' parse as '==' inside a right side. For "x = a = b" the second '='
  // then fails with "expected '==', found '='".
  List parseList(bool inRhs) {
    bool old = inRhs_;
    inRhs_ = inRhs;
    List l = parseExprList();
    inRhs_ = old;
    return l;
  }

  // ---- types

  NodeId parseType() {
    NodeId t = tryIdentOrType();
    if (t == 0) errorExpected(tok_.pos, "type");
    return t;
  }

  NodeId parseQualifiedIdent(NodeId ident) {
    NodeId t = parseTypeName(ident);
    // A qualified name may be followed by type arguments, as in "pkg.List[int]".
    if (tok_.tok == Tok::LBrack) t = parseTypeInstance(t);
    return t;
  }

  NodeId parseTypeName(NodeId ident) {
    if (ident == 0) ident = parseIdent();
    if (tok_.tok == Tok::Period) {
      next();
      NodeId sel = parseIdent();
      return node(NodeKind::SelectorExpr, pos(ident), {ident, sel});
    }
    return ident;
  }

  // len is 0 when the caller has not parsed a length; lbrack is already consumed. "[...]T" gets an
  // Ellipsis length and "[]T" none, and kHasLen is set only when a length is present. Raising
  // exprLev_ lets composite literals appear in the length even inside an if, for or switch header.
  NodeId parseArrayType(uint32_t lbrack, NodeId len) {
    if (len == 0) {
      ++exprLev_;
      if (tok_.tok == Tok::Ellipsis) {
        len = make(NodeKind::Ellipsis, tok_.pos);
        next();
      } else if (tok_.tok != Tok::RBrack) {
        len = parseRhs();
      }
      --exprLev_;
    }
    if (tok_.tok == Tok::Comma) error(tok_.pos, "unexpected comma; expecting ]");
    expect(Tok::RBrack);
    NodeId elt = parseType();
    NodeId n = node(NodeKind::ArrayType, lbrack, {len, elt});
    if (len != 0) at(n).flags = kHasLen;
    return n;
  }

  // After "name [": an array field (name [N]T), or a generic type instance (name[T1, T2]) in which
  // case the returned name is 0.
  std::pair<NodeId, NodeId> parseArrayFieldOrTypeInstance(NodeId x) {
    // The decision rests on what follows the brackets. "name []T" is a slice field. A single
    // argument followed by a type, as in "a [n]int", is an array field. Otherwise the brackets
    // hold type arguments, as in "List[int]" or "Map[K, V]" before a tag, ';' or '}', and the name
    // is dropped.
    uint32_t lbrack = expect(Tok::LBrack);
    List args;
    if (tok_.tok != Tok::RBrack) {
      ++exprLev_;
      add(args, parseRhsOrType());
      while (tok_.tok == Tok::Comma) {
        next();
        add(args, parseRhsOrType());
      }
      --exprLev_;
    }
    expect(Tok::RBrack);
    if (args.count == 0) {
      NodeId elt = parseType();
      return {x, node(NodeKind::ArrayType, lbrack, {elt})};
    }
    if (args.count == 1) {
      NodeId elt = tryIdentOrType();
      if (elt != 0) {
        NodeId n = node(NodeKind::ArrayType, lbrack, {args.head, elt});
        at(n).flags = kHasLen;
        return {x, n};
      }
    }
    return {0, indexExpr(x, args)};
  }

  // Its children are x followed by the argument chain, linked by pointing x's next at the first
  // argument; the count is not stored.
  NodeId indexExpr(NodeId x, const List& args) {
    NodeId n = make(NodeKind::IndexExpr, pos(x));
    at(x).next = args.head;
    at(n).first = x;
    return n;
  }

  NodeId parseFieldDecl() {
    NodeId names = 0, typ = 0;
    uint32_t start = tok_.pos;
    if (tok_.tok == Tok::Ident) {
      NodeId name = parseIdent();
      Tok t = tok_.tok;
      // A name followed by '.', a tag, ';' or '}' is an embedded field, such as "T", "pkg.T" or "T
      // `tag`", with no Names child.
      if (t == Tok::Period || t == Tok::String || t == Tok::Semicolon || t == Tok::RBrace) {
        typ = name;
        if (t == Tok::Period) typ = parseQualifiedIdent(name);
      } else {
        List l;
        add(l, name);
        while (tok_.tok == Tok::Comma) {
          next();
          add(l, parseIdent());
        }
        if (l.count == 1 && tok_.tok == Tok::LBrack) {
          auto [n, ty] = parseArrayFieldOrTypeInstance(name);
          typ = ty;
          // An embedded generic type, "List[T]", keeps no name.
          if (n != 0) names = wrap(NodeKind::Names, pos(name), l);
        } else {
          typ = parseType();
          names = wrap(NodeKind::Names, pos(name), l);
        }
      }
    } else {
      typ = parseType();
    }
    NodeId tag = 0;
    if (tok_.tok == Tok::String) {
      tag = leaf(NodeKind::BasicLit);
      next();
    }
    expectSemi();
    return node(NodeKind::Field, start, {names, typ, tag});
  }

  NodeId parseStructType() {
    uint32_t p = expect(Tok::Struct);
    uint32_t lbrace = expect(Tok::LBrace);
    List fields;
    while (tok_.tok == Tok::Ident || tok_.tok == Tok::Mul || tok_.tok == Tok::LParen) add(fields, parseFieldDecl());
    expect(Tok::RBrace);
    NodeId list = wrap(NodeKind::FieldList, lbrace, fields, static_cast<uint8_t>(FieldListOp::Struct));
    return node(NodeKind::StructType, p, {list});
  }

  NodeId parsePointerType() {
    uint32_t star = expect(Tok::Mul);
    NodeId base = parseType();
    return node(NodeKind::StarExpr, star, {base});
  }

  NodeId parseDotsType() {
    uint32_t p = expect(Tok::Ellipsis);
    NodeId elt = parseType();
    return node(NodeKind::Ellipsis, p, {elt});
  }

  // A lone identifier comes back name-only, as "a" in "(a, b int)", and parseParameterList settles
  // it later. After a name, the next token picks the reading: a type start gives name and type;
  // '[' an array or type instance; '...' a variadic type; '.' a qualified type with no name; '~'
  // or '|' a constraint when type sets are allowed.
  Param parseParamDecl(NodeId name, bool typeSetsOK) {
    Param f{0, 0};
    Tok t = tok_.tok;
    if (name != 0)
      t = Tok::Ident;
    else if (typeSetsOK && tok_.tok == Tok::Tilde)
      return {0, embeddedElem(0)};
    switch (t) {
      case Tok::Ident:
        f.name = name != 0 ? name : parseIdent();
        switch (tok_.tok) {
          case Tok::Ident:
          case Tok::Mul:
          case Tok::Arrow:
          case Tok::Func:
          case Tok::Chan:
          case Tok::Map:
          case Tok::Struct:
          case Tok::Interface:
          case Tok::LParen: f.type = parseType(); break;
          case Tok::LBrack: {
            auto [n, ty] = parseArrayFieldOrTypeInstance(f.name);
            f.name = n;
            f.type = ty;
            break;
          }
          case Tok::Ellipsis: f.type = parseDotsType(); return f;
          case Tok::Period:
            f.type = parseQualifiedIdent(f.name);
            f.name = 0;
            break;
          case Tok::Tilde:
            if (typeSetsOK) {
              f.type = embeddedElem(0);
              return f;
            }
            break;
          case Tok::Or:
            if (typeSetsOK) {
              f.type = embeddedElem(f.name);
              f.name = 0;
              return f;
            }
            break;
          default: break;
        }
        break;
      case Tok::Mul:
      case Tok::Arrow:
      case Tok::Func:
      case Tok::LBrack:
      case Tok::Chan:
      case Tok::Map:
      case Tok::Struct:
      case Tok::Interface:
      case Tok::LParen: f.type = parseType(); break;
      case Tok::Ellipsis: f.type = parseDotsType(); return f;
      // A token that cannot start a parameter gets "expected ')'", in type-parameter lists too.
      default: errorExpected(tok_.pos, "')'");
    }
    // A union after a full type, as in "P int | string", is folded into one constraint.
    if (typeSetsOK && tok_.tok == Tok::Or && f.type != 0) f.type = embeddedElem(f.type);
    return f;
  }

  // name0 and typ0 carry a first parameter already parsed by parseTypeSpec; a nonzero name0 forces
  // at least one pass of the loop. params_ is a stack shared with nested lists, such as a func
  // type inside a parameter. Each call works above its own base and shrinks the stack back to it
  // on return.
  List parseParameterList(NodeId name0, NodeId typ0, Tok closing) {
    bool tparams = closing == Tok::RBrack;
    bool typeSetsOK = tparams;
    uint32_t p = name0 != 0 ? pos(name0) : tok_.pos;
    size_t base = params_.size();
    size_t named = 0;
    while (name0 != 0 || (tok_.tok != closing && tok_.tok != Tok::Eof)) {
      Param par;
      if (typ0 != 0) {
        if (typeSetsOK) typ0 = embeddedElem(typ0);
        par = {name0, typ0};
      } else {
        par = parseParamDecl(name0, typeSetsOK);
      }
      name0 = 0;
      typ0 = 0;
      if (par.name != 0 || par.type != 0) {
        params_.push_back(par);
        if (par.name != 0 && par.type != 0) ++named;
      }
      if (!atComma("parameter list", closing)) break;
      next();
    }
    List fields;
    size_t count = params_.size() - base;
    if (count == 0) return fields;
    // The pointer is taken only after all nested parsing is done, since nested calls may have
    // moved params_.
    Param* list = params_.data() + base;
    // With no name-type pair, every lone identifier is a type, as in "(int, string)". Type
    // parameters must be named, so there this is an error.
    if (named == 0) {
      for (size_t i = 0; i < count; ++i)
        if (list[i].name != 0) {
          list[i].type = list[i].name;
          list[i].name = 0;
        }
      if (tparams) error(p, "all type parameters must be named");
    } else if (named != count) {
      bool ok = true;
      NodeId typ = 0;
      uint32_t missingName = p;
      for (size_t i = count; i-- > 0;) {
        Param& par = list[i];
        if (par.type != 0) {
          typ = par.type;
          if (par.name == 0) {
            ok = false;
            missingName = pos(par.type);
          }
        } else if (typ != 0) {
          par.type = typ;
        } else {
          ok = false;
          missingName = pos(par.name);
        }
      }
      if (!ok) {
        if (tparams) error(missingName, "all type parameters must be named");
        error(p, "mixed named and unnamed parameters");
      }
    }
    // Named entries are grouped by consecutive equal type node ids: "a, b int" gives one Field
    // with two names, while "a int, b int" gives two, because each int is its own node.
    if (named == 0) {
      for (size_t i = 0; i < count; ++i) {
        NodeId ty = params_[base + i].type;
        add(fields, node(NodeKind::Field, pos(ty), {ty}));
      }
    } else {
      List names;
      NodeId typ = 0;
      auto flush = [&] {
        NodeId n = wrap(NodeKind::Names, pos(names.head), names);
        add(fields, node(NodeKind::Field, pos(names.head), {n, typ}));
        names = List{};
      };
      for (size_t i = 0; i < count; ++i) {
        Param par = params_[base + i];
        if (par.type != typ) {
          if (names.count > 0) flush();
          typ = par.type;
        }
        add(names, par.name);
      }
      if (names.count > 0) flush();
    }
    params_.resize(base);
    return fields;
  }

  // Type parameters (when accepted and present) and parameters.
  std::pair<NodeId, NodeId> parseParameters(bool acceptTParams, FieldListOp op = FieldListOp::Params) {
    NodeId tparams = 0;
    if (acceptTParams && tok_.tok == Tok::LBrack) {
      uint32_t opening = tok_.pos;
      next();
      List list = parseParameterList(0, 0, Tok::RBrack);
      uint32_t rbrack = expect(Tok::RBrack);
      if (list.count == 0) error(rbrack, "empty type parameter list");
      tparams = wrap(NodeKind::FieldList, opening, list, static_cast<uint8_t>(FieldListOp::TypeParams));
    }
    uint32_t opening = expect(Tok::LParen);
    List fields;
    if (tok_.tok != Tok::RParen) fields = parseParameterList(0, 0, Tok::RParen);
    expect(Tok::RParen);
    return {tparams, wrap(NodeKind::FieldList, opening, fields, static_cast<uint8_t>(op))};
  }

  // Returns a parenthesized list, a single unparenthesized type wrapped in a one-field list, or 0
  // when no type follows.
  NodeId parseResult() {
    if (tok_.tok == Tok::LParen) return parseParameters(false, FieldListOp::Results).second;
    NodeId typ = tryIdentOrType();
    if (typ == 0) return 0;
    NodeId field = node(NodeKind::Field, pos(typ), {typ});
    return node(NodeKind::FieldList, pos(typ), {field}, static_cast<uint8_t>(FieldListOp::Results));
  }

  NodeId parseFuncType() {
    uint32_t p = expect(Tok::Func);
    auto [tparams, params] = parseParameters(true);
    // Type parameters are parsed just so that "func[T any]()" as a type gets this message.
    if (tparams != 0) error(pos(tparams), "function type must have no type parameters");
    NodeId results = parseResult();
    return node(NodeKind::FuncType, p, {params, results});
  }

  // Interface lines that start with a name are methods "M(...)", embedded types "T" or "pkg.T", or
  // embedded instances "T[A, B]".
  NodeId parseMethodSpec() {
    uint32_t start = tok_.pos;
    NodeId x = parseTypeName(0);
    NodeId names = 0, typ = 0;
    if (kind(x) == NodeKind::Ident) {
      NodeId ident = x;
      if (tok_.tok == Tok::LBrack) {
        uint32_t lbrack = tok_.pos;
        next();
        ++exprLev_;
        NodeId x2 = parseExpr();
        --exprLev_;
        // "[x2" followed by something other than ',' or ']' is read as a type-parameter list, as
        // in "M[P any]()". It is parsed in full first, so errors inside it are reported before
        // this one.
        if (kind(x2) == NodeKind::Ident && tok_.tok != Tok::Comma && tok_.tok != Tok::RBrack) {
          parseParameterList(x2, 0, Tok::RBrack);
          expect(Tok::RBrack);
          error(lbrack, "interface method must have no type parameters");
        }
        List list;
        add(list, x2);
        if (atComma("type argument list", Tok::RBrack)) {
          ++exprLev_;
          next();
          while (tok_.tok != Tok::RBrack && tok_.tok != Tok::Eof) {
            add(list, parseType());
            if (!atComma("type argument list", Tok::RBrack)) break;
            next();
          }
          --exprLev_;
        }
        expectClosing(Tok::RBrack, "type argument list");
        typ = indexExpr(ident, list);
      } else if (tok_.tok == Tok::LParen) {
        uint32_t p = tok_.pos;
        NodeId params = parseParameters(false).second;
        NodeId results = parseResult();
        List l;
        add(l, ident);
        names = wrap(NodeKind::Names, pos(ident), l);
        typ = node(NodeKind::FuncType, p, {params, results});
      } else {
        typ = x;
      }
    } else {
      typ = x;
      if (tok_.tok == Tok::LBrack) typ = parseTypeInstance(typ);
    }
    return node(NodeKind::Field, start, {names, typ});
  }

  // Unions chain to the left, like other binary expressions, with the '|' position in aux.
  NodeId embeddedElem(NodeId x) {
    if (x == 0) x = embeddedTerm();
    while (tok_.tok == Tok::Or) {
      uint32_t opPos = tok_.pos;
      next();
      NodeId y = embeddedTerm();
      x = node(NodeKind::BinaryExpr, pos(x), {x, y}, static_cast<uint8_t>(Tok::Or));
      at(x).aux = opPos;
    }
    return x;
  }

  NodeId embeddedTerm() {
    if (tok_.tok == Tok::Tilde) {
      uint32_t p = tok_.pos;
      next();
      NodeId t = parseType();
      return node(NodeKind::UnaryExpr, p, {t}, static_cast<uint8_t>(Tok::Tilde));
    }
    NodeId t = tryIdentOrType();
    if (t == 0) errorExpected(tok_.pos, "~ term or type");
    return t;
  }

  NodeId parseInterfaceType() {
    uint32_t p = expect(Tok::Interface);
    uint32_t lbrace = expect(Tok::LBrace);
    List list;
    for (;;) {
      if (tok_.tok == Tok::Ident) {
        NodeId f = parseMethodSpec();
        NodeId first = at(f).first;
        // Only a line that is not a method can start a union, as in "A | B".
        if (kind(first) != NodeKind::Names) at(f).first = embeddedElem(first);
        expectSemi();
        add(list, f);
      } else if (tok_.tok == Tok::Tilde) {
        NodeId typ = embeddedElem(0);
        expectSemi();
        add(list, node(NodeKind::Field, pos(typ), {typ}));
      } else if (NodeId t = tryIdentOrType(); t != 0) {
        NodeId typ = embeddedElem(t);
        expectSemi();
        add(list, node(NodeKind::Field, pos(typ), {typ}));
      } else {
        break;
      }
    }
    expect(Tok::RBrace);
    NodeId fl = wrap(NodeKind::FieldList, lbrace, list, static_cast<uint8_t>(FieldListOp::Interface));
    return node(NodeKind::InterfaceType, p, {fl});
  }

  NodeId parseMapType() {
    uint32_t p = expect(Tok::Map);
    expect(Tok::LBrack);
    NodeId key = parseType();
    expect(Tok::RBrack);
    NodeId value = parseType();
    return node(NodeKind::MapType, p, {key, value});
  }

  // op holds the direction bits: "chan T" both, "chan<- T" send and "<-chan T" receive. aux holds
  // the arrow position, 0 when there is none.
  NodeId parseChanType() {
    uint32_t p = tok_.pos;
    uint8_t dir = kSend | kRecv;
    uint32_t arrow = 0;
    if (tok_.tok == Tok::Chan) {
      next();
      if (tok_.tok == Tok::Arrow) {
        arrow = tok_.pos;
        next();
        dir = kSend;
      }
    } else {
      arrow = expect(Tok::Arrow);
      expect(Tok::Chan);
      dir = kRecv;
    }
    NodeId value = parseType();
    NodeId n = node(NodeKind::ChanType, p, {value}, dir);
    at(n).aux = arrow;
    return n;
  }

  NodeId parseTypeInstance(NodeId typ) {
    uint32_t opening = expect(Tok::LBrack);
    (void)opening;
    ++exprLev_;
    List list;
    while (tok_.tok != Tok::RBrack && tok_.tok != Tok::Eof) {
      add(list, parseType());
      if (!atComma("type argument list", Tok::RBrack)) break;
      next();
    }
    --exprLev_;
    uint32_t closing = expectClosing(Tok::RBrack, "type argument list");
    // "T[]" fails with "expected type argument list" at the ']'.
    if (list.count == 0) errorExpected(closing, "type argument list");
    return indexExpr(typ, list);
  }

  // Returns 0 without consuming anything when the token cannot start a type, which parseValueSpec,
  // parseResult and parseOperand use to test for an optional type.
  NodeId tryIdentOrType() {
    Nest nest(*this);
    switch (tok_.tok) {
      case Tok::Ident: {
        NodeId typ = parseTypeName(0);
        if (tok_.tok == Tok::LBrack) typ = parseTypeInstance(typ);
        return typ;
      }
      case Tok::LBrack: {
        uint32_t lbrack = expect(Tok::LBrack);
        return parseArrayType(lbrack, 0);
      }
      case Tok::Struct: return parseStructType();
      case Tok::Mul: return parsePointerType();
      case Tok::Func: return parseFuncType();
      case Tok::Interface: return parseInterfaceType();
      case Tok::Map: return parseMapType();
      case Tok::Chan:
      case Tok::Arrow: return parseChanType();
      case Tok::LParen: {
        uint32_t lparen = tok_.pos;
        next();
        NodeId typ = parseType();
        expect(Tok::RParen);
        return node(NodeKind::ParenExpr, lparen, {typ});
      }
      default: return 0;
    }
  }

  // ---- blocks

  List parseStmtList() {
    // Stopping at case and default ends a clause's body where the next clause begins.
    List l;
    while (tok_.tok != Tok::Case && tok_.tok != Tok::Default && tok_.tok != Tok::RBrace && tok_.tok != Tok::Eof)
      add(l, parseStmt());
    return l;
  }

  NodeId parseBlockStmt() {
    uint32_t lbrace = expect(Tok::LBrace);
    List l = parseStmtList();
    expect(Tok::RBrace);
    return wrap(NodeKind::Block, lbrace, l);
  }

  // ---- expressions

  NodeId parseFuncTypeOrLit() {
    NodeId typ = parseFuncType();
    if (tok_.tok != Tok::LBrace) return typ;
    // Raising exprLev_ lets composite literals after names appear in a function body even inside a
    // control header, where exprLev_ is -1.
    ++exprLev_;
    NodeId body = parseBlockStmt();
    --exprLev_;
    return node(NodeKind::FuncLit, pos(typ), {typ, body});
  }

  NodeId parseOperand() {
    switch (tok_.tok) {
      case Tok::Ident: return parseIdent();
      case Tok::Int:
      case Tok::Float:
      case Tok::Imag:
      case Tok::Char:
      case Tok::String: {
        NodeId x = leaf(NodeKind::BasicLit);
        // op records the literal's token kind, so readers can tell a number from a string.
        at(x).op = static_cast<uint8_t>(tok_.tok);
        next();
        return x;
      }
      case Tok::LParen: {
        uint32_t lparen = tok_.pos;
        next();
        ++exprLev_;
        // Inside parentheses composite literals are allowed again, so "if x == (T{}) {" works; the
        // contents may also be a type, for conversions such as "(*T)(p)".
        NodeId x = parseRhsOrType();
        --exprLev_;
        expect(Tok::RParen);
        return node(NodeKind::ParenExpr, lparen, {x});
      }
      case Tok::Func: return parseFuncTypeOrLit();
      default: break;
    }
    // A type, such as "[]int" or "map[K]V", may stand as an operand for a conversion or composite
    // literal.
    if (NodeId typ = tryIdentOrType(); typ != 0) return typ;
    errorExpected(tok_.pos, "operand");
  }

  NodeId parseTypeAssertion(NodeId x) {
    expect(Tok::LParen);
    NodeId typ = 0;
    // ".(type)" leaves no type child and no kHasType flag; isTypeSwitchGuard looks for exactly
    // that.
    if (tok_.tok == Tok::Type)
      next();
    else
      typ = parseType();
    expect(Tok::RParen);
    NodeId n = node(NodeKind::TypeAssertExpr, pos(x), {x, typ});
    if (typ != 0) at(n).flags = kHasType;
    return n;
  }

  // "x[]" is an error. Up to two colons are read, with an index left 0 when omitted, so "a[:]"
  // passes and "a[::]" fails with "2nd index required in 3-index slice". Commas make it a type
  // instance such as "f[int, string]", where a trailing comma is allowed.
  NodeId parseIndexOrSliceOrInstance(NodeId x) {
    expect(Tok::LBrack);
    if (tok_.tok == Tok::RBrack) errorExpected(tok_.pos, "operand");
    ++exprLev_;
    NodeId index[3] = {0, 0, 0};
    uint32_t colons[2] = {0, 0};
    List args;
    if (tok_.tok != Tok::Colon) index[0] = parseRhsOrType();
    int ncolons = 0;
    if (tok_.tok == Tok::Colon) {
      while (tok_.tok == Tok::Colon && ncolons < 2) {
        colons[ncolons] = tok_.pos;
        ++ncolons;
        next();
        if (tok_.tok != Tok::Colon && tok_.tok != Tok::RBrack && tok_.tok != Tok::Eof) index[ncolons] = parseRhs();
      }
    } else if (tok_.tok == Tok::Comma) {
      add(args, index[0]);
      while (tok_.tok == Tok::Comma) {
        next();
        if (tok_.tok != Tok::RBrack && tok_.tok != Tok::Eof) add(args, parseType());
      }
    }
    --exprLev_;
    expect(Tok::RBrack);
    if (ncolons > 0) {
      if (ncolons == 2) {
        if (index[1] == 0) error(colons[0], "2nd index required in 3-index slice");
        if (index[2] == 0) error(colons[1], "3rd index required in 3-index slice");
      }
      return node(NodeKind::SliceExpr, pos(x), {x, index[0], index[1], index[2]});
    }
    if (args.count == 0) return node(NodeKind::IndexExpr, pos(x), {x, index[0]});
    return indexExpr(x, args);
  }

  NodeId parseCallOrConversion(NodeId fun) {
    expect(Tok::LParen);
    ++exprLev_;
    List args;
    bool ellipsis = false;
    // The loop stops after an argument followed by "...", so the spread can only be the last
    // argument; one trailing comma may still come after it.
    while (tok_.tok != Tok::RParen && tok_.tok != Tok::Eof && !ellipsis) {
      add(args, parseRhsOrType());
      if (tok_.tok == Tok::Ellipsis) {
        ellipsis = true;
        next();
      }
      if (!atComma("argument list", Tok::RParen)) break;
      next();
    }
    --exprLev_;
    expectClosing(Tok::RParen, "argument list");
    NodeId n = make(NodeKind::CallExpr, pos(fun));
    // The arguments are chained after fun, as in indexExpr; kEllipsisArg marks the spread.
    at(fun).next = args.head;
    at(n).first = fun;
    if (ellipsis) at(n).flags = kEllipsisArg;
    return n;
  }

  NodeId parseValue() {
    // An element or key may be a bare "{...}" with the type left out.
    if (tok_.tok == Tok::LBrace) return parseLiteralValue(0);
    return checkExpr(parseExpr());
  }

  NodeId parseElement() {
    NodeId x = parseValue();
    if (tok_.tok == Tok::Colon) {
      next();
      NodeId v = parseValue();
      x = node(NodeKind::KeyValueExpr, pos(x), {x, v});
    }
    return x;
  }

  NodeId parseLiteralValue(NodeId typ) {
    Nest nest(*this);  // literal values nest without passing through an expression
    uint32_t lbrace = expect(Tok::LBrace);
    List elts;
    ++exprLev_;
    while (tok_.tok != Tok::RBrace && tok_.tok != Tok::Eof) {
      add(elts, parseElement());
      if (!atComma("composite literal", Tok::RBrace)) break;
      next();
    }
    --exprLev_;
    expectClosing(Tok::RBrace, "composite literal");
    NodeId n = make(NodeKind::CompositeLit, typ != 0 ? pos(typ) : lbrace);
    // With a type, the type is the first child and the elements follow it; kHasType says which
    // case it is.
    if (typ != 0) {
      at(typ).next = elts.head;
      at(n).first = typ;
      at(n).flags = kHasType;
    } else {
      at(n).first = elts.head;
    }
    return n;
  }

  NodeId unparen(NodeId x) const {
    while (kind(x) == NodeKind::ParenExpr) x = t_.nodes[x].first;
    return x;
  }

  // Rejects a type or other non-value where a value is needed. For "x := []int" it gives "expected
  // expression" with no "found" part, because the position is the array type's, not the current
  // token's.
  NodeId checkExpr(NodeId x) {
    switch (kind(unparen(x))) {
      case NodeKind::Ident:
      case NodeKind::BasicLit:
      case NodeKind::FuncLit:
      case NodeKind::CompositeLit:
      case NodeKind::SelectorExpr:
      case NodeKind::IndexExpr:
      case NodeKind::SliceExpr:
      case NodeKind::TypeAssertExpr:
      case NodeKind::CallExpr:
      case NodeKind::StarExpr:
      case NodeKind::UnaryExpr:
      case NodeKind::BinaryExpr: return x;
      default: errorExpected(pos(x), "expression");
    }
  }

  // Everything passes except "[...]T" outside a composite literal, such as "f([...]int)". A
  // literal "[...]int{1, 2}" goes through the '{' case in parsePrimaryExpr instead.
  NodeId checkExprOrType(NodeId x) {
    NodeId t = unparen(x);
    if (kind(t) == NodeKind::ArrayType && (at(t).flags & kHasLen) && kind(at(t).first) == NodeKind::Ellipsis)
      error(pos(at(t).first), "expected array length, found '...'");
    return x;
  }

  NodeId parsePrimaryExpr(NodeId x) {
    if (x == 0) x = parseOperand();
    // A chain of selectors, indexes and calls is parsed in this loop, not by recursion: its
    // length is no nesting.
    for (;;) {
      switch (tok_.tok) {
        case Tok::Period:
          next();
          if (tok_.tok == Tok::Ident) {
            checkExprOrType(x);
            NodeId sel = parseIdent();
            x = node(NodeKind::SelectorExpr, pos(x), {x, sel});
          } else if (tok_.tok == Tok::LParen) {
            x = parseTypeAssertion(checkExpr(x));
          } else {
            errorExpected(tok_.pos, "selector or type assertion");
          }
          break;
        case Tok::LBrack: x = parseIndexOrSliceOrInstance(checkExpr(x)); break;
        case Tok::LParen: x = parseCallOrConversion(checkExprOrType(x)); break;
        case Tok::LBrace: {
          NodeId t = unparen(x);
          switch (kind(t)) {
            case NodeKind::Bad:
            case NodeKind::Ident:
            case NodeKind::SelectorExpr:
            case NodeKind::IndexExpr:
              // After a name a '{' opens a literal only when exprLev_ >= 0. In "if x == T {"
              // inside a header it opens the block instead. Array, struct and map types always
              // take the literal.
              if (exprLev_ < 0) return x;
              break;
            case NodeKind::ArrayType:
            case NodeKind::StructType:
            case NodeKind::MapType: break;
            default: return x;
          }
          // "(T){...}" is rejected; here t != x means the type was written in parentheses.
          if (t != x) error(pos(t), "cannot parenthesize type in composite literal");
          x = parseLiteralValue(x);
          break;
        }
        default: return x;
      }
    }
  }

  NodeId parseUnaryExpr() {
    Nest nest(*this);
    switch (tok_.tok) {
      case Tok::Add:
      case Tok::Sub:
      case Tok::Not:
      case Tok::Xor:
      case Tok::And:
      case Tok::Tilde: {
        uint32_t p = tok_.pos;
        Tok op = tok_.tok;
        next();
        NodeId x = parseUnaryExpr();
        return node(NodeKind::UnaryExpr, p, {checkExpr(x)}, static_cast<uint8_t>(op));
      }
      case Tok::Arrow: {
        uint32_t arrow = tok_.pos;
        next();
        NodeId x = parseUnaryExpr();
        // For "<-chan T" the arrow is moved into the channel type, and each nested send-only
        // channel hands its own arrow one level inward. "<-chan chan<- int" becomes a receive
        // channel of send channels. "<-chan<- int" leaves an arrow with no channel and fails with
        // "expected channel type". "<-<-chan int" finds a receive channel and fails with "expected
        // 'chan'".
        if (kind(x) == NodeKind::ChanType) {
          // <-chan T: the arrow belongs to the channel type.
          uint8_t dir = kSend;
          NodeId typ = x;
          while (typ != 0 && dir == kSend) {
            if (at(typ).op == kRecv) errorExpected(at(typ).aux, "'chan'");
            uint32_t oldArrow = at(typ).aux;
            at(typ).pos = arrow;
            at(typ).aux = arrow;
            arrow = oldArrow;
            dir = at(typ).op;
            at(typ).op = kRecv;
            NodeId value = at(typ).first;
            typ = kind(value) == NodeKind::ChanType ? value : 0;
          }
          if (dir == kSend) errorExpected(arrow, "channel type");
          return x;
        }
        return node(NodeKind::UnaryExpr, arrow, {checkExpr(x)}, static_cast<uint8_t>(Tok::Arrow));
      }
      case Tok::Mul: {
        uint32_t p = tok_.pos;
        next();
        NodeId x = parseUnaryExpr();
        // '*' may start a dereference or a pointer type, so a type is accepted.
        return node(NodeKind::StarExpr, p, {checkExprOrType(x)});
      }
      default: return parsePrimaryExpr(0);
    }
  }

  // This is precedence climbing. For "a - b - c": the right operand is parsed at level 5 and stops
  // before the second '-', which gives (a-b); the loop then adds c, so minus groups to the left.
  // check is false only for type-parameter brackets in parseTypeSpec, where operands may be types.
  NodeId parseBinaryExpr(NodeId x, int prec1, bool check) {
    if (x == 0) x = parseUnaryExpr();
    // Operators of one precedence chain up in this loop; only higher precedences recurse.
    for (;;) {
      Tok op = tok_.tok;
      if (inRhs_ && op == Tok::Assign) op = Tok::Eql;
      int oprec = precedence(op);
      if (oprec < prec1) return x;
      uint32_t opPos = expect(op);
      NodeId y = parseBinaryExpr(0, oprec + 1, check);
      if (check) {
        checkExpr(x);
        checkExpr(y);
      }
      x = node(NodeKind::BinaryExpr, pos(x), {x, y}, static_cast<uint8_t>(op));
      at(x).aux = opPos;
    }
  }

  NodeId parseExpr() { return parseBinaryExpr(0, 1, true); }

  NodeId parseRhs() {
    bool old = inRhs_;
    inRhs_ = true;
    NodeId x = checkExpr(parseExpr());
    inRhs_ = old;
    return x;
  }

  NodeId parseRhsOrType() {
    bool old = inRhs_;
    inRhs_ = true;
    NodeId x = checkExprOrType(parseExpr());
    inRhs_ = old;
    return x;
  }

  // ---- statements

  static bool isAssignOp(Tok t) {
    // Relies on AddAssign..AndNotAssign being contiguous in Tok.
    return t == Tok::Define || t == Tok::Assign || (t >= Tok::AddAssign && t <= Tok::AndNotAssign);
  }

  // ":=" takes only identifiers on its left, so "a.b := 1" fails with "expected identifier on left
  // side of :=".
  void checkAssignStmt(const List& lhs) {
    for (NodeId x = lhs.head; x != 0; x = at(x).next)
      if (kind(x) != NodeKind::Ident) errorExpected(pos(x), "identifier on left side of :=");
  }

  NodeId assignStmt(const List& lhs, uint32_t opPos, Tok op, const List& rhs) {
    NodeId l = wrap(NodeKind::ExprList, pos(lhs.head), lhs);
    // With an empty right side the list is placed at the operator.
    NodeId r = wrap(NodeKind::ExprList, rhs.head != 0 ? pos(rhs.head) : opPos, rhs);
    NodeId n = node(NodeKind::AssignStmt, pos(lhs.head), {l, r}, static_cast<uint8_t>(op));
    at(n).aux = opPos;
    return n;
  }

  // A simple statement; isRange tells a "range" clause (only in RangeOk mode).
  NodeId parseSimpleStmt(SimpleMode mode, bool* isRange = nullptr) {
    // The left side is parsed with inRhs_ off, so an '=' ends it instead of reading as '=='.
    List x = parseList(false);
    if (isAssignOp(tok_.tok)) {
      uint32_t opPos = tok_.pos;
      Tok op = tok_.tok;
      next();
      List y;
      // "k, v := range m" gives a single right-side UnaryExpr with op Range; RangeOk is passed
      // only by parseForStmt.
      if (mode == SimpleMode::RangeOk && tok_.tok == Tok::Range && (op == Tok::Define || op == Tok::Assign)) {
        uint32_t rpos = tok_.pos;
        next();
        NodeId e = parseRhs();
        add(y, node(NodeKind::UnaryExpr, rpos, {e}, static_cast<uint8_t>(Tok::Range)));
        if (isRange != nullptr) *isRange = true;
      } else {
        y = parseList(true);
      }
      if (op == Tok::Define) checkAssignStmt(x);
      return assignStmt(x, opPos, op, y);
    }
    NodeId x0 = x.head;
    // Several expressions without an assignment, as in "a, b", fail with "expected 1 expression".
    if (x.count > 1) errorExpected(pos(x0), "1 expression");
    switch (tok_.tok) {
      case Tok::Colon: {
        uint32_t colon = tok_.pos;
        next();
        // The labeled statement is parsed by recursion and consumes its own semicolon.
        if (mode == SimpleMode::LabelOk && kind(x0) == NodeKind::Ident) {
          NodeId s = parseStmt();
          return node(NodeKind::LabeledStmt, pos(x0), {x0, s});
        }
        error(colon, "illegal label declaration");
      }
      case Tok::Arrow: {
        next();
        NodeId y = parseRhs();
        return node(NodeKind::SendStmt, pos(x0), {x0, y});
      }
      case Tok::Inc:
      case Tok::Dec: {
        NodeId s = node(NodeKind::IncDecStmt, pos(x0), {x0}, static_cast<uint8_t>(tok_.tok));
        next();
        return s;
      }
      default: return node(NodeKind::ExprStmt, pos(x0), {x0});
    }
  }

  NodeId parseCallExpr(const char* callType) {
    NodeId x = parseRhsOrType();
    if (kind(x) == NodeKind::CallExpr) return x;
    // The position is just past the expression: "go f" reports at the end of f.
    error(prevEnd_, std::string("function must be invoked in ") + callType + " statement");
  }

  NodeId parseGoOrDefer(Tok keyword) {
    uint32_t p = expect(keyword);
    NodeId call = parseCallExpr(keyword == Tok::Go ? "go" : "defer");
    expectSemi();
    return node(keyword == Tok::Go ? NodeKind::GoStmt : NodeKind::DeferStmt, p, {call});
  }

  NodeId parseReturnStmt() {
    uint32_t p = tok_.pos;
    expect(Tok::Return);
    List x;
    if (tok_.tok != Tok::Semicolon && tok_.tok != Tok::RBrace) x = parseList(true);
    expectSemi();
    return wrap(NodeKind::ReturnStmt, p, x);
  }

  NodeId parseBranchStmt(Tok t) {
    uint32_t p = expect(t);
    NodeId label = 0;
    if (t != Tok::Fallthrough && tok_.tok == Tok::Ident) label = parseIdent();
    expectSemi();
    return node(NodeKind::BranchStmt, p, {label}, static_cast<uint8_t>(t));
  }

  // Turns a header's ExprStmt into its expression; 0 stays 0, so a missing tag or condition is
  // allowed. For "if x := f() {", whose only header statement is an assignment, it gives "expected
  // boolean expression, found assignment (missing parentheses around composite literal?)".
  NodeId makeExpr(NodeId s, const char* want) {
    if (s == 0) return 0;
    if (kind(s) == NodeKind::ExprStmt) {
      NodeId x = at(s).first;
      return checkExpr(x);
    }
    const char* found = kind(s) == NodeKind::AssignStmt ? "assignment" : "simple statement";
    error(pos(s), std::string("expected ") + want + ", found " + found +
                      " (missing parentheses around composite literal?)");
  }

  NodeId parseIfStmt() {
    Nest nest(*this);
    uint32_t p = expect(Tok::If);
    // header
    if (tok_.tok == Tok::LBrace) error(tok_.pos, "missing condition in if statement");
    int prevLev = exprLev_;
    // Setting exprLev_ to -1 makes a '{' after a name in the header open the body instead of a
    // composite literal.
    exprLev_ = -1;
    NodeId init = 0, cond = 0;
    if (tok_.tok != Tok::Semicolon) {
      if (tok_.tok == Tok::Var) {
        next();
        error(tok_.pos, "var declaration not allowed in 'IF' initializer");
      }
      init = parseSimpleStmt(SimpleMode::Basic);
    }
    NodeId condStmt = 0;
    bool haveSemi = false, semiNewline = false;
    uint32_t semiPos = 0;
    if (tok_.tok != Tok::LBrace) {
      if (tok_.tok == Tok::Semicolon) {
        haveSemi = true;
        semiPos = tok_.pos;
        semiNewline = tok_.newline;
        next();
      } else {
        expect(Tok::Semicolon);
      }
      if (tok_.tok != Tok::LBrace) condStmt = parseSimpleStmt(SimpleMode::Basic);
    } else {
      // With no semicolon, the single header statement is the condition.
      condStmt = init;
      init = 0;
    }
    if (condStmt != 0) {
      cond = makeExpr(condStmt, "boolean expression");
    } else if (haveSemi) {
      // "if x := 1\n{" reports "unexpected newline, expecting { after if clause"; "if x := 1; {"
      // reports "missing condition in if statement".
      if (semiNewline) error(semiPos, "unexpected newline, expecting { after if clause");
      error(semiPos, "missing condition in if statement");
    }
    exprLev_ = prevLev;
    NodeId body = parseBlockStmt();
    NodeId elseStmt = 0;
    if (tok_.tok == Tok::Else) {
      next();
      if (tok_.tok == Tok::If) {
        // Each "else if" is parsed by recursion and adds a Nest level, so a long else-if chain
        // counts toward the nesting limit. The nested if consumes its own semicolon.
        elseStmt = parseIfStmt();
      } else if (tok_.tok == Tok::LBrace) {
        elseStmt = parseBlockStmt();
        expectSemi();
      } else {
        errorExpected(tok_.pos, "if statement or block");
      }
    } else {
      expectSemi();
    }
    return node(NodeKind::IfStmt, p, {init, cond, body, elseStmt});
  }

  // Type switch cases list types, expression switch cases values. A default clause gets an empty
  // ExprList, and the body statements are chained after that list.
  NodeId parseCaseClause(bool typeSwitch) {
    uint32_t p = tok_.pos;
    List list;
    if (tok_.tok == Tok::Case) {
      next();
      if (typeSwitch) {
        add(list, parseType());
        while (tok_.tok == Tok::Comma) {
          next();
          add(list, parseType());
        }
      } else {
        list = parseList(true);
      }
    } else {
      expect(Tok::Default);
    }
    expect(Tok::Colon);
    List body = parseStmtList();
    NodeId l = wrap(NodeKind::ExprList, p, list);
    at(l).next = body.head;
    NodeId n = make(NodeKind::CaseClause, p);
    at(n).first = l;
    return n;
  }

  // Matches "x.(type)" or "v := x.(type)" with exactly one name and one value. "v = x.(type)" is
  // an error. s may be 0, whose kind is Bad, and then the result is false.
  bool isTypeSwitchGuard(NodeId s) {
    auto isGuardAssert = [&](NodeId x) {
      return kind(x) == NodeKind::TypeAssertExpr && (at(x).flags & kHasType) == 0;
    };
    if (kind(s) == NodeKind::ExprStmt) return isGuardAssert(at(s).first);
    if (kind(s) != NodeKind::AssignStmt) return false;
    NodeId lhs = at(s).first, rhs = at(lhs).next;
    NodeId l0 = at(lhs).first, r0 = at(rhs).first;
    if (l0 == 0 || at(l0).next != 0 || r0 == 0 || at(r0).next != 0 || !isGuardAssert(r0)) return false;
    Tok op = static_cast<Tok>(at(s).op);
    if (op == Tok::Assign) error(at(s).aux, "expected ':=', found '='");
    return op == Tok::Define;
  }

  NodeId parseSwitchStmt() {
    uint32_t p = expect(Tok::Switch);
    NodeId s1 = 0, s2 = 0;
    if (tok_.tok != Tok::LBrace) {
      int prevLev = exprLev_;
      exprLev_ = -1;
      // A single header statement is the tag; after a semicolon the first becomes the init, as in
      // "switch x := f(); x {".
      if (tok_.tok != Tok::Semicolon) s2 = parseSimpleStmt(SimpleMode::Basic);
      if (tok_.tok == Tok::Semicolon) {
        next();
        s1 = s2;
        s2 = 0;
        if (tok_.tok != Tok::LBrace) s2 = parseSimpleStmt(SimpleMode::Basic);
      }
      exprLev_ = prevLev;
    }
    bool typeSwitch = isTypeSwitchGuard(s2);
    uint32_t lbrace = expect(Tok::LBrace);
    List clauses;
    while (tok_.tok == Tok::Case || tok_.tok == Tok::Default) add(clauses, parseCaseClause(typeSwitch));
    expect(Tok::RBrace);
    expectSemi();
    NodeId body = wrap(NodeKind::Block, lbrace, clauses);
    if (typeSwitch) return node(NodeKind::TypeSwitchStmt, p, {s1, s2, body});
    NodeId tag = makeExpr(s2, "switch expression");
    return node(NodeKind::SwitchStmt, p, {s1, tag, body});
  }

  // Case forms: a send "ch <- v", a receive assigned with '=' or ':=' to at most two names, as in
  // "v, ok := <-ch", or a bare expression "<-ch". The comm statement comes first and the body is
  // chained after it; a default clause has only the body.
  NodeId parseCommClause() {
    uint32_t p = tok_.pos;
    NodeId comm = 0;
    if (tok_.tok == Tok::Case) {
      next();
      List lhs = parseList(false);
      if (tok_.tok == Tok::Arrow) {
        if (lhs.count > 1) errorExpected(pos(lhs.head), "1 expression");
        next();
        NodeId rhs = parseRhs();
        comm = node(NodeKind::SendStmt, pos(lhs.head), {lhs.head, rhs});
      } else if (tok_.tok == Tok::Assign || tok_.tok == Tok::Define) {
        Tok op = tok_.tok;
        if (lhs.count > 2) errorExpected(pos(lhs.head), "1 or 2 expressions");
        uint32_t opPos = tok_.pos;
        next();
        List rhs;
        add(rhs, parseRhs());
        if (op == Tok::Define) checkAssignStmt(lhs);
        comm = assignStmt(lhs, opPos, op, rhs);
      } else {
        if (lhs.count > 1) errorExpected(pos(lhs.head), "1 expression");
        comm = node(NodeKind::ExprStmt, pos(lhs.head), {lhs.head});
      }
    } else {
      expect(Tok::Default);
    }
    expect(Tok::Colon);
    List body = parseStmtList();
    NodeId n = make(NodeKind::CommClause, p);
    if (comm != 0) {
      at(comm).next = body.head;
      at(n).first = comm;
    } else {
      at(n).first = body.head;
    }
    return n;
  }

  NodeId parseSelectStmt() {
    uint32_t p = expect(Tok::Select);
    uint32_t lbrace = expect(Tok::LBrace);
    List clauses;
    while (tok_.tok == Tok::Case || tok_.tok == Tok::Default) add(clauses, parseCommClause());
    expect(Tok::RBrace);
    expectSemi();
    NodeId body = wrap(NodeKind::Block, lbrace, clauses);
    return node(NodeKind::SelectStmt, p, {body});
  }

  NodeId parseForStmt() {
    uint32_t p = expect(Tok::For);
    NodeId s1 = 0, s2 = 0, s3 = 0;
    bool isRange = false;
    if (tok_.tok != Tok::LBrace) {
      int prevLev = exprLev_;
      exprLev_ = -1;
      if (tok_.tok != Tok::Semicolon) {
        // "for range x" builds an assignment with an empty left list, placed at "range".
        if (tok_.tok == Tok::Range) {
          // for range x
          uint32_t rpos = tok_.pos;
          next();
          NodeId e = parseRhs();
          NodeId y = node(NodeKind::UnaryExpr, rpos, {e}, static_cast<uint8_t>(Tok::Range));
          NodeId l = make(NodeKind::ExprList, rpos);
          NodeId r = node(NodeKind::ExprList, rpos, {y});
          s2 = node(NodeKind::AssignStmt, rpos, {l, r});
          isRange = true;
        } else {
          s2 = parseSimpleStmt(SimpleMode::RangeOk, &isRange);
        }
      }
      // A range clause cannot start a three-clause header; only a non-range first statement
      // followed by ';' does.
      if (!isRange && tok_.tok == Tok::Semicolon) {
        next();
        s1 = s2;
        s2 = 0;
        if (tok_.tok != Tok::Semicolon) s2 = parseSimpleStmt(SimpleMode::Basic);
        expectSemi();
        if (tok_.tok != Tok::LBrace) s3 = parseSimpleStmt(SimpleMode::Basic);
      }
      exprLev_ = prevLev;
    }
    NodeId body = parseBlockStmt();
    expectSemi();
    if (isRange) {
      NodeId lhs = at(s2).first;
      NodeId rhs = at(lhs).next;
      int count = 0;
      NodeId last = 0;
      for (NodeId e = at(lhs).first; e != 0; e = at(e).next) ++count, last = e;
      // "for a, b, c := range x" fails at c with "expected at most 2 expressions".
      if (count > 2) errorExpected(pos(last), "at most 2 expressions");
      // x is the range operand, taken from under the Range UnaryExpr.
      NodeId x = at(at(rhs).first).first;
      at(lhs).next = 0;
      return node(NodeKind::RangeStmt, p, {lhs, x, body});
    }
    NodeId cond = makeExpr(s2, "boolean or range expression");
    NodeId a = s1 != 0 ? node(NodeKind::Part, pos(s1), {s1}) : 0;
    NodeId b = cond != 0 ? node(NodeKind::Part, pos(cond), {cond}) : 0;
    NodeId c = s3 != 0 ? node(NodeKind::Part, pos(s3), {s3}) : 0;
    return node(NodeKind::ForStmt, p, {a, b, c, body});
  }

  NodeId parseStmt() {
    Nest nest(*this);
    switch (tok_.tok) {
      case Tok::Const:
      case Tok::Type:
      case Tok::Var: {
        uint32_t p = tok_.pos;
        NodeId d = parseDecl();
        return node(NodeKind::DeclStmt, p, {d});
      }
      case Tok::Ident:
      case Tok::Int:
      case Tok::Float:
      case Tok::Imag:
      case Tok::Char:
      case Tok::String:
      case Tok::Func:
      case Tok::LParen:
      case Tok::LBrack:
      case Tok::Struct:
      case Tok::Map:
      case Tok::Chan:
      case Tok::Interface:
      case Tok::Add:
      case Tok::Sub:
      case Tok::Mul:
      case Tok::And:
      case Tok::Xor:
      case Tok::Arrow:
      case Tok::Not: {
        // A labeled statement's inner statement already consumed its semicolon.
        NodeId s = parseSimpleStmt(SimpleMode::LabelOk);
        if (kind(s) != NodeKind::LabeledStmt) expectSemi();
        return s;
      }
      case Tok::Go:
      case Tok::Defer: return parseGoOrDefer(tok_.tok);
      case Tok::Return: return parseReturnStmt();
      case Tok::Break:
      case Tok::Continue:
      case Tok::Goto:
      case Tok::Fallthrough: return parseBranchStmt(tok_.tok);
      case Tok::LBrace: {
        NodeId b = parseBlockStmt();
        expectSemi();
        return b;
      }
      case Tok::If: return parseIfStmt();
      case Tok::Switch: return parseSwitchStmt();
      case Tok::Select: return parseSelectStmt();
      case Tok::For: return parseForStmt();
      case Tok::Semicolon: {
        NodeId s = make(NodeKind::EmptyStmt, tok_.pos);
        next();
        return s;
      }
      // A '}' reaches here only after a label, since parseStmtList stops before '}': "{ L: }"
      // gives a LabeledStmt over an EmptyStmt, and the '}' is not consumed.
      case Tok::RBrace: return make(NodeKind::EmptyStmt, tok_.pos);
      default: errorExpected(tok_.pos, "statement");
    }
  }

  // ---- declarations

  // Go's strconv.Unquote of a valid literal, then the characters an import path may not hold.
  static bool isValidImport(std::string_view lit) {
    std::u32string runes;
    if (lit.size() < 2) return false;
    std::string_view body = lit.substr(1, lit.size() - 2);
    if (lit[0] == '`') {
      for (size_t i = 0; i < body.size();) {
        char32_t cp = decodeAtView(body, i);
        // As in Go raw strings, carriage returns are dropped.
        if (cp != '\r') runes.push_back(cp);
      }
    } else {
      // lit is a valid interpreted string: decode its escapes.
      std::string_view s = body;
      for (size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
          runes.push_back(decodeAtView(s, i));
          continue;
        }
        char e = s[i + 1];
        i += 2;
        auto hex = [&](int n) {
          char32_t v = 0;
          for (int k = 0; k < n; ++k, ++i) {
            char d = s[i];
            v = v * 16 + static_cast<char32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
          }
          return v;
        };
        switch (e) {
          case 'a': runes.push_back(7); break;
          case 'b': runes.push_back(8); break;
          case 'f': runes.push_back(12); break;
          case 'n': runes.push_back(10); break;
          case 'r': runes.push_back(13); break;
          case 't': runes.push_back(9); break;
          case 'v': runes.push_back(11); break;
          case 'x': {
            char32_t b = hex(2);
            runes.push_back(b < 0x80 ? b : 0xFFFD);  // a lone byte above ASCII is no character
            break;
          }
          case 'u': runes.push_back(hex(4)); break;
          case 'U': runes.push_back(hex(8)); break;
          default:
            if (e >= '0' && e <= '7') {
              char32_t b = static_cast<char32_t>((e - '0') * 64 + (s[i] - '0') * 8 + (s[i + 1] - '0'));
              runes.push_back(b < 0x80 ? b : 0xFFFD);
              i += 2;
            } else {
              runes.push_back(static_cast<char32_t>(e));
            }
        }
      }
    }
    if (runes.empty()) return false;
    static constexpr std::string_view illegal = "!\"#$%&'()*,:;<=>?[\\]^{|}`";
    for (char32_t r : runes) {
      if (r == 0xFFFD) return false;
      if (r < 0x80 && illegal.find(static_cast<char>(r)) != std::string_view::npos) return false;
      if (u_isUWhiteSpace(static_cast<UChar32>(r)) || r == 0x85 || r == 0xA0) return false;
      switch (u_charType(static_cast<UChar32>(r))) {
        case U_UNASSIGNED:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return false;
        default: break;
      }
    }
    return true;
  }
  // Returns the code point and moves i past it by the width util::decodeRune reports.
  static char32_t decodeAtView(std::string_view s, size_t& i) {
    util::Rune r = util::decodeRune(s, i);
    i += static_cast<size_t>(r.width);
    return r.cp;
  }

  NodeId parseImportSpec() {
    uint32_t start = tok_.pos;
    NodeId ident = 0;
    if (tok_.tok == Tok::Period) {
      ident = leaf(NodeKind::Ident);
      next();
    } else if (tok_.tok == Tok::Ident) {
      ident = parseIdent();
    }
    NodeId path = 0;
    if (tok_.tok == Tok::String) {
      std::string_view lit = src_.substr(tok_.pos, tok_.len);
      // The path is checked before its node is made, and the message quotes the literal as
      // written.
      if (!isValidImport(lit)) error(tok_.pos, "invalid import path: " + std::string(lit));
      path = leaf(NodeKind::BasicLit);
      at(path).op = static_cast<uint8_t>(Tok::String);
      next();
    } else {
      expect(Tok::String);
    }
    expectSemi();
    return node(NodeKind::ImportSpec, start, {ident, path});
  }

  // iota is the spec's index within its group. A const with no values is allowed only after the
  // first spec and without a type: in "const ( A = iota; B )" B passes, while "const ( A = 1; B
  // int )" fails. The checks come after expectSemi, so a missing semicolon is reported first.
  NodeId parseValueSpec(Tok keyword, int iota) {
    uint32_t p = tok_.pos;
    List idents = parseIdentList();
    NodeId typ = tryIdentOrType();
    List values;
    if (tok_.tok == Tok::Assign) {
      next();
      values = parseList(true);
    }
    expectSemi();
    if (keyword == Tok::Var && typ == 0 && values.count == 0) error(p, "missing variable type or initialization");
    if (keyword == Tok::Const && values.count == 0 && (iota == 0 || typ != 0)) error(p, "missing constant value");
    NodeId names = wrap(NodeKind::Names, p, idents);
    NodeId vals = values.count > 0 ? wrap(NodeKind::ExprList, pos(values.head), values) : 0;
    NodeId n = node(NodeKind::ValueSpec, p, {names, typ, vals}, static_cast<uint8_t>(keyword));
    // kHasType marks that a type child is present, since a missing one is simply left out.
    if (typ != 0) at(n).flags = kHasType;
    return n;
  }

  // Whether x can only be a type element. Binary operators chain to the left, so the left
  // operand is followed in a loop.
  static bool isTypeElem(const SyntaxTree& t, NodeId x) {
    for (;;) {
      switch (t.kind(x)) {
        case NodeKind::ArrayType:
        case NodeKind::StructType:
        case NodeKind::FuncType:
        case NodeKind::InterfaceType:
        case NodeKind::MapType:
        case NodeKind::ChanType: return true;
        case NodeKind::BinaryExpr: {
          NodeId a = t.first(x);
          if (isTypeElem(t, t.next(a))) return true;
          x = a;
          break;
        }
        case NodeKind::UnaryExpr: return t[x].op == static_cast<uint8_t>(Tok::Tilde);
        case NodeKind::ParenExpr: x = t.first(x); break;
        default: return false;
      }
    }
  }

  // The name and constraint of a first type parameter parsed as an expression (P *C, P ~int | C,
  // P(C)), or {0, x}.
  std::pair<NodeId, NodeId> extractName(NodeId x, bool force) {
    // Down the left spine of "|" operators; each level's right operand can force the reading.
    size_t base = spine_.size();
    NodeId z = x;
    while (kind(z) == NodeKind::BinaryExpr && static_cast<Tok>(at(z).op) == Tok::Or) {
      spine_.push_back(z);
      NodeId a = at(z).first;
      force = force || isTypeElem(t_, at(a).next);
      z = a;
    }
    NodeId name = 0, typ = 0;
    switch (kind(z)) {
      case NodeKind::Ident: name = z; break;
      case NodeKind::BinaryExpr: {
        NodeId a = at(z).first, b = at(a).next;
        if (static_cast<Tok>(at(z).op) == Tok::Mul && kind(a) == NodeKind::Ident && (force || isTypeElem(t_, b))) {
          typ = node(NodeKind::StarExpr, at(z).aux, {b});
          // Cuts the name off its operand chain.
          at(a).next = 0;
          name = a;
        }
        break;
      }
      case NodeKind::CallExpr: {
        NodeId fun = at(z).first;
        if (kind(fun) == NodeKind::Ident) {
          NodeId arg = at(fun).next;
          if (arg != 0 && at(arg).next == 0 && !(at(z).flags & kEllipsisArg) && (force || isTypeElem(t_, arg))) {
            at(fun).next = 0;
            name = fun;
            typ = arg;
          }
        }
        break;
      }
      default: break;
    }
    if (spine_.size() > base) {
      if (name == 0 || typ == 0) {
        // spine_ is scratch space and is shrunk back to base on every return.
        spine_.resize(base);
        return {0, x};
      }
      // Rebuild the "|" chain over the constraint, innermost first.
      for (size_t k = spine_.size(); k-- > base;) {
        NodeId level = spine_[k];
        NodeId y = at(at(level).first).next;
        NodeId n = node(NodeKind::BinaryExpr, pos(typ), {typ, y}, static_cast<uint8_t>(Tok::Or));
        at(n).aux = at(level).aux;
        typ = n;
      }
      spine_.resize(base);
      return {name, typ};
    }
    if (name == 0) return {0, x};
    return {name, typ};
  }

  NodeId parseTypeSpec() {
    NodeId name = parseIdent();
    NodeId tparams = 0, typ = 0;
    bool alias = false;
    if (tok_.tok == Tok::LBrack) {
      uint32_t lbrack = tok_.pos;
      next();
      if (tok_.tok == Tok::Ident) {
        NodeId x = parseIdent();
        // When '[' follows the first name, parseParamDecl is left to tell "P []E" from an
        // instance.
        if (tok_.tok != Tok::LBrack) {
          ++exprLev_;
          NodeId lhs = parsePrimaryExpr(x);
          x = parseBinaryExpr(lhs, 1, false);
          --exprLev_;
        }
        auto [pname, ptype] = extractName(x, tok_.tok == Tok::Comma);
        // A name with a constraint, or a name followed by more than ']', is a type-parameter list:
        // "type T[P any]" reads P, then "any" as its type. "type A [N]int" leaves just N before
        // ']' and becomes an array type.
        if (pname != 0 && (ptype != 0 || tok_.tok != Tok::RBrack)) {
          List list = parseParameterList(pname, ptype, Tok::RBrack);
          expect(Tok::RBrack);
          tparams = wrap(NodeKind::FieldList, lbrack, list, static_cast<uint8_t>(FieldListOp::TypeParams));
          if (tok_.tok == Tok::Assign) {
            alias = true;
            next();
          }
          typ = parseType();
        } else {
          // The whole expression is the array length, as in "type A [N * M]int".
          typ = parseArrayType(lbrack, x);
        }
      } else {
        typ = parseArrayType(lbrack, 0);
      }
    } else {
      // "type A = B", and after type parameters "type A[P any] = B[P]", set kAlias.
      if (tok_.tok == Tok::Assign) {
        alias = true;
        next();
      }
      typ = parseType();
    }
    expectSemi();
    NodeId n = node(NodeKind::TypeSpec, pos(name), {name, tparams, typ});
    if (alias) at(n).flags = kAlias;
    return n;
  }

  NodeId parseGenDecl(Tok keyword) {
    uint32_t p = expect(keyword);
    List specs;
    auto spec = [&](int iota) -> NodeId {
      switch (keyword) {
        case Tok::Import: return parseImportSpec();
        case Tok::Type: return parseTypeSpec();
        default: return parseValueSpec(keyword, iota);
      }
    };
    if (tok_.tok == Tok::LParen) {
      next();
      // In a group each spec gets its index as iota; a single spec gets 0, so a lone "const X"
      // fails with "missing constant value".
      for (int iota = 0; tok_.tok != Tok::RParen && tok_.tok != Tok::Eof; ++iota) add(specs, spec(iota));
      expect(Tok::RParen);
      expectSemi();
    } else {
      add(specs, spec(0));
    }
    return wrap(NodeKind::GenDecl, p, specs, static_cast<uint8_t>(keyword));
  }

  NodeId parseFuncDecl() {
    uint32_t p = expect(Tok::Func);
    NodeId recv = 0;
    // The receiver is parsed as an ordinary parameter list tagged Recv, and type parameters on a
    // method are rejected.
    if (tok_.tok == Tok::LParen) recv = parseParameters(false, FieldListOp::Recv).second;
    NodeId ident = parseIdent();
    auto [tparams, params] = parseParameters(true);
    if (recv != 0 && tparams != 0) error(pos(tparams), "method must have no type parameters");
    NodeId results = parseResult();
    NodeId body = 0;
    if (tok_.tok == Tok::LBrace) {
      body = parseBlockStmt();
      expectSemi();
    } else if (tok_.tok == Tok::Semicolon) {
      next();
      // "func f()\n{" fails, because the inserted semicolon leaves the brace outside the
      // declaration; a declaration with no body is otherwise accepted.
      if (tok_.tok == Tok::LBrace) error(tok_.pos, "unexpected semicolon or newline before {");
    } else {
      expectSemi();
    }
    return node(NodeKind::FuncDecl, p, {recv, ident, tparams, params, results, body});
  }

  NodeId parseDecl() {
    switch (tok_.tok) {
      case Tok::Const:
      case Tok::Var:
      case Tok::Type: return parseGenDecl(tok_.tok);
      case Tok::Func: return parseFuncDecl();
      default: errorExpected(tok_.pos, "declaration");
    }
  }

  Lexer lex_;
  std::string_view src_;
  SyntaxTree& t_;
  Token tok_;
  // End offset of the last real token; parseCallExpr places its error there.
  uint32_t prevEnd_ = 0;
  // -1 inside if, for and switch headers, where a '{' after a name opens the body; raised inside
  // brackets, parentheses, literals and function bodies.
  int exprLev_ = 0;
  bool inRhs_ = false;
  int nest_ = 0;
  // Stack of parameters shared by nested parseParameterList calls, each working above its own
  // base.
  std::vector<Param> params_;
  std::vector<NodeId> spine_;
};

}  // namespace

SyntaxTree::~SyntaxTree() {
  // The larger array is kept, as long as its capacity is at most kKeepNodes; the swap hands the
  // tree the older spare, which is freed with it.
  if (nodes.capacity() > spareNodes.capacity() && nodes.capacity() <= kKeepNodes) spareNodes.swap(nodes);
}

util::Result<SyntaxTree> parseGo(const std::string& filePath, std::string_view content) {
  // Keeping the size below UINT32_MAX lets every offset fit in the 32-bit fields, with UINT32_MAX
  // itself free as scanNumber's "no error yet" offset.
  if (content.size() >= UINT32_MAX) return util::Error(filePath + ": file too large to parse");
  SyntaxTree tree;
  try {
    Parser p(content, tree);
    tree.root = p.parseFile();
  } catch (const SyntaxError& e) {
    util::LineIndex::LineCol lc = util::LineIndex(content).lineCol(e.offset);
    // Like the toolchain, a position at the very end of a file that ends in a line feed is on the
    // last line, past its line feed.
    if (e.offset >= content.size() && !content.empty() && content.back() == '\n' && lc.line > 1) {
      size_t prevStart = content.size() >= 2 ? content.rfind('\n', content.size() - 2) : std::string_view::npos;
      prevStart = prevStart == std::string_view::npos ? 0 : prevStart + 1;
      lc = {lc.line - 1, static_cast<long long>(content.size() - prevStart) + 1};
    }
    return util::Error(filePath + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column) + ": " +
                       e.message);
  }
  return tree;
}

}  // namespace tarnwick::outline::goext
