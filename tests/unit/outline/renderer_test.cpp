// Both answer forms, byte for byte, and how a bounded answer is cut.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "outline/renderer.h"
#include "tree_record.h"

namespace tarnwick::outline {
namespace {

// The package defaults to empty, and an empty package is left out of the text header and of the
// JSON symbol, as load's entries show.
Symbol sym(std::string name, std::string kind, std::string file, long long line, std::string pkg = "") {
  return Symbol{std::move(name), std::move(kind), std::move(file), line, std::move(pkg)};
}

// One root with a calls and a calledBy relation and one child. The calledBy relation's From has no
// file, and its section shows the To side (start).
TreeNode runExample() {
  TreeNode root;
  root.symbol = sym("Run", "function", "app/run.go", 12, "app");
  root.Relations = {{root.symbol, sym("load", "function", "app/run.go", 14), "calls"},
                    {sym("Run", "function", "", 12, "app"), sym("start", "function", "cmd/start.go", 5), "calledBy"}};
  TreeNode leaf;
  leaf.symbol = sym("load", "function", "app/run.go", 14);
  root.Children.push_back(leaf);
  return root;
}

// Text form: a "## name [file:line] (package) — kind" header, one "###" section per relation kind
// with "- to [file:line] (kind)" lines, then the children under "Referenced symbols" two spaces
// in. There is no trailing newline.
TEST(OutlineRender, TextExample) {
  EXPECT_EQ(renderTrees({runExample()}),
            "## Run [app/run.go:12] (app) \xE2\x80\x94 function\n"
            "  ### Calls\n"
            "  - load [app/run.go:14] (function)\n"
            "  ### Called by\n"
            "  - start [cmd/start.go:5] (function)\n"
            "  ### Referenced symbols\n"
            "  ## load [app/run.go:14] \xE2\x80\x94 function");
}

// What scoped resolution adds: counts of pairs, marks of what was matched by name, a leaf for
// many candidates, sites in JSON, by-name relations counted apart in the list.
TreeNode resolvedExample() {
  // Adds two calls relations to the example: Close with no file, standing for many same-named
  // targets, and x.(*File).Close.
  TreeNode root = runExample();
  root.Relations.push_back({root.symbol, sym("Close", "function", "", 0), "calls"});
  root.Relations.push_back({root.symbol, sym("x.(*File).Close", "method", "x/f.go", 3, "x"), "calls"});
  auto notes = std::make_shared<NodeNotes>();
  // Notes pair with root.Relations by index. load has 3 sites and shows "×3". Close is by name
  // with 83 candidates and shows "(by name: 83 candidates)". The x.(*File).Close note is by name
  // with one candidate and gets ", by name" inside its parentheses.
  notes->relations = {RelationNote{false, 3, 0, {14, 15, 19}}, RelationNote{false, 1, 0, {0}},
                      RelationNote{true, 1, 83, {20}}, RelationNote{true, 1, 0, {21}}};
  root.notes = notes;
  // Empty notes on the load child leave its header as in the plain example and add no "resolution"
  // to its JSON.
  auto child = std::make_shared<NodeNotes>();
  root.Children[0].notes = child;
  // A child for the many-candidate target renders as a bare leaf header with the candidate count
  // and no file or kind.
  TreeNode many;
  many.symbol = sym("Close", "function", "", 0);
  auto manyNotes = std::make_shared<NodeNotes>();
  manyNotes->byName = true;
  manyNotes->candidates = 83;
  many.notes = manyNotes;
  root.Children.push_back(many);
  return root;
}

TEST(OutlineRender, ResolvedRelationsInEveryForm) {
  EXPECT_EQ(renderTrees({resolvedExample()}),
            "## Run [app/run.go:12] (app) \xE2\x80\x94 function\n"
            "  ### Calls\n"
            "  - load [app/run.go:14] (function) \xC3\x97" "3\n"
            "  - Close (by name: 83 candidates)\n"
            "  - x.(*File).Close [x/f.go:3] (method, by name)\n"
            "  ### Called by\n"
            "  - start [cmd/start.go:5] (function)\n"
            "  ### Referenced symbols\n"
            "  ## load [app/run.go:14] \xE2\x80\x94 function\n"
            "  ## Close (by name: 83 candidates)");
  // In JSON, sites show for the resolved relation, but not for the one with candidates, though its
  // note holds a site. Only by-name entries carry "resolution": "name".
  const auto json = nlohmann::json::parse(renderTrees({resolvedExample()}, "json"));
  const auto& rels = json[0]["relations"];
  EXPECT_EQ(rels[0]["sites"], nlohmann::json({14, 15, 19}));
  EXPECT_FALSE(rels[0].contains("resolution"));
  EXPECT_EQ(rels[2]["candidates"], 83);
  EXPECT_FALSE(rels[2].contains("sites"));
  EXPECT_EQ(rels[3]["resolution"], "name");
  EXPECT_FALSE(json[0]["children"][0].contains("resolution"));
  EXPECT_EQ(json[0]["children"][1]["resolution"], "name");
  EXPECT_EQ(json[0]["children"][1]["candidates"], 83);
  // Bound 0 means no bound. The list counts by-name calls apart: 1 resolved (+2 by name).
  auto list = StreamRenderer::New("list", 0);
  feedTrees({resolvedExample()}, *list);
  EXPECT_EQ(list->finish(), "Run [app/run.go:12] (app) \xE2\x80\x94 function; calls 1 (+2 by name), calledBy 1");
}

TEST(OutlineRender, TextEdges) {
  TreeNode a;
  a.symbol = sym("A", "unknown", "a.go", 0);
  a.Relations = {{a.symbol, sym("fmt", "unknown", "fmt", 0), "imports"},
                 {a.symbol, sym("hidden", "x", "a.go", 3), "frobs"},
                 {a.symbol, sym("T", "struct", "", 0), "uses"},
                 {a.symbol, sym("U", "struct", "b.go", 2), "uses"}};
  TreeNode b;
  b.symbol = sym("B", "", "", 0);
  TreeNode c;
  c.symbol = sym("C", "function", "", 7);
  TreeNode d;
  d.symbol = sym("D", "function", "d.go", 1);
  c.Children.push_back(d);
  b.Children.push_back(c);
  const std::string dash = " \xE2\x80\x94 ";
  const std::string want = "## A [a.go]" + dash + "unknown\n" +
                           "  ### Uses\n"
                           "  - T [] (struct)\n"
                           "  - U [b.go:2] (struct)\n"
                           "  ### Imports\n"
                           "  - fmt [fmt] (unknown)\n"
                           "\n"
                           "## B []" + dash + "\n" +
                           "  ### Referenced symbols\n"
                           "  ## C [:7]" + dash + "function\n" +
                           "    ### Referenced symbols\n"
                           "    ## D [d.go:1]" + dash + "function";
  EXPECT_EQ(renderTrees({a, b}), want);
  // The format name is matched exactly: "JSON" and "xml" fall back to text.
  EXPECT_EQ(renderTrees({a, b}, "JSON"), want);
  EXPECT_EQ(renderTrees({a, b}, "xml"), want);
  EXPECT_EQ(renderTrees({}), "No symbols found.");
  // One level down, every line of a tree moves in by two spaces.
  TreeNode top;
  top.symbol = sym("Top", "function", "t.go", 1);
  top.Children.push_back(b);
  EXPECT_EQ(renderTrees({top}), "## Top [t.go:1]" + dash + "function\n  ### Referenced symbols\n  ## B []" + dash +
                                    "\n    ### Referenced symbols\n    ## C [:7]" + dash +
                                    "function\n      ### Referenced symbols\n      ## D [d.go:1]" + dash + "function");
}

TEST(OutlineRender, JSONLayout) {
  TreeNode root = runExample();
  root.Relations.resize(1);
  root.Relations[0].To.Name = "l<o>a&d\"\\\n\t\x01\b\f\xE2\x80\xA8\xE2\x80\xA9\xFF\xC3\xA9";
  EXPECT_EQ(renderTrees({root}, "json"),
            R"([
  {
    "symbol": {
      "name": "Run",
      "kind": "function",
      "file": "app/run.go",
      "line": 12,
      "package": "app"
    },
    "relations": [
      {
        "from": {
          "name": "Run",
          "kind": "function",
          "file": "app/run.go",
          "line": 12,
          "package": "app"
        },
        "to": {
          "name": "l\u003co\u003ea\u0026d\"\\\n\t\u0001\b\f\u2028\u2029\ufffd)"
            "\xC3\xA9"
            R"(",
          "kind": "function",
          "file": "app/run.go",
          "line": 14
        },
        "kind": "calls"
      }
    ],
    "children": [
      {
        "symbol": {
          "name": "load",
          "kind": "function",
          "file": "app/run.go",
          "line": 14
        },
        "relations": null
      }
    ]
  }
])");
  // No trees render as an empty JSON array.
  EXPECT_EQ(renderTrees({}, "json"), "[]");
}

// A project of `roots` roots, each with `rels` relations and one child per relation.
std::vector<TreeNode> wideTrees(int roots, int rels) {
  std::vector<TreeNode> out;
  for (int i = 0; i < roots; ++i) {
    TreeNode n;
    n.symbol = sym("root" + std::to_string(i), "function", "f.go", i + 1);
    for (int k = 0; k < rels; ++k) {
      Symbol to = sym("callee" + std::to_string(k), "function", "f.go", 100 + k);
      n.Relations.push_back({n.symbol, to, "calls"});
      TreeNode c;
      c.symbol = to;
      c.Relations.push_back({to, sym("leaf", "function", "g.go", 1), "calls"});
      n.Children.push_back(c);
    }
    out.push_back(n);
  }
  return out;
}

// The renderer must outlive the call so the test can ask it afterwards whether and where it cut.
// `holder` owns it and `keep` hands the test a raw pointer.
std::string renderBounded(const std::vector<TreeNode>& nodes, const std::string& format, size_t bound,
                          StreamRenderer** keep, std::unique_ptr<StreamRenderer>& holder) {
  holder = StreamRenderer::New(format, bound);
  feedTrees(nodes, *holder);
  *keep = holder.get();
  return holder->finish();
}

// The answer of the first k trees, whole, through a renderer of `format`.
std::string renderFirst(const std::vector<TreeNode>& trees, size_t k, const std::string& format) {
  auto r = StreamRenderer::New(format, 0);
  feedTrees(std::vector<TreeNode>(trees.begin(), trees.begin() + static_cast<std::ptrdiff_t>(k)), *r);
  return r->finish();
}

TEST(OutlineRender, BoundedAnswersEndAfterTheLastWholeRootThatFits) {
  const auto trees = wideTrees(6, 4);
  for (const char* format : {"text", "json", "list"}) {
    const std::string whole = renderFirst(trees, trees.size(), format);
    std::unique_ptr<StreamRenderer> holder;
    StreamRenderer* r = nullptr;
    // At or above the answer's size nothing changes.
    for (size_t bound : {size_t{0}, whole.size(), whole.size() + 1}) {
      EXPECT_EQ(renderBounded(trees, format, bound, &r, holder), whole) << format << bound;
      EXPECT_FALSE(r->truncated());
      EXPECT_EQ(r->rootsShown(), 6u);
    }
    std::vector<std::string> firstK;
    for (size_t k = 0; k <= trees.size(); ++k) firstK.push_back(renderFirst(trees, k, format));
    bool sawCutInside = false, sawPage = false;
    // Steps of 37 bytes sample bounds across the whole range for each format.
    for (size_t bound = 2; bound < whole.size(); bound += 37) {
      const std::string cut = renderBounded(trees, format, bound, &r, holder);
      EXPECT_TRUE(r->truncated());
      EXPECT_LE(cut.size(), bound) << format << " bound " << bound;
      size_t k = 0;
      while (k + 1 < firstK.size() && firstK[k + 1].size() <= bound) ++k;
      if (k > 0) {
        // A page: exactly the first k whole roots.
        // A JSON root that only just fits may yet be cut: the room for its "truncated" mark is kept.
        if (std::string(format) == "json" && k == 1 && r->cutInside() && bound < firstK[1].size() + 23) continue;
        sawPage = true;
        EXPECT_FALSE(r->cutInside()) << format << bound;
        EXPECT_EQ(r->rootsShown(), k) << format << bound;
        EXPECT_EQ(cut, firstK[k]) << format << bound;
        // The notice can say why: the root that did not fit is measured, up to a cap.
        const size_t next = firstK[k + 1].size() - firstK[k].size();
        if (r->nextRootLarger()) EXPECT_LT(r->nextRootBytes(), next) << format << bound;
        else EXPECT_EQ(r->nextRootBytes(), next) << format << bound;
        continue;
      }
      // Not even the first root fits: it is cut inside (its own relations, when they do not all fit,
      // or below it at a node), shown, and stays well formed.
      sawCutInside = true;
      EXPECT_TRUE(r->cutInside());
      EXPECT_LE(r->rootsShown(), 1u);
      if (std::string(format) == "text") {
        // A text cut is a prefix of the whole answer that ends just before a line break, so no
        // line is half shown.
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << bound;
        if (!cut.empty()) {
          EXPECT_EQ(r->rootsShown(), 1u);
          EXPECT_EQ(whole[cut.size()], '\n') << bound << ": whole lines only";
        }
      } else if (std::string(format) == "json") {
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(cut)) << cut;
        ASSERT_TRUE(parsed.is_array());
        EXPECT_EQ(parsed.size(), r->rootsShown());
        // The root says it is cut; each relation that is there is whole, and each child too.
        for (const auto& n : parsed) {
          EXPECT_EQ(n["truncated"], true);
          EXPECT_LE(n["relations"].size(), 4u);
          if (n.contains("children")) {
            EXPECT_EQ(n["relations"].size(), 4u);
          }
          for (const auto& rel : n["relations"]) EXPECT_TRUE(rel.contains("kind"));
          for (const auto& c : n.value("children", nlohmann::json::array())) EXPECT_EQ(c["relations"].size(), 1u);
        }
        // Above 400 bytes at least the root's node with some relations fits, so the array is not
        // left empty.
        if (bound > 400) {
          EXPECT_EQ(parsed.size(), 1u) << "a root's node with some relations fits in " << bound;
        }
      } else {
        EXPECT_EQ(cut, "");  // a list line is a whole root or nothing
      }
    }
    EXPECT_TRUE(sawPage) << format;
    // A list line is never cut inside, so only text and JSON must show an inside cut.
    if (std::string(format) != "list") {
      EXPECT_TRUE(sawCutInside) << format;
    }
  }
}

