#pragma once
// The records every language extractor produces and the engine consumes, the closed vocabulary
// of relation kinds, the native-symbol test, and the two extractor interfaces.
//
// Conventions every extractor follows: paths are root-relative and "/"-separated, lines 1-based
// (0: unknown), "." is the only qualifier separator, and only forward relation kinds are emitted.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "outline/kinds.h"
#include "util/error.h"
#include "util/walk.h"

namespace tarnwick::outline {

using SymbolKind = std::string;
using RelationKind = std::string;

struct Symbol {
  std::string Name;
  SymbolKind Kind;
  std::string File;
  long long Line = 0;
  std::string Package;  // left out of JSON when empty

  bool operator==(const Symbol&) const = default;
};

struct Relation {
  Symbol From;
  Symbol To;
  RelationKind Kind;

  bool operator==(const Relation&) const = default;
};

// forward kind -> reverse kind; empty for "declares", "imports" and unknown kinds.
std::string_view reverseRelationKind(std::string_view kind);
// "declares", "calls", "accesses", "assigns", "uses", "extends", "implements", "imports".
bool isForwardRelationKind(std::string_view kind);
// The renderer's section order (the 14 kinds) and labels; kindLabel is empty for unknown kinds.
const std::vector<std::string_view>& kindOrder();
std::string_view kindLabel(std::string_view kind);
// Fails, naming the valid kinds, on the first entry that is not one of the 14 kinds.
util::Status checkRelationKinds(const std::vector<RelationKind>& kinds);

// The 40 built-in names of Go.
bool isGoBuiltin(std::string_view name);
// Built-in, or "pkg.rest" (dot past position 0) where pkg is an imported package name.
bool isNativeSymbol(std::string_view name, const std::unordered_set<std::string>& importedPkgs);

// The symbol standing for a whole file: {filePath, "unknown", filePath, 0}.
inline Symbol fileSymbol(const std::string& filePath) { return Symbol{filePath, kinds::Unknown, filePath, 0, ""}; }

// What a file's text says about its declarations beyond their names, for the resolver of its
// language family (outline/resolve.h); name matching reads none of it. Type texts are as written
// in the file (`*Request`, `url.Values`, `map[string]T`), to be read through that file's imports.
// A value term, where a kind below allows one, is "=" and an expression in this small form:
// a name, `.name` selectors, `()` for a call's first result (`()#N` for the N-th), `[]` for an
// element, e.g. "=NewRequest()", "=c.Do()#1", "=r.Header", "=xs[]".
//
// PHP files read for the scoped mode use a few of them their own way: Import (owner: the alias,
// member: "", "function" or "const", type: the full name without a leading "\"), Field (owner: the
// class's full name "Ns\C", member: a property without "$", type: as written), Embedded (owner:
// the same, type: a used trait as written), Local (member: "$x" that methods are called on, type:
// a class as written, or "?" where the variable gets a value of no evident class), and Scope.
struct DeclFact {
  enum class What : uint8_t {
    Import,     // owner: the name the file gives the package ("" its own, "_", "."), type: the import path;
                //   in the JavaScript family owner is the local name, member the name imported
                //   ("default", "*" for the module as a whole) and type the module specifier
    Field,      // owner: a struct type, member: a field, type: its type
    Embedded,   // owner: a struct or interface type, member: the name the field goes by, type: the embedded type
    Method,     // owner: an interface type, member: a method it declares, type: its first result's type
    Underlying, // owner: a type not declared as a struct or interface, type: the type it is declared as
    Result,     // owner: "F" or "T.M" (T without "*"), member: the result's position ("0", "1", ...), type: its type
    Var,        // owner: a package-level variable, type: its type or a value term
    Local,      // owner: the full name of the function (its symbol's Name), member: a name declared in
                //   it (receiver, parameter, result, variable), type: its type or a value term (in the
                //   JavaScript family: empty; the parameters, variables and unlisted functions of the
                //   body and of the callbacks in it)
    Receiver,   // owner: as for Local, member: a call's name as written when it starts with "." (the
                //   value it is called on is no name: `w.Header().Set` gives ".Set"), type: that
                //   value's term ("=w.Header()"); one fact per distinct value. With type "=", a call the
    //   extractor qualified with the file's own package (it was written without one).
    Export,     // owner: the name a module exports ("default" for its default export, "*" for all the
                //   exports of another module), member: the name it is declared or imported under
                //   ("*": the other module as a whole), type: "" for the file's own binding, else the
                //   specifier of the module it comes from
    Scope,      // owner: the namespace the file's declarations after `line` are in ("" the global one);
                //   a file read for a resolver that needs it has one from line 1
  };
  // The last kind above: readers of stored records refuse any kind past it. A kind appended to
  // the list moves this with it.
  static constexpr What kLastWhat = What::Scope;
  What what = What::Import;
  std::string owner;
  std::string member;
  std::string type;
  long long line = 0;

  bool operator==(const DeclFact&) const = default;
};

// A file's facts as it keeps them: one small record per fact and one buffer of the texts, each
// distinct text of the list once, so a warm index holds them at a fraction of their size as
// DeclFacts. Read one by one as views, which live as long as the list is not changed.
class FactList {
 public:
  struct View {
    DeclFact::What what = DeclFact::What::Import;
    std::string_view owner, member, type;
    long long line = 0;
    DeclFact copy() const { return DeclFact{what, std::string(owner), std::string(member), std::string(type), line}; }
  };

