#include "outline/languages/goext/resolver.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/index.h"
#include "outline/name_table.h"
#include "outline/rebind.h"

namespace tarnwick::outline::goext {
namespace {

using W = DeclFact::What;
using Positions = std::span<const uint32_t>;
constexpr uint32_t kNone = UINT32_MAX;
constexpr int kMaxDepth = 12;  // how far one evaluation may recurse (terms, embedding)

std::string_view dirOf(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
}

// A function's name and a name used in it.
using NamePair = std::pair<std::string_view, std::string_view>;
struct NamePairHash {
  size_t operator()(const NamePair& p) const {
    const size_t h = std::hash<std::string_view>{}(p.first);
    return h ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

bool exported(std::string_view name) { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }

// 64-bit FNV-1a, continued from `h`.
uint64_t mix(uint64_t h, std::string_view bytes) {
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return (h ^ 0xff) * 0x100000001b3ull;  // ends every part, so "ab"+"c" differs from "a"+"bc"
}
constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;

// The directory and package name of a file's records: the package it belongs to.
std::pair<std::string, std::string> packageOf(const FileExtraction& x) {
  std::string pkgName;
  if (!x.symbols.empty()) pkgName = x.symbols.front().Package;
  for (const auto& r : x.relations)
    if (pkgName.empty()) pkgName = r.From.Package;
  std::string file = x.symbols.empty() ? (x.relations.empty() ? "" : x.relations.front().From.File)
                                       : x.symbols.front().File;
  return {std::string(dirOf(file)), pkgName};
}

uint64_t packageHash(const std::string& dir, const std::string& name) { return mix(mix(kHashSeed, dir), name); }

// What resolving a relation looked up: an entry of one of a package's tables ("d" declarations,
// "t" types, "r" results, "v" variables) or of the project's methods by name ("m", package 0).
// A file's bindings stand as long as no entry it looked up changes.
uint64_t entryKey(uint64_t pkg, char table, std::string_view key) {
  return mix(mix(pkg, std::string_view(&table, 1)), key);
}

// An entry as a file's bindings remember it: half its key. Two entries that share it only make
// a file be bound again when one of them changes, never kept when the one it read changed.
uint32_t depKey(uint64_t entry) { return static_cast<uint32_t>(entry ^ (entry >> 32)); }

bool isBuiltinType(std::string_view n) {
  static const std::unordered_set<std::string_view> types = {
      "bool",   "byte",   "complex64", "complex128", "error",   "float32", "float64", "int",  "int8",
      "int16",  "int32",  "int64",     "rune",       "string",  "uint",    "uint8",   "uint16", "uint32",
      "uint64", "uintptr", "any",      "comparable"};
  return types.count(n) > 0;
}

// The key a declaration goes by in its package: "F", "T", "V", or "T.M" for a method (its
// receiver's pointer left out).
std::string declKey(std::string_view name, std::string_view pkg) {
  if (!pkg.empty() && name.size() > pkg.size() && name.substr(0, pkg.size()) == pkg && name[pkg.size()] == '.')
    name.remove_prefix(pkg.size() + 1);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "(*") == 0) {
      ++i;
      continue;
    }
    if (name[i] == ')') continue;
    out += name[i];
  }
  return out;
}

struct TypeInfo {
  enum Kind : uint8_t { Other, Struct, Interface } kind = Other;
  uint32_t file = kNone;  // the file declaring it: the context of its type texts
  long long line = 0;
  // Views of the facts' texts, which outlive the resolver.
  std::vector<std::pair<std::string_view, std::string_view>> fields;    // name, type
  std::vector<std::pair<std::string_view, std::string_view>> embedded;  // name, type
  struct Method {
    std::string_view name, result;
    long long line;
  };
  std::vector<Method> methods;  // an interface's own
  std::string_view underlying;
};

struct Package {
  std::string dir, name;
  // Keys are views of the records' texts (or of the resolver's own copies).
  NameTable decls;  // declKey -> symbol positions
  std::unordered_map<std::string_view, TypeInfo> types;
  // "F" or "T.M" -> result types, each with the file it is written in.
  std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, uint32_t>>> results;
  // Package-level variables: name -> its type or value term and the file; "" when declared twice.
  std::unordered_map<std::string_view, std::pair<std::string_view, uint32_t>> vars;
  std::vector<uint32_t> files;
  std::deque<std::string> keys;  // declaration keys that are no part of a name
};

// Hashes a std::string and a std::string_view alike, so maps keyed by strings are searched by views.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct FileCtx {
  uint32_t pkg = kNone;
  std::string pkgName;
  // The names the file gives its imports -> the package (kNone: not in the project).
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> imports;
  std::vector<uint32_t> dotImports;  // packages imported with "."
};

// What an expression evaluates to.
struct Val {
  enum Kind : uint8_t { None, Outside, Type, Pkg, TypeName, Callable } kind = None;
  std::string text;  // Type: its type text, read in `file`
  uint32_t file = kNone;
  uint32_t pkg = kNone;  // Pkg, TypeName, Callable
  std::string key;       // TypeName: the type; Callable: "F" or "T.M"
  std::vector<uint32_t> targets;  // Callable: what a call of it reaches
  std::string ifaceResult;        // Callable of an interface method: its result, read in `file`
};