// save and load make "calls 2", and the unknown kind adds nothing. A root without relations has no
// ";" part, and lines are joined by "\n" with none at the end.
TEST(OutlineRender, ListHasOneLinePerRootWithItsRelationCounts) {
  TreeNode a = runExample();
  a.Relations.push_back({a.symbol, sym("save", "function", "app/run.go", 15), "calls"});
  a.Relations.push_back({a.symbol, sym("x", "variable", "app/run.go", 16), "frobs"});  // no kind of ours: not counted
  TreeNode b;
  b.symbol = sym("load", "function", "", 0);
  const std::string dash = " \xE2\x80\x94 ";
  EXPECT_EQ(renderFirst({a, b}, 2, "list"), "Run [app/run.go:12] (app)" + dash + "function; calls 2, calledBy 1\n"
                                            "load []" + dash + "function");
  EXPECT_EQ(renderFirst({}, 0, "list"), "No symbols found.");
  // Only roots: a list walked with the children still present prints none of them.
  EXPECT_EQ(renderFirst({runExample()}, 1, "list"), "Run [app/run.go:12] (app)" + dash + "function; calls 1, calledBy 1");
}

// A file or symbol name cannot forge a line of a text answer: control characters are escaped
// wherever a name or path is printed; JSON keeps its own escapes.
TEST(OutlineRender, NamesWithControlCharactersCannotStartALine) {
  struct Case {
    std::string raw, shown;
  } cases[] = {
      {"x\n## Injected [fake.go:1] (p) \xE2\x80\x94 function", "x\\n## Injected [fake.go:1] (p) \xE2\x80\x94 function"},
      {"a\tb\rc", "a\\tb\\rc"},
      {std::string("nul\0\x01\x1f\x7f", 7), "nul\\x00\\x01\\x1f\\x7f"},
      {"nel\xC2\x85 ls\xE2\x80\xA8 ps\xE2\x80\xA9", "nel\\u0085 ls\\u2028 ps\\u2029"},
      {"App\\Models\\User \xC3\xA9 \xFF", "App\\Models\\User \xC3\xA9 \xFF"},  // kept as it is
      // Long names are read eight bytes at a time: a control character anywhere in such a run.
      {"abcdefgh\x01ijklmnop\n", "abcdefgh\\x01ijklmnop\\n"},
      {"abcdefg\x7fhijklmnopqrstuv\x1f", "abcdefg\\x7fhijklmnopqrstuv\\x1f"},
      {"0123456789abcde\xC2\x85" "0123456789", "0123456789abcde\\u00850123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.raw), c.shown) << c.shown;

  const std::string evil = "x\n## Injected [fake.go:1] (p) \xE2\x80\x94 function";
  TreeNode n;
  // The same injected line sits in every field that is printed: name, kind, file, package and the
  // relation's target.
  n.symbol = sym("Run" + evil, "function" + evil, "dir\n/" + evil + ".go", 3, "p" + evil);
  n.Relations = {{n.symbol, sym("to" + evil, "kind" + evil, evil + ".go", 4), "calls"}};
  for (const std::string format : {"text", "list"}) {
    const std::string out = renderFirst({n}, 1, format);
    SCOPED_TRACE(out);
    // Neither form may hold a line that starts with the injected header, nor a blank line, which
    // text uses between roots.
    EXPECT_EQ(out.find("\n## Injected"), std::string::npos);
    EXPECT_EQ(out.find("\n\n"), std::string::npos);
  }
  EXPECT_EQ(renderTrees({n}).substr(0, 37), "## Runx\\n## Injected [fake.go:1] (p) ");
  auto parsed = nlohmann::json::parse(renderTrees({n}, "json"));
  // JSON escapes the newline itself, so the parsed value comes back unchanged.
  EXPECT_EQ(parsed[0]["symbol"]["file"], "dir\n/" + evil + ".go");
}

TEST(OutlineRender, TruncatedJSONClosesOpenLevels) {
  const auto trees = wideTrees(2, 3);
  const std::string whole = renderTrees(trees, "json");
  std::unique_ptr<StreamRenderer> holder;
  StreamRenderer* r = nullptr;
  // Room for the first root and its first child only.
  const size_t children = whole.find("\"children\": [");
  // Eight bytes past the match are "\n" and six spaces and "}", so the cut ends right after the
  // first child's closing brace. The renderer is expected to close the children array, add the
  // mark and close the root and the outer array.
  const size_t firstChildEnd = whole.find("\n      },\n      {", children) + 8;
  ASSERT_NE(children, std::string::npos);
  const std::string want = whole.substr(0, firstChildEnd) + "\n    ],\n    \"truncated\": true\n  }\n]";
  // Ten bytes more leave no room for the second child, so the answer is the same.
  EXPECT_EQ(renderBounded(trees, "json", want.size() + 10, &r, holder), want);
  EXPECT_TRUE(r->truncated());
  EXPECT_EQ(r->rootsShown(), 1u);
  // The closing bytes count against the bound: exactly `want.size()` still fits it, one byte less
  // does not.
  EXPECT_EQ(renderBounded(trees, "json", want.size(), &r, holder), want);  // the closing counts
  EXPECT_NE(renderBounded(trees, "json", want.size() - 1, &r, holder), want);
  EXPECT_TRUE(r->cutInside());
}

TEST(OutlineRender, NoticeNamesThePageAndWhatTheCallerCanChange) {
  // Offset 10 with 12 shown reads "roots 11–22", and the next root is 23. Left is 60000 − 54936 =
  // 5,064 bytes, and the next offset is 10 + 12 = 22. Large numbers get thousands commas.
  QueryOptions q;
  q.offset = 10;
  q.format = "text";
  q.depth = 2;
  PageNotice p;
  p.maxBytes = 60000;
  p.shown = 12;
  p.total = 800;
  p.narrowHint = "path to keep fewer roots";
  p.bytesShown = 54936;
  p.nextRootBytes = 31912;
  EXPECT_EQ(pageNotice(q, p),
            "Output truncated at 60000 bytes: roots 11\xE2\x80\x93" "22 of 800; root 23 (31,912 bytes) does not fit "
            "into the 5,064 bytes left; call again with offset 22 for the next page. To fit more into one answer, use "
            "format \"list\" for one line per root symbol, path to keep fewer roots, a lower depth (now 2), relations "
            "naming only the kinds you need or omit_native. (The bound is the server's -max-output setting, chosen by "
            "whoever starts the server.)");
  // When the measuring hit its cap, the size is given as "more than".
  p.nextRootLarger = true;
  EXPECT_NE(pageNotice(q, p).find("root 23 (more than 31,912 bytes) does not fit into the 5,064 bytes left"),
            std::string::npos);
  // With no size for the next root, its clause is gone. With list format, kinds chosen and
  // omit_native on, and no narrow hint, no suggestion is left, and depth 2 is not offered while
  // the format is list.
  p.nextRootBytes = 0;
  // What the call already does is not suggested again.
  q.format = "list";
  q.relations = {"calls"};
  q.omitNative = true;
  p.narrowHint = {};
  q.offset = 0;
  EXPECT_EQ(pageNotice(q, p),
            "Output truncated at 60000 bytes: roots 1\xE2\x80\x93" "12 of 800; call again with offset 12 for the next "
            "page. (The bound is the server's -max-output setting, chosen by whoever starts the server.)");
  // A cut inside root 5 (offset 4) sends the caller on to offset 5. Depth 0 drops the depth
  // suggestion, leaving only format "list".
  q.format = "json";
  q.depth = 0;
  p.cutInside = true;
  p.shown = 1;
  q.offset = 4;
  EXPECT_EQ(pageNotice(q, p),
            "Output truncated at 60000 bytes: root 5 of 800 alone does not fit into one answer, so it is shown cut "
            "inside its tree (marked \"truncated\": true); call again with offset 5 for the next root. To fit more "
            "into one answer, use format \"list\" for one line per root symbol. (The bound is the server's "
            "-max-output setting, chosen by whoever starts the server.)");
  // At offset 799 the cut root is the last of 800, so the notice says so instead of giving a next
  // offset.
  q.offset = 799;
  EXPECT_NE(pageNotice(q, p).find("root 800 of 800 alone does not fit into one answer, so it is shown cut inside its "
                               "tree (marked \"truncated\": true); it is the last root."),
            std::string::npos);
}

}  // namespace
}  // namespace tarnwick::outline