  FactList() = default;
  FactList(const std::vector<DeclFact>& facts);  // NOLINT: made from the extractors' lists
  FactList& operator=(const std::vector<DeclFact>& facts) { return *this = FactList(facts); }

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  View operator[](size_t i) const;
  // Appends a fact; a text equal to one of the last fact's is kept once.
  void push_back(const DeclFact& f) { add(f.what, f.owner, f.member, f.type, f.line); }
  void add(DeclFact::What what, std::string_view owner, std::string_view member, std::string_view type,
           long long line);
  void reserve(size_t n) { records_.reserve(n); }
  void clear();
  // Drops the facts `drop` says so of, keeping the others in order.
  template <class Pred>
  void eraseIf(Pred drop) {
    FactList kept;
    kept.records_.reserve(records_.size());
    for (size_t i = 0; i < size(); ++i) {
      const View v = (*this)[i];
      if (!drop(v)) kept.add(v.what, v.owner, v.member, v.type, v.line);
    }
    *this = std::move(kept);
    shrink_to_fit();
  }
  // Keeps each distinct text once and hands back what the buffers hold beyond that.
  void shrink_to_fit();
  std::vector<DeclFact> toVector() const;

  class iterator {
   public:
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const FactList* l, size_t i) : l_(l), i_(i) {}
    View operator*() const { return (*l_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++i_;
      return t;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const FactList* l_ = nullptr;
    size_t i_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  bool operator==(const FactList& o) const;

 private:
  struct Record {
    uint32_t owner = 0, member = 0, type = 0;  // places in texts_: the text's length (varint), its bytes
    uint32_t line = 0;
    DeclFact::What what = DeclFact::What::Import;
  };
  uint32_t text(std::string_view s);
  std::string_view textAt(uint32_t at) const;

  std::vector<Record> records_;
  // Position 0: the empty text, when there is any. Not a string: moving the list keeps the texts
  // where the views of them point.
  std::vector<char> texts_;
};

// One file's symbols and relations, as one extraction call gives them, and the evidence the
// resolver of the file's language reads. Only the records of languages with a resolver carry the
// evidence; every field but the first two may be empty.
struct FileExtraction {
  std::vector<Symbol> symbols;
  std::vector<Relation> relations;
  // The language of the extractor that made the records (SymbolExtractor::Language); it picks
  // the resolver. Set by the engine, not by extractors.
  std::string language;
  // Further sites of a relation that name matching lists once (the same declaration, name as
  // written and kind): {position in `relations`, line}, in the order of the text.
  std::vector<std::pair<uint32_t, uint32_t>> moreSites;
  FactList facts;
};

class SymbolExtractor {
 public:
  virtual ~SymbolExtractor() = default;
  // Both lists of one file in one call; the engine calls only this. The default runs
  // ExtractSymbols, then ExtractRelations, and fails with the first error; an extractor that can
  // share work between the two (one parse, one line index) overrides it.
  virtual util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const;
  virtual util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                               std::string_view content) const = 0;
  virtual util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath,
                                                           std::string_view content) const = 0;
  // Extensions without the leading dot; empty marks the fallback extractor.
  virtual std::vector<std::string> FileExtensions() const = 0;
  virtual std::string Language() const = 0;
  // Whether a name belongs to the language rather than to the project: a built-in, a keyword the
  // extractor can record as a call, a standard-library function. None by default.
  virtual bool IsNative(std::string_view /*name*/) const { return false; }
  // Whether a project's declaration of a native name (an application's own count() or Map) makes
  // the name the project's. Yes by default.
  virtual bool ProjectCanShadowNatives() const { return true; }
};

// An extractor whose one analysis of a file gives both lists: it implements Extract, and the two
// single operations take their half of it.
class OneCallExtractor : public SymbolExtractor {
 public:
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override = 0;
  util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                       std::string_view content) const final;
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath, std::string_view content) const final;
};

// Where a whole-project extractor reads: the project root (the boundary every read is checked
// against), and the largest file it may read (0: no limit).
struct ProjectScope {
  ProjectScope(util::ProjectRoot r, long long maxBytes = 0) : root(std::move(r)), maxFileSize(maxBytes) {}  // NOLINT
  ProjectScope(std::string dir, long long maxBytes = 0) : ProjectScope(util::ProjectRoot(std::move(dir)), maxBytes) {}  // NOLINT
  util::ProjectRoot root;
  long long maxFileSize = 0;
};

struct ProjectExtraction {
  std::vector<Symbol> symbols;
  std::vector<Relation> relations;
  std::vector<util::SkippedPath> skipped;  // files the walk left out, with the reasons
};

// An extractor that analyses a whole project in one call (the Twig extractors).
class ProjectSymbolExtractor : public SymbolExtractor {
 public:
  virtual util::Result<ProjectExtraction> ExtractProject(const ProjectScope& scope) const = 0;
};

}  // namespace tarnwick::outline
