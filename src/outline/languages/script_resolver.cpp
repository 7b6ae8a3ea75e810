/*
 * Binds each non-import relation of a set of JavaScript-family files to symbol positions in the
 * project index, and reports each binding to the sink as scoped or as matched by name. A first
 * pass over all files builds per-file tables (path, directory, declarations, imports, exports,
 * body locals, class parents) and project-wide name maps. A second pass resolves each file's
 * relations against those tables, so every file's tables exist before any lookup is made. Module
 * specifiers become file indices through a memo. The mutually recursive binding and exported
 * follow imports and re-exports up to a depth cap.
 */
#include "outline/languages/script_resolver.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/index.h"

namespace tarnwick::outline::scriptresolve {
namespace {

using W = DeclFact::What;
// Marks the absence of a file index or a symbol position.
constexpr uint32_t kNone = UINT32_MAX;
// Each step through binding, exported or a class parent adds one. Past this limit the lookup gives
// up with nothing, which also stops cycles such as two modules re-exporting from each other.
constexpr int kMaxDepth = 16;  // how far re-exports and extends chains are followed

// What a name stands for in a module.
struct Found {
  // None means nothing is known, so callers fall back to a by-name match. Outside means the name
  // comes from a package, so callers bind nothing. Targets and Module carry the fields below.
  enum Kind : uint8_t { None, Outside, Targets, Module } kind = None;
  std::vector<uint32_t> targets;  // Targets: symbol positions
  uint32_t module = kNone;        // Module: a file of the project
};

// spec is the module specifier as written. member is the imported name: "default" for a default
// import, and "*" for a namespace import or a whole require.
struct ImportBinding {
  std::string_view spec, member;
};

// Per-file lookup tables. The string_view keys point into the symbols, facts and relations of the
// file's extraction, which must stay unchanged while the resolver runs.
struct FileTables {
  std::string path, dir;
  // emplace keeps the first position when a name is declared twice.
  std::unordered_map<std::string_view, uint32_t> decls;  // symbol name ("f", "C", "C.m") -> position
  std::unordered_map<std::string_view, ImportBinding> imports;  // local name -> where it comes from
  // Export facts in file order. owner is the exported name, member is the local or re-exported
  // name, and type is the source specifier or empty.
  std::vector<FactList::View> exports;
  std::unordered_set<std::string> locals;  // declaration name + "\n" + a name its body declares
  // Holds only extends relations whose source is a type symbol; the first clause recorded for a
  // class wins.
  std::unordered_map<std::string_view, std::string_view> parents;  // class -> its extends clause
};

// Only specifiers starting with "." can name a project file. Anything else, an absolute path
// included, is treated as a package.
bool relativeSpec(std::string_view s) {
  return s == "." || s == ".." || s.substr(0, 2) == "./" || s.substr(0, 3) == "../";
}

// "a/b/../c/./d" -> "a/c/d"; false when it climbs above the root.
bool normalize(std::string_view p, std::string& out) {
  std::vector<std::string_view> parts;
  size_t s = 0;
  // The bound is inclusive, so the segment after the last slash is read even when it is empty.
  // Empty segments from doubled, leading or trailing slashes are dropped, so "/a//b/" becomes
  // "a/b".
  while (s <= p.size()) {
    size_t e = p.find('/', s);
    if (e == std::string_view::npos) e = p.size();
    std::string_view part = p.substr(s, e - s);
    if (part == "..") {
      // Example: "a/../../b" pops "a", then finds the stack empty at the second ".." and fails.
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    s = e + 1;
  }
  out.clear();
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out.append(part);
  }
  return true;
}

class ScriptResolver {
 public:
  // Only references are kept, so idx, files and out must outlive run.
  ScriptResolver(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out)
      : idx_(idx), files_(files), out_(out) {}

  // tables must fill byPath_, named_ and members_ for every file before any file resolves, because
  // a relation in one file can reach a declaration in any other.
  void run() {
    tables();
    for (uint32_t fi = 0; fi < files_.size(); ++fi) resolveFile(fi);
  }

