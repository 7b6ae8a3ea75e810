// The index (name table, imported packages, reverse relations, narrowing) and the relation
// trees grown from it.
#include <gtest/gtest.h>

#include "outline/index.h"
#include "outline/languages/goext/extractor.h"
#include "outline/renderer.h"
#include "outline/tree.h"
#include "tree_record.h"

namespace tarnwick::outline {
namespace {

Symbol sym(std::string name, std::string kind, std::string file, long long line = 1) {
  return Symbol{std::move(name), std::move(kind), std::move(file), line, ""};
}
Relation rel(Symbol from, Symbol to, std::string kind) { return Relation{std::move(from), std::move(to), std::move(kind)}; }

std::vector<std::string> namesUnder(const projectIndex& idx, const std::string& key) {
  std::vector<std::string> out;
  for (auto p : idx.lookup(key)) out.push_back(idx.symbol(p).Name + "@" + idx.symbol(p).File);
  return out;
}

TEST(OutlineIndex, NameTableFilesFullAndShortNames) {
  auto idx = projectIndex({sym("Service.Run", "method", "a.go"), sym("run", "function", "b.go"),
                                 sym("RUN", "function", "c.go"), sym("a.b.c", "x", "d.go")},
                                {});
  EXPECT_EQ(namesUnder(idx, "service.run"), (std::vector<std::string>{"Service.Run@a.go"}));
  EXPECT_EQ(namesUnder(idx, "run"), (std::vector<std::string>{"Service.Run@a.go", "run@b.go", "RUN@c.go"}));
  EXPECT_EQ(namesUnder(idx, "c"), (std::vector<std::string>{"a.b.c@d.go"}));
  EXPECT_TRUE(namesUnder(idx, "b.c").empty());
}

TEST(OutlineIndex, ReverseRelations) {
  const Symbol f = sym("main", "function", "m.go", 3);
  auto idx = projectIndex(
      {}, {
              rel(fileSymbol("m.go"), sym("y", "unknown", "x/y", 0), "imports"),
              rel(f, sym("y.Do", "function", "m.go", 4), "calls"),
              rel(f, sym("svc.Do", "function", "m.go", 5), "calls"),
              rel(f, sym("pkg.T", "struct", "a.go", 6), "uses"),
              rel(sym("page", "template", "a.twig"), sym("base", "template", "b.twig", 1), "extends"),
              rel(f, sym("X", "type", "m.go"), "declares"),
              rel(f, sym("Z", "thing", "m.go"), "frobs"),
          });
  EXPECT_EQ(idx.importedPkgs(), (std::unordered_set<std::string>{"y"}));
  ASSERT_EQ(idx.relationCount(), 7u + 4u);
  struct Want {
    const char* fromName;
    const char* fromFile;
    const char* kind;
  } want[] = {{"y.Do", "", "calledBy"}, {"Do", "", "calledBy"}, {"pkg.T", "", "usedBy"},
              {"base", "b.twig", "extendedBy"}};
  for (size_t i = 0; i < 4; ++i) {
    const Relation r = idx.relation(7 + i);
    EXPECT_EQ(r.From.Name, want[i].fromName);
    EXPECT_EQ(r.From.File, want[i].fromFile);
    EXPECT_EQ(r.Kind, want[i].kind);
    EXPECT_EQ(r.To, idx.relation(1 + i).From);
  }
  EXPECT_EQ(idx.relation(7).From.Line, 4);  // the target's other fields are kept
}

TEST(OutlineIndex, NarrowingToOneFile) {
  const Symbol page = sym("page", "template", "a.twig");
  const Symbol base = sym("base", "template", "b.twig");
  auto full = projectIndex({page, base, sym("content", "block", "b.twig", 2)},
                                 {rel(page, base, "extends"), rel(page, sym("helper", "function", "a.twig"), "calls"),
                                  rel(base, sym("content", "block", "b.twig", 2), "declares")});
  auto a = filterProjectIndexByFile(full, "a.twig");
  ASSERT_EQ(a.symbolCount(), 1u);
  ASSERT_EQ(a.relationCount(), 2u);  // its forward relations; calledBy of helper has no file
  auto b = filterProjectIndexByFile(full, "b.twig");
  EXPECT_EQ(b.symbolCount(), 2u);
  ASSERT_EQ(b.relationCount(), 2u);
  EXPECT_EQ(b.relation(1).Kind, "extendedBy");
  EXPECT_EQ(namesUnder(b, "content"), (std::vector<std::string>{"content@b.twig"}));
}

// A compact picture of a tree: "name[rel kinds]{children}".
std::string shape(const TreeNode& n) {
  std::string s = n.symbol.Name;
  if (!n.Relations.empty()) {
    s += "[";
    for (size_t i = 0; i < n.Relations.size(); ++i) {
      if (i > 0) s += ",";
      s += n.Relations[i].Kind + ":" + n.Relations[i].To.Name;
    }
    s += "]";
  }
  if (!n.Children.empty()) {
    s += "{";
    for (size_t i = 0; i < n.Children.size(); ++i) {
      if (i > 0) s += " ";
      s += shape(n.Children[i]);
    }
    s += "}";
  }
  return s;
}

// The tree of `root` as the walk grows it for a query of that depth, filter and native choice.
TreeNode grow(const Symbol& root, const projectIndex& idx, long long depth, std::unordered_set<std::string>& visited,
              const std::vector<RelationKind>& filter = {}, bool omitNative = false) {
  QueryOptions q;
  q.depth = depth;
  q.relations = KindSet(filter.begin(), filter.end());
  q.omitNative = omitNative;
  TreeRecorder rec;
  walkTree(root, idx, visited, q, rec);
  return rec.roots.front();
}

struct TreeCase {
  const char* name;
  long long depth;
  std::vector<RelationKind> filter;
  bool omitNative;
  const char* want;
};

// a calls b and len and fmt.Println, b calls c, c calls a (a cycle), d calls b.
projectIndex callGraph() {
  const Symbol a = sym("a", "function", "x.go", 1), b = sym("b", "function", "x.go", 5),
               c = sym("c", "function", "y.go", 1), d = sym("d", "function", "y.go", 9);
  return projectIndex({a, b, c, d}, {
                                              rel(fileSymbol("x.go"), sym("fmt", "unknown", "fmt", 0), "imports"),
                                              rel(a, sym("b", "function", "x.go", 2), "calls"),
                                              rel(a, sym("len", "function", "x.go", 3), "calls"),
                                              rel(a, sym("fmt.Println", "function", "x.go", 3), "calls"),
                                              rel(b, sym("c", "function", "x.go", 6), "calls"),
                                              rel(c, sym("a", "function", "y.go", 2), "calls"),
                                              rel(d, sym("b", "function", "y.go", 10), "calls"),
                                          });
}

TEST(OutlineTree, DepthFiltersAndNatives) {
  const projectIndex idx = callGraph();
  const TreeCase cases[] = {
      {"depth 0: relations, no children", 0, {}, false,
       "a[calls:b,calls:len,calls:fmt.Println,calledBy:c]"},
      {"depth 1: children carry relations, no grandchildren", 1, {}, false,
       "a[calls:b,calls:len,calls:fmt.Println,calledBy:c]{b[calls:c,calledBy:a,calledBy:d] len fmt.Println}"},
      {"depth 2: the cycle back to a ends at the visited root", 2, {}, false,
       "a[calls:b,calls:len,calls:fmt.Println,calledBy:c]{b[calls:c,calledBy:a,calledBy:d]{c[calls:a,calledBy:b]} len "
       "fmt.Println}"},
      {"negative depth is depth 0", -3, {}, false, "a[calls:b,calls:len,calls:fmt.Println,calledBy:c]"},
      {"omit natives", 1, {}, true, "a[calls:b,calledBy:c]{b[calls:c,calledBy:a,calledBy:d]}"},
      {"calledBy only: listed and expanded", 2, {"calledBy"}, false,
       "a[calledBy:c]{c[calledBy:b]{b[calledBy:a,calledBy:d]}}"},
      {"unknown filter kinds match nothing", 2, {"frobs", ""}, false, "a"},
  };
  for (const auto& c : cases) {
    std::unordered_set<std::string> visited{"x.go:a"};
    EXPECT_EQ(shape(grow(idx.symbol(0), idx, c.depth, visited, c.filter, c.omitNative)), c.want) << c.name;
  }
}

TEST(OutlineTree, SharedVisitedSetSelfReferenceAndLeaves) {
  const Symbol a = sym("a", "function", "x.go", 1), b = sym("b", "function", "x.go", 5),
               c = sym("c", "function", "x.go", 9);
  auto idx = projectIndex(
      {a, b, c}, {
                     rel(a, sym("a", "function", "x.go", 1), "calls"),    // recursion: not listed
                     rel(a, sym("a", "function", "", 1), "calls"),        // nor with an empty file
                     rel(a, sym("a", "function", "z.go", 1), "calls"),    // another file's a: listed
                     rel(a, sym("b", "function", "x.go", 2), "calls"),
                     rel(a, sym("c", "function", "x.go", 3), "calls"),
                     rel(a, sym("b", "function", "x.go", 4), "uses"),     // same target identity: no child
                     rel(b, sym("c", "function", "x.go", 6), "calls"),
                     rel(c, sym("ext.Do", "function", "x.go", 10), "calls"),
                 });
  std::unordered_set<std::string> visited{"x.go:a"};
  auto tree = grow(a, idx, 4, visited);
  // z.go's a resolves to x.go's a by name; below it b and c are expanded once, so the root's own
  // relations to b and c, and the second relation to b, get no children.
  EXPECT_EQ(shape(tree),
            "a[calls:a,calls:b,calls:c,uses:b]{a[calls:a,calls:b,calls:c,uses:b]{b[calls:c,calledBy:a,usedBy:a]{c[calls:"
            "ext.Do,calledBy:a,calledBy:b]{ext.Do}}}}");
  // The leaf for ext.Do is the call's target record as it stands.
  const TreeNode& leaf = tree.Children[0].Children[0].Children[0].Children[0];
  EXPECT_EQ(leaf.symbol, sym("ext.Do", "function", "x.go", 10));
  EXPECT_TRUE(leaf.Relations.empty());
}

TEST(OutlineTree, NameSuffixesFileMatchAndCandidates) {
  const Symbol save = sym("pkg.(*Store).Save", "method", "s.go", 10);
  auto idx = projectIndex(
      {save, sym("helper", "function", "h.go", 1), sym("helper", "function", "i.go", 1),
       sym("page", "template", "a.twig", 1), sym("base", "template", "b.twig", 1), sym("base", "template", "c.twig", 1)},
      {
          rel(sym("Save", "method", "s.go"), sym("one", "function", "s.go"), "calls"),
          rel(sym("pkg.(*Store).Save", "method", "s.go"), sym("two", "function", "s.go"), "calls"),
          rel(sym("xSave", "method", "s.go"), sym("no1", "function", "s.go"), "calls"),
          rel(sym("(*Store).Save", "method", "s.go"), sym("three", "function", "s.go"), "calls"),
          rel(sym("Save", "method", "other.go"), sym("no2", "function", "s.go"), "calls"),
          rel(sym("Save", "method", ""), sym("four", "function", "s.go"), "calls"),
          rel(sym("Save", "method", "s.go"), sym("util.Helper", "function", "s.go"), "calls"),
          rel(sym("page", "template", "a.twig"), sym("base", "template", "b.twig"), "extends"),
          rel(sym("page", "template", "a.twig"), sym("page", "template", "z.twig"), "uses"),
          rel(sym("page", "template", "a.twig"), sym("x.helper", "block", "a.twig"), "uses"),
      });
  std::unordered_set<std::string> visited{"s.go:pkg.(*Store).Save"};
  // Relations recorded for Save, (*Store).Save and the full name, in index order; a.helper falls
  // back to its short name and finds both helpers.
  EXPECT_EQ(shape(grow(save, idx, 1, visited)),
            "pkg.(*Store).Save[calls:one,calls:two,calls:three,calls:four,calls:util.Helper]{one two three four "
            "helper helper}");
  // A template target resolves only in its own file; none there gives a leaf; a block never
  // falls back to its short name.
  std::unordered_set<std::string> v2{"a.twig:page"};
  auto t = grow(idx.symbol(3), idx, 1, v2);
  EXPECT_EQ(shape(t), "page[extends:base,uses:page,uses:x.helper]{base[extendedBy:page] page x.helper}");
  EXPECT_EQ(t.Children[0].symbol.File, "b.twig");
  EXPECT_EQ(t.Children[0].Relations.size(), 1u);  // b.twig's base: extendedBy page
  EXPECT_EQ(t.Children[1].symbol, sym("page", "template", "z.twig"));
}

}  // namespace
}  // namespace tarnwick::outline

