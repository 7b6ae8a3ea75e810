// The scoped reading of a PHP file: symbols, relations and the resolver's evidence from tokens.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/languages/phpext/extractor.h"
#include "outline/languages/phpext/lexer.h"
#include "outline/languages/phpext/scoped_names.h"
#include "util/text.h"

namespace tarnwick::outline::phpext {

namespace {

using W = DeclFact::What;

// Hashes strings and their views alike, so a key built in a reused buffer is looked up without
// a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool isModifier(std::string_view lower) {
  return lower == "public" || lower == "protected" || lower == "private" || lower == "static" || lower == "abstract" ||
         lower == "final" || lower == "readonly" || lower == "var";
}

// Words that take parentheses but call nothing.
bool isConstruct(std::string_view lower) {
  static constexpr std::string_view words[] = {
      "if",      "elseif",  "else",         "while",   "do",           "for",      "foreach", "switch",
      "match",   "return",  "echo",         "print",   "isset",        "empty",    "unset",   "list",
      "array",   "exit",    "die",          "eval",    "include",      "include_once", "require", "require_once",
      "new",     "clone",   "function",     "fn",      "use",          "catch",    "declare", "throw",
      "yield",   "and",     "or",           "xor",     "instanceof",   "static",   "self",    "parent",
      "case",    "default", "global",       "as",      "insteadof",    "const",    "goto",    "finally",
      "try",     "namespace", "class",      "interface", "trait",      "enum",     "extends", "implements"};
  // The words by length, so a name is compared with the few of its own length.
  static constexpr size_t kLongest = 12;
  static const auto byLength = [] {
    std::array<std::vector<std::string_view>, kLongest + 1> out;
    for (std::string_view w : words) out[w.size()].push_back(w);
    return out;
  }();
  if (lower.size() > kLongest) return false;
  for (std::string_view w : byLength[lower.size()])
    if (w[0] == lower[0] && w == lower) return true;
  return false;
}

class Reader {
 public:
  Reader(std::string_view src, const std::string& path, const util::LineIndex& lines, FileExtraction& out)
      : s_(src), t_(tokens()), rel_(relations()), path_(path), lines_(lines), out_(out), file_(fileSymbol(path)),
        firstRelation_(static_cast<uint32_t>(out.relations.size())) {
    tokenize(src, t_);
    rel_.clear();
  }

  struct Body {
    size_t begin, end;
    Symbol symbol;
  };
  std::vector<Body> bodies;
  std::vector<util::Match> decls;  // the named functions' declarations, in text order

  void run() {
    fact(W::Scope, "", "", "", 1);
    for (size_t i = 0; i < t_.size(); ++i) step(i);
    // Bodies left open at the end of the file end there.
    while (!frames_.empty()) close(s_.size());
    // The relations were gathered in a buffer of the thread's and move to the file's records at
    // their final size: no regrowth of a vector of large records per file.
    out_.relations.reserve(out_.relations.size() + rel_.size());
    std::move(rel_.begin(), rel_.end(), std::back_inserter(out_.relations));
    rel_.clear();
    // Only the variables methods are called on need their evidence.
    out_.facts.eraseIf([&](const FactList::View& f) {
      if (f.what != W::Local) return false;
      key_.assign(f.owner).append("\n").append(f.member);
      return !receivers_.contains(std::string_view(key_));
    });
    std::sort(bodies.begin(), bodies.end(), [](const Body& a, const Body& b) { return a.begin < b.begin; });
  }

 private:
  enum class FrameKind : uint8_t { Block, Class, Function };
  struct Frame {
    FrameKind kind = FrameKind::Block;
    int symbol = -1;         // the class's or function's symbol in out_.symbols; -1: anonymous
    std::string classKey;    // a class: its full name ("Ns\\Name")
    size_t open = 0;         // offset of its "{"
    size_t begin = 0;        // a function: offset of its declaration
  };

  // --- Tokens -------------------------------------------------------------------------------