 private:
  void tables() {
    t_.resize(files_.size());
    for (uint32_t fi = 0; fi < files_.size(); ++fi) {
      const FileExtraction& x = *files_[fi].data;
      FileTables& t = t_[fi];
      // A file's path comes from its first symbol, else from its first relation's source. A file
      // with neither gets an empty path, is left out of byPath_, and so no specifier can reach it.
      t.path = !x.symbols.empty() ? x.symbols.front().File : !x.relations.empty() ? x.relations.front().From.File : "";
      const size_t slash = t.path.rfind('/');
      t.dir = slash == std::string::npos ? "" : t.path.substr(0, slash);
      if (!t.path.empty()) byPath_.emplace(t.path, fi);
      for (size_t s = 0; s < x.symbols.size(); ++s) {
        const Symbol& sym = x.symbols[s];
        // Positions are project-wide: the file's first symbol position plus the symbol's place in
        // the file. For example, firstSymbol 40 and the third symbol give 42.
        const uint32_t pos = files_[fi].firstSymbol + static_cast<uint32_t>(s);
        t.decls.emplace(sym.Name, pos);
        const size_t dot = sym.Name.find('.');
        // Undotted names go to named_. A dotted method such as "C.m" is indexed in members_ under
        // the text after its first dot, "m". Other dotted names are indexed in neither.
        if (dot == std::string::npos) named_[sym.Name].push_back(pos);
        else if (sym.Kind == kinds::Method)
          members_[sym.Name.substr(dot + 1)].push_back(pos);
      }
      // An import fact maps a local name to its specifier and imported name. A local is stored as
      // owner, a newline, then the name, the key isLocal builds.
      for (const FactList::View& f : x.facts) {
        if (f.what == W::Import) t.imports.emplace(f.owner, ImportBinding{f.type, f.member});
        else if (f.what == W::Export) t.exports.push_back(f);
        else if (f.what == W::Local) t.locals.insert(std::string(f.owner).append(1, '\n').append(f.member));
      }
      for (const Relation& r : x.relations)
        if (r.Kind == kinds::Extends && r.From.Kind == kinds::Type) t.parents.emplace(r.From.Name, r.To.Name);
    }
  }

  // The project file a specifier names from file fi; kNone for a package or a missing file.
  uint32_t moduleOf(uint32_t fi, std::string_view spec) {
    if (!relativeSpec(spec)) return kNone;
    // The memo key is the directory, a newline and the specifier, since the same specifier from
    // any file in one directory names the same file. Misses are memoized as kNone too.
    std::string key = t_[fi].dir;
    key.append(1, '\n').append(spec);
    if (auto m = memo_.find(key); m != memo_.end()) return m->second;
    uint32_t found = kNone;
    std::string base;
    // Example: directory "src/a" and "../b" join to "src/a/../b", which normalizes to "src/b". A
    // specifier that climbs above the root finds nothing.
    const std::string joined = t_[fi].dir.empty() ? std::string(spec) : t_[fi].dir + "/" + std::string(spec);
    if (normalize(joined, base)) {
      static const char* const kExts[] = {".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs", ".mts", ".cts", ".d.ts"};
      // Candidates are tried in order and the first match wins. They are: the path as written;
      // each extension appended; a directory's index file with each extension ("index.ts" and so
      // on when the base is the root); and last, the TypeScript sources of a compiled name. So
      // "src/b" beats "src/b.ts", which beats "src/b/index.ts".
      std::vector<std::string> tries{base};
      for (const char* e : kExts) tries.push_back(base + e);
      for (const char* e : kExts) tries.push_back(base + (base.empty() ? "index" : "/index") + e);
      // A compiled name written in TypeScript sources: "./a.js" for "./a.ts".
      for (std::string_view js : {".js", ".jsx", ".mjs", ".cjs"})
        if (base.size() > js.size() && base.compare(base.size() - js.size(), js.size(), js) == 0) {
          const std::string stem = base.substr(0, base.size() - js.size());
          for (const char* e : {".ts", ".tsx", ".mts", ".cts", ".d.ts"}) tries.push_back(stem + e);
        }
      for (const auto& p : tries)
        if (auto it = byPath_.find(p); it != byPath_.end()) {
          found = it->second;
          break;
        }
    }
    memo_.emplace(std::move(key), found);
    return found;
  }