namespace tarnwick::outline {
namespace {

// The relations a node collects, found by scanning every relation: the reference the name
// table's lookups must agree with.
std::vector<Relation> scanRelations(const Symbol& s, const projectIndex& idx) {
  std::vector<Relation> out;
  for (uint32_t p = 0; p < idx.relationCount(); ++p) {
    const Relation r = idx.relation(p);
    const bool name = r.From.Name == s.Name ||
                      (s.Name.size() > r.From.Name.size() &&
                       s.Name.compare(s.Name.size() - r.From.Name.size() - 1, std::string::npos, "." + r.From.Name) == 0);
    const bool file = s.File.empty() || r.From.File.empty() || r.From.File == s.File;
    const bool self = r.To.Name == s.Name && (r.To.File.empty() || r.To.File == s.File);
    if (name && file && !self) out.push_back(r);
  }
  return out;
}

TEST(OutlineTree, NameTableLookupAgreesWithFullScan) {
  const char* parts[] = {"a", "b", "Save", "(*T)", ""};
  std::vector<std::string> names;
  for (const char* x : parts)
    for (const char* y : parts)
      for (const char* z : parts) {
        std::string n = x;
        if (*y) n += std::string(".") + y;
        if (*z) n += std::string(".") + z;
        names.push_back(n);
      }
  const char* files[] = {"", "f.go", "g.go"};
  std::vector<Symbol> symbols;
  std::vector<Relation> relations;
  unsigned seed = 7;
  auto next = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (size_t i = 0; i < 60; ++i) symbols.push_back(sym(names[next(names.size())], "function", files[1 + next(2)]));
  for (size_t i = 0; i < 600; ++i)
    relations.push_back(rel(sym(names[next(names.size())], "function", files[next(3)]),
                            sym(names[next(names.size())], "function", files[next(3)]), i % 2 ? "calls" : "uses"));
  auto idx = projectIndex(symbols, relations);
  for (uint32_t p = 0; p < idx.symbolCount(); ++p) {
    const Symbol& s = idx.symbol(p);
    std::unordered_set<std::string> visited;
    EXPECT_EQ(grow(s, idx, 0, visited).Relations, scanRelations(s, idx)) << s.Name;
  }
}

}  // namespace
}  // namespace tarnwick::outline