  std::string_view text(size_t i) const { return i < t_.size() ? t_[i].text(s_) : std::string_view(); }
  bool punct(size_t i, std::string_view p) const {
    if (i >= t_.size() || t_[i].kind != TokKind::Punct || t_[i].len != p.size()) return false;
    const char* at = s_.data() + t_[i].pos;
    for (size_t k = 0; k < p.size(); ++k)
      if (at[k] != p[k]) return false;
    return true;
  }
  bool name(size_t i) const { return i < t_.size() && t_[i].kind == TokKind::Name; }
  bool word(size_t i, std::string_view lowerWord) const {
    if (!name(i) || text(i).size() != lowerWord.size()) return false;
    const std::string_view t = text(i);
    for (size_t k = 0; k < t.size(); ++k) {
      char c = t[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lowerWord[k]) return false;
    }
    return true;
  }
  // Keywords are ASCII: the token lower-cased by ASCII alone (a name longer than any keyword is
  // left as it is; it is compared with keywords only).
  std::string lower(size_t i) const {
    std::string out(text(i).size() <= 12 ? text(i) : std::string_view());
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // The words a statement is told by.
  enum class Word : uint8_t { Other, Namespace, Use, Class, Interface, Trait, Enum, Function, Fn, Const, New, Extends,
                              Implements };
  // The word the name at `i` is, its case ignored (ASCII), told by its length first.
  Word statementWord(size_t i) const {
    const std::string_view t = text(i);
    char w[10];
    if (t.size() < 2 || t.size() > sizeof w) return Word::Other;
    for (size_t k = 0; k < t.size(); ++k) {
      const char c = t[k];
      w[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    auto is = [&w](std::string_view k) { return std::memcmp(w, k.data(), k.size()) == 0; };
    switch (t.size()) {
      case 2: return is("fn") ? Word::Fn : Word::Other;
      case 3: return is("use") ? Word::Use : is("new") ? Word::New : Word::Other;
      case 4: return is("enum") ? Word::Enum : Word::Other;
      case 5: return is("class") ? Word::Class : is("trait") ? Word::Trait : is("const") ? Word::Const : Word::Other;
      case 7: return is("extends") ? Word::Extends : Word::Other;
      case 8: return is("function") ? Word::Function : Word::Other;
      case 9: return is("namespace") ? Word::Namespace : is("interface") ? Word::Interface : Word::Other;
      case 10: return is("implements") ? Word::Implements : Word::Other;
      default: return Word::Other;
    }
  }
  long long line(size_t i) const { return lines_.lineOf(i < t_.size() ? t_[i].pos : s_.size()); }

  // The index after the bracket closing the one at `i` ("(", "[" or an attribute's "#[").
  size_t skipBalanced(size_t i) const {
    int depth = 0;
    for (; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.kind == TokKind::Attribute) ++depth;
      else if (k.kind == TokKind::Punct) {
        const std::string_view p = k.text(s_);
        if (p == "(" || p == "[" || p == "{") ++depth;
        else if (p == ")" || p == "]" || p == "}") {
          if (--depth <= 0) return i + 1;
        }
      }
    }
    return t_.size();
  }

  // --- Records ------------------------------------------------------------------------------

  void fact(W what, std::string_view owner, std::string_view member, std::string_view type, long long ln) {
    out_.facts.add(what, owner, member, type, ln);
  }

  int addSymbol(std::string symName, const char* kind, long long ln) {
    out_.symbols.push_back(Symbol{std::move(symName), kind, path_, ln, ns_});
    return static_cast<int>(out_.symbols.size() - 1);
  }

  // One relation per start, target name as written, target kind and kind; further sites of it
  // are kept as sites.
  void relate(const Symbol& from, std::string_view toName, const char* toKind, std::string_view kind, long long ln) {
    char number[24];
    const auto written = std::to_chars(number, number + sizeof number, from.Line);
    key_.assign(from.Name).append("\n").append(number, written.ptr).append("\n").append(toName).append("\n");
    key_.append(toKind).append("\n").append(kind);
    if (auto it = seen_.find(std::string_view(key_)); it != seen_.end()) {
      out_.moreSites.emplace_back(it->second, static_cast<uint32_t>(ln));
      return;
    }
    seen_.emplace(key_, firstRelation_ + static_cast<uint32_t>(rel_.size()));
    rel_.push_back(Relation{from, Symbol{std::string(toName), toKind, path_, ln, ""}, std::string(kind)});
  }

  // The frame code at this point runs in: the innermost function, else class, else none.
  // An anonymous class counts for the code around it.
  const Frame* codeFrame() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (it->kind != FrameKind::Block && it->symbol >= 0) return &*it;
    return nullptr;
  }
  const Frame* innermostClass() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (it->kind == FrameKind::Class) return &*it;
    return nullptr;
  }
  bool inClassBody() const { return !frames_.empty() && frames_.back().kind == FrameKind::Class; }
  // The function the code at this point belongs to (closures count for the function around
  // them); null outside functions.
  const Symbol* currentFunction() const {
    const Frame* f = codeFrame();
    return f != nullptr && f->kind == FrameKind::Function && f->symbol >= 0 ? &out_.symbols[f->symbol] : nullptr;
  }
  // Where a relation found here starts: the function, else the class, else the file.
  const Symbol& origin() const {
    const Frame* f = codeFrame();
    if (f != nullptr && f->symbol >= 0) return out_.symbols[f->symbol];
    return file_;
  }