  // What the binding `name` of file fi stands for: its own top-level declaration, else its import.
  Found binding(uint32_t fi, std::string_view name, int depth) {
    Found f;
    if (depth > kMaxDepth) return f;
    const FileTables& t = t_[fi];
    // An import first: a required module is also a variable the file declares.
    auto imp = t.imports.find(name);
    if (imp == t.imports.end()) {
      // A declaration counts only when its name has no dot, so a member such as "C.m" is never a
      // binding.
      if (auto d = t.decls.find(name); d != t.decls.end() && name.find('.') == std::string_view::npos) {
        f.kind = Found::Targets;
        f.targets.push_back(d->second);
      }
      return f;
    }
    const uint32_t mod = moduleOf(fi, imp->second.spec);
    // An unresolved relative specifier gives None, so the name can still match by name; a package
    // gives Outside.
    if (mod == kNone) {
      if (!relativeSpec(imp->second.spec)) f.kind = Found::Outside;
      return f;
    }
    if (imp->second.member == "*") {
      f.kind = Found::Module;
      f.module = mod;
      return f;
    }
    // A named or default import is looked up among the target module's exports, one level deeper.
    return exported(mod, imp->second.member, depth + 1);
  }

  // What module fi exports under `name`.
  Found exported(uint32_t fi, std::string_view name, int depth) {
    Found f;
    if (depth > kMaxDepth) return f;
    // Explicit export entries come first, and the first one whose exported name matches decides
    // the result.
    for (const FactList::View& e : t_[fi].exports) {
      if (e.owner != name) continue;
      // A local export-list entry or default names a binding of this module. That binding may
      // itself be an import, so `export { x }` of an imported x is followed to its source.
      if (e.type.empty()) return binding(fi, e.member, depth + 1);
      const uint32_t mod = moduleOf(fi, e.type);
      if (mod == kNone) {
        if (!relativeSpec(e.type)) f.kind = Found::Outside;
        return f;
      }
      // `export * as ns from` makes the name a namespace of the re-exported module.
      if (e.member == "*") {
        f.kind = Found::Module;
        f.module = mod;
        return f;
      }
      return exported(mod, e.member, depth + 1);
    }
    // Without an export entry, any top-level declaration of the module counts as exported under
    // its own name, except "default".
    if (name != "default")
      if (auto d = t_[fi].decls.find(name); d != t_[fi].decls.end() && name.find('.') == std::string_view::npos) {
        f.kind = Found::Targets;
        f.targets.push_back(d->second);
        return f;
      }
    // Star re-exports (owner "*") are tried in order and never carry "default". An Outside or None
    // result from one moves on to the next instead of ending the search.
    for (const FactList::View& e : t_[fi].exports) {
      if (e.owner != "*" || name == "default") continue;
      const uint32_t mod = moduleOf(fi, e.type);
      if (mod == kNone) continue;
      Found r = exported(mod, name, depth + 1);
      if (r.kind == Found::Targets || r.kind == Found::Module) return r;
    }
    return f;
  }

  // Binary search for the last file whose firstSymbol is at most pos; it requires files_ in
  // ascending firstSymbol order. Example: firsts 0, 5, 12 and pos 7 end with lo 1.
  uint32_t fileOfSymbol(uint32_t pos) const {
    size_t lo = 0, hi = files_.size();
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (files_[mid].firstSymbol <= pos) lo = mid;
      else hi = mid;
    }
    return static_cast<uint32_t>(lo);
  }

  // The class a parent clause written in file fi names: {file, symbol position}; `left` is set
  // when it names something outside the project or nothing the project declares.
  std::pair<uint32_t, uint32_t> parentClass(uint32_t fi, std::string_view parent, bool& left) {
    Found f;
    const size_t dot = parent.find('.');
    if (dot == std::string_view::npos) {
      f = binding(fi, parent, 0);
    } else {
      // A dotted parent "ns.C" resolves ns, then C among that module's exports. A name with two or
      // more dots reaches nothing unless ns is Outside.
      Found ns = binding(fi, parent.substr(0, dot), 0);
      if (ns.kind == Found::Module && parent.find('.', dot + 1) == std::string_view::npos)
        f = exported(ns.module, parent.substr(dot + 1), 0);
      else if (ns.kind == Found::Outside)
        f.kind = Found::Outside;
    }
    // The first target that is a Type symbol wins; a function or variable of that name is passed
    // over.
    if (f.kind == Found::Targets)
      for (uint32_t p : f.targets)
        if (idx_.symbol(p).Kind == kinds::Type) return {fileOfSymbol(p), p};
    // Only an undotted name that reached nothing at all falls back to the project. An Outside
    // result or a non-class target does not.
    if (f.kind == Found::None && dot == std::string_view::npos) {
      // Declared once in the project: that class.
      uint32_t only = kNone;
      int count = 0;
      if (auto it = named_.find(std::string(parent)); it != named_.end())
        for (uint32_t p : it->second)
          if (idx_.symbol(p).Kind == kinds::Type) {
            only = p;
            ++count;
          }
      // Two or more classes with the same name are ambiguous and give none.
      if (count == 1) return {fileOfSymbol(only), only};
    }
    // Every failure sets left, including a name found only ambiguously.
    left = true;
    return {kNone, kNone};
  }