namespace tarnwick::outline {
namespace {

// A walk over many roots of a resolved index finds each relation's caller once for all of them;
// every root's tree is the one it has when walked alone.
TEST(OutlineTree, CallersFoundOnceForManyRootsGiveEachRootsTree) {
  auto go = goext::NewExtractor();
  std::vector<std::shared_ptr<const FileExtraction>> files;
  for (int f = 0; f < 3; ++f) {
    const std::string n = std::to_string(f);
    std::string src = "package p\n\ntype T" + n + " struct{}\n\n";
    for (int i = 0; i < 30; ++i) {
      const std::string self = "F" + n + "_" + std::to_string(i), next = "F" + n + "_" + std::to_string((i + 1) % 30);
      // Two relations from each function (its runs of equal callers), one to a function of every file.
      src += "func " + self + "() {\n\t" + next + "()\n\tShared()\n\tT" + n + "{}.Run()\n}\n\n";
    }
    src += "func (T" + n + ") Run() { Shared() }\n\n";
    if (f == 0) src += "func Shared() {}\n";
    auto x = go->Extract("p/f" + n + ".go", src);
    ASSERT_TRUE(x.ok()) << x.error().message;
    x->language = go->Language();
    files.push_back(std::make_shared<const FileExtraction>(std::move(*x)));
  }
  const projectIndex idx(files, ResolveMode::Scoped);
  ASSERT_GT(idx.symbolCount(), 90u);
  for (long long depth : {0, 1, 2}) {
    QueryOptions q;
    q.depth = depth;
    CallerPositions callers(idx);
    size_t calledBy = 0;
    for (uint32_t p = 0; p < idx.symbolCount(); ++p) {
      const Symbol& root = idx.symbol(p);
      std::unordered_set<std::string> v1{symbolIdentity(root)}, v2{symbolIdentity(root)};
      TreeRecorder alone, shared;
      walkTree(root, idx, v1, q, alone);
      walkTree(root, idx, v2, q, shared, &callers);
      ASSERT_EQ(renderTrees(shared.roots, "json"), renderTrees(alone.roots, "json")) << root.Name << " depth " << depth;
      for (const auto& r : alone.roots[0].Relations) calledBy += r.Kind == "calledBy";
    }
    EXPECT_GT(calledBy, 90u);  // the callers were there to find
  }
}

}  // namespace
}  // namespace tarnwick::outline