  void close(size_t at) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (f.kind == FrameKind::Function && f.symbol >= 0) bodies.push_back(Body{f.begin, at, out_.symbols[f.symbol]});
  }

  // --- Statements ---------------------------------------------------------------------------

  void step(size_t& i) {
    const Token& k = t_[i];
    switch (k.kind) {
      case TokKind::Attribute: i = skipBalanced(i) - 1; return;
      case TokKind::Punct: {
        // Told by length and bytes: most tokens are punctuation, and most of it is none of these.
        const char first = s_[k.pos];
        if (k.len == 1 && first == '{') {
          Frame f = pending_;
          f.open = k.pos;
          frames_.push_back(std::move(f));
          pending_ = Frame{};
        } else if (k.len == 1 && first == '}') {
          if (!frames_.empty()) close(k.pos + 1);
        } else if ((k.len == 1 && first == ';') || (k.len == 2 && first == '?' && s_[k.pos + 1] == '>')) {
          pending_ = Frame{};
          anonymousClass_ = false;
        }
        return;
      }
      case TokKind::Variable: variable(i); return;
      case TokKind::Name: break;
      default: return;
    }
    const Word w = statementWord(i);
    const bool afterMember = i > 0 && (punct(i - 1, "->") || punct(i - 1, "?->") || punct(i - 1, "::"));
    if (!afterMember && w != Word::Other) {
      if (w == Word::Namespace && (name(i + 1) || punct(i + 1, "{"))) return namespaceDecl(i);
      if (w == Word::Use) return useStatement(i);
      if ((w == Word::Class || w == Word::Interface || w == Word::Trait || w == Word::Enum) && !punct(i - 1, "::")) {
        if (w == Word::Class && i > 0 && word(i - 1, "new")) {
          anonymousClass_ = true;
          pending_ = Frame{FrameKind::Class, -1, "", 0, 0};
          return;
        }
        if (name(i + 1) &&
            (w != Word::Enum || punct(i + 2, "{") || punct(i + 2, ":") || word(i + 2, "implements")))
          return classDecl(i);
      }
      if (w == Word::Function || w == Word::Fn) return functionDecl(i);
      if (w == Word::Const && (inClassBody() || frames_.empty() || codeFrame() == nullptr)) return constDecl(i);
      if (w == Word::New) return instantiation(i);
    }
    if (anonymousClass_ && (w == Word::Extends || w == Word::Implements)) return;
    if (punct(i + 1, "(")) return call(i);
    if (punct(i + 1, "::") && word(i + 2, "class") && !afterMember) {
      const std::string_view n = text(i);
      if (!util::equalFold(n, "static") && !util::equalFold(n, "self") && !util::equalFold(n, "parent"))
        relate(origin(), n, kinds::Struct, kinds::Uses, line(i));
    }
  }

  void namespaceDecl(size_t& i) {
    ns_.clear();
    size_t j = i + 1;
    if (name(j)) {
      std::string_view n = text(j);
      if (!n.empty() && n[0] == '\\') n.remove_prefix(1);
      ns_ = std::string(n);
      ++j;
    }
    fact(W::Scope, ns_, "", "", line(i));
    i = j - 1;  // a "{" that follows opens a block
  }