// The tables the bindings read: the packages and what each declares, each file's package and
// imports, the methods by name. Filed when first asked for, so a rebuild that binds a few files
// again reads only the packages they reach; or all at once (fillAll), after which every thread
// binding files may read them together.
class Tables {
 public:
  Tables(const projectIndex& idx, std::span<const ResolveFile> files) : idx(idx), files(files) {
    std::unordered_map<std::string, uint32_t> pkgByKey;  // dir + "\n" + name
    ctx_.resize(files.size());
    ctxReady_.assign(files.size(), 0);
    for (uint32_t fi = 0; fi < files.size(); ++fi) {
      auto [dir, pkgName] = packageOf(*files[fi].data);
      auto [it, fresh] = pkgByKey.try_emplace(dir + "\n" + pkgName, static_cast<uint32_t>(pkgs_.size()));
      if (fresh) {
        pkgs_.push_back(Package{dir, pkgName, {}, {}, {}, {}, {}, {}});
        pkgHash_.push_back(packageHash(dir, pkgName));
      }
      pkgs_[it->second].files.push_back(fi);
      ctx_[fi].pkg = it->second;
      ctx_[fi].pkgName = pkgName;
    }
    built_.assign(pkgs_.size(), 0);
    for (uint32_t pi = 0; pi < pkgs_.size(); ++pi) dirs_[pkgs_[pi].dir].push_back(pi);
  }

  // Files every table on up to `threads` threads (the packages and the files' imports are
  // independent of each other).
  void fillAll(size_t threads) {
    const size_t packages = pkgs_.size(), tasks = 1 + packages + files.size();
    std::atomic<size_t> next{0};
    auto work = [&] {
      std::unordered_map<std::string, uint32_t> paths;  // this thread's import paths
      for (size_t k; (k = next.fetch_add(1)) < tasks;) {
        if (k == 0) methodsByName();
        else if (k <= packages) packageAt(static_cast<uint32_t>(k - 1));
        else fillCtx(static_cast<uint32_t>(k - 1 - packages), paths);
      }
    };
    rebind::onThreads(threads, work);
    std::fill(ctxReady_.begin(), ctxReady_.end(), 1);
  }

  const projectIndex& idx;
  std::span<const ResolveFile> files;

  const std::vector<uint64_t>& pkgHash() const { return pkgHash_; }
  const Package& pkg(uint32_t pi) const { return pkgs_[pi]; }
  // The package of a file (known from the start).
  uint32_t packageOfFile(uint32_t fi) const { return ctx_[fi].pkg; }

  // A package with its tables filed.
  const Package& packageAt(uint32_t pi) const {
    if (built_[pi] != 0) return pkgs_[pi];
    built_[pi] = 1;
    Package& p = pkgs_[pi];
    for (uint32_t fi : p.files) {
      const FileExtraction& x = *files[fi].data;
      for (size_t s = 0; s < x.symbols.size(); ++s) {
        const uint32_t pos = files[fi].firstSymbol + static_cast<uint32_t>(s);
        p.decls.add(keyOf(p, x.symbols[s].Name), pos);
      }
      for (const FactList::View& f : x.facts) {
        switch (f.what) {
          case W::Field: typeOf(p, f.owner, fi).fields.emplace_back(f.member, f.type); break;
          case W::Embedded: typeOf(p, f.owner, fi).embedded.emplace_back(f.member, f.type); break;
          case W::Method: {
            TypeInfo& t = typeOf(p, f.owner, fi);
            t.kind = TypeInfo::Interface;
            t.methods.push_back({f.member, f.type, f.line});
            break;
          }
          case W::Underlying: typeOf(p, f.owner, fi).underlying = f.type; break;
          case W::Result: p.results[f.owner].emplace_back(f.type, fi); break;
          case W::Var: {
            auto [v, first] = p.vars.try_emplace(f.owner, f.type, fi);
            if (!first && v->second.first != f.type) v->second.first = {};
            break;
          }
          default: break;
        }
      }
    }
    p.decls.finish();
    // Struct or interface, by the symbols' kinds.
    for (auto& [name, t] : p.types) {
      for (uint32_t pos : p.decls.find(name)) {
        const Symbol& s = idx.symbol(pos);
        if (s.Kind == kinds::Interface)
          t.kind = TypeInfo::Interface;
        else if (s.Kind == kinds::Struct)
          t.kind = TypeInfo::Struct;
        else continue;
        t.line = s.Line;
      }
    }
    return p;
  }

  // The methods of the project by name, in index order.
  const NameTable& methodsByName() const {
    if (methodsReady_) return methodsByName_;
    for (uint32_t fi = 0; fi < files.size(); ++fi) {
      const auto& symbols = files[fi].data->symbols;
      for (size_t s = 0; s < symbols.size(); ++s) {
        if (symbols[s].Kind != kinds::Method) continue;
        const size_t dot = symbols[s].Name.rfind('.');
        methodsByName_.add(std::string_view(symbols[s].Name).substr(dot + 1),
                           files[fi].firstSymbol + static_cast<uint32_t>(s));
      }
    }
    methodsByName_.finish();
    methodsReady_ = true;
    return methodsByName_;
  }

