// Both answer forms, byte for byte, and how a bounded answer is cut.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "outline/renderer.h"

namespace tarnwick::outline {
namespace {

Symbol sym(std::string name, std::string kind, std::string file, long long line, std::string pkg = "") {
  return Symbol{std::move(name), std::move(kind), std::move(file), line, std::move(pkg)};
}

RelationNode runExample() {
  RelationNode root;
  root.symbol = sym("Run", "function", "app/run.go", 12, "app");
  root.Relations = {{root.symbol, sym("load", "function", "app/run.go", 14), "calls"},
                    {sym("Run", "function", "", 12, "app"), sym("start", "function", "cmd/start.go", 5), "calledBy"}};
  RelationNode leaf;
  leaf.symbol = sym("load", "function", "app/run.go", 14);
  root.Children.push_back(leaf);
  return root;
}

TEST(OutlineRender, TextExample) {
  EXPECT_EQ(renderText({runExample()}),
            "## Run [app/run.go:12] (app) \xE2\x80\x94 function\n"
            "  ### Calls\n"
            "  - load [app/run.go:14] (function)\n"
            "  ### Called by\n"
            "  - start [cmd/start.go:5] (function)\n"
            "  ### Referenced symbols\n"
            "  ## load [app/run.go:14] \xE2\x80\x94 function");
}

TEST(OutlineRender, TextEdges) {
  RelationNode a;
  a.symbol = sym("A", "unknown", "a.go", 0);
  a.Relations = {{a.symbol, sym("fmt", "unknown", "fmt", 0), "imports"},
                 {a.symbol, sym("hidden", "x", "a.go", 3), "frobs"},
                 {a.symbol, sym("T", "struct", "", 0), "uses"},
                 {a.symbol, sym("U", "struct", "b.go", 2), "uses"}};
  RelationNode b;
  b.symbol = sym("B", "", "", 0);
  RelationNode c;
  c.symbol = sym("C", "function", "", 7);
  RelationNode d;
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
  EXPECT_EQ(renderText({a, b}), want);
  EXPECT_EQ(*RenderNodes({a, b}, "JSON"), want);
  EXPECT_EQ(*RenderNodes({a, b}, "xml"), want);
  EXPECT_EQ(renderText({}), "No symbols found.");
  std::string sb;
  renderNodeText(sb, b, 1);
  EXPECT_EQ(sb, "  ## B []" + dash + "\n    ### Referenced symbols\n    ## C [:7]" + dash +
                    "function\n      ### Referenced symbols\n      ## D [d.go:1]" + dash + "function\n");
}

TEST(OutlineRender, JSONLayout) {
  RelationNode root = runExample();
  root.Relations.resize(1);
  root.Relations[0].To.Name = "l<o>a&d\"\\\n\t\x01\b\f\xE2\x80\xA8\xE2\x80\xA9\xFF\xC3\xA9";
  EXPECT_EQ(*RenderNodes({root}, "json"),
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
  EXPECT_EQ(*renderJSON({}), "[]");
}

// A project of `roots` roots, each with `rels` relations and one child per relation.
std::vector<RelationNode> wideTrees(int roots, int rels) {
  std::vector<RelationNode> out;
  for (int i = 0; i < roots; ++i) {
    RelationNode n;
    n.symbol = sym("root" + std::to_string(i), "function", "f.go", i + 1);
    for (int k = 0; k < rels; ++k) {
      Symbol to = sym("callee" + std::to_string(k), "function", "f.go", 100 + k);
      n.Relations.push_back({n.symbol, to, "calls"});
      RelationNode c;
      c.symbol = to;
      c.Relations.push_back({to, sym("leaf", "function", "g.go", 1), "calls"});
      n.Children.push_back(c);
    }
    out.push_back(n);
  }
  return out;
}

std::string renderBounded(const std::vector<RelationNode>& nodes, const std::string& format, size_t bound,
                          StreamRenderer** keep, std::unique_ptr<StreamRenderer>& holder) {
  holder = StreamRenderer::New(format, bound);
  renderNodesTo(nodes, *holder);
  *keep = holder.get();
  return holder->finish();
}

TEST(OutlineRender, BoundedAnswersAreCutAtNodeBoundaries) {
  const auto trees = wideTrees(6, 4);
  for (const char* format : {"text", "json"}) {
    const std::string whole = *RenderNodes(trees, format);
    std::unique_ptr<StreamRenderer> holder;
    StreamRenderer* r = nullptr;
    // At or above the answer's size nothing changes.
    for (size_t bound : {size_t{0}, whole.size(), whole.size() + 1}) {
      EXPECT_EQ(renderBounded(trees, format, bound, &r, holder), whole) << format << bound;
      EXPECT_FALSE(r->truncated());
      EXPECT_EQ(r->rootsShown(), 6u);
    }
    // Below it the answer is a prefix of whole nodes, within the bound, still well formed.
    size_t lastLen = 0;
    for (size_t bound = 2; bound < whole.size(); bound += 37) {
      std::string cut = renderBounded(trees, format, bound, &r, holder);
      EXPECT_TRUE(r->truncated());
      EXPECT_LE(cut.size(), bound) << format << " bound " << bound;
      EXPECT_GE(cut.size(), lastLen);
      lastLen = cut.size();
      if (std::string(format) == "text") {
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << bound;
        if (!cut.empty()) {
          // Cut right before a header: the next bytes of the whole answer start a node.
          std::string rest = whole.substr(cut.size());
          EXPECT_TRUE(rest.rfind("\n\n## ", 0) == 0 || rest.find("\n  ### Referenced symbols\n  ## ") == 0 ||
                      rest.rfind("\n  ## ", 0) == 0)
              << bound << ": " << rest.substr(0, 40);
        }
      } else {
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(cut)) << cut;
        ASSERT_TRUE(parsed.is_array());
        EXPECT_EQ(parsed.size(), r->rootsShown());
        // Every node that is there is whole: its symbol and all its relations.
        for (const auto& n : parsed) {
          EXPECT_EQ(n["relations"].size(), 4u);
          for (const auto& c : n.value("children", nlohmann::json::array())) EXPECT_EQ(c["relations"].size(), 1u);
        }
      }
    }
  }
}

TEST(OutlineRender, TruncatedJSONClosesOpenLevels) {
  const auto trees = wideTrees(2, 3);
  const std::string whole = *RenderNodes(trees, "json");
  std::unique_ptr<StreamRenderer> holder;
  StreamRenderer* r = nullptr;
  // Room for the first root and its first child only.
  const size_t children = whole.find("\"children\": [");
  const size_t firstChildEnd = whole.find("\n      },\n      {", children) + 8;
  ASSERT_NE(children, std::string::npos);
  const std::string want = whole.substr(0, firstChildEnd) + "\n    ]\n  }\n]";
  EXPECT_EQ(renderBounded(trees, "json", want.size() + 10, &r, holder), want);
  EXPECT_TRUE(r->truncated());
  EXPECT_EQ(r->rootsShown(), 1u);
  EXPECT_EQ(renderBounded(trees, "json", want.size(), &r, holder), want);  // the closing counts
  EXPECT_NE(renderBounded(trees, "json", want.size() - 1, &r, holder), want);
  EXPECT_EQ(truncationNotice(100, 1, 2),
            "Output truncated at 100 bytes (-max-output): showing 1 of 2 root symbols. Narrow the query with depth, "
            "relations, omit_native or file, or start the server with a larger -max-output (0 means no bound).");
}

}  // namespace
}  // namespace tarnwick::outline