  // The member `m` of class `cls` of file fi, or of the nearest class up its chain declaring it.
  // Sets `left` when the chain leaves the project before one does.
  std::vector<uint32_t> member(uint32_t fi, std::string_view cls, std::string_view m, bool skipSelf, bool& left) {
    // visited stops a cycle such as A extends B extends A at the first repeat. The loop bound
    // gives up after kMaxDepth + 1 classes.
    std::unordered_set<uint32_t> visited;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
      // For super, the class itself is skipped once, so the search starts at its parent.
      if (!skipSelf) {
        std::string full(cls);
        full.append(1, '.').append(m);
        // The member is looked up as "Class.m" in the declaring class's own file.
        if (auto d = t_[fi].decls.find(full); d != t_[fi].decls.end()) return {d->second};
      }
      skipSelf = false;
      auto p = t_[fi].parents.find(cls);
      // A class with no extends clause ends the search without setting left.
      if (p == t_[fi].parents.end()) return {};
      auto [pf, pos] = parentClass(fi, p->second, left);
      if (pf == kNone || !visited.insert(pos).second) return {};
      fi = pf;
      // The parent may live in another file; the walk continues there under the parent's declared
      // name.
      cls = idx_.symbol(pos).Name;
    }
    return {};
  }

  // Binds every position listed under the name, marked as matched by name; binds nothing when the
  // name is absent.
  void bindByName(uint32_t rel, const std::unordered_map<std::string, std::vector<uint32_t>>& table,
                  std::string_view name) {
    auto it = table.find(std::string(name));
    if (it != table.end()) out_.bind(rel, Bound::ByName, it->second);
  }

  bool isLocal(uint32_t fi, std::string_view from, std::string_view name) const {
    if (t_[fi].locals.empty()) return false;
    std::string key(from);
    key.append(1, '\n').append(name);
    return t_[fi].locals.count(key) > 0;
  }

  // A bare name: the file's own declaration, its import, else the project's by name.
  void bare(uint32_t rel, uint32_t fi, std::string_view name) {
    // A namespace import or whole require used as a function, such as `const m = require("./m");
    // m()`, reaches that module's default export.
    Found f = binding(fi, name, 0);
    if (f.kind == Found::Module) f = exported(f.module, "default", 0);
    if (f.kind == Found::Targets) {
      out_.bind(rel, Bound::Scoped, f.targets);
      return;
    }
    // A package binding reaches nothing. A None result falls back to every top-level declaration
    // of that name in the project.
    if (f.kind == Found::Outside) return;
    bindByName(rel, named_, name);
  }