  // A file's package and imports.
  const FileCtx& ctx(uint32_t fi) const {
    if (ctxReady_[fi] == 0) {
      ctxReady_[fi] = 1;
      fillCtx(fi, pathMemo_);
    }
    return ctx_[fi];
  }

 private:
  void fillCtx(uint32_t fi, std::unordered_map<std::string, uint32_t>& paths) const {
    for (const FactList::View& f : files[fi].data->facts) {
      if (f.what != W::Import) continue;
      const uint32_t pkg = packageOfPath(std::string(f.type), paths);
      std::string name(f.owner);
      if (name.empty()) {
        if (pkg != kNone) name = pkgs_[pkg].name;
        else {
          const size_t slash = f.type.rfind('/');
          name = slash == std::string::npos ? f.type : f.type.substr(slash + 1);
        }
      }
      if (name == ".") {
        if (pkg != kNone) ctx_[fi].dotImports.push_back(pkg);
        continue;
      }
      if (name == "_") continue;
      ctx_[fi].imports[name] = pkg;
    }
  }

  // declKey as a view: of the name itself when it has no pointer receiver to drop, else of a
  // copy the package keeps.
  static std::string_view keyOf(Package& p, std::string_view name) {
    std::string_view rest = name;
    const std::string_view pkg = p.name;
    if (!pkg.empty() && rest.size() > pkg.size() && rest.substr(0, pkg.size()) == pkg && rest[pkg.size()] == '.')
      rest.remove_prefix(pkg.size() + 1);
    if (rest.find("(*") == std::string_view::npos && rest.find(')') == std::string_view::npos) return rest;
    return p.keys.emplace_back(declKey(name, pkg));
  }

  static TypeInfo& typeOf(Package& p, std::string_view name, uint32_t file) {
    TypeInfo& t = p.types[name];
    if (t.file == kNone) t.file = file;
    return t;
  }

  // The package an import path names: the directory of that path, or for a module path (its
  // first element has a ".") the longest directory it ends with; its package that is not a
  // test package, named like the path's last element when there are several.
  uint32_t packageOfPath(const std::string& path, std::unordered_map<std::string, uint32_t>& paths) const {
    auto memo = paths.find(path);
    if (memo != paths.end()) return memo->second;
    uint32_t found = kNone;
    std::string_view rest = path;
    const bool module = path.substr(0, path.find('/')).find('.') != std::string::npos;
    while (!rest.empty()) {
      auto d = dirs_.find(std::string(rest));
      if (d != dirs_.end()) {
        const std::string_view last = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
        for (uint32_t pi : d->second) {
          const std::string& n = pkgs_[pi].name;
          if (n.size() > 5 && n.compare(n.size() - 5, 5, "_test") == 0) continue;
          if (found == kNone || n == last) found = pi;
        }
        break;
      }
      if (!module) break;
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    paths.emplace(path, found);
    return found;
  }

  // Filled as they are asked for (packageAt, ctx, methodsByName).
  mutable std::vector<Package> pkgs_;
  mutable std::vector<char> built_;
  mutable std::vector<FileCtx> ctx_;
  mutable std::vector<char> ctxReady_;
  std::unordered_map<std::string, std::vector<uint32_t>> dirs_;
  mutable std::unordered_map<std::string, uint32_t> pathMemo_;
  mutable NameTable methodsByName_;
  mutable bool methodsReady_ = false;
  std::vector<uint64_t> pkgHash_;  // by package: packageHash
};

// Binds the relations of files, reading the tables, into one sink.
class GoResolver {
 public:
  GoResolver(const Tables& t, ResolveSink& out) : t_(t), idx_(t.idx), files_(t.files), out_(out) {}

  // Binds the relations of file `fi`, noting the table entries its bindings look up in `deps`
  // (when not null).
  void bindFile(uint32_t fi, std::vector<uint32_t>* deps) {
    deps_ = deps;
    resolveFile(fi);
    deps_ = nullptr;
  }