  // `use` imports at the top, trait uses in a class body; a closure's is read with its header.
  void useStatement(size_t& i) {
    if (inClassBody()) return traitUse(i);
    if (codeFrame() != nullptr) return;
    size_t j = i + 1;
    std::string kind;  // "", "function", "const"
    if (word(j, "function") || word(j, "const")) kind = lower(j++);
    while (j < t_.size() && !punct(j, ";") && !punct(j, "?>")) {
      if (!name(j)) {
        ++j;
        continue;
      }
      std::string_view prefix = text(j);
      if (punct(j + 1, "\\") && punct(j + 2, "{")) {  // a group: A\{B, C as D}
        j += 3;
        while (j < t_.size() && !punct(j, "}") && !punct(j, ";")) {
          std::string itemKind = kind;
          if (word(j, "function") || word(j, "const")) itemKind = lower(j++);
          if (!name(j)) {
            ++j;
            continue;
          }
          std::string full(prefix);
          full.append("\\").append(text(j));
          j = importItem(j, std::move(full), itemKind);
        }
        if (punct(j, "}")) ++j;
        continue;
      }
      j = importItem(j, std::string(prefix), kind);
    }
    i = j < t_.size() ? j : t_.size() - 1;
  }

  // One imported name at `j` (its full name given): records it, returns the index after it
  // and its alias.
  size_t importItem(size_t j, std::string full, const std::string& kind) {
    const long long ln = line(j);
    ++j;
    std::string_view alias = shortName(full);
    if (word(j, "as") && name(j + 1)) {
      alias = text(j + 1);
      j += 2;
    }
    std::string_view q = full;
    if (!q.empty() && q[0] == '\\') q.remove_prefix(1);
    if (kind.empty())
      rel_.push_back(Relation{file_, Symbol{std::string(shortName(q)), kinds::Unknown, std::string(q), 0, ""},
                                        std::string(kinds::Imports)});
    fact(W::Import, alias, kind, q, ln);
    return j;
  }

  void traitUse(size_t& i) {
    const Frame& cls = frames_.back();
    size_t j = i + 1;
    for (; j < t_.size() && !punct(j, ";") && !punct(j, "{"); ++j) {
      if (!name(j)) continue;
      if (cls.symbol >= 0) {
        relate(out_.symbols[cls.symbol], text(j), kinds::Type, kinds::Uses, line(j));
        fact(W::Embedded, cls.classKey, "", text(j), line(j));
      }
    }
    i = j - 1;  // a "{" of adaptations opens a block
  }

  // The first modifier before a declaration's keyword at `i` (the keyword without one).
  size_t declStart(size_t i) const {
    size_t first = i;
    while (first > 0 && name(first - 1) && isModifier(lower(first - 1))) --first;
    return first;
  }
  // The line of a declaration: of the first modifier before its keyword at `i`.
  long long declLine(size_t i) const { return line(declStart(i)); }

  void classDecl(size_t& i) {
    const std::string lowered = lower(i);
    const std::string_view w = lowered;
    const char* kind = w == "interface" ? kinds::Interface : w == "trait" ? kinds::Type : kinds::Struct;
    const std::string_view n = text(i + 1);
    const int sym = addSymbol(std::string(n), kind, declLine(i));
    std::string key = ns_.empty() ? std::string(n) : ns_ + "\\" + std::string(n);
    const Symbol& cls = out_.symbols[sym];
    size_t j = i + 2;
    std::string_view relKind;
    for (; j < t_.size() && !punct(j, "{") && !punct(j, ";"); ++j) {
      if (word(j, "extends")) relKind = kinds::Extends;
      else if (word(j, "implements")) relKind = kinds::Implements;
      else if (name(j) && !relKind.empty()) {
        const bool parentKind = relKind == kinds::Extends && w != "interface";
        relate(cls, text(j), parentKind ? kinds::Struct : kinds::Interface, relKind, line(j));
      }
    }
    pending_ = Frame{FrameKind::Class, sym, std::move(key), 0, 0};
    i = j - 1;
  }

  // A class-like type's names in a type text at [from, to): those not built in.
  // The list is a buffer of the reader's, valid until the next call.
  const std::vector<size_t>& typeNames(size_t from, size_t to) const {
    names_.clear();
    for (size_t j = from; j < to; ++j) {
      if (!name(j)) continue;
      const std::string w = lower(j);
      if (!isBuiltinType(w) && !isModifier(w)) names_.push_back(j);
    }
    return names_;
  }