namespace tarnwick::outline {
namespace {

// The roots' positions a many-root walk finds by moving through the index are positionOf's: the
// first of equal symbols (a file may declare one twice), also when one file's symbols lie in two
// runs of the index or the roots come in another order.
TEST(OutlineTree, RootPositionsAreThoseOfPositionOf) {
  auto file = [](const std::string& path, std::vector<Symbol> symbols) {
    FileExtraction x;
    x.symbols = std::move(symbols);
    return std::make_shared<const FileExtraction>(std::move(x));
  };
  const auto a = file("a.php", {sym("X", "function", "a.php", 1), sym("Y", "function", "a.php", 2),
                                sym("X", "function", "a.php", 1), sym("X", "method", "a.php", 1)});
  const auto b = file("b.php", {sym("X", "function", "b.php", 1), sym("W", "function", "b.php", 3)});
  const auto aAgain = file("a.php", {sym("Y", "function", "a.php", 2), sym("X", "function", "a.php", 1)});
  // In line order, an equal symbol stands among those of its line; out of order, anywhere before.
  const auto c = file("c.php", {sym("A", "function", "c.php", 1), sym("B", "function", "c.php", 2),
                                sym("C", "function", "c.php", 2), sym("B", "function", "c.php", 2),
                                sym("B", "method", "c.php", 2), sym("D", "function", "c.php", 3)});
  std::vector<Symbol> many;
  for (int k = 100; k > 0; --k) many.push_back(sym("F" + std::to_string(k % 7), "function", "d.php", k % 9));
  const auto d = file("d.php", std::move(many));
  const struct {
    const char* name;
    std::vector<std::shared_ptr<const FileExtraction>> files;
  } layouts[] = {{"one run per file", {a, b, c, d}}, {"a file in two runs", {a, b, aAgain}}};
  for (const auto& layout : layouts) {
    const projectIndex idx(layout.files);
    for (bool forward : {true, false}) {
      CallerPositions callers(idx);
      const auto n = static_cast<uint32_t>(idx.symbolCount());
      for (uint32_t k = 0; k < n; ++k) {
        const Symbol& root = idx.symbol(forward ? k : n - 1 - k);
        EXPECT_EQ(callers.rootPosition(root), idx.positionOf(root))
            << layout.name << (forward ? ", in order, root " : ", backwards, root ") << k;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::outline