  // The packages of files' records, as the tables find them.
  static std::vector<uint64_t> packages(std::span<const ResolveFile> files) {
    std::vector<uint64_t> out;
    for (const auto& f : files) {
      auto [dir, name] = packageOf(*f.data);
      out.push_back(packageHash(dir, name));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // What one file's records put into the tables: by entry, a hash of its part of the entry's
  // value, in the order the file gives it.
  static std::vector<std::pair<uint64_t, uint64_t>> contribution(const FileExtraction& x) {
    auto [dir, name] = packageOf(x);
    const uint64_t pkg = packageHash(dir, name);
    std::unordered_map<uint64_t, uint64_t> parts;
    auto add = [&](uint64_t entry, std::initializer_list<std::string_view> value) {
      auto [it, fresh] = parts.try_emplace(entry, kHashSeed);
      for (std::string_view v : value) it->second = mix(it->second, v);
    };
    for (const Symbol& sym : x.symbols) {
      add(entryKey(pkg, 'd', declKey(sym.Name, name)), {sym.Name, sym.Kind});
      if (sym.Kind == kinds::Method) {
        const size_t dot = sym.Name.rfind('.');
        add(entryKey(0, 'm', std::string_view(sym.Name).substr(dot + 1)), {dir, name, sym.Name});
      }
    }
    // Type texts and value terms are read through the file's imports.
    uint64_t imports = kHashSeed;
    for (const FactList::View& f : x.facts)
      if (f.what == W::Import) imports = mix(mix(imports, f.owner), f.type);
    const std::string context = std::to_string(imports);
    for (const FactList::View& f : x.facts) {
      const std::string what(1, static_cast<char>('0' + static_cast<int>(f.what)));
      switch (f.what) {
        case W::Field:
        case W::Embedded:
        case W::Underlying: add(entryKey(pkg, 't', f.owner), {context, what, f.member, f.type}); break;
        // An interface's method is a target of its own, at its line.
        case W::Method:
          add(entryKey(pkg, 't', f.owner), {context, what, f.member, f.type, std::to_string(f.line)});
          break;
        case W::Result: add(entryKey(pkg, 'r', f.owner), {context, f.member, f.type}); break;
        case W::Var: add(entryKey(pkg, 'v', f.owner), {context, f.type}); break;
        default: break;
      }
    }
    return {parts.begin(), parts.end()};
  }

 private:
  const Package& packageAt(uint32_t pi) const { return t_.packageAt(pi); }
  const FileCtx& ctx(uint32_t fi) const { return t_.ctx(fi); }

  // Notes a table entry the bindings being made look up.
  void dep(uint32_t pkg, char table, std::string_view key) const {
    if (deps_ != nullptr) deps_->push_back(depKey(entryKey(pkg == kNone ? 0 : t_.pkgHash()[pkg], table, key)));
  }

  // The positions of what `pkg` declares under `key`; empty when nothing.
  Positions decl(uint32_t pkg, std::string_view key) const {
    dep(pkg, 'd', key);
    return packageAt(pkg).decls.find(key);
  }

  const TypeInfo* typeInfo(uint32_t pkg, std::string_view name) const {
    dep(pkg, 't', name);
    dep(pkg, 'd', name);  // whether it is a struct or an interface
    const Package& p = packageAt(pkg);
    auto it = p.types.find(name);
    return it == p.types.end() ? nullptr : &it->second;
  }

  // --- Types --------------------------------------------------------------------------------

  // The named type a type text read in `file` stands for (pointers left out): kind TypeName, or
  // Outside for a built-in or another module's type, None when unknown.
  Val named(std::string_view text, uint32_t file) const {
    Val v;
    while (!text.empty() && text[0] == '*') text.remove_prefix(1);
    if (text.empty() || text == "?" || file == kNone) return v;
    if (text.substr(0, 2) == "[]" || text.substr(0, 4) == "map[" || text.substr(0, 5) == "chan ") {
      v.kind = Val::Type;
      v.text = std::string(text);
      v.file = file;
      return v;
    }
    const FileCtx& c = ctx(file);
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
      auto imp = c.imports.find(text.substr(0, dot));
      if (imp == c.imports.end()) return v;
      if (imp->second == kNone) {
        v.kind = Val::Outside;
        return v;
      }
      v.kind = Val::TypeName;
      v.pkg = imp->second;
      v.key = std::string(text.substr(dot + 1));
      return v;
    }
    if (!decl(c.pkg, text).empty()) {
      v.kind = Val::TypeName;
      v.pkg = c.pkg;
      v.key = std::string(text);
      return v;
    }
    for (uint32_t dp : c.dotImports)
      if (exported(text) && !decl(dp, text).empty()) {
        v.kind = Val::TypeName;
        v.pkg = dp;
        v.key = std::string(text);
        return v;
      }
    if (isBuiltinType(text)) v.kind = Val::Outside;
    return v;
  }

  // The element type of a slice, array, map or channel type text, read in `file` (also through
  // a named type declared as one).
  Val element(const Val& t, int depth) const {
    Val none;
    if (depth > kMaxDepth) return none;
    if (t.kind == Val::TypeName) {
      const TypeInfo* ti = typeInfo(t.pkg, t.key);
      if (ti == nullptr || ti->underlying.empty()) return none;
      return element(named(ti->underlying, ti->file), depth + 1);
    }
    if (t.kind != Val::Type) return none;
    std::string_view s = t.text;
    if (s.substr(0, 2) == "[]") return named(s.substr(2), t.file);
    if (s.substr(0, 5) == "chan ") return named(s.substr(5), t.file);
    if (s.substr(0, 4) == "map[") {
      int level = 0;
      for (size_t i = 3; i < s.size(); ++i) {
        if (s[i] == '[') ++level;
        else if (s[i] == ']' && --level == 0) return named(s.substr(i + 1), t.file);
      }
    }
    return none;
  }

  // What `.name` reaches on a value of named type (pkg, type): its method (or the interface's),
  // else its field, also promoted through embedded fields (the shallowest depth wins). `open`
  // tells whether the search met an embedded type it could not follow.
  Val member(uint32_t pkg, const std::string& type, std::string_view name, bool& open) const {
    struct Item {
      uint32_t pkg;
      std::string type;
      bool operator==(const Item&) const = default;
    };
    std::vector<Item> level{{pkg, type}};
    std::vector<Item> seen;  // a few types: searched in order
    std::string key;         // "T.name"
    for (int depth = 0; depth < kMaxDepth && !level.empty(); ++depth) {
      Val hit;
      std::vector<uint32_t> targets;
      std::vector<Item> next;
      for (const Item& it : level) {
        if (std::find(seen.begin(), seen.end(), it) != seen.end()) continue;
        seen.push_back(it);
        key.assign(it.type).append(1, '.').append(name);
        if (const Positions m = decl(it.pkg, key); !m.empty()) {
          targets.insert(targets.end(), m.begin(), m.end());
          if (hit.kind == Val::None) {
            hit.kind = Val::Callable;
            hit.pkg = it.pkg;
            hit.key = key;
          }
          continue;
        }
        const TypeInfo* ti = typeInfo(it.pkg, it.type);
        if (ti == nullptr) continue;
        bool found = false;
        for (const auto& m : ti->methods)
          if (m.name == name) {
            const Package& p = t_.pkg(it.pkg);
            const std::string& file = idx_.symbol(files_[ti->file].firstSymbol).File;
            Symbol s{p.name + "." + key, kinds::Method, file, m.line, p.name};
            targets.push_back(out_.extraTarget(s));
            if (hit.kind == Val::None) {
              hit.kind = Val::Callable;
              hit.pkg = it.pkg;
              hit.ifaceResult = m.result;
              hit.file = ti->file;
            }
            found = true;
          }
        if (found) continue;
        for (const auto& [fname, ftype] : ti->fields)
          if (fname == name && hit.kind == Val::None) {
            hit = named(ftype, ti->file);
            if (hit.kind == Val::None) {
              hit.kind = Val::Type;  // a field of a type we cannot name: a value, not a method
              hit.text = ftype;
              hit.file = ti->file;
            }
            found = true;
          }
        for (const auto& [ename, etype] : ti->embedded) {
          Val e = named(etype, ti->file);
          if (ename == name && !found && hit.kind == Val::None) {
            hit = e;
            if (hit.kind == Val::TypeName) {  // the embedded field as a value of its type
              hit.kind = Val::Type;
              hit.text = etype;
              hit.file = ti->file;
            }
            found = true;
          }
          if (e.kind == Val::TypeName) next.push_back({e.pkg, e.key});
          else open = true;
        }
        if (!ti->underlying.empty()) {
          Val u = named(ti->underlying, ti->file);
          if (u.kind == Val::TypeName) {
            const TypeInfo* ut = typeInfo(u.pkg, u.key);
            if (ut != nullptr && (ut->kind == TypeInfo::Interface || ut->kind == TypeInfo::Struct))
              next.push_back({u.pkg, u.key});
          }
        }
      }
      if (hit.kind == Val::Callable) {
        hit.targets = std::move(targets);
        return hit;
      }
      if (hit.kind != Val::None) return hit;
      level = std::move(next);
    }
    return Val{};
  }

  // --- Values -------------------------------------------------------------------------------

  using Locals = std::unordered_map<std::string_view, std::string_view>;  // name -> term; "" twice declared

  // The value a term written in `file` stands for, inside a function whose locals are `locals`.
  Val term(std::string_view t, uint32_t file, const Locals* locals, int depth) const {
    if (depth > kMaxDepth || t.empty()) return Val{};
    if (t[0] != '=') {
      Val v = named(t, file);
      if (v.kind == Val::TypeName) {  // a value of that type
        v.kind = Val::Type;
        v.text = std::string(t);
        v.file = file;
      }
      return v;
    }
    t.remove_prefix(1);
    size_t resultAt = 0;
    if (const size_t hash = t.rfind('#'); hash != std::string_view::npos) {
      resultAt = static_cast<size_t>(std::stoul(std::string(t.substr(hash + 1))));
      t = t.substr(0, hash);
    }
    // The base name, then the steps.
    size_t i = 0;
    while (i < t.size() && t[i] != '.' && t[i] != '(' && t[i] != '[') ++i;
    Val v = base(t.substr(0, i), file, locals, depth);
    while (i < t.size() && v.kind != Val::None && v.kind != Val::Outside) {
      if (t.compare(i, 2, "()") == 0) {
        i += 2;
        v = call(v, i == t.size() ? resultAt : 0, depth);
      } else if (t.compare(i, 2, "[]") == 0) {
        i += 2;
        v = element(valueType(v), depth + 1);
        if (v.kind == Val::TypeName) v = asValue(v);
      } else if (t[i] == '.') {
        size_t j = i + 1;
        while (j < t.size() && t[j] != '.' && t[j] != '(' && t[j] != '[') ++j;
        bool open = false;
        v = select(v, t.substr(i + 1, j - i - 1), file, open, depth);
        i = j;
      } else {
        return Val{};
      }
    }
    return v;
  }

  static Val asValue(const Val& typeName) {
    Val v = typeName;
    v.kind = Val::Type;
    return v;
  }

  // The named type of a value (a Type whose text names a type).
  Val valueType(const Val& v) const {
    if (v.kind != Val::Type) return v;
    if (!v.key.empty() && v.pkg != kNone) {  // made from a TypeName
      Val t = v;
      t.kind = Val::TypeName;
      return t;
    }
    return named(v.text, v.file);
  }

  Val base(std::string_view name, uint32_t file, const Locals* locals, int depth) const {
    if (locals != nullptr) {
      auto it = locals->find(name);
      if (it != locals->end()) {
        if (it->second.empty()) return Val{};
        return term(it->second, file, locals, depth + 1);
      }
    }
    const FileCtx& c = ctx(file);
    const Package& p = packageAt(c.pkg);
    const std::string_view key = name;
    dep(c.pkg, 'v', key);
    if (auto v = p.vars.find(key); v != p.vars.end()) {
      if (v->second.first.empty()) return Val{};
      return term(v->second.first, v->second.second, nullptr, depth + 1);
    }
    if (const Positions d = decl(c.pkg, key); !d.empty()) return declared(c.pkg, key, d, depth + 1);
    if (exported(name))
      for (uint32_t dp : c.dotImports)
        if (const Positions d = decl(dp, key); !d.empty()) return declared(dp, key, d, depth + 1);
    if (auto imp = c.imports.find(key); imp != c.imports.end()) {
      Val v;
      v.kind = imp->second == kNone ? Val::Outside : Val::Pkg;
      v.pkg = imp->second;
      return v;
    }
    Val v;
    if (isBuiltinType(name)) v.kind = Val::Outside;
    return v;
  }

  // A package-level name of `pkg`: a function to call, a type, or a variable's value.
  Val declared(uint32_t pkg, std::string_view key, Positions positions, int depth) const {
    Val v;
    const Package& p = packageAt(pkg);
    dep(pkg, 'v', key);
    dep(pkg, 't', key);
    if (auto var = p.vars.find(key); var != p.vars.end()) {
      if (var->second.first.empty() || depth > kMaxDepth) return v;
      return term(var->second.first, var->second.second, nullptr, depth + 1);
    }
    if (p.types.count(key) > 0 || idx_.symbol(positions.front()).Kind == kinds::Type ||
        idx_.symbol(positions.front()).Kind == kinds::Struct ||
        idx_.symbol(positions.front()).Kind == kinds::Interface) {
      v.kind = Val::TypeName;
      v.pkg = pkg;
      v.key = key;
      v.targets.assign(positions.begin(), positions.end());
      return v;
    }
    v.kind = Val::Callable;
    v.pkg = pkg;
    v.key = key;
    v.targets.assign(positions.begin(), positions.end());
    return v;
  }

  // `.name` on a value, package or type.
  Val select(const Val& v, std::string_view name, uint32_t file, bool& open, int depth) const {
    (void)file;
    switch (v.kind) {
      case Val::Pkg: {
        const bool own = v.pkg == t_.packageOfFile(file);
        if (!own && !exported(name)) return Val{};
        const Positions d = decl(v.pkg, name);
        if (d.empty()) {
          Val out;
          out.kind = Val::Outside;  // declared where we cannot see it (assembly, cgo, build tags)
          return out;
        }
        return declared(v.pkg, name, d, depth + 1);
      }
      case Val::TypeName: return member(v.pkg, v.key, name, open);  // a method expression
      case Val::Type: {
        Val t = valueType(v);
        if (t.kind == Val::Type) {  // a slice, map or channel: the index was left out of the text
          t = element(t, depth + 1);
        }
        if (t.kind == Val::Outside) return t;
        if (t.kind != Val::TypeName) return Val{};
        Val m = member(t.pkg, t.key, name, open);
        if (m.kind == Val::TypeName) return asValue(m);
        if (m.kind == Val::None && !open && typeInfo(t.pkg, t.key) != nullptr) m.kind = Val::Outside;
        return m;
      }
      default: return Val{};
    }
  }

  // The `at`-th result of calling `v`.
  Val call(const Val& v, size_t at, int depth) const {
    Val none;
    if (v.kind == Val::TypeName) return at == 0 ? asValue(v) : none;  // a conversion
    if (v.kind != Val::Callable) return none;
    if (!v.ifaceResult.empty()) return at == 0 ? term(v.ifaceResult, v.file, nullptr, depth + 1) : none;
    const auto& rs = packageAt(v.pkg).results;
    dep(v.pkg, 'r', v.key);
    auto it = rs.find(v.key);
    if (it == rs.end() || at >= it->second.size()) return none;
    return term(it->second[at].first, it->second[at].second, nullptr, depth + 1);
  }

  // --- Relations ----------------------------------------------------------------------------

  void resolveFile(uint32_t fi) {
    const FileExtraction& x = *files_[fi].data;
    const FileCtx& c = ctx(fi);
    if (c.pkg == kNone) return;
    // The locals of each function of the file.
    std::unordered_map<std::string_view, Locals> locals;
    // Function name and call name -> the values the call is made on.
    std::unordered_map<NamePair, std::vector<std::string_view>, NamePairHash> receivers;
    std::unordered_set<NamePair, NamePairHash> bare;  // the same, for calls written without a package
    for (const FactList::View& f : x.facts) {
      if (f.what == W::Receiver && f.type == "=") bare.emplace(f.owner, f.member);
      else if (f.what == W::Receiver) receivers[{f.owner, f.member}].push_back(f.type);
      if (f.what != W::Local) continue;
      auto [it, fresh] = locals[f.owner].try_emplace(f.member, f.type);
      if (!fresh && it->second != f.type) it->second = std::string_view();
    }
    for (size_t i = 0; i < x.relations.size(); ++i) {
      const Relation& r = x.relations[i];
      const uint32_t rel = files_[fi].firstRelation + static_cast<uint32_t>(i);
      if (r.Kind == kinds::Imports) continue;
      auto l = locals.find(r.From.Name);
      const Locals* env = l == locals.end() ? nullptr : &l->second;
      if (r.Kind == kinds::Calls) {
        const std::vector<std::string_view>* recv = nullptr;
        if (!r.To.Name.empty() && r.To.Name[0] == '.') {
          auto it = receivers.find({r.From.Name, r.To.Name});
          if (it != receivers.end()) recv = &it->second;
        }
        ownFirst_ = bare.count({r.From.Name, r.To.Name}) > 0;
        resolveCall(rel, r.To.Name, fi, env, recv);
        continue;
      }
      // A type, variable or constant: the package's own, or an imported package's.
      Val v = qualified(r.To.Name, fi);
      if (v.kind != Val::None && v.kind != Val::Outside && !v.targets.empty())
        out_.bind(rel, Bound::Scoped, v.targets);
      else if (v.kind == Val::None)
        if (const Positions d = decl(c.pkg, declKey(r.To.Name, c.pkgName)); !d.empty()) out_.bind(rel, Bound::Scoped, d);
    }
  }

  // A name as the extractor qualifies it: "pkg.Name" of the file's own package, or "imp.Name".
  Val qualified(std::string_view name, uint32_t fi) const {
    const FileCtx& c = ctx(fi);
    const size_t dot = name.find('.');
    Val v;
    if (dot == std::string_view::npos) return v;
    const std::string_view head = name.substr(0, dot), rest = name.substr(dot + 1);
    if (rest.find('.') != std::string_view::npos) return v;
    uint32_t pkg = kNone;
    if (head == c.pkgName) pkg = c.pkg;
    if (auto imp = c.imports.find(head); imp != c.imports.end()) {
      // A package named like the file's own: the own declaration only for a call written bare.
      const Positions own = pkg != kNone ? decl(pkg, rest) : Positions();
      if (own.empty() || !ownFirst_ || !declaredInFile(own, fi)) {
        if (imp->second == kNone) {
          v.kind = Val::Outside;
          return v;
        }
        pkg = imp->second;
      }
    }
    if (pkg == kNone) return v;
    if (pkg != c.pkg && !exported(rest)) return v;
    const Positions d = decl(pkg, rest);
    if (d.empty()) {
      v.kind = pkg == c.pkg ? Val::None : Val::Outside;
      return v;
    }
    v = declared(pkg, rest, d, 0);
    v.targets.assign(d.begin(), d.end());
    // A variable, whatever its value is (one of another module's types included): its declaration.
    if (v.kind == Val::Type || v.kind == Val::None || v.kind == Val::Outside) v.kind = Val::Callable;
    return v;
  }

  bool declaredInFile(Positions positions, uint32_t fi) const {
    const uint32_t first = files_[fi].firstSymbol;
    const uint32_t end = first + static_cast<uint32_t>(files_[fi].data->symbols.size());
    for (uint32_t p : positions)
      if (p >= first && p < end) return true;
    return false;
  }

  void byName(uint32_t rel, std::string_view method, uint32_t fi) {
    dep(kNone, 'm', method);
    const Positions all = t_.methodsByName().find(method);
    if (all.empty()) return;
    if (exported(method)) {
      out_.bind(rel, Bound::ByName, all);
      return;
    }
    std::vector<uint32_t> cands;
    for (uint32_t p : all)
      if (pkgOfSymbol(p) == t_.packageOfFile(fi)) cands.push_back(p);
    out_.bind(rel, Bound::ByName, cands);
  }

  uint32_t pkgOfSymbol(uint32_t pos) const {
    // Files are in index order: find the file holding the position.
    size_t lo = 0, hi = files_.size();
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (files_[mid].firstSymbol <= pos) lo = mid;
      else hi = mid;
    }
    return t_.packageOfFile(static_cast<uint32_t>(lo));
  }