  // A type text as the resolver reads it: the one class it names, "" for none or several.
  std::string singleType(size_t from, size_t to) const {
    const auto& names = typeNames(from, to);
    if (names.size() == 1) return std::string(text(names[0]));
    // self, static and parent are classes too, read against the class.
    for (size_t j = from; j < to; ++j)
      if (word(j, "self") || word(j, "static") || word(j, "parent")) return names.empty() ? lower(j) : "";
    return "";
  }

  void functionDecl(size_t& i) {
    const bool arrow = word(i, "fn");
    size_t j = i + 1;
    if (punct(j, "&")) ++j;
    const Frame* cls = innermostClass();
    const bool method = !arrow && inClassBody();
    const bool named = !arrow && name(j) && punct(j + 1, "(");
    int sym = -1;
    if (named) {
      // An anonymous class's methods go by the name PHP gives the class.
      std::string n(text(j));
      if (method) n = (cls->symbol >= 0 ? out_.symbols[cls->symbol].Name : std::string("class@anonymous")) + "." + n;
      sym = addSymbol(std::move(n), method ? kinds::Method : kinds::Function, declLine(i));
    }
    const size_t nameAt = j;
    if (named) ++j;
    if (!punct(j, "(")) return;
    // Parameters belong to the function declared, or for a closure to the function around it.
    const Symbol* owner = sym >= 0 ? &out_.symbols[sym] : currentFunction();
    const size_t close = skipBalanced(j) - 1;
    if (sym >= 0) paramTypes_.clear();
    const bool constructor = sym >= 0 && method && util::equalFold(text(j - 1), "__construct");
    parameters(j + 1, close, owner, constructor && cls != nullptr ? cls->classKey : std::string(), sym >= 0);
    j = close + 1;
    if (word(j, "use") && punct(j + 1, "(")) j = skipBalanced(j + 1);
    if (punct(j, ":")) {
      const size_t from = ++j;
      while (j < t_.size() && !punct(j, "{") && !punct(j, ";") && !punct(j, "=>")) ++j;
      if (owner != nullptr)
        for (size_t n : typeNames(from, j)) relate(*owner, text(n), kinds::Struct, kinds::Uses, line(n));
    }
    if (sym >= 0) {
      const size_t start = t_[declStart(i)].pos;
      pending_ = Frame{FrameKind::Function, sym, "", 0, start};
      util::Match m;
      m.groups = {{static_cast<long>(start), static_cast<long>(t_[nameAt].pos + t_[nameAt].len + 1)},
                  {static_cast<long>(t_[nameAt].pos), static_cast<long>(t_[nameAt].pos + t_[nameAt].len)}};
      decls.push_back(std::move(m));
    }
    i = j - 1;
  }

  // The parameters in [from, to): each typed one a local of `owner`; promoted ones of a
  // constructor also properties of `classKey`. `declared`: they are the declared function's own
  // (not a closure's).
  void parameters(size_t from, size_t to, const Symbol* owner, const std::string& classKey, bool declared) {
    size_t start = from;
    int depth = 0;
    for (size_t j = from; j <= to; ++j) {
      if (j < to && t_[j].kind == TokKind::Attribute) {
        j = skipBalanced(j) - 1;
        continue;
      }
      if (j < to && (punct(j, "(") || punct(j, "[") || punct(j, "{"))) ++depth;
      if (j < to && (punct(j, ")") || punct(j, "]") || punct(j, "}"))) --depth;
      if (j < to && !(depth == 0 && punct(j, ","))) continue;
      // One parameter in [start, j): the type before the variable.
      size_t var = start;
      while (var < j && t_[var].kind != TokKind::Variable) {
        if (t_[var].kind == TokKind::Attribute) var = skipBalanced(var);
        else ++var;
      }
      if (var < j && owner != nullptr) {
        bool promoted = false;
        for (size_t k = start; k < var; ++k)
          if (name(k) && isModifier(lower(k))) promoted = true;
        const std::string type = singleType(start, var);
        fact(W::Local, owner->Name, text(var), type.empty() ? std::string_view("?") : std::string_view(type), line(var));
        if (!type.empty() && declared) paramTypes_[text(var)] = type;
        for (size_t n : typeNames(start, var))
          relate(*owner, text(n), kinds::Struct, kinds::Uses, line(n));
        if (promoted && !classKey.empty() && !type.empty())
          fact(W::Field, classKey, text(var).substr(1), type, line(var));
      }
      start = j + 1;
    }
  }

