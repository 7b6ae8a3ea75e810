#include "outline/languages/phpext/resolver.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/index.h"
#include "outline/rebind.h"
#include "outline/languages/phpext/scoped_names.h"
#include "util/text.h"

namespace tarnwick::outline::phpext {
namespace {

using W = DeclFact::What;
constexpr uint32_t kNone = UINT32_MAX;
constexpr int kMaxDepth = 16;  // how deep a class chain is followed
const std::vector<uint32_t> kNoPositions;

// PHP's names of classes, functions and methods ignore ASCII case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether `written` lower-cased is `lowerWord`, without making the lower-cased copy.
bool isWord(std::string_view written, std::string_view lowerWord) {
  if (written.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < written.size(); ++i) {
    char c = written[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// Hashes strings and their views alike, so a key built in a reused buffer is looked up without
// a copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool isTypeSymbol(const Symbol& s) {
  return s.Kind == kinds::Struct || s.Kind == kinds::Interface || s.Kind == kinds::Type;
}

// 64-bit FNV-1a, continued from `h`.
uint64_t mix(uint64_t h, std::string_view bytes) {
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return (h ^ 0xff) * 0x100000001b3ull;  // ends every part, so "ab"+"c" differs from "a"+"bc"
}
constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;

// What binding a relation looked up: an entry of one of the resolver's tables ("c" classes by
// full name, "s" by short name, "i" what a class declares about its chain and properties, "m"
// members, "f" functions, "n" methods by name) or of the index's symbols by name ("x"). A file's
// bindings stand as long as no entry they looked up changes. Kept as half the hash: two entries
// sharing it only make a file be bound again when one of them changes.
uint64_t entryKey(char table, std::string_view key) { return mix(mix(kHashSeed, std::string_view(&table, 1)), key); }
uint32_t fold(uint64_t entry) { return static_cast<uint32_t>(entry ^ (entry >> 32)); }
uint32_t depKey(char table, std::string_view key) { return fold(entryKey(table, key)); }

bool fileScoped(const FileExtraction& x) {
  for (const FactList::View& f : x.facts)
    if (f.what == W::Scope) return true;
  return false;
}

// What one file's records put into the tables: by entry, a hash of the file's part of it, in
// the order the file gives it. `family`: the resolver's own tables (a PHP file); `names`: the
// index's symbols by name (any file).
rebind::Contribution contribution(const FileExtraction& x, bool family, bool names) {
  std::unordered_map<uint64_t, uint64_t> parts;
  auto add = [&](char table, std::string_view key, std::initializer_list<std::string_view> value) {
    auto [it, fresh] = parts.try_emplace(entryKey(table, key), kHashSeed);
    for (std::string_view v : value) it->second = mix(it->second, v);
  };
  if (names)
    for (const Symbol& sym : x.symbols) {
      const std::string key = util::toLower(sym.Name);
      add('x', key, {sym.Name, sym.Kind, sym.File});
      const size_t dot = key.rfind('.');
      if (dot != std::string::npos) add('x', std::string_view(key).substr(dot + 1), {sym.Name, sym.Kind, sym.File});
    }
  if (!family || !fileScoped(x)) return {parts.begin(), parts.end()};
  // A class's chain and properties are read through its file's namespaces and imports; any of
  // them changing changes what every class of the file declares.
  uint64_t decl = kHashSeed;
  for (const FactList::View& f : x.facts)
    if (f.what == W::Scope || f.what == W::Import || f.what == W::Embedded || f.what == W::Field) {
      const char what = static_cast<char>('0' + static_cast<int>(f.what));
      decl = mix(mix(mix(mix(mix(decl, std::string_view(&what, 1)), f.owner), f.member), f.type),
                 std::to_string(f.line));
    }
  for (const Relation& r : x.relations)
    if (r.Kind == kinds::Extends || r.Kind == kinds::Implements)
      decl = mix(mix(mix(mix(decl, r.Kind), r.From.Name), r.From.Package), r.To.Name);
  const std::string declText = std::to_string(decl);
  for (const Symbol& sym : x.symbols) {
    const std::string prefix = sym.Package.empty() ? std::string() : lower(sym.Package) + "\\";
    if (isTypeSymbol(sym) && sym.Name.find('.') == std::string::npos) {
      const std::string l = lower(sym.Name);
      add('c', prefix + l, {sym.Name, sym.Kind});
      add('s', l, {sym.Package, sym.Name, sym.Kind});
      add('i', prefix + l, {declText, sym.Package, sym.Name});
    } else if (sym.Kind == kinds::Method || sym.Kind == kinds::Constant) {
      const size_t dot = sym.Name.find('.');
      if (dot == std::string::npos) {
        if (sym.Kind == kinds::Constant) add('f', prefix + lower(sym.Name), {sym.Name, sym.Kind});
        continue;
      }
      const std::string member = lower(std::string_view(sym.Name).substr(dot + 1));
      add('m', prefix + lower(std::string_view(sym.Name).substr(0, dot)) + "::" + member, {sym.Name, sym.Kind});
      if (sym.Kind == kinds::Method) add('n', member, {sym.Package, sym.Name});
    } else if (sym.Kind == kinds::Function) {
      add('f', prefix + lower(sym.Name), {sym.Name, sym.Kind});
    }
  }
  return {parts.begin(), parts.end()};
}

struct ClassInfo {
  uint32_t pos = kNone;  // its symbol
  uint32_t file = kNone;
  std::string ns;
  std::vector<std::string> parents, interfaces, traits;  // as written
  std::unordered_map<std::string, std::string> fields;  // property -> type as written
  bool magic = false;  // declares __call or __callStatic
  std::string memberKey;  // "ns\\class::", lower-cased: its members' keys start so
  // The chain as declared, resolved when first asked for: traits, parents, interfaces; `leaves`
  // when one of them is not the project's; the table entries resolving it looked up.
  std::vector<uint32_t> chain[3];
  bool leaves = false;
  bool chained = false;
  std::vector<uint32_t> chainDeps;
};

struct FileCtx {
  bool read = false;  // its namespaces and imports
  bool scoped = false;
  std::vector<std::pair<long long, std::string>> scopes;  // line -> namespace from there on
  std::unordered_map<std::string, std::string> classImports, functionImports;  // lower alias -> full name
  // Function symbol Name -> variable -> class as written ("" when not evident); read on demand.
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>> locals;
  bool localsRead = false;
};

// A class chain's answer for a member.
struct Lookup {
  std::vector<uint32_t> targets;
  bool leaves = false;  // the chain names a class the project does not declare
  bool magic = false;   // a class of the chain forwards calls (__call, __callStatic)
  std::vector<uint32_t> deps;  // the table entries the lookup read
};

class PhpResolver {
 public:
  PhpResolver(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out)
      : idx_(idx), files_(files), out_(out) {}

  // Binds the relations of the files marked in `redo` (every file when it is empty), writing
  // into deps[file] the table entries each one's bindings looked up, sorted.
  void run(const std::vector<char>& redo, std::vector<std::vector<uint32_t>>& deps) {
    tables();
    rebind::bindNoting(files_.size(), redo, deps, deps_, [this](uint32_t fi) {
      // A file's lookups are noted in a buffer kept from file to file and handed over sorted and
      // without repeats, at their final size.
      std::vector<uint32_t>* into = deps_;
      fileDeps_.clear();
      deps_ = &fileDeps_;
      resolveFile(fi);
      std::sort(fileDeps_.begin(), fileDeps_.end());
      fileDeps_.erase(std::unique(fileDeps_.begin(), fileDeps_.end()), fileDeps_.end());
      into->assign(fileDeps_.begin(), fileDeps_.end());
      deps_ = into;
    });
  }

 private:
  // --- Tables -------------------------------------------------------------------------------
  // Nothing is filed ahead: a class, member or function is looked up among the index's symbols
  // of its name when first asked for, and a file's namespaces and imports, and what its classes
  // declare, are read when first needed. A rebuild that binds a few files again reads little
  // more than what they reach.

  void tables() {
    ctx_.resize(files_.size());
    declRead_.assign(files_.size(), 0);
    starts_.reserve(files_.size());
    for (const auto& f : files_) starts_.push_back(f.firstSymbol);
  }

  // A file's namespaces and imports.
  const FileCtx& ctxOf(uint32_t fi) const {
    FileCtx& c = ctx_[fi];
    if (c.read) return c;
    c.read = true;
    for (const FactList::View& f : files_[fi].data->facts) {
      switch (f.what) {
        case W::Scope:
          c.scoped = true;
          c.scopes.emplace_back(f.line, f.owner);
          break;
        case W::Import:
          if (f.member.empty()) c.classImports.emplace(lower(f.owner), f.type);
          else if (f.member == "function") c.functionImports.emplace(lower(f.owner), f.type);
          break;
        default: break;
      }
    }
    return c;
  }

  // The file of the family a symbol position lies in when the file was read by tokens (its
  // declarations take part in scoped lookups); kNone otherwise.
  uint32_t scopedFileOf(uint32_t pos) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    if (it == starts_.begin()) return kNone;
    const auto fi = static_cast<uint32_t>(it - starts_.begin() - 1);
    if (pos - files_[fi].firstSymbol >= files_[fi].data->symbols.size()) return kNone;
    return ctxOf(fi).scoped ? fi : kNone;
  }

  static std::string prefixOf(const Symbol& s) { return s.Package.empty() ? std::string() : lower(s.Package) + "\\"; }

  // Whether `key` starts with `text` lower-cased; the rest of `key` is left in it.
  static bool eat(std::string_view& key, std::string_view text) {
    if (key.size() < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (key[i] != c) return false;
    }
    key.remove_prefix(text.size());
    return true;
  }
  // Whether `key` is prefixOf(sym) + lower(name), without making it.
  static bool keyIs(std::string_view key, const Symbol& sym, std::string_view name) {
    if (!sym.Package.empty() && !(eat(key, sym.Package) && eat(key, "\\"))) return false;
    return eat(key, name) && key.empty();
  }

  // The index's symbols filed under a name lower-cased the PHP way, in index order (a superset:
  // the index lower-cases beyond ASCII, and files a name under its last part too).
  std::span<const uint32_t> named(std::string_view lowered) const {
    for (char ch : lowered)
      if (static_cast<unsigned char>(ch) >= 0x80) return idx_.lookup(util::toLower(lowered));
    return idx_.lookup(lowered);
  }

  static std::string_view lastSegment(std::string_view key) {
    const size_t sep = key.rfind('\\');
    return sep == std::string_view::npos ? key : key.substr(sep + 1);
  }

  // The class declared by the symbol at `pos` in file `fi`.
  uint32_t classAt(uint32_t pos, uint32_t fi) const {
    auto [it, fresh] = classAt_.try_emplace(pos, static_cast<uint32_t>(classes_.size()));
    if (fresh) {
      const Symbol& sym = idx_.symbol(pos);
      ClassInfo info;
      info.pos = pos;
      info.file = fi;
      info.ns = sym.Package;
      info.memberKey = prefixOf(sym) + lower(sym.Name) + "::";
      classes_.push_back(std::move(info));
    }
    return it->second;
  }

  static bool isClassSymbol(const Symbol& s) { return isTypeSymbol(s) && s.Name.find('.') == std::string::npos; }

  using Filed = std::unordered_map<std::string, std::vector<uint32_t>>;

  // Files under `key` in `table`, once, what `pick` makes of each of `cands` (kNone: nothing).
  template <class Pick>
  const std::vector<uint32_t>& fileOnce(Filed& table, const std::string& key, std::span<const uint32_t> cands,
                                        Pick pick) const {
    if (cands.empty()) return kNoPositions;  // most names asked for are not the project's
    std::vector<uint32_t>& out = table[key];
    for (uint32_t pos : cands)
      if (const uint32_t v = pick(pos); v != kNone) out.push_back(v);
    return out;
  }

  // The classes of a full name ("ns\c", lower-cased), in index order.
  const std::vector<uint32_t>& classesNamed(const std::string& key) const {
    if (auto known = classByName_.find(key); known != classByName_.end()) return known->second;
    return fileOnce(classByName_, key, named(lastSegment(key)), [&](uint32_t pos) {
      const Symbol& sym = idx_.symbol(pos);
      if (!isClassSymbol(sym)) return kNone;
      const uint32_t fi = scopedFileOf(pos);
      return fi != kNone && keyIs(key, sym, sym.Name) ? classAt(pos, fi) : kNone;
    });
  }

  // The classes of a short name (lower-cased) in any namespace, in index order.
  const std::vector<uint32_t>& classesShort(const std::string& key) const {
    if (auto known = classByShort_.find(key); known != classByShort_.end()) return known->second;
    return fileOnce(classByShort_, key, named(key), [&](uint32_t pos) {
      const Symbol& sym = idx_.symbol(pos);
      if (!isClassSymbol(sym)) return kNone;
      const uint32_t fi = scopedFileOf(pos);
      std::string_view rest = key;
      return fi != kNone && eat(rest, sym.Name) && rest.empty() ? classAt(pos, fi) : kNone;
    });
  }

  // The members (methods, constants) of "ns\c::m", lower-cased.
  const std::vector<uint32_t>& membersNamed(const std::string& key) const {
    if (auto known = members_.find(key); known != members_.end()) return known->second;
    const size_t colons = key.rfind("::");
    const std::string_view cls = std::string_view(key).substr(0, colons);
    const std::string_view m = std::string_view(key).substr(colons + 2);
    std::string& name = memberSymbolName_;
    name.assign(lastSegment(cls)).append(1, '.').append(m);
    return fileOnce(members_, key, named(name), [&](uint32_t pos) {
      const Symbol& sym = idx_.symbol(pos);
      if (sym.Kind != kinds::Method && sym.Kind != kinds::Constant) return kNone;
      const size_t dot = sym.Name.find('.');
      if (dot == std::string::npos || isClassSymbol(sym)) return kNone;
      std::string_view rest = key;
      if (!sym.Package.empty() && !(eat(rest, sym.Package) && eat(rest, "\\"))) return kNone;
      if (!eat(rest, std::string_view(sym.Name).substr(0, dot)) || !eat(rest, "::")) return kNone;
      if (!eat(rest, std::string_view(sym.Name).substr(dot + 1)) || !rest.empty()) return kNone;
      return scopedFileOf(pos) != kNone ? pos : kNone;
    });
  }

  // The functions (and constants outside classes) of "ns\f", lower-cased.
  const std::vector<uint32_t>& functionsNamed(const std::string& key) const {
    if (auto known = functions_.find(key); known != functions_.end()) return known->second;
    return fileOnce(functions_, key, named(lastSegment(key)), [&](uint32_t pos) {
      const Symbol& sym = idx_.symbol(pos);
      const bool function =
          sym.Kind == kinds::Function || (sym.Kind == kinds::Constant && sym.Name.find('.') == std::string::npos);
      if (!function || isClassSymbol(sym) || !keyIs(key, sym, sym.Name)) return kNone;
      return scopedFileOf(pos) != kNone ? pos : kNone;
    });
  }

  // The methods of every class named `m` (lower-cased).
  const std::vector<uint32_t>& methodsNamed(const std::string& m) const {
    if (auto known = methodsByName_.find(m); known != methodsByName_.end()) return known->second;
    return fileOnce(methodsByName_, m, named(m), [&](uint32_t pos) {
      const Symbol& sym = idx_.symbol(pos);
      if (sym.Kind != kinds::Method) return kNone;
      const size_t dot = sym.Name.find('.');
      if (dot == std::string::npos || isClassSymbol(sym)) return kNone;
      std::string_view rest = m;
      return eat(rest, std::string_view(sym.Name).substr(dot + 1)) && rest.empty() && scopedFileOf(pos) != kNone
                 ? pos
                 : kNone;
    });
  }

  // A class with what its file says it declares: parents, interfaces, traits, properties.
  const ClassInfo& declared(uint32_t ci) const {
    const uint32_t fi = classes_[ci].file;
    if (declRead_[fi] == 0) {
      declRead_[fi] = 1;
      const FileExtraction& x = *files_[fi].data;
      for (const Relation& r : x.relations) {
        if (r.Kind != kinds::Extends && r.Kind != kinds::Implements) continue;
        const uint32_t pos = idx_.positionOf(r.From);
        if (pos == projectIndex::npos || pos >= idx_.symbolCount() || !isClassSymbol(idx_.symbol(pos))) continue;
        const uint32_t at = scopedFileOf(pos);
        if (at == kNone) continue;
        ClassInfo& c = classes_[classAt(pos, at)];
        (r.Kind == kinds::Extends ? c.parents : c.interfaces).push_back(r.To.Name);
      }
      for (const FactList::View& f : x.facts) {
        if (f.what != W::Embedded && f.what != W::Field) continue;
        for (uint32_t other : classesNamed(lower(f.owner))) {
          ClassInfo& c = classes_[other];
          if (c.file != fi) continue;
          if (f.what == W::Embedded) c.traits.emplace_back(f.type);
          else c.fields.try_emplace(lower(f.member), f.type);
        }
      }
    }
    return classes_[ci];
  }

  void note(char table, std::string_view key) const {
    if (deps_ != nullptr) deps_->push_back(depKey(table, key));
  }
  void noteAll(const std::vector<uint32_t>& keys) const {
    if (deps_ != nullptr) deps_->insert(deps_->end(), keys.begin(), keys.end());
  }
  // Notes that what class `ci` declares was read.
  void noteClass(uint32_t ci) const {
    const std::string& k = classes_[ci].memberKey;
    note('i', std::string_view(k).substr(0, k.size() - 2));
  }

  // The key of member `m` (lower-cased) of class `c`, in a buffer of the resolver's: valid until
  // the next call, so each is used at once.
  const std::string& memberKey(const ClassInfo& c, std::string_view m) const {
    memberKey_.assign(c.memberKey).append(m);
    return memberKey_;
  }

  // A class with its chain resolved.
  const ClassInfo& chained(uint32_t ci) {
    declared(ci);
    ClassInfo& c = classes_[ci];
    if (c.chained) return c;
    c.chained = true;
    c.magic = !membersNamed(memberKey(c, "__call")).empty() || !membersNamed(memberKey(c, "__callstatic")).empty();
    std::vector<uint32_t>* outer = deps_;
    deps_ = &c.chainDeps;
    int k = 0;
    for (const auto* list : {&c.traits, &c.parents, &c.interfaces}) {
      for (const std::string& w : *list) {
        const auto next = classes(w, c.file, c.ns, nullptr);
        if (next.empty()) c.leaves = true;
        c.chain[k].insert(c.chain[k].end(), next.begin(), next.end());
      }
      ++k;
    }
    deps_ = outer;
    return c;
  }

  // The variables' evidence of a file's functions, gathered when first asked for.
  const std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>>& localsOf(
      uint32_t fi) {
    FileCtx& c = ctx_[fi];
    if (!c.localsRead) {
      c.localsRead = true;
      for (const FactList::View& f : files_[fi].data->facts) {
        if (f.what != W::Local) continue;
        auto [it, fresh] = c.locals[f.owner].try_emplace(f.member, f.type);
        if (!fresh && it->second != f.type) it->second = std::string_view();
      }
    }
    return c.locals;
  }

  // The classes of a method's or function's symbol Name ("C.m" in namespace `ns`); the
  // relations of one function follow each other, so the last answer is kept.
  const std::vector<uint32_t>* enclosingClass(const Symbol& from) {
    if (from.Name != lastFrom_ || from.Package != lastPackage_) {
      lastFrom_ = from.Name;
      lastPackage_ = from.Package;
      lastKey_.clear();
      lastClass_ = enclosingClassOf(from, lastKey_);
      lastDep_ = lastKey_.empty() ? 0 : depKey('c', lastKey_);
    }
    if (!lastKey_.empty() && deps_ != nullptr) deps_->push_back(lastDep_);
    return lastClass_;
  }
  const std::vector<uint32_t>* enclosingClassOf(const Symbol& from, std::string& key) const {
    const size_t dot = from.Name.find('.');
    if (dot == std::string::npos) return nullptr;
    key = from.Package.empty() ? std::string() : lower(from.Package) + "\\";
    key += lower(std::string_view(from.Name).substr(0, dot));
    const auto& found = classesNamed(key);
    return found.empty() ? nullptr : &found;
  }

  std::string_view namespaceAt(uint32_t fi, long long line) const {
    std::string_view ns;
    for (const auto& [from, name] : ctxOf(fi).scopes)
      if (from <= line) ns = name;
    return ns;
  }

  // The full name (lower-cased, no leading "\") a class name written in file `fi`, namespace
  // `ns`, stands for; self, static and parent are left to the caller.
  std::string className(std::string_view written, uint32_t fi, std::string_view ns) const {
    if (!written.empty() && written[0] == '\\') return lower(written.substr(1));
    std::string l = lower(written);
    if (l.rfind("namespace\\", 0) == 0) return ns.empty() ? l.substr(10) : lower(ns) + "\\" + l.substr(10);
    const size_t sep = l.find('\\');
    const FileCtx& c = ctxOf(fi);
    auto imp = c.classImports.find(l.substr(0, sep));
    if (imp != c.classImports.end())
      return lower(imp->second) + (sep == std::string::npos ? std::string() : l.substr(sep));
    return ns.empty() ? l : lower(ns) + "\\" + l;
  }

  // The classes a class name written in a file means (self, static and parent against
  // `self`); empty when the project declares none.
  std::vector<uint32_t> classes(std::string_view written, uint32_t fi, std::string_view ns,
                                const std::vector<uint32_t>* self) const {
    if (isWord(written, "self") || isWord(written, "static"))
      return self != nullptr ? *self : std::vector<uint32_t>();
    if (isWord(written, "parent")) {
      std::vector<uint32_t> out;
      if (self != nullptr)
        for (uint32_t ci : *self) {
          noteClass(ci);
          for (const auto& p : declared(ci).parents) {
            auto more = classes(p, classes_[ci].file, classes_[ci].ns, nullptr);
            out.insert(out.end(), more.begin(), more.end());
          }
        }
      return out;
    }
    const std::string key = className(written, fi, ns);
    note('c', key);
    return classesNamed(key);
  }

  std::vector<uint32_t> positions(const std::vector<uint32_t>& cls) const {
    std::vector<uint32_t> out;
    for (uint32_t ci : cls) out.push_back(classes_[ci].pos);
    return out;
  }

  // The member `m` (lower-cased) of a class as PHP finds it: the class's own, its traits', then
  // its ancestors' (each with its traits), then its interfaces'.
  void member(uint32_t ci, const std::string& m, Lookup& out, std::unordered_set<uint32_t>& seen, int depth) {
    if (depth > kMaxDepth || !seen.insert(ci).second) return;
    const ClassInfo& c = chained(ci);
    noteClass(ci);
    noteAll(c.chainDeps);
    note('m', memberKey(c, "__call"));
    note('m', memberKey(c, "__callstatic"));
    note('m', memberKey(c, m));
    if (c.magic) out.magic = true;
    if (const auto& found = membersNamed(memberKey(c, m)); !found.empty()) {
      out.targets.insert(out.targets.end(), found.begin(), found.end());
      return;
    }
    if (c.leaves) out.leaves = true;
    for (const auto& list : c.chain) {
      for (uint32_t n : list) member(n, m, out, seen, depth + 1);
      if (!out.targets.empty()) return;
    }
  }

  // What one class's chain holds for member `m` (lower-cased), looked up once per pair.
  const Lookup& memberOfClass(uint32_t ci, const std::string& m) {
    memoKey_.assign(m).append(reinterpret_cast<const char*>(&ci), sizeof ci);
    auto it = memberMemo_.find(std::string_view(memoKey_));
    const bool fresh = it == memberMemo_.end();
    if (fresh) it = memberMemo_.try_emplace(memoKey_).first;
    if (fresh) {
      std::unordered_set<uint32_t> seen;
      std::vector<uint32_t>* outer = deps_;
      deps_ = &it->second.deps;
      member(ci, m, it->second, seen, 0);
      deps_ = outer;
    }
    noteAll(it->second.deps);
    return it->second;
  }

  Lookup memberOf(const std::vector<uint32_t>& cls, std::string_view m) {
    // The member's name lower-cased, in a buffer of the resolver's: a lookup never asks for
    // another member while it runs.
    std::string& lm = memberName_;
    lm.assign(m);
    for (char& c : lm)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (cls.size() == 1) {
      const Lookup& one = memberOfClass(cls[0], lm);
      return Lookup{one.targets, one.leaves, one.magic, {}};
    }
    Lookup out;
    for (uint32_t ci : cls) {
      const Lookup& one = memberOfClass(ci, lm);
      out.targets.insert(out.targets.end(), one.targets.begin(), one.targets.end());
      out.leaves = out.leaves || one.leaves;
      out.magic = out.magic || one.magic;
    }
    return out;
  }

  // The type of property `p` in a class chain, with the class declaring it.
  std::pair<std::string, uint32_t> property(const std::vector<uint32_t>& cls, std::string_view p) {
    const std::string lp = lower(p);
    std::vector<uint32_t> level = cls;
    std::unordered_set<uint32_t> seen;
    for (int depth = 0; depth < kMaxDepth && !level.empty(); ++depth) {
      std::vector<uint32_t> next;
      for (uint32_t ci : level) {
        if (!seen.insert(ci).second) continue;
        noteClass(ci);
        const ClassInfo& c = declared(ci);
        if (auto it = c.fields.find(lp); it != c.fields.end()) return {it->second, ci};
        for (const auto* list : {&c.traits, &c.parents})
          for (const std::string& w : *list)
            for (uint32_t n : classes(w, c.file, c.ns, nullptr)) next.push_back(n);
      }
      level = std::move(next);
    }
    return {"", kNone};
  }

  // --- Relations ----------------------------------------------------------------------------

  void byName(uint32_t rel, const Relation& r) {
    if (deps_ != nullptr) {
      const std::string key = util::toLower(r.To.Name);
      note('x', key);
      const size_t dot = r.To.Name.rfind('.');
      if (dot != std::string::npos) note('x', util::toLower(std::string_view(r.To.Name).substr(dot + 1)));
    }
    out_.bind(rel, Bound::ByName, nameCandidates(idx_, r));
  }

  void methodByName(uint32_t rel, std::string_view m) {
    const std::string lm = lower(m);
    note('n', lm);
    const auto& found = methodsNamed(lm);
    if (!found.empty()) out_.bind(rel, Bound::ByName, found);
  }

  void resolveFile(uint32_t fi) {
    const FileExtraction& x = *files_[fi].data;
    const FileCtx& c = ctxOf(fi);
    for (size_t i = 0; i < x.relations.size(); ++i) {
      const Relation& r = x.relations[i];
      const uint32_t rel = files_[fi].firstRelation + static_cast<uint32_t>(i);
      if (!c.scoped) {
        byName(rel, r);
        continue;
      }
      if (r.Kind == kinds::Imports) continue;
      const std::string_view ns = namespaceAt(fi, r.To.Line != 0 ? r.To.Line : r.From.Line);
      if (r.To.Line == 0) {  // a framework extractor's
        frameworkRelation(rel, r, fi, ns);
        continue;
      }
      const std::vector<uint32_t>* self = enclosingClass(r.From);
      if (r.Kind == kinds::Calls && r.To.Kind == kinds::Function) {
        functionCall(rel, r.To.Name, fi, ns);
      } else if (r.Kind == kinds::Calls && r.To.Kind == kinds::Method) {
        methodCall(rel, r, fi, ns, self);
      } else {
        // A class named: instantiated, extended, implemented, used as a trait or a type.
        const auto cls = classes(r.To.Name, fi, ns, self);
        if (!cls.empty()) out_.bind(rel, Bound::Scoped, positions(cls));
      }
    }
  }

  // A route's action: "C::m", m of class C read through the file's imports; "C@m", a string,
  // names the class's full name, else one relative to a route group's namespace: the classes of
  // that short name, marked.
  void frameworkRelation(uint32_t rel, const Relation& r, uint32_t fi, std::string_view ns) {
    const bool text = r.To.Name.find('@') != std::string::npos;
    const size_t sep = text ? r.To.Name.rfind('@') : r.To.Name.rfind("::");
    if (r.To.Kind == kinds::Method && sep != std::string::npos) {
      const std::string_view written = std::string_view(r.To.Name).substr(0, sep);
      const std::string_view m = std::string_view(r.To.Name).substr(sep + (text ? 1 : 2));
      std::vector<uint32_t> cls;
      if (!text) {
        cls = classes(written, fi, ns, nullptr);
      } else {
        const std::string key = lower(!written.empty() && written[0] == '\\' ? written.substr(1) : written);
        note('c', key);
        cls = classesNamed(key);
      }
      Bound how = Bound::Scoped;
      if (cls.empty()) {
        const size_t slash = written.rfind('\\');
        const std::string key = lower(slash == std::string_view::npos ? written : written.substr(slash + 1));
        note('s', key);
        cls = classesShort(key);
        how = Bound::ByName;
      }
      const Lookup l = memberOf(cls, m);
      if (!l.targets.empty()) {
        out_.bind(rel, how, l.targets);
        return;
      }
    }
    byName(rel, r);
  }

  void functionCall(uint32_t rel, std::string_view written, uint32_t fi, std::string_view ns) {
    auto bindKey = [&](const std::string& key) {
      note('f', key);
      const auto& found = functionsNamed(key);
      if (found.empty()) return false;
      out_.bind(rel, Bound::Scoped, found);
      return true;
    };
    if (!written.empty() && written[0] == '\\') {
      bindKey(lower(written.substr(1)));
      return;
    }
    const std::string l = lower(written);
    if (l.find('\\') != std::string::npos) {  // qualified: through the namespace imports
      bindKey(className(written, fi, ns));
      return;
    }
    if (auto imp = ctxOf(fi).functionImports.find(l); imp != ctxOf(fi).functionImports.end()) {
      bindKey(lower(imp->second));
      return;
    }
    if (!ns.empty() && bindKey(lower(ns) + "\\" + l)) return;
    bindKey(l);
  }

  void methodCall(uint32_t rel, const Relation& r, uint32_t fi, std::string_view ns,
                  const std::vector<uint32_t>* self) {
    const std::string_view name = r.To.Name;
    const size_t dot = name.rfind('.');
    const std::string_view recv = name.substr(0, dot), m = name.substr(dot + 1);
    std::vector<uint32_t> cls;
    if (recv.empty()) return methodByName(rel, m);  // a call's result: no evident class
    if (recv == "$this") {
      if (self == nullptr) return methodByName(rel, m);
      cls = *self;
    } else if (recv.rfind("$this.", 0) == 0) {
      if (self == nullptr) return methodByName(rel, m);
      const auto [type, owner] = property(*self, recv.substr(6));
      if (type.empty()) return methodByName(rel, m);
      const ClassInfo& o = classes_[owner];
      if (isBuiltinType(lower(type)) && lower(type) != "self" && lower(type) != "static") return;
      const std::vector<uint32_t> ownerSelf{owner};
      cls = classes(type, o.file, o.ns, &ownerSelf);
      if (cls.empty()) return;  // a dependency's class
    } else if (recv[0] == '$') {
      const auto& locals = localsOf(fi);
      auto f = locals.find(r.From.Name);
      if (f == locals.end()) return methodByName(rel, m);
      auto v = f->second.find(recv);
      if (v == f->second.end() || v->second.empty() || v->second == "?") return methodByName(rel, m);
      cls = classes(v->second, fi, ns, self);
      if (cls.empty()) {
        const std::string lt = lower(v->second);
        if (lt == "self" || lt == "static" || lt == "parent") return methodByName(rel, m);
        return;  // a dependency's class
      }
    } else {
      cls = classes(recv, fi, ns, self);
      if (cls.empty()) {
        const std::string lr = lower(recv);
        if (lr == "self" || lr == "static" || lr == "parent") return methodByName(rel, m);
        return;  // a dependency's class
      }
    }
    const Lookup l = memberOf(cls, m);
    if (!l.targets.empty()) {
      out_.bind(rel, Bound::Scoped, l.targets);
      return;
    }
    // Not declared in the chain: inherited from a dependency's class, forwarded by __call, or
    // declared only below the class.
    if (l.leaves && !l.magic) return;
    methodByName(rel, m);
  }

  const projectIndex& idx_;
  std::span<const ResolveFile> files_;
  ResolveSink& out_;
  // Filled as they are asked for; sized by tables().
  mutable std::vector<FileCtx> ctx_;
  mutable std::vector<char> declRead_;  // by file: what its classes declare is read
  std::vector<uint32_t> starts_;        // by file: its first symbol's position
  mutable std::deque<ClassInfo> classes_;
  mutable Filed classByName_;  // lower full name -> classes
  mutable Filed classByShort_;  // lower short name -> classes
  mutable std::unordered_map<uint32_t, uint32_t> classAt_;                      // symbol position -> class
  mutable Filed members_;      // "ns\c::m" -> symbols
  mutable Filed functions_;    // "ns\f" -> symbols
  mutable Filed methodsByName_;
  std::unordered_map<std::string, Lookup, TextHash, std::equal_to<>> memberMemo_;  // member + class -> its lookup
  std::string memoKey_, memberName_;  // buffers for memberOfClass's key and memberOf's name
  mutable std::string memberKey_;     // memberKey()'s answer
  mutable std::string memberSymbolName_;  // membersNamed's "c.m"
  std::string lastFrom_, lastPackage_, lastKey_;
  uint32_t lastDep_ = 0;  // lastKey_'s entry, as note() files it
  const std::vector<uint32_t>* lastClass_ = nullptr;
  std::vector<uint32_t>* deps_ = nullptr;  // where the file being bound notes its lookups
  std::vector<uint32_t> fileDeps_;         // the lookups of the file being bound, as they come
};

// Per file of the family (in its order): the table entries its bindings looked up.
using Memo = rebind::LookupMemo;

}  // namespace

void Resolver::resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const {
  std::vector<std::vector<uint32_t>> deps;
  PhpResolver(idx, files, out).run({}, deps);
}

std::shared_ptr<const ResolveMemo> Resolver::update(const projectIndex& idx, std::span<const ResolveFile> files,
                                                    const ResolveBefore* before, std::vector<char>& redone,
                                                    ResolveSink& out) const {
  auto memo = std::make_shared<Memo>();
  const auto* kept = before == nullptr ? nullptr : dynamic_cast<const Memo*>(before->memo);
  redone.assign(files.size(), 1);
  if (kept != nullptr && kept->deps.size() == before->files.size()) {
    // The resolver's own tables hold the family's files; the index's names hold every file.
    const std::vector<char> gone = rebind::goneOrReplaced(*before);
    rebind::EntryParts then, now;
    for (uint32_t j = 0; j < before->files.size(); ++j)
      if (gone[j] != 0) rebind::addParts(then, contribution(*before->files[j].data, true, false));
    for (const FileExtraction* x : before->gone) rebind::addParts(then, contribution(*x, false, true));
    for (uint32_t k = 0; k < files.size(); ++k)
      if (before->was[k] == ResolveBefore::kNew) rebind::addParts(now, contribution(*files[k].data, true, false));
    for (const FileExtraction* x : before->added) rebind::addParts(now, contribution(*x, false, true));
    rebind::keepUnreached(*before, kept->deps, then, now, fold, redone, memo->deps);
  }
  PhpResolver(idx, files, out).run(redone, memo->deps);
  return memo;
}

std::shared_ptr<const ResolveMemo> Resolver::memoOf(std::vector<std::vector<uint32_t>> lists) const {
  return rebind::lookupMemo(std::move(lists));
}

}  // namespace tarnwick::outline::phpext