  void resolveCall(uint32_t rel, std::string_view text, uint32_t fi, const Locals* env,
                   const std::vector<std::string_view>* receivers) {
    const FileCtx& c = ctx(fi);
    const size_t lastDot = text.rfind('.');
    if (lastDot == std::string_view::npos) {
      // f(): a local function value, the package's own function or type, or a built-in.
      if (env != nullptr && env->count(text) > 0) return;
      if (const Positions d = decl(c.pkg, text); !d.empty()) {
        out_.bind(rel, Bound::Scoped, d);
        return;
      }
      if (exported(text))
        for (uint32_t dp : c.dotImports)
          if (const Positions d = decl(dp, text); !d.empty()) {
            out_.bind(rel, Bound::Scoped, d);
            return;
          }
      return;
    }
    const std::string_view method = text.substr(lastDot + 1);
    if (lastDot == 0) {
      // f().M(): the values it is called on, as the extractor saw them.
      std::vector<uint32_t> all;
      bool unknown = receivers == nullptr;
      if (receivers != nullptr)
        for (std::string_view recv : *receivers) {
          Val v = term(recv, fi, env, 0);
          if (v.kind == Val::Outside) continue;
          bool open = false;
          Val m = v.kind == Val::None ? Val{} : select(v, method, fi, open, 0);
          if (m.kind == Val::Outside || m.kind == Val::Type) continue;
          if ((m.kind == Val::Callable || m.kind == Val::TypeName) && !m.targets.empty()) {
            all.insert(all.end(), m.targets.begin(), m.targets.end());
            continue;
          }
          unknown = true;
        }
      if (unknown) byName(rel, method, fi);
      else out_.bind(rel, Bound::Scoped, all);
      return;
    }
    const std::string_view head = text.substr(0, text.find('.'));
    const bool local = env != nullptr && env->count(head) > 0;
    if (!local && text.find('.') == lastDot) {
      Val q = qualified(text, fi);
      if (q.kind == Val::Outside) return;
      if (q.kind != Val::None && !q.targets.empty()) {
        if (q.kind == Val::TypeName || q.kind == Val::Callable) {
          out_.bind(rel, Bound::Scoped, q.targets);
          return;
        }
      }
    }
    std::string receiver = "=";
    receiver.append(text.substr(0, lastDot));
    Val v = term(receiver, fi, env, 0);
    if (v.kind == Val::Outside) return;
    bool open = false;
    if (v.kind != Val::None) {
      Val m = select(v, method, fi, open, 0);
      if (m.kind == Val::Outside) return;
      if ((m.kind == Val::Callable || m.kind == Val::TypeName) && !m.targets.empty()) {
        out_.bind(rel, Bound::Scoped, m.targets);
        return;
      }
      if (m.kind == Val::Type) return;  // a field holding a function
    }
    byName(rel, method, fi);
  }