  void constDecl(size_t& i) {
    size_t j = i + 1;
    const Frame* cls = inClassBody() ? &frames_.back() : nullptr;
    if (cls != nullptr && cls->symbol < 0) return;
    for (; j < t_.size() && !punct(j, ";"); ++j) {
      if (!(name(j) && punct(j + 1, "="))) continue;
      std::string n(text(j));
      if (cls != nullptr) n = out_.symbols[cls->symbol].Name + "." + n;
      addSymbol(std::move(n), kinds::Constant, declLine(i));
      // The value runs to the next "," at this level.
      j = skipValue(j + 2) - 1;
    }
    i = j < t_.size() ? j : t_.size() - 1;
  }

  // The index of the "," or ";" ending a value starting at `j`, brackets skipped.
  size_t skipValue(size_t j) const {
    while (j < t_.size() && !punct(j, ",") && !punct(j, ";")) {
      if (punct(j, "(") || punct(j, "[") || punct(j, "{") || t_[j].kind == TokKind::Attribute) j = skipBalanced(j);
      else ++j;
    }
    return j;
  }

  void instantiation(size_t& i) {
    if (!name(i + 1) || word(i + 1, "class")) return;
    relate(origin(), text(i + 1), kinds::Struct, kinds::Calls, line(i + 1));
    ++i;
  }

  // A name before "(": a function, method or static call, or define().
  void call(size_t i) {
    const std::string_view n = text(i);
    if (i > 0 && (punct(i - 1, "->") || punct(i - 1, "?->"))) {
      std::string recv = receiver(i - 1);
      const Symbol& from = origin();
      if (recv.size() > 1 && recv[0] == '$' && recv.rfind("$this", 0) != 0) {
        key_.assign(from.Name).append("\n").append(recv);
        if (!receivers_.contains(std::string_view(key_))) receivers_.emplace(key_);
      }
      name_.assign(recv).append(".").append(n);
      relate(from, name_, kinds::Method, kinds::Calls, line(i));
      return;
    }
    if (i > 0 && punct(i - 1, "::")) {
      std::string recv;
      if (i > 1 && name(i - 2) && !(i > 2 && (punct(i - 3, "->") || punct(i - 3, "::")))) recv = text(i - 2);
      name_.assign(recv).append(".").append(n);
      relate(origin(), name_, kinds::Method, kinds::Calls, line(i));
      return;
    }
    // The words compared below are ASCII and at most 12 bytes: a longer name is none of them. An
    // ASCII name is lowered in place; others through the Unicode tables, as a name of them may
    // lower to ASCII.
    char ascii[12];
    std::string lowered;
    std::string_view w;
    if (n.size() <= sizeof ascii) {
      bool plain = true;
      for (size_t k = 0; k < n.size(); ++k) {
        char c = n[k];
        plain = plain && static_cast<unsigned char>(c) < 0x80;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ascii[k] = c;
      }
      if (plain) {
        w = std::string_view(ascii, n.size());
      } else {
        lowered = util::toLower(n);
        w = lowered;
      }
    }
    if (w == "define" && i + 2 < t_.size() && t_[i + 2].kind == TokKind::String) {
      std::string_view lit = text(i + 2);
      if (lit.size() >= 2 && (lit[0] == '\'' || lit[0] == '"')) {
        lit = lit.substr(1, lit.size() - 2);
        if (!lit.empty() && lit.find_first_of("\\$ {") == std::string_view::npos)
          addSymbol(std::string(lit), kinds::Constant, line(i));
      }
    }
    if (isConstruct(w) || (i > 0 && (word(i - 1, "function") || word(i - 1, "fn") || punct(i - 1, "&")))) return;
    relate(origin(), n, kinds::Function, kinds::Calls, line(i));
  }