  // `recv.m` as written in file fi, in the declaration `from`.
  void dotted(uint32_t rel, uint32_t fi, std::string_view from, std::string_view recv, std::string_view m,
              bool asMember) {
    // this or super inside a plain function has no class, so every member named m is a candidate.
    if (recv == "this" || recv == "super") {
      const size_t dot = from.find('.');
      if (dot == std::string_view::npos) {
        bindByName(rel, members_, m);
        return;
      }
      bool left = false;
      // The class is the part of the caller's name before its first dot. When no class up the
      // chain declares m, nothing is bound and there is no by-name fallback.
      auto found = member(fi, from.substr(0, dot), m, recv == "super", left);
      if (!found.empty()) out_.bind(rel, Bound::Scoped, found);
      return;
    }
    // A receiver declared in the caller's body is a value of unknown type, so only a by-name match
    // is possible.
    if (isLocal(fi, from, recv)) {
      bindByName(rel, asMember ? members_ : named_, m);
      return;
    }
    Found f = binding(fi, recv, 0);
    if (f.kind == Found::Outside) return;
    // Through a namespace, a found export binds scoped and nothing found binds by name. A package
    // export or a nested module binds nothing.
    if (f.kind == Found::Module) {
      Found e = exported(f.module, m, 0);
      if (e.kind == Found::Targets) out_.bind(rel, Bound::Scoped, e.targets);
      else if (e.kind == Found::None) bindByName(rel, asMember ? members_ : named_, m);
      return;
    }
    // A class receiver, as in `C.m()`: each class target is searched up its chain. The first hit
    // binds, and a chain that leaves the project ends with nothing.
    if (f.kind == Found::Targets) {
      for (uint32_t p : f.targets) {
        const Symbol& s = idx_.symbol(p);
        if (s.Kind != kinds::Type) continue;
        bool left = false;
        auto found = member(fileOfSymbol(p), s.Name, m, false, left);
        if (!found.empty()) {
          out_.bind(rel, Bound::Scoped, found);
          return;
        }
        if (left) return;
      }
    }
    // Any other receiver, or a class without m, falls back to the by-name candidates.
    bindByName(rel, asMember ? members_ : named_, m);
  }

  void resolveFile(uint32_t fi) {
    const FileExtraction& x = *files_[fi].data;
    for (size_t i = 0; i < x.relations.size(); ++i) {
      const Relation& r = x.relations[i];
      // Relation positions are project-wide, like symbol positions.
      const uint32_t rel = files_[fi].firstRelation + static_cast<uint32_t>(i);
      if (r.Kind == kinds::Imports) continue;
      const std::string_view name = r.To.Name;
      const size_t dot = name.rfind('.');
      // An extends relation tries the class chain first. On failure it resolves like any other
      // name, which covers interfaces and package parents.
      if (r.Kind == kinds::Extends) {
        bool left = false;
        auto [pf, pos] = parentClass(fi, name, left);
        if (pos != kNone) {
          out_.bind(rel, Bound::Scoped, std::vector<uint32_t>{pos});
          continue;
        }
        // An interface's parent, or a class's parent from a package.
        if (dot != std::string_view::npos) dotted(rel, fi, r.From.Name, name.substr(0, dot), name.substr(dot + 1), false);
        else bare(rel, fi, name);
        continue;
      }
      // A call of a value the caller's body declares (a parameter, a variable): that value.
      if (r.Kind == kinds::Calls && r.To.Kind == kinds::Function && isLocal(fi, r.From.Name, name)) continue;
      // Method calls use asMember, so the by-name fallback searches class members rather than
      // top-level names.
      if (r.Kind == kinds::Calls && r.To.Kind == kinds::Method) {
        if (dot == std::string_view::npos) bindByName(rel, members_, name);
        else dotted(rel, fi, r.From.Name, name.substr(0, dot), name.substr(dot + 1), true);
        continue;
      }
      // A name with one dot goes through dotted. With more dots, such as "a.b.c", only the last
      // part is matched by name among top-level declarations.
      if (dot != std::string_view::npos) {
        const size_t first = name.find('.');
        if (first == dot) dotted(rel, fi, r.From.Name, name.substr(0, dot), name.substr(dot + 1), false);
        else bindByName(rel, named_, name.substr(dot + 1));
        continue;
      }
      bare(rel, fi, name);
    }
  }

  const projectIndex& idx_;
  std::span<const ResolveFile> files_;
  ResolveSink& out_;
  std::vector<FileTables> t_;
  std::unordered_map<std::string, uint32_t> byPath_;
  std::unordered_map<std::string, uint32_t> memo_;
  std::unordered_map<std::string, std::vector<uint32_t>> named_;    // top-level name -> positions
  std::unordered_map<std::string, std::vector<uint32_t>> members_;  // member name -> positions
};

}  // namespace

// A fresh resolver is built per call, so no table or memo carries over between calls.
void Resolver::resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const {
  ScriptResolver(idx, files, out).run();
}

}  // namespace tarnwick::outline::scriptresolve