  const Tables& t_;
  const projectIndex& idx_;
  std::span<const ResolveFile> files_;
  ResolveSink& out_;
  bool ownFirst_ = false;  // the call being resolved was written without a package
  std::vector<uint32_t>* deps_ = nullptr;  // where the file being bound notes its lookups
};

// Per file of the family (in its order): the table entries its bindings looked up.
using Memo = rebind::LookupMemo;

// Files below this many are bound on one thread, reading only the tables they reach.
constexpr size_t kThreadsFrom = 256;

// Binds the files marked in `redo` (every file when it is empty), writing into deps[file] the
// table entries each one's bindings looked up, sorted.
void bindFiles(const projectIndex& idx, std::span<const ResolveFile> files, const std::vector<char>& redo,
               std::vector<std::vector<uint32_t>>& deps, ResolveSink& out) {
  Tables tables(idx, files);
  const size_t count =
      redo.empty() ? files.size() : static_cast<size_t>(std::count_if(redo.begin(), redo.end(), [](char r) { return r != 0; }));
  const size_t threads = out.threads();
  if (threads > 1 && count >= kThreadsFrom) {
    tables.fillAll(threads);
    rebind::bindNotingOnThreads(files.size(), redo, deps, threads, out,
                                [&tables](uint32_t fi, ResolveSink& sink, std::vector<uint32_t>* noting) {
                                  GoResolver(tables, sink).bindFile(fi, noting);
                                });
    return;
  }
  GoResolver one(tables, out);
  std::vector<uint32_t>* noting = nullptr;
  rebind::bindNoting(files.size(), redo, deps, noting, [&](uint32_t fi) { one.bindFile(fi, noting); });
}

}  // namespace