  // What a method is called on, from the "->" at `arrow`: "$x", "$this.p", or "" when it is
  // no name (a call's result, an element).
  std::string receiver(size_t arrow) const {
    if (arrow == 0) return "";
    const size_t k = arrow - 1;
    const bool memberBefore = k > 0 && (punct(k - 1, "->") || punct(k - 1, "?->") || punct(k - 1, "::"));
    if (t_[k].kind == TokKind::Variable && !memberBefore && !(k > 0 && punct(k - 1, "$")))
      return std::string(text(k));
    if (name(k) && k >= 2 && punct(k - 1, "->") && text(k - 2) == "$this" &&
        !(k >= 3 && (punct(k - 3, "->") || punct(k - 3, "?->") || punct(k - 3, "::"))))
      return "$this." + std::string(text(k));
    return "";
  }

  // A variable: an assignment's type evidence in a function, a property in a class body.
  void variable(size_t i) {
    if (inClassBody()) {
      const Frame& cls = frames_.back();
      if (cls.symbol < 0) return;
      size_t from = i;
      while (from > 0 && (name(from - 1) || punct(from - 1, "?") || punct(from - 1, "|") || punct(from - 1, "(") ||
                          punct(from - 1, ")") || punct(from - 1, "&")))
        --from;
      const std::string type = singleType(from, i);
      const Symbol& owner = out_.symbols[cls.symbol];
      for (size_t n : typeNames(from, i)) relate(owner, text(n), kinds::Struct, kinds::Uses, line(n));
      if (!type.empty()) fact(W::Field, cls.classKey, text(i).substr(1), type, line(i));
      return;
    }
    const Symbol* fn = currentFunction();
    if (fn != nullptr && text(i) == "$this" && punct(i + 1, "->") && name(i + 2) && punct(i + 3, "="))
      return propertyAssignment(i + 2);
    if (fn == nullptr || !punct(i + 1, "=")) return;
    if (i > 0 && (punct(i - 1, "->") || punct(i - 1, "::") || punct(i - 1, "$"))) return;
    std::string type = "?";
    if (word(i + 2, "new") && name(i + 3) && !word(i + 3, "class") && (punct(i + 4, "(") || punct(i + 4, ";")))
      type = std::string(text(i + 3));
    fact(W::Local, fn->Name, text(i), type, line(i));
  }

  // `$this->p = new T` or `= $param` of a parameter typed T, in a method: the property holds a T
  // (a property's declared type, recorded first, wins).
  void propertyAssignment(size_t prop) {
    const Frame* cls = innermostClass();
    if (cls == nullptr || cls->symbol < 0) return;
    std::string type;
    const size_t v = prop + 2;
    if (word(v, "new") && name(v + 1) && !word(v + 1, "class") && (punct(v + 2, "(") || punct(v + 2, ";")))
      type = std::string(text(v + 1));
    else if (t_.size() > v && t_[v].kind == TokKind::Variable && punct(v + 1, ";"))
      if (auto it = paramTypes_.find(text(v)); it != paramTypes_.end()) type = it->second;
    if (!type.empty()) fact(W::Field, cls->classKey, text(prop), type, line(prop));
  }

  // One token buffer per thread, reused from file to file.
  static std::vector<Token>& tokens() {
    thread_local std::vector<Token> buffer;
    return buffer;
  }
  // The relations found so far, likewise.
  static std::vector<Relation>& relations() {
    thread_local std::vector<Relation> buffer;
    return buffer;
  }

  std::string_view s_;
  std::vector<Token>& t_;
  std::vector<Relation>& rel_;  // appended to out_.relations when the reading ends
  const std::string& path_;
  const util::LineIndex& lines_;
  FileExtraction& out_;
  const Symbol file_;
  const uint32_t firstRelation_;  // the first relation's place in out_.relations
  std::string ns_;
  std::vector<Frame> frames_;
  Frame pending_;  // what the next "{" opens
  bool anonymousClass_ = false;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> seen_;
  std::unordered_map<std::string_view, std::string> paramTypes_;  // of the method last declared
  std::unordered_set<std::string, TextHash, std::equal_to<>> receivers_;  // function Name + "\n" + a variable methods are called on
  std::string key_, name_;  // buffers reused for lookup keys and relation targets
  mutable std::vector<size_t> names_;  // typeNames' answer
};

}  // namespace

void FileAnalysis::readTokens() {
  Reader r(text.original(), path, lines, found);
  r.run();
  bodies_.reserve(r.bodies.size());
  for (auto& b : r.bodies) bodies_.push_back(Body{b.begin, b.end, std::move(b.symbol)});
  functions = std::move(r.decls);
}

}  // namespace tarnwick::outline::phpext
