/*
 * Refines one JavaScript or TypeScript file's extraction in place from its text. A lexer splits
 * the text into tokens. A reader matches their brackets, then walks the statements recursively,
 * knowing at each point which declaration owns the code and which class this stands for. Along the
 * way it records calls and rendered elements as relations of their owner, imports, exports and
 * body-local names as facts, and unlisted class methods as symbols. finish then swaps the previous
 * calls, JSX uses and extends clauses of classes it read for what it found, and puts the relations
 * in a fixed order.
 */
#include "outline/languages/script_scoped.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/line_index.h"

namespace tarnwick::outline::scriptscoped {

namespace {

// Returned by skipAngles when what follows "<" cannot be type arguments.
constexpr size_t kNpos = static_cast<size_t>(-1);
// Limits the recursion of body and classBody. A deeper body is jumped over by its matching
// bracket, so its calls and locals are not read.
constexpr int kMaxNesting = 256;  // deeper bodies are skipped whole, not read

// --- Tokens ----------------------------------------------------------------------------------

struct Tok {
  // Str, Regex and Tmpl tokens cover the whole literal; each piece of a template between its "`",
  // "${" and "}" marks is its own Tmpl token.
  enum Kind : uint8_t { Ident, Punct, Str, Num, Regex, Tmpl } kind;
  bool nl;  // a line break stands between it and the token before
  // Byte offsets into the text, with the end exclusive.
  uint32_t s, e;
};

// Every byte at or above 0x80 counts, so a UTF-8 encoded non-ASCII name stays one identifier.
bool identStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
}
bool identChar(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// After these words a "/" starts a regular expression, as in `return /a/.test(s)`; after any other
// identifier it divides.
bool regexAfterWord(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {
      "return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw", "instanceof", "yield", "await"};
  return words.count(w) != 0;
}

class Lexer {
 public:
  Lexer(std::string_view text, bool jsx) : t_(text), jsx_(jsx) {}

  std::vector<Tok> run() {
    const size_t n = t_.size();
    out_.reserve(n / 4 + 16);  // about one token per four bytes of dense code
    // A shebang line is skipped like a comment.
    if (n >= 2 && t_[0] == '#' && t_[1] == '!')
      while (i_ < n && t_[i_] != '\n') ++i_;
    while (i_ < n) {
      const unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '\n') {
        // The flag goes on the next token, which statementEndsBefore and the member-end check read
        // as a statement boundary.
        nl_ = true;
        ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '/' && at(1) == '/') {
        while (i_ < n && t_[i_] != '\n') ++i_;
      } else if (c == '/' && at(1) == '*') {
        const size_t close = t_.find("*/", i_ + 2);
        const size_t stop = close == std::string_view::npos ? n : close + 2;
        // A block comment containing a line break counts as one; an unclosed comment runs to the
        // end of the text.
        if (t_.substr(i_, stop - i_).find('\n') != std::string_view::npos) nl_ = true;
        i_ = stop;
      } else if (c == '\'' || c == '"') {
        const size_t s = i_++;
        while (i_ < n && t_[i_] != static_cast<char>(c) && t_[i_] != '\n') i_ += t_[i_] == '\\' && i_ + 1 < n && t_[i_ + 1] != '\n' ? 2 : 1;
        if (i_ < n && t_[i_] == static_cast<char>(c)) ++i_;
        push(Tok::Str, s);
      } else if (c == '`') {
        const size_t s = i_++;
        templateText(s);
      } else if (identStart(c) || (c == '#' && i_ + 1 < n && identStart(static_cast<unsigned char>(t_[i_ + 1])))) {
        const size_t s = i_++;
        while (i_ < n && identChar(static_cast<unsigned char>(t_[i_]))) ++i_;
        push(Tok::Ident, s);
      } else if ((c >= '0' && c <= '9') || (c == '.' && at(1) >= '0' && at(1) <= '9')) {
        const size_t s = i_++;
        while (i_ < n && (identChar(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.')) ++i_;
        push(Tok::Num, s);
      } else if (c == '/') {
        slash();
      } else if (c == '{') {
        // depth_ counts open braces, so the "}" ending a template substitution can be told apart
        // from a block's.
        ++depth_;
        punct(1);
      } else if (c == '}') {
        // Example: in `a${ {x:1}.x }b` the "${" is pushed at depth 0. The object's "{" raises
        // depth to 1 and its "}" lowers it back. Only the next "}" finds 0 on the stack and
        // resumes the template text.
        if (!templates_.empty() && templates_.back() == depth_) {
          templates_.pop_back();
          const size_t s = i_++;
          templateText(s);
        } else {
          --depth_;
          punct(1);
        }
      } else if (c == '=' && at(1) == '>') {
        // Only "=>", "?." and "..." are joined. Every other operator is single-character tokens,
        // so "===" arrives as three "=" and ">>" as two ">".
        punct(2);
      } else if (c == '?' && at(1) == '.' && !(at(2) >= '0' && at(2) <= '9')) {
        // "?." before a digit stays "?", so the conditional `a?.5:b` reads as a ternary.
        punct(2);
      } else if (c == '.' && at(1) == '.' && at(2) == '.') {
        punct(3);
      } else {
        punct(1);
      }
    }
    return std::move(out_);
  }

 private:
  // Reads k bytes ahead, or a zero byte past the end.
  char at(size_t k) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }

  void push(Tok::Kind k, size_t s) {
    out_.push_back(Tok{k, nl_, static_cast<uint32_t>(s), static_cast<uint32_t>(i_)});
    // The line-break flag belongs only to the first token after the break.
    nl_ = false;
  }
  void punct(size_t len) {
    const size_t s = i_;
    i_ += len;
    push(Tok::Punct, s);
  }

  // From just after "`" or the "}" closing a substitution: the literal's text up to its "`" or
  // its next "${", whose code is read as tokens.
  void templateText(size_t s) {
    const size_t n = t_.size();
    while (i_ < n) {
      const char c = t_[i_];
      if (c == '\\' && i_ + 1 < n) {
        i_ += 2;
      } else if (c == '`') {
        ++i_;
        push(Tok::Tmpl, s);
        return;
      } else if (c == '$' && i_ + 1 < n && t_[i_ + 1] == '{') {
        i_ += 2;
        push(Tok::Tmpl, s);
        // Records the brace depth at which this substitution opened, so run knows which "}" closes
        // it.
        templates_.push_back(depth_);
        return;
      } else {
        ++i_;
      }
    }
    // An unclosed template runs to the end of the text.
    push(Tok::Tmpl, s);
  }

  void slash() {
    // A "/" at the start of the text opens a regular expression.
    bool regex = out_.empty();
    if (!regex) {
      const Tok& p = out_.back();
      if (p.kind == Tok::Punct) {
        const char pc = t_[p.s];
        // After a single ")" or "]" the slash divides. After any other punctuation, including a
        // longer one such as "=>", it opens a regular expression. After a string, number, regex or
        // template, regex stays false and it divides.
        regex = !(pc == ')' || pc == ']') || p.e - p.s > 1;
        // An element's closing tag (`</a>`) or a self-closing tag's end (`/>`).
        if (jsx_ && ((pc == '<' && p.e - p.s == 1) || at(1) == '>')) regex = false;
      } else if (p.kind == Tok::Ident) {
        regex = regexAfterWord(t_.substr(p.s, p.e - p.s));
      }
    }
    // In JSX, "/>" is never a regex, whatever token comes before.
    if (jsx_ && at(1) == '>') regex = false;
    if (!regex) {
      punct(1);
      return;
    }
    const size_t s = i_++;
    const size_t n = t_.size();
    bool inClass = false;
    // The expression ends at an unescaped "/" outside a character class, or at the line end; flags
    // follow it.
    while (i_ < n && t_[i_] != '\n') {
      const char r = t_[i_];
      if (r == '\\' && i_ + 1 < n && t_[i_ + 1] != '\n') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (r == '[') inClass = true;
      else if (r == ']') inClass = false;
      else if (r == '/' && !inClass) break;
    }
    while (i_ < n && identChar(static_cast<unsigned char>(t_[i_]))) ++i_;  // flags
    push(Tok::Regex, s);
  }

  std::string_view t_;
  bool jsx_;
  size_t i_ = 0;
  // Signed, so a stray "}" can take it below zero without wrapping.
  long depth_ = 0;
  std::vector<long> templates_;  // brace depth at each open "${"
  bool nl_ = false;
  std::vector<Tok> out_;
};

// --- Reading ---------------------------------------------------------------------------------

// Names that are no callee when followed by "(".
bool notCallee(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {
      "if",     "for",     "while",  "switch", "catch",  "function", "return", "typeof",     "void",
      "delete", "do",      "else",   "in",     "of",     "instanceof", "case", "new",      "throw",
      "try",    "finally", "with",   "yield",  "await",  "import",   "export", "default",  "class",
      "extends", "super",  "require", "this",  "const",  "let",      "var",    "satisfies", "as"};
  return words.count(w) != 0;
}

// Words that may stand before a class member's name, as in `static async`.
bool classModifier(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {
      "static", "async", "get", "set", "public", "private", "protected", "readonly", "override", "abstract",
      "declare", "accessor"};
  return words.count(w) != 0;
}

// Words that start a statement: after a line break they end the one before.
bool statementWord(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {
      "const", "let", "var", "function", "class", "export", "import", "if", "for", "while", "return",
      "switch", "try", "throw", "do", "async", "type", "interface", "enum", "declare", "module", "exports"};
  return words.count(w) != 0;
}

// Passed by value into nested code: a nested block keeps it, while a function or method replaces
// it.
struct Ctx {
  int owner = -1;  // the declaration calls belong to (an index into owners_), -1 none
  int cls = -1;    // the class `this` stands for, -1 none
};

// One per class header read, indexed by Ctx.cls; name is empty for an anonymous class.
struct ClassInfo {
  std::string name;
  long long line = 0;
  std::string parent;  // as written, dotted; empty without an extends clause
};

class Reader {
 public:
  // x_ and path_ are held by reference, so both must outlive run.
  Reader(FileExtraction& base, const std::string& path, std::string_view content, Dialect d)
      : x_(base), path_(path), c_(content), d_(d), lines_(content) {}

  void run() {
    // The order matters. Brackets are matched before the walk because the walk skips by them.
    // names_ and specs_ must hold the extraction's own entries before the walk looks them up.
    t_ = Lexer(c_, d_.jsx).run();
    n_ = t_.size();
    matchBrackets();
    // A duplicate name keeps the first symbol's place.
    for (size_t k = 0; k < x_.symbols.size(); ++k) names_.emplace(x_.symbols[k].Name, k);
    for (const auto& r : x_.relations)
      if (r.Kind == kinds::Imports) specs_.insert(r.To.File);
    size_t i = 0;
    while (i < n_) {
      // Each pass reads top-level code with no owner. code stops at a "}" that closes nothing;
      // that brace is stepped over so the rest of the file is still read.
      i = code(i, Ctx{}, 0, false);
      if (i < n_) ++i;  // a "}" closing nothing
    }
    finish();
  }

 private:
  // --- token helpers
  std::string_view text(size_t i) const { return c_.substr(t_[i].s, t_[i].e - t_[i].s); }
  bool isP(size_t i, char ch) const {
    return i < n_ && t_[i].kind == Tok::Punct && t_[i].e - t_[i].s == 1 && c_[t_[i].s] == ch;
  }
  bool isP2(size_t i, std::string_view p) const { return i < n_ && t_[i].kind == Tok::Punct && text(i) == p; }
  bool isW(size_t i, std::string_view w) const { return i < n_ && t_[i].kind == Tok::Ident && text(i) == w; }
  // Private "#name" tokens are excluded, so they never become locals, parameters or receivers.
  bool isIdent(size_t i) const { return i < n_ && t_[i].kind == Tok::Ident && c_[t_[i].s] != '#'; }
  // True after "." or "?.", so `a?.b` counts as a member access.
  bool afterDot(size_t i) const { return i > 0 && (isP(i - 1, '.') || isP2(i - 1, "?.")); }
  long long lineOf(size_t i) const { return lines_.lineOf(t_[i].s); }
  // Drops the first and last byte, which for a closed string token are its quotes.
  std::string unquote(size_t i) const {
    std::string_view s = text(i);
    if (s.size() >= 2) s = s.substr(1, s.size() - 2);
    return std::string(s);
  }
  // Whether the token ends an expression, so that a line break after it may end a statement.
  bool endsValue(size_t i) const {
    // Keyword-like words count as no value, except this and super; any literal counts as a value.
    if (i >= n_) return false;
    switch (t_[i].kind) {
      case Tok::Ident: return !notCallee(text(i)) || isW(i, "this") || isW(i, "super");
      case Tok::Punct: return isP(i, ')') || isP(i, ']') || isP(i, '}');
      default: return true;
    }
  }
  bool statementEndsBefore(size_t i) const {
    // Example: in `x = a`, a line break, then `foo()`, foo follows a break and the value a, so a
    // statement begins at foo. After `x =` and a break, "=" is no value and the statement goes on.
    return i < n_ && i > 0 && t_[i].nl && endsValue(i - 1) && t_[i].kind == Tok::Ident;
  }

  // Every bracket's match, found once: brackets of all three kinds nest, a closing one closes
  // the last one open whatever its kind, and one never closed matches the end.
  void matchBrackets() {
    // Any token without a match keeps n_, the index past the last token.
    match_.assign(n_, static_cast<uint32_t>(n_));
    std::vector<uint32_t> open;
    for (size_t i = 0; i < n_; ++i) {
      if (t_[i].kind != Tok::Punct || t_[i].e - t_[i].s != 1) continue;
      const char ch = c_[t_[i].s];
      if (ch == '(' || ch == '[' || ch == '{') {
        open.push_back(static_cast<uint32_t>(i));
      } else if ((ch == ')' || ch == ']' || ch == '}') && !open.empty()) {
        match_[open.back()] = static_cast<uint32_t>(i);
        match_[i] = open.back();
        open.pop_back();
      }
    }
  }
  // From an opening bracket to just after its match (match_ holds a closing one's opener).
  size_t skipBalanced(size_t i) const {
    if (i >= n_) return n_;
    const size_t m = match_[i];
    // An unmatched opener jumps to the end.
    return m < n_ ? m + 1 : n_;
  }
  // From a "<" to just after its ">", when what stands between can be type arguments; else npos.
  size_t skipAngles(size_t i) const {
    int depth = 0;
    // The scan stops after 256 tokens, so a comparison far from any ">" costs little.
    const size_t limit = std::min(n_, i + 256);
    for (; i < limit; ++i) {
      const Tok& k = t_[i];
      if (k.kind != Tok::Punct) continue;
      const char ch = c_[k.s];
      if (k.e - k.s > 1) {
        // Any other two- or three-character token cannot be part of type arguments.
        if (text(i) == "=>" || text(i) == "?." || text(i) == "...") continue;
        return kNpos;
      }
      if (ch == '<') ++depth;
      else if (ch == '>' && --depth == 0) return i + 1;
      else if (ch == '(' || ch == '[' || ch == '{') {
        i = skipBalanced(i) - 1;
      } else if (ch == ';' || ch == ')' || ch == ']' || ch == '}' || ch == '=' || ch == '!' || ch == '+' ||
                 ch == '-' || ch == '*' || ch == '/' || ch == '%') {
        return kNpos;
      }
    }
    return kNpos;
  }
  // Past a type annotation after ":", up to the "{" of a body, an arrow, a ";", "=" or a statement start.
  size_t skipType(size_t i, bool stopAtAssign) const {
    // A type that starts with an object type literal is skipped whole first, since a "{" would
    // otherwise end it.
    if (isP(i, '{')) i = skipBalanced(i);
    while (i < n_) {
      // stopAtAssign is set where an "=" starts an initialiser; for a return type or type alias
      // the "=" is passed over.
      if (isP(i, '{') || isP(i, ';') || isP(i, '}') || (stopAtAssign && isP(i, '=')) || isP(i, ',') || isP2(i, "=>"))
        return i;
      // A statement keyword at the start of a line ends the type, as for a type alias without ";".
      if (t_[i].nl && t_[i].kind == Tok::Ident && statementWord(text(i))) return i;
      if (isP(i, '(') || isP(i, '[')) i = skipBalanced(i);
      else if (isP(i, '<')) {
        const size_t a = skipAngles(i);
        // A "<" that opens no type argument list is stepped over as one token.
        i = a == kNpos ? i + 1 : a;
      } else {
        ++i;
      }
    }
    return n_;
  }

  // --- owners and records
  int ownerOfDecl(std::string_view name, size_t tok) {
    // A declaration owns calls only when the extraction lists a Function of that name on the
    // token's line. Anything else gives -1 and leaves the code with its caller's owner.
    auto it = names_.find(std::string(name));
    if (it == names_.end()) return -1;
    const Symbol& s = x_.symbols[it->second];
    if (s.Kind != kinds::Function || s.Line != lineOf(tok)) return -1;
    return ownerFor(s);
  }
  int ownerFor(const Symbol& s) {
    // owners_ and seen_ grow together, and the returned index addresses both; each call adds a
    // fresh owner even for a symbol used before.
    owners_.push_back(s);
    seen_.emplace_back();
    return static_cast<int>(owners_.size() - 1);
  }
  int addMethod(int cls, std::string_view name, size_t tok, int outer) {
    // An anonymous class, or a member with a computed name, gets no owner of its own; its code
    // stays with the enclosing owner.
    if (cls < 0 || name.empty() || classes_[cls].name.empty()) return outer;
    std::string full = classes_[cls].name + "." + std::string(name);
    auto it = names_.find(full);
    // A method the extraction doesn't list is added as a Method symbol "Class.name" at the line of
    // its name.
    if (it == names_.end()) {
      it = names_.emplace(full, x_.symbols.size()).first;
      added_.push_back(Symbol{full, kinds::Method, path_, lineOf(tok), ""});
      x_.symbols.push_back(added_.back());
    }
    return ownerFor(x_.symbols[it->second]);
  }

  void record(int owner, std::string name, const std::string& kind, size_t tok, std::vector<Relation>& out,
              std::string_view relKind) {
    // Code with no owner records nothing.
    if (owner < 0) return;
    const Symbol& from = owners_[owner];
    if (kind == kinds::Function && name == from.Name) return;  // a function's call of itself
    std::string key(relKind);
    key.append(1, '\n').append(name);
    // Each owner records a given kind and name once, at its first occurrence, so ten calls of f in
    // one body give one relation.
    if (!seen_[owner].insert(std::move(key)).second) return;
    out.push_back(Relation{from, Symbol{std::move(name), kind, path_, lineOf(tok), ""}, std::string(relKind)});
  }

  void call(size_t i, const Ctx& cur) {
    if (cur.owner < 0) return;
    std::string name(text(i));
    // A bare callee is recorded as a Function call under the name as written.
    if (!afterDot(i)) {
      record(cur.owner, std::move(name), kinds::Function, i, calls_, kinds::Calls);
      return;
    }
    std::string written = name;
    // The receiver is kept only when it is a plain identifier not itself after a dot. `obj.run()`
    // gives "obj.run", while `a.b.run()` and `f().run()` give just "run".
    if (i >= 2 && isIdent(i - 2) && !afterDot(i - 2)) {
      const std::string_view recv = text(i - 2);
      if (recv == "this" || recv == "super") {
        // this and super are kept only inside a class, so `this.run()` in a plain function records
        // "run".
        if (cur.cls >= 0) written = std::string(recv) + "." + name;
      } else if (!notCallee(recv)) {
        written = std::string(recv) + "." + name;
      }
    }
    record(cur.owner, std::move(written), kinds::Method, i, calls_, kinds::Calls);
  }

  // A name a declaration's body declares (a parameter, a variable, a function not listed): a
  // call of it reaches that local value, not a declaration of the same name elsewhere.
  void local(int owner, std::string_view name) {
    // locals_ limits each owner-and-name pair to one fact.
    if (owner < 0 || name.empty()) return;
    std::string key = owners_[owner].Name;
    key.append(1, '\n').append(name);
    if (!locals_.insert(key).second) return;
    x_.facts.push_back(DeclFact{DeclFact::What::Local, owners_[owner].Name, std::string(name), "", owners_[owner].Line});
  }
  // The names a parameter list from its "(" at i declares, for `owner`.
  void params(size_t i, int owner) {
    if (owner < 0 || !isP(i, '(')) return;
    const size_t close = skipBalanced(i) - 1;
    for (size_t k = i + 1; k < close; ++k) {
      if (!isIdent(k)) continue;
      // A name counts when it stands between delimiters. It must follow "(", ",", "...", "{" or
      // "[", and precede a closer, "," or a default's "=", or in TypeScript a type's ":" or an
      // optional "?". Example: `(a, {b}, ...rest)` gives a, b and rest.
      const bool after = isP(k - 1, '(') || isP(k - 1, ',') || isP2(k - 1, "...") || isP(k - 1, '{') || isP(k - 1, '[');
      const bool before = isP(k + 1, ',') || isP(k + 1, ')') || isP(k + 1, '=') || isP(k + 1, '}') || isP(k + 1, ']') ||
                          (d_.typeScript && (isP(k + 1, ':') || isP(k + 1, '?')));
      // The key of an object pattern entry `{ key: value }` is excluded.
      if (after && before && !(isP(k - 1, '{') && isP(k + 1, ':'))) local(owner, text(k));
    }
  }

  // The fact takes the line of tok.
  void fact(DeclFact::What what, std::string owner, std::string member, std::string type, size_t tok) {
    x_.facts.push_back(DeclFact{what, std::move(owner), std::move(member), std::move(type), lineOf(tok)});
  }
  void reexportedFrom(const std::string& spec) {
    // One imports relation per specifier: one already in the extraction, or already added, is
    // skipped. The relation is named by the specifier's last path segment, so "./lib/util" gives
    // "util".
    if (!specs_.insert(spec).second) return;
    const size_t slash = spec.rfind('/');
    reexports_.push_back(
        Relation{fileSymbol(path_),
                 Symbol{slash == std::string::npos ? spec : spec.substr(slash + 1), kinds::Unknown, spec, 0, ""},
                 std::string(kinds::Imports)});
  }

  // --- statements

  // `import …`: facts for each binding; the index after the statement.
  size_t importDecl(size_t i) {
    size_t j = i + 1;
    // `import type X from` drops the "type"; `import type from` and `import type, { a } from` keep
    // it as a default binding named type.
    if (isW(j, "type") && !isP(j + 1, ',') && !isW(j + 1, "from")) ++j;
    // A side-effect import such as `import "./x"` binds nothing.
    if (j < n_ && t_[j].kind == Tok::Str) return j + 1;
    std::vector<std::pair<std::string, std::string>> bound;  // local, imported
    if (isIdent(j)) {
      const std::string local(text(j));
      // `import x = require("y")` binds x to the whole module, like a namespace import.
      if (isP(j + 1, '=')) {  // import x = require("y")
        if (isW(j + 2, "require") && isP(j + 3, '(') && j + 4 < n_ && t_[j + 4].kind == Tok::Str)
          fact(DeclFact::What::Import, local, "*", unquote(j + 4), j);
        return j + 1;
      }
      bound.emplace_back(local, "default");
      ++j;
      if (isP(j, ',')) ++j;
    }
    if (isP(j, '*') && isW(j + 1, "as") && isIdent(j + 2)) {
      bound.emplace_back(std::string(text(j + 2)), "*");
      j += 3;
    } else if (isP(j, '{')) {
      ++j;
      while (j < n_ && !isP(j, '}')) {
        // A `type` marker before a name inside the braces is dropped.
        if (isW(j, "type") && (isIdent(j + 1) || (j + 1 < n_ && t_[j + 1].kind == Tok::Str))) ++j;
        if (isIdent(j) || (j < n_ && t_[j].kind == Tok::Str)) {
          const std::string name = t_[j].kind == Tok::Str ? unquote(j) : std::string(text(j));
          std::string local = name;
          if (isW(j + 1, "as") && isIdent(j + 2)) {
            local = std::string(text(j + 2));
            j += 2;
          }
          bound.emplace_back(local, name);
          ++j;
        } else if (isP(j, ',')) {
          ++j;
        } else {
          // A token the list can't hold ends the statement with no facts.
          return j;
        }
      }
      ++j;
    }
    // Facts are written only once "from" and its specifier are found, all on the line of "import".
    if (!isW(j, "from") || j + 1 >= n_ || t_[j + 1].kind != Tok::Str) return j;
    const std::string spec = unquote(j + 1);
    // Example: `import D, { a as b } from "./m"` gives the facts (D, default, ./m) and (b, a,
    // ./m).
    for (auto& [local, name] : bound) fact(DeclFact::What::Import, std::move(local), std::move(name), spec, i);
    return j + 2;
  }

  // `export …`: facts for re-exports, lists and defaults; the index of what follows that the
  // reader goes on with (a declaration after `export` is read as any other).
  size_t exportDecl(size_t i) {
    size_t j = i + 1;
    // `export type { … }` is read as a plain list.
    if (isW(j, "type") && isP(j + 1, '{')) ++j;
    if (isP(j, '{')) {
      std::vector<std::pair<std::string, std::string>> listed;  // exported, local
      size_t k = j + 1;
      while (k < n_ && !isP(k, '}')) {
        if (isW(k, "type") && isIdent(k + 1)) ++k;
        if (isIdent(k) || (k < n_ && t_[k].kind == Tok::Str)) {
          const std::string name = t_[k].kind == Tok::Str ? unquote(k) : std::string(text(k));
          std::string as = name;
          // The exported name comes after "as" and may be a string. The fact stores it as owner,
          // with the local or source name as member.
          if (isW(k + 1, "as") && (isIdent(k + 2) || (k + 2 < n_ && t_[k + 2].kind == Tok::Str))) {
            as = t_[k + 2].kind == Tok::Str ? unquote(k + 2) : std::string(text(k + 2));
            k += 2;
          }
          listed.emplace_back(as, name);
          ++k;
        } else if (isP(k, ',')) {
          ++k;
        } else {
          return k;
        }
      }
      ++k;
      std::string spec;
      if (isW(k, "from") && k + 1 < n_ && t_[k + 1].kind == Tok::Str) {
        spec = unquote(k + 1);
        // A list with "from" is a re-export: its facts carry the specifier, and an imports
        // relation is added for it.
        reexportedFrom(spec);
        k += 2;
      }
      for (auto& [as, name] : listed) fact(DeclFact::What::Export, std::move(as), std::move(name), spec, i);
      return k;
    }
    // `export * from "m"` gives the fact (*, *, m), and `export * as ns from "m"` gives (ns, *,
    // m).
    if (isP(j, '*')) {
      std::string as = "*";
      size_t k = j + 1;
      if (isW(k, "as") && isIdent(k + 1)) {
        as = std::string(text(k + 1));
        k += 2;
      }
      if (isW(k, "from") && k + 1 < n_ && t_[k + 1].kind == Tok::Str) {
        const std::string spec = unquote(k + 1);
        reexportedFrom(spec);
        fact(DeclFact::What::Export, as, "*", spec, i);
        return k + 2;
      }
      return k;
    }
    // `export =` is handled as a default export.
    if (isW(j, "default") || isP(j, '=')) {
      size_t k = j + 1;
      if (isW(k, "async")) ++k;
      // A named function or class, generators included, is the default. The declaration itself is
      // read afterwards as usual.
      if ((isW(k, "function") || isW(k, "class")) && (isIdent(k + 1) || (isP(k + 1, '*') && isIdent(k + 2)))) {
        fact(DeclFact::What::Export, "default", std::string(text(isP(k + 1, '*') ? k + 2 : k + 1)), "", i);
      } else if (isIdent(j + 1) && !notCallee(text(j + 1)) &&
                 (j + 2 >= n_ || isP(j + 2, ';') || isP(j + 2, '}') || t_[j + 2].nl)) {
        fact(DeclFact::What::Export, "default", std::string(text(j + 1)), "", i);
      }
      // The index returned is just after "default" or "=", so the exported declaration or
      // expression is walked as code.
      return j + 1;
    }
    // For `export const`, `export function` and the like, the declaration comes next and is read
    // like any other.
    return j;
  }

  // `module.exports = …`, `exports.NAME = …`, `module.exports.NAME = …` from the token after
  // "exports": facts, and the owner of what is assigned when it is a listed function.
  int commonJsExport(size_t j) {
    // "==" is lexed as two "=" tokens, so an "=" followed by another is a comparison, not an
    // assignment.
    if (isP(j, '=') && !isP(j + 1, '=')) {
      const size_t r = j + 1;
      // A lone identifier ending the statement is the default export, as in `module.exports =
      // App;`.
      if (isIdent(r) && !notCallee(text(r)) && (r + 1 >= n_ || isP(r + 1, ';') || t_[r + 1].nl)) {
        fact(DeclFact::What::Export, "default", std::string(text(r)), "", j);
      } else if ((isW(r, "class") || isW(r, "function")) && isIdent(r + 1)) {
        fact(DeclFact::What::Export, "default", std::string(text(r + 1)), "", j);
      } else if (isW(r, "require") && isP(r + 1, '(') && r + 2 < n_ && t_[r + 2].kind == Tok::Str) {
        // `module.exports = require("m")` re-exports everything of m, the same fact that `export *
        // from` gives.
        fact(DeclFact::What::Export, "*", "*", unquote(r + 2), j);
      } else if (isP(r, '{')) {
        // An object of names: `{ a, b: c }`; other entries (functions, values) bind nothing.
        size_t k = r + 1;
        while (k < n_ && !isP(k, '}')) {
          if (isIdent(k) && (isP(k + 1, ',') || isP(k + 1, '}'))) {
            fact(DeclFact::What::Export, std::string(text(k)), std::string(text(k)), "", k);
            k += 1;
          } else if (isIdent(k) && isP(k + 1, ':') && isIdent(k + 2) && (isP(k + 3, ',') || isP(k + 3, '}'))) {
            fact(DeclFact::What::Export, std::string(text(k)), std::string(text(k + 2)), "", k);
            k += 3;
          } else if (isP(k, '(') || isP(k, '[') || isP(k, '{')) {
            k = skipBalanced(k);
          } else {
            ++k;
          }
        }
      }
      // An assignment to the whole exports object never gives an owner.
      return -1;
    }
    if ((isP(j, '.')) && isIdent(j + 1) && isP(j + 2, '=') && !isP(j + 3, '=')) {
      const std::string name(text(j + 1));
      const size_t r = j + 3;
      std::string local = name;
      // The local name is a lone identifier on the right, else the exported name itself.
      // `exports.run = go;` gives (run, go), and `exports.run = function …` gives (run, run).
      if (isIdent(r) && !notCallee(text(r)) && (r + 1 >= n_ || isP(r + 1, ';') || t_[r + 1].nl)) local = std::string(text(r));
      fact(DeclFact::What::Export, name, local, "", j);
      // The owner is a listed function named like the export, on the line of that name.
      return ownerOfDecl(name, j + 1);
    }
    return -1;
  }

  // `const|let|var …` at i: require bindings as facts; the owner of the initialiser when the
  // variable is a listed function.
  int variable(size_t i) {
    size_t j = i + 1;
    if (isIdent(j)) {
      const std::string name(text(j));
      size_t eq = j + 1;
      // A TypeScript annotation is skipped up to the "=" that starts the initialiser.
      if (d_.typeScript && isP(eq, ':')) eq = skipType(eq + 1, true);
      // No initialiser, or a comparison, gives nothing.
      if (!isP(eq, '=') || isP(eq + 1, '=')) return -1;
      size_t r = eq + 1;
      if (isW(r, "await")) ++r;
      if (isW(r, "require") && isP(r + 1, '(') && r + 2 < n_ && t_[r + 2].kind == Tok::Str && isP(r + 3, ')')) {
        std::string member = "*";
        // `const b = require("./a").b` binds b to a's export b; without the property it binds the
        // whole module.
        if (isP(r + 4, '.') && isIdent(r + 5)) member = std::string(text(r + 5));
        fact(DeclFact::What::Import, name, member, unquote(r + 2), j);
        return -1;
      }
      // For any other initialiser, the variable owns the code that follows when it is a listed
      // function on that line.
      return ownerOfDecl(name, j);
    }
    // Object destructuring of a require, as in `const { a, b: c } = require("s")`, gives (a, a, s)
    // and (c, b, s). Array patterns and other initialisers bind nothing.
    if (isP(j, '{')) {
      const size_t close = skipBalanced(j);
      if (!(isP(close, '=') && isW(close + 1, "require") && isP(close + 2, '(') && close + 3 < n_ &&
            t_[close + 3].kind == Tok::Str))
        return -1;
      const std::string spec = unquote(close + 3);
      for (size_t k = j + 1; k + 1 < close;) {
        if (isIdent(k) && isP(k + 1, ':') && isIdent(k + 2)) {
          fact(DeclFact::What::Import, std::string(text(k + 2)), std::string(text(k)), spec, k);
          k += 3;
        } else if (isIdent(k)) {
          fact(DeclFact::What::Import, std::string(text(k)), std::string(text(k)), spec, k);
          ++k;
        } else if (isP(k, '=') || isP(k, '{') || isP(k, '[') || isP(k, '(')) {
          // A default value or a nested pattern: skipped to the next entry.
          while (k + 1 < close && !isP(k, ',')) k = (isP(k, '{') || isP(k, '[') || isP(k, '(')) ? skipBalanced(k) : k + 1;
        } else {
          ++k;
        }
      }
    }
    return -1;
  }

  // `function [*] [name] (…) [: T] { … }` at i; the index after it.
  size_t function(size_t i, const Ctx& cur, int nesting) {
    size_t j = i + 1;
    // A generator's "*" is skipped.
    if (isP(j, '*')) ++j;
    std::string_view name;
    size_t nameTok = i;
    if (isIdent(j)) {
      name = text(j);
      nameTok = j;
      ++j;
    }
    if (isP(j, '<')) {
      const size_t a = skipAngles(j);
      if (a != kNpos) j = a;
    }
    // Without a parameter list this is no function header; reading goes on from j.
    if (!isP(j, '(')) return j;
    const size_t paramsAt = j;
    j = skipBalanced(j);
    if (isP(j, ':')) j = skipType(j + 1, false);
    // A TypeScript overload signature without a body ends here and records nothing.
    if (!isP(j, '{')) return j;
    int owner = name.empty() ? -1 : ownerOfDecl(name, nameTok);
    // An anonymous or unlisted function keeps the caller's owner, and its name, if any, becomes a
    // local of that owner.
    if (owner < 0) {
      owner = cur.owner;
      local(owner, name);
    }
    params(paramsAt, owner);
    // The body runs with no class, so this inside it no longer stands for an enclosing class.
    return body(j, Ctx{owner, -1}, nesting);
  }

  // A body from its "{" at i, read with `ctx`; the index after its "}".
  size_t body(size_t i, const Ctx& ctx, int nesting) {
    // Past kMaxNesting the body is jumped over by its matching bracket and its code is not read.
    if (nesting >= kMaxNesting) return skipBalanced(i);
    const size_t close = code(i + 1, ctx, nesting + 1, false);
    // An unclosed body runs to the end.
    return close < n_ ? close + 1 : n_;
  }

  // `class [Name] [<…>] [extends P] [implements …] { … }` at i; the index after it.
  size_t classDecl(size_t i, const Ctx& cur, int nesting) {
    size_t j = i + 1;
    ClassInfo ci;
    ci.line = lineOf(i);
    // `class extends B` has no name of its own.
    if (isIdent(j) && !isW(j, "extends") && !isW(j, "implements")) {
      ci.name = std::string(text(j));
      ++j;
    } else if (i >= 2 && isP(i - 1, '=') && isIdent(i - 2)) {
      ci.name = std::string(text(i - 2));  // `const Name = class …`
    }
    if (isP(j, '<')) {
      const size_t a = skipAngles(j);
      if (a != kNpos) j = a;
    }
    if (isW(j, "extends")) {
      ++j;
      if (isIdent(j)) {
        // Only identifiers joined by dots are kept, so `extends ns.Base<T>` keeps "ns.Base".
        ci.parent = std::string(text(j++));
        while (isP(j, '.') && isIdent(j + 1)) {
          ci.parent.append(".").append(text(j + 1));
          j += 2;
        }
      }
    }
    while (j < n_ && !isP(j, '{') && !isP(j, ';') && !isP(j, '}')) j = (isP(j, '(') || isP(j, '[')) ? skipBalanced(j) : j + 1;
    // A header with no body after it is not registered.
    if (!isP(j, '{')) return j;
    const int cls = static_cast<int>(classes_.size());
    // The class is registered before the nesting check, so finish still gets its symbol and parent
    // even when its body is skipped.
    classes_.push_back(std::move(ci));
    if (nesting >= kMaxNesting) return skipBalanced(j);
    const size_t close = classBody(j + 1, cls, cur, nesting + 1);
    return close < n_ ? close + 1 : n_;
  }

  // The members of a class body from i; the index of its "}".
  size_t classBody(size_t i, int cls, const Ctx& outer, int nesting) {
    while (i < n_) {
      // The index of the closing "}" goes back to classDecl.
      if (isP(i, '}')) return i;
      if (isP(i, ';') || isP(i, ',')) {
        ++i;
        continue;
      }
      if (isP(i, '@')) {  // a decorator
        ++i;
        while (isIdent(i) || isP(i, '.')) ++i;
        // A decorator's arguments are skipped whole, so calls in them are not recorded.
        if (isP(i, '(')) i = skipBalanced(i);
        continue;
      }
      if (isP(i, '{')) {  // a static block
        // A static block runs under the class but with no owner, so its calls are not recorded.
        i = body(i, Ctx{-1, cls}, nesting);
        continue;
      }
      const size_t start = i;
      // Modifiers are consumed only when another member token follows on the same line, so a
      // member named like one, as in `get() {}` or `static = 1`, keeps that word as its name. In
      // `static async *gen() {}`, reading reaches gen.
      while (i + 1 < n_ && ((isIdent(i) && classModifier(text(i)) && !isP(i + 1, '(') && !isP(i + 1, '=') &&
                             !isP(i + 1, ';') && !isP(i + 1, ':') && !isP(i + 1, '?') && !isP(i + 1, '!') &&
                             !isP(i + 1, '<') && !isP(i + 1, '}') && !t_[i + 1].nl) ||
                            isP(i, '*')))
        ++i;
      std::string name;
      size_t nameTok = i;
      if (i < n_ && (t_[i].kind == Tok::Ident || t_[i].kind == Tok::Num)) {
        name = std::string(text(i));
        ++i;
      } else if (i < n_ && t_[i].kind == Tok::Str) {
        name = unquote(i);
        ++i;
      } else if (isP(i, '[')) {
        // A computed key leaves the name empty, so a method with it gets no owner of its own.
        i = skipBalanced(i);
      } else {
        // A token that no member can start with is stepped over.
        i = std::max(i, start + 1);
        continue;
      }
      // TypeScript's optional "?" and definite "!" markers are skipped.
      if (isP(i, '?') || isP(i, '!')) ++i;
      if (isP(i, '<')) {
        const size_t a = skipAngles(i);
        if (a != kNpos) i = a;
      }
      if (isP(i, '(')) {
        // A method owns its parameters and body, and its body is read with the class standing for
        // this.
        const int owner = addMethod(cls, name, nameTok, outer.owner);
        params(i, owner);
        i = skipBalanced(i);
        if (isP(i, ':')) i = skipType(i + 1, false);
        if (isP(i, '{')) i = body(i, Ctx{owner, cls}, nesting);
        continue;
      }
      // A field's type annotation is skipped up to its initialiser or its end.
      if (isP(i, ':')) i = skipType(i + 1, true);
      if (isP(i, '=')) {
        // A field bound to an arrow or a function is a member that runs; any other
        // initialiser runs when an instance is made and calls on behalf of no member.
        size_t r = i + 1;
        if (isW(r, "async")) ++r;
        bool fn = isW(r, "function");
        // The cases are a single bare parameter as in `x => …`, a parenthesised list as in `(…) =>
        // …` (possibly with a return type), or a function expression.
        if (!fn && isIdent(r) && isP2(r + 1, "=>")) fn = true;
        if (!fn && isP(r, '(')) {
          size_t a = skipBalanced(r);
          if (d_.typeScript && isP(a, ':')) a = skipType(a + 1, false);
          fn = isP2(a, "=>");
        }
        const int owner = fn ? addMethod(cls, name, nameTok, outer.owner) : -1;
        // The initialiser is read in member mode, so it ends at its ";" or at a line that starts
        // the next member.
        i = code(i + 1, Ctx{owner, cls}, nesting, true);
        continue;
      }
      if (i == start) ++i;
    }
    return n_;
  }

  // Code from i with `ctx` up to the "}" closing its level (its index) or the end. With
  // `member`, it stops instead at the end of a class field's initialiser: a ";" (consumed) or
  // a line that starts another member.
  size_t code(size_t i, Ctx ctx, int nesting, bool member) {
    // cur starts as ctx and is replaced by a variable's or export's own owner for the length of
    // one statement.
    Ctx cur = ctx;
    bool scoped = false;  // cur holds a statement's own owner until the statement ends
    int pd = 0;           // open parentheses and brackets at this level
    int spd = 0;          // ... when that statement began
    while (i < n_) {
      const Tok& k = t_[i];
      // Member mode ends only outside any open parenthesis or bracket, so an arrow's arguments
      // don't end the field.
      if (member && pd == 0) {
        if (isP(i, ';')) return i + 1;
        if (isP(i, '}')) return i;
        // A value at a line's end ends the field without ";" when the next line starts with
        // something that can begin a member: a name, a string key, a decorator, a generator's "*"
        // or a computed key.
        if (k.nl && i > 0 && endsValue(i - 1) &&
            (k.kind == Tok::Ident || k.kind == Tok::Str || isP(i, '@') || isP(i, '*') || isP(i, '[')))
          return i;
      }
      // A scoped owner's statement ends at ";" or at a line-break boundary, at the paren depth
      // where it began. So a ";" inside `for (;;)` doesn't end it, and afterwards the block's own
      // context returns.
      if (scoped && pd == spd && (isP(i, ';') || statementEndsBefore(i))) {
        scoped = false;
        cur = ctx;
      }
      if (k.kind == Tok::Punct) {
        // Arrow parameters are recorded as locals of the owner around the arrow, since the arrow
        // has no owner of its own.
        if (cur.owner >= 0 && k.e - k.s == 2 && isP2(i, "=>") && i > 0) {
          // An arrow's parameters are names of the body around it.
          if (isIdent(i - 1) && !(i >= 2 && isP(i - 2, ':'))) local(cur.owner, text(i - 1));
          else if (isP(i - 1, ')') && match_[i - 1] < i) params(match_[i - 1], cur.owner);
        }
        if (k.e - k.s == 1) {
          const char ch = c_[k.s];
          // The "}" closing this level goes back to the caller, which steps past it.
          if (ch == '}') return i;
          if (ch == '{') {
            // A nested block, object literal or arrow body is read with the current context, so
            // its calls belong to the same owner.
            i = body(i, cur, nesting);
            continue;
          }
          if (ch == '(' || ch == '[') ++pd;
          else if ((ch == ')' || ch == ']') && pd > 0) --pd;
          else if (ch == '<' && d_.jsx && isIdent(i + 1) && c_[t_[i + 1].s] >= 'A' && c_[t_[i + 1].s] <= 'Z' &&
                   (k.nl || !(i > 0 && endsValue(i - 1)))) {
            std::string name(text(i + 1));
            size_t j = i + 2;
            while (isP(j, '.') && isIdent(j + 1)) {
              name.append(".").append(text(j + 1));
              j += 2;
            }
            // A member element `<Foo.Bar>` is recorded as "Foo.Bar" under the Uses kind.
            record(cur.owner, std::move(name), kinds::Function, i + 1, uses_, kinds::Uses);
          }
        }
        ++i;
        continue;
      }
      if (k.kind != Tok::Ident) {
        ++i;
        continue;
      }
      const std::string_view w = text(i);
      // A name after "." is a property, so `obj.class` or `x.import` is not taken as a statement
      // keyword.
      const bool dotted = afterDot(i);
      if (!dotted) {
        if (w == "class") {
          i = classDecl(i, cur, nesting);
          continue;
        }
        if (w == "function") {
          i = function(i, cur, nesting);
          continue;
        }
        // `import(…)` and `import.meta` are expressions and are read on.
        if (w == "import" && !isP(i + 1, '(') && !isP(i + 1, '.')) {
          i = importDecl(i);
          continue;
        }
        if (w == "export") {
          i = exportDecl(i);
          continue;
        }
        // Interface and enum bodies are skipped whole, so nothing inside them is recorded.
        if (d_.typeScript && (w == "interface" || w == "enum") && isIdent(i + 1)) {
          size_t j = i + 2;
          while (j < n_ && !isP(j, '{') && !isP(j, ';')) ++j;
          i = isP(j, '{') ? skipBalanced(j) : j;
          continue;
        }
        // A type alias is skipped through its type and any object type after it.
        if (d_.typeScript && w == "type" && isIdent(i + 1) && (isP(i + 2, '=') || isP(i + 2, '<'))) {
          size_t j = i + 2;
          if (isP(j, '<')) {
            const size_t a = skipAngles(j);
            j = a == kNpos ? j : a;
          }
          i = isP(j, '=') ? skipType(j + 1, false) : j;
          if (isP(i, '{')) i = skipBalanced(i);
          continue;
        }
        if (w == "const" || w == "let" || w == "var") {
          const int owner = variable(i);
          // Inside a body, a declared name becomes a local of the owner unless it is a listed
          // function; destructured names do too. At top level, variables are module declarations
          // and not locals.
          if (nesting > 0 && cur.owner >= 0) {
            // A listed function bound to the variable is a declaration of its own.
            if (isIdent(i + 1) && owner < 0) local(cur.owner, text(i + 1));
            else if (isP(i + 1, '{') || isP(i + 1, '['))
              for (size_t k = i + 2; k + 1 < skipBalanced(i + 1); ++k)
                if (isIdent(k) && (isP(k + 1, ',') || isP(k + 1, '}') || isP(k + 1, ']') || isP(k + 1, '='))) local(cur.owner, text(k));
          }
          // A variable that is a listed function owns the rest of its statement, its initialiser
          // included.
          if (owner >= 0) {
            cur.owner = owner;
            scoped = true;
            spd = pd;
          }
          // Only the keyword is consumed. The declaration's tokens are walked next, so calls in
          // the initialiser are recorded.
          ++i;
          continue;
        }
        if ((w == "exports" || (w == "module" && isP(i + 1, '.') && isW(i + 2, "exports")))) {
          const size_t j = w == "exports" ? i + 1 : i + 3;
          const int owner = commonJsExport(j);
          if (owner >= 0) {
            cur.owner = owner;
            scoped = true;
            spd = pd;
          }
          // Reading resumes at the token after "exports", so the assigned value is walked as code.
          i = j;
          continue;
        }
      }
      // A call is a name before "(" or before an optional call "?.("; a plain `a?.b` just moves
      // on.
      if (isP(i + 1, '(') || isP2(i + 1, "?.") ) {
        size_t open = i + 1;
        if (isP2(open, "?.")) {
          if (!isP(open + 1, '(')) {
            ++i;
            continue;
          }
          ++open;
        }
        const bool keyword = !dotted && notCallee(w);
        if (!keyword) {
          // A method written in an object literal (`name(…) {`) or an async arrow's
          // parameters (`async (…) =>`) is no call.
          size_t after = skipBalanced(open);
          if (w == "async" && d_.typeScript && isP(after, ':')) after = skipType(after + 1, false);
          // `name(…) {` is a shorthand method and `async (…) =>` an arrow, so neither is a call.
          // Only the callee token is consumed, so calls in the arguments are read too.
          if (!isP(after, '{') && !isP2(after, "=>")) call(i, cur);
        }
        ++i;
        continue;
      }
      // A TypeScript call with explicit type arguments, such as `f<T>(x)`.
      if (d_.typeScript && isP(i + 1, '<') && !notCallee(w)) {
        const size_t a = skipAngles(i + 1);
        if (a != kNpos && isP(a, '(')) call(i, cur);
      }
      ++i;
    }
    return n_;
  }

  void finish() {
    // Class inheritance as the class headers give it, in place of the patterns' clauses.
    std::unordered_set<std::string> classNames;
    for (const auto& ci : classes_)
      if (!ci.name.empty()) classNames.insert(ci.name);
    std::vector<Relation> imports, extends, rest;
    for (auto& r : x_.relations) {
      // Calls, and in JSX files element uses, are dropped because this reader's own take their
      // place.
      if (r.Kind == kinds::Calls || (d_.jsx && r.Kind == kinds::Uses)) continue;
      // A class's extends clause from the extraction is dropped when the reader read that class's
      // header.
      if (r.Kind == kinds::Extends && r.From.Kind == kinds::Type && classNames.count(r.From.Name) > 0) continue;
      (r.Kind == kinds::Imports ? imports : rest).push_back(std::move(r));
    }
    std::unordered_set<std::string> pairs;
    for (const auto& ci : classes_) {
      if (ci.name.empty()) continue;
      auto it = names_.find(ci.name);
      // A class the extraction doesn't list is added as a Type symbol at its header's line.
      if (it == names_.end()) {
        it = names_.emplace(ci.name, x_.symbols.size()).first;
        x_.symbols.push_back(Symbol{ci.name, kinds::Type, path_, ci.line, ""});
      }
      if (ci.parent.empty() || !pairs.insert(ci.name + '\n' + ci.parent).second) continue;
      extends.push_back(
          Relation{x_.symbols[it->second], Symbol{ci.parent, kinds::Type, path_, 0, ""}, std::string(kinds::Extends)});
    }
    // Members come after the classes they belong to.
    std::stable_partition(x_.symbols.begin(), x_.symbols.end(),
                          [](const Symbol& s) { return s.Kind != kinds::Method; });
    // Relations are rebuilt in this order: imports, re-exports, extends, the rest, calls, uses.
    x_.relations.clear();
    for (auto* part : {&imports, &reexports_, &extends, &rest, &calls_, &uses_})
      for (auto& r : *part) x_.relations.push_back(std::move(r));
  }

  // The extraction being refined: symbols and facts are appended to it, and finish rewrites its
  // relations.
  FileExtraction& x_;
  const std::string& path_;
  std::string_view c_;
  Dialect d_;
  util::LineIndex lines_;
  std::vector<Tok> t_;
  size_t n_ = 0;
  std::vector<uint32_t> match_;  // per token: the index of the bracket matching it
  std::unordered_map<std::string, size_t> names_;  // symbol name -> its place in x_.symbols
  std::unordered_set<std::string> specs_;          // module specifiers with an "imports" relation
  // owners_ and seen_ are parallel, both indexed by the owner number held in Ctx.
  std::vector<Symbol> owners_;
  std::vector<std::unordered_set<std::string>> seen_;  // per owner: kind + "\n" + name recorded
  // Indexed by Ctx.cls.
  std::vector<ClassInfo> classes_;
  std::vector<Symbol> added_;
  // Kept apart until finish, so each group lands in its fixed place in the order.
  std::vector<Relation> reexports_, calls_, uses_;
  std::unordered_set<std::string> locals_;  // owner name + "\n" + local name
};

}  // namespace

// content must stay alive for the whole call, since tokens and names are read from it; base is
// changed in place.
void refine(FileExtraction& base, const std::string& path, std::string_view content, Dialect dialect) {
  Reader(base, path, content, dialect).run();
}

}  // namespace tarnwick::outline::scriptscoped