void Resolver::resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const {
  std::vector<std::vector<uint32_t>> deps;
  bindFiles(idx, files, {}, deps, out);
}

std::shared_ptr<const ResolveMemo> Resolver::update(const projectIndex& idx, std::span<const ResolveFile> files,
                                                    const ResolveBefore* before, std::vector<char>& redone,
                                                    ResolveSink& out) const {
  auto memo = std::make_shared<Memo>();
  const auto* kept = before == nullptr ? nullptr : dynamic_cast<const Memo*>(before->memo);
  redone.assign(files.size(), 1);
  if (kept != nullptr && kept->deps.size() == before->files.size() &&
      GoResolver::packages(files) == GoResolver::packages(before->files)) {
    const std::vector<char> gone = rebind::goneOrReplaced(*before);
    rebind::EntryParts then, now;
    for (uint32_t j = 0; j < before->files.size(); ++j)
      if (gone[j] != 0) rebind::addParts(then, GoResolver::contribution(*before->files[j].data));
    for (uint32_t k = 0; k < files.size(); ++k)
      if (before->was[k] == ResolveBefore::kNew) rebind::addParts(now, GoResolver::contribution(*files[k].data));
    rebind::keepUnreached(*before, kept->deps, then, now, depKey, redone, memo->deps);
  }
  bindFiles(idx, files, redone, memo->deps, out);
  return memo;
}

std::shared_ptr<const ResolveMemo> Resolver::memoOf(std::vector<std::vector<uint32_t>> lists) const {
  return rebind::lookupMemo(std::move(lists));
}

}  // namespace tarnwick::outline::goext
