// The project map: PageRank on graphs whose scores are known, the graph an index gives (relations
// matched by name share their weight), personalisation, test files, ties, the declaration lines,
// the budget, the focus, and the tool's argument checks and warm answers on a real directory.
#include "outline/map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "outline/languages/registry.h"
#include "outline/map_tool.h"
#include "outline/tools.h"

namespace fs = std::filesystem;

namespace tarnwick::outline {
namespace {

// A graph from a list of edges, each a source and the targets that share it.
SymbolGraph graphOf(size_t nodes, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& edges) {
  SymbolGraph::Builder b(nodes);
  for (const auto& [from, to] : edges) b.add(from, to);
  return b.finish();
}

std::vector<double> exactRank(const SymbolGraph& g, std::span<const double> personal = {}) {
  PageRankOptions o;
  o.tolerance = 1e-14;
  o.maxIterations = 1000;
  return pageRank(g, personal, o);
}

TEST(MapPageRank, KnownScores) {
  struct Case {
    const char* name;
    size_t nodes;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> edges;
    std::vector<double> want;
  };
  const Case cases[] = {
      // Three leaves point at a centre without edges, whose rank jumps anywhere: 71/131 and 20/131.
      {"star", 4, {{1, {0}}, {2, {0}}, {3, {0}}}, {71.0 / 131, 20.0 / 131, 20.0 / 131, 20.0 / 131}},
      {"cycle", 3, {{0, {1}}, {1, {2}}, {2, {0}}}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"chain", 3, {{0, {1}}, {1, {2}}}, {0.18441678192715538, 0.34117104656523745, 0.4744121715076072}},
      // One relation matched by name to two declarations gives each half of what an exact one gives.
      {"split", 5, {{0, {1, 2}}, {3, {4}}}, {10.0 / 67, 57.0 / 268, 57.0 / 268, 10.0 / 67, 37.0 / 134}},
      // Two relations to the same declaration weigh twice one.
      {"repeated", 3, {{0, {1}}, {0, {2}}, {0, {2}}}, {0.2597402597402596, 0.33333333333333315, 0.4069264069264067}},
  };
  for (const auto& c : cases) {
    const auto got = exactRank(graphOf(c.nodes, c.edges));
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.name << " node " << i;
      sum += got[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << c.name;
  }
  EXPECT_TRUE(pageRank(graphOf(0, {})).empty());
}

TEST(MapPageRank, GroupsAreSharedAndPersonalisationLeadsTheJumps) {
  // The same list reached twice is one group, whether found by its storage or by its contents.
  const std::vector<uint32_t> list{1, 2};
  SymbolGraph::Builder b(4);
  b.add(0, list, list.data());
  b.add(3, list, list.data());
  b.add(3, std::vector<uint32_t>{1, 2});
  b.add(3, std::vector<uint32_t>{1, 2});
  const SymbolGraph g = b.finish();
  EXPECT_EQ(g.edgeCount(), 4u);
  EXPECT_EQ(g.groupCount(), 2u);

  // All jumps to node 0 of a chain 0 -> 1 -> 2: node 2 gets 0.85² of what node 0 keeps.
  const SymbolGraph chain = graphOf(3, {{0, {1}}, {1, {2}}});
  const std::vector<double> toFirst{1, 0, 0};
  const auto r = exactRank(chain, toFirst);
  EXPECT_NEAR(r[1], 0.85 * r[0], 1e-12);
  EXPECT_NEAR(r[2], 0.85 * r[1], 1e-12);
}

// An index of one symbol per name ("kind name" at file:line) and relations between them.
projectIndex indexOf(const std::vector<Symbol>& symbols, const std::vector<std::tuple<std::string, std::string, std::string>>& rels) {
  std::vector<Relation> relations;
  for (const auto& [from, kind, to] : rels) {
    Relation r;
    for (const auto& s : symbols)
      if (s.Name == from) r.From = s;
    r.To = Symbol{to, "function", r.From.File, r.From.Line + 1, ""};
    r.Kind = kind;
    relations.push_back(r);
  }
  return projectIndex(symbols, relations);
}

Symbol fn(const std::string& name, const std::string& file, long long line, const std::string& kind = "function") {
  return Symbol{name, kind, file, line, ""};
}

std::vector<std::string> namesInOrder(const projectIndex& idx, const MapRanking& r) {
  std::vector<std::string> out;
  visitRanked(idx, r, [](uint32_t) { return true; }, idx.symbolCount(), [&](uint32_t p) {
    out.push_back(idx.symbol(p).Name);
    return true;
  });
  return out;
}

size_t placeOf(const std::vector<std::string>& order, const std::string& name) {
  return static_cast<size_t>(std::find(order.begin(), order.end(), name) - order.begin());
}

TEST(MapGraph, RelationsMatchedByNameShareTheirWeight) {
  // "x.Close" reaches both Close methods by its last part, each at half; Open is reached exactly
  // by its name from a twin of the caller.
  const projectIndex idx = indexOf(
      {fn("a.run", "a.go", 1), fn("a.walk", "a.go", 5), fn("f.(*File).Close", "f.go", 1, "method"),
       fn("n.(*Conn).Close", "n.go", 1, "method"), fn("f.Open", "f.go", 9)},
      {{"a.run", "calls", "x.Close"}, {"a.walk", "calls", "f.Open"}, {"a.run", "calls", "len"},
       {"a.run", "declares", "f.Open"}, {"a.run", "calls", "a.run"}});
  std::vector<uint32_t> scratch;
  const RelationTargets t = relationTargets(idx, 0, scratch);
  EXPECT_EQ(t.decls.size(), 2u);
  EXPECT_EQ(t.how, Resolution::ByName);

  const MapGraph g = buildMapGraph(idx);
  // The built-in len, the declares relation and the call of itself make no edge.
  EXPECT_EQ(g.graph.edgeCount(), 2u);
  EXPECT_EQ(g.byNameEdges, 2u);
  const MapRanking r = rankMap(idx, g);
  EXPECT_DOUBLE_EQ(r.score[2], r.score[3]);
  // What reaches a Close beyond the jump every node gets is half of what reaches Open.
  const double base = r.score[0];
  EXPECT_NEAR(r.score[4] - base, 2 * (r.score[2] - base), 1e-6);
  EXPECT_EQ(namesInOrder(idx, r)[0], "f.Open");
}

TEST(MapGraph, ALargeIndexFindsItsEdgesInTwoHalvesAndLosesNone) {
  // 100 functions in 10 files, 60,000 calls: found in two halves, added in order.
  std::vector<Symbol> syms;
  auto named = [](const char* prefix, int n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
  };
  for (int i = 0; i < 100; ++i) syms.push_back(fn(named("f", i), named("p", i / 10) + ".go", 1 + i % 10));
  std::vector<Relation> rels;
  size_t self = 0;
  for (int i = 0; i < 60000; ++i) {
    Relation r;
    r.From = syms[static_cast<size_t>(i / 600)];
    const int to = (i * 7 + 1) % 100;
    r.To = Symbol{named("f", to), "function", r.From.File, r.From.Line, ""};
    r.Kind = "calls";
    if (to == i / 600) ++self;
    rels.push_back(r);
  }
  const projectIndex idx(syms, rels);
  const MapGraph g = buildMapGraph(idx);
  EXPECT_EQ(g.graph.edgeCount(), 60000 - self);
  EXPECT_EQ(g.byNameEdges, 60000 - self);
  EXPECT_EQ(g.graph.groupCount(), 100u);
  const MapRanking a = rankMap(idx, g), b = rankMap(idx, buildMapGraph(idx));
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.order, b.order);
}

// A file's records: functions (name, line) and calls (from, to) inside it.
std::shared_ptr<const FileExtraction> fileOf(const std::string& file,
                                             const std::vector<std::pair<std::string, long long>>& fns,
                                             const std::vector<std::pair<std::string, std::string>>& calls) {
  auto x = std::make_shared<FileExtraction>();
  for (const auto& [name, line] : fns) x->symbols.push_back(fn(name, file, line));
  for (const auto& [from, to] : calls) {
    Relation r;
    for (const auto& s : x->symbols)
      if (s.Name == from) r.From = s;
    if (r.From.Name.empty()) r.From = fn(from, "a.go", 1);  // a declaration of another file
    r.To = Symbol{to, "function", "", 0, ""};
    r.Kind = "calls";
    x->relations.push_back(r);
  }
  return x;
}

void expectSameGraph(const projectIndex& idx, const MapGraph& a, const MapGraph& b, const std::string& what) {
  ASSERT_EQ(a.graph.nodeCount(), b.graph.nodeCount()) << what;
  EXPECT_EQ(a.graph.edgeCount(), b.graph.edgeCount()) << what;
  EXPECT_EQ(a.graph.groupCount(), b.graph.groupCount()) << what;
  for (uint32_t u = 0; u < a.graph.nodeCount(); ++u) {
    const auto ga = a.graph.groupsFrom(u), gb = b.graph.groupsFrom(u);
    ASSERT_EQ(std::vector<uint32_t>(ga.begin(), ga.end()), std::vector<uint32_t>(gb.begin(), gb.end())) << what;
    for (uint32_t g : ga) {
      const auto ma = a.graph.members(g), mb = b.graph.members(g);
      EXPECT_EQ(std::vector<uint32_t>(ma.begin(), ma.end()), std::vector<uint32_t>(mb.begin(), mb.end())) << what;
    }
  }
  EXPECT_EQ(a.inTestFile, b.inTestFile) << what;
  const MapRanking ra = rankMap(idx, a), rb = rankMap(idx, b);
  EXPECT_EQ(ra.score, rb.score) << what;  // bit for bit
  EXPECT_EQ(ra.order, rb.order) << what;
  // Best first, equal scores in index order.
  std::vector<uint32_t> want(ra.score.size());
  for (uint32_t p = 0; p < want.size(); ++p) want[p] = p;
  std::stable_sort(want.begin(), want.end(), [&](uint32_t x, uint32_t y) { return ra.score[x] > ra.score[y]; });
  EXPECT_EQ(ra.order, want) << what;
}

TEST(MapGraph, AGraphMadeAfterAnEditIsTheOneMadeAfresh) {
  // A chain of edits of b.go (a function added, one removed, lines moved, the file emptied) and
  // of a test file; each graph is made after the one before and compared with one made afresh.
  using Fns = std::vector<std::pair<std::string, long long>>;
  using Calls = std::vector<std::pair<std::string, std::string>>;
  const auto a = fileOf("a.go", {{"run", 1}, {"walk", 5}, {"Close", 9}}, {{"run", "walk"}, {"walk", "Close"}, {"run", "Open"}});
  const auto c = fileOf("c_test.go", {{"TestRun", 3}}, {{"TestRun", "run"}, {"TestRun", "Open"}, {"run", "Close"}});
  const std::vector<std::shared_ptr<const FileExtraction>> bs = {
      fileOf("b.go", {{"Open", 2}, {"Close", 7}}, {{"Open", "Close"}, {"Close", "run"}}),
      fileOf("b.go", {{"Open", 2}, {"Close", 7}, {"Flush", 12}}, {{"Open", "Close"}, {"Flush", "Open"}, {"Flush", "walk"}}),
      fileOf("b.go", {{"Flush", 4}, {"Open", 9}}, {{"Open", "Flush"}, {"Flush", "Close"}}),
      fileOf("b.go", {}, {}),
      fileOf("b.go", {{"Open", 2}, {"Close", 7}}, {{"Open", "Close"}, {"Close", "run"}}),
  };
  for (ResolveMode mode : {ResolveMode::Scoped, ResolveMode::Name}) {
    auto before = std::make_unique<projectIndex>(std::vector{a, bs[0], c}, mode);
    MapGraph graph = buildMapGraph(*before);
    for (size_t step = 1; step < bs.size(); ++step) {
      auto idx = std::make_unique<projectIndex>(std::vector{a, bs[step], c}, mode, before.get());
      MapGraph after = buildMapGraph(*idx, &graph);
      const std::string what = "mode " + std::to_string(static_cast<int>(mode)) + " step " + std::to_string(step);
      expectSameGraph(*idx, after, buildMapGraph(*idx), what);
      EXPECT_EQ(after.parts[0], graph.parts[0]) << what;  // a.go's part is taken, not made again
      EXPECT_NE(after.parts[1], graph.parts[1]) << what;
      EXPECT_GT(after.graph.edgeCount(), 2u) << what;
      graph = std::move(after);
      before = std::move(idx);
    }
  }
}

TEST(MapGraph, TargetsThatBelongToTheLanguageOrAnotherFile) {
  struct Case {
    const char* from;
    const char* name;
    const char* kind;
    const char* toFile;
    size_t want;
  };
  const Case cases[] = {
      {"app/main.go", "len", "function", "", 0},      // Go's built-in, not the Len method
      {"app/main.go", "b.Len", "function", "", 1},    // a method call by its last part
      {"web/app.js", "Math.max", "function", "", 0},  // the ECMAScript global, not the project's max
      {"web/app.js", "max", "function", "", 1},
      {"page.twig", "content", "block", "base.twig", 1},  // a block only in the file named
      {"page.twig", "content", "block", "none.twig", 0},
  };
  std::vector<Relation> rels;
  for (const auto& c : cases) {
    Relation r;
    r.From = Symbol{"x", "function", c.from, 1, ""};
    r.To = Symbol{c.name, c.kind, c.toFile, 0, ""};
    r.Kind = "calls";
    rels.push_back(r);
  }
  // Whether a name is the language's is asked of the language of the file's extraction.
  auto part = [](std::string language, std::vector<Symbol> symbols, std::vector<Relation> relations) {
    auto f = std::make_shared<FileExtraction>();
    f->language = std::move(language);
    f->symbols = std::move(symbols);
    f->relations = std::move(relations);
    return std::shared_ptr<const FileExtraction>(std::move(f));
  };
  const projectIndex idx({part("Go", {fn("main", "app/main.go", 1), fn("(*Buf).Len", "app/buf.go", 3, "method")},
                               {rels[0], rels[1]}),
                          part("JavaScript", {fn("max", "web/util.js", 1), fn("run", "web/app.js", 1)}, {rels[2], rels[3]}),
                          part("Twig", {Symbol{"content", "block", "base.twig", 2, ""}, Symbol{"content", "block", "page.twig", 4, ""}},
                               {rels[4], rels[5]})});
  std::vector<uint32_t> scratch;
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(relationTargets(idx, i, scratch).decls.size(), cases[i].want) << cases[i].from << " " << cases[i].name;
}

TEST(MapRanking, FocusMovesItsNeighboursUp) {
  // Everything calls hub; only edit calls helper. Focused on edit, helper leads the rest.
  std::vector<Symbol> syms{fn("hub", "core.go", 1), fn("helper", "util.go", 1), fn("edit", "edit.go", 1)};
  std::vector<std::tuple<std::string, std::string, std::string>> rels{{"edit", "calls", "helper"}};
  for (int i = 0; i < 6; ++i) {
    syms.push_back(fn("caller" + std::to_string(i), "c" + std::to_string(i) + ".go", 1));
    rels.emplace_back("caller" + std::to_string(i), "calls", "hub");
  }
  const projectIndex idx = indexOf(syms, rels);
  const MapGraph g = buildMapGraph(idx);
  const auto plain = namesInOrder(idx, rankMap(idx, g));
  EXPECT_LT(placeOf(plain, "hub"), placeOf(plain, "helper"));

  MapFocus bySymbol;
  bySymbol.symbols = {2};
  const auto focused = namesInOrder(idx, rankMap(idx, g, bySymbol));
  EXPECT_EQ(focused[0], "edit");
  EXPECT_EQ(focused[1], "helper");
  EXPECT_LT(placeOf(focused, "helper"), placeOf(focused, "hub"));

  MapFocus byFile;
  byFile.files = {"edit.go"};
  EXPECT_EQ(namesInOrder(idx, rankMap(idx, g, byFile)), focused);
}

TEST(MapRanking, TestFilesCountATenthUnlessFocusedAndTiesGoByName) {
  EXPECT_TRUE(isTestFile("net/http/serve_test.go"));
  EXPECT_TRUE(isTestFile("src/app.test.ts"));
  EXPECT_TRUE(isTestFile("src/app.spec.js"));
  EXPECT_TRUE(isTestFile("tests/Unit/UserTest.php"));
  EXPECT_TRUE(isTestFile("pkg/__tests__/a.js"));
  EXPECT_TRUE(isTestFile("test/a.js"));
  EXPECT_FALSE(isTestFile("testing/iotest/reader.go"));
  EXPECT_FALSE(isTestFile("src/latest.go"));
  EXPECT_FALSE(isTestFile("attest/a.js"));

  // Nothing refers to anything: every score is equal but the test file's.
  const projectIndex idx({fn("b", "x.go", 9), fn("a", "y.go", 1), fn("a", "x.go", 5), fn("a", "x.go", 2),
                          fn("TestA", "x_test.go", 1)},
                         {});
  const MapGraph g = buildMapGraph(idx);
  const MapRanking r = rankMap(idx, g);
  // Equal scores go by name, file and line, as far as they are read.
  auto visited = [&](const MapRanking& ranking, size_t most) {
    std::vector<uint32_t> out;
    visitRanked(idx, ranking, [](uint32_t) { return true; }, most, [&](uint32_t p) {
      out.push_back(p);
      return true;
    });
    return out;
  };
  EXPECT_EQ(visited(r, 10), (std::vector<uint32_t>{3, 2, 1, 0, 4}));
  EXPECT_EQ(visited(r, 2), (std::vector<uint32_t>{3, 2}));
  EXPECT_DOUBLE_EQ(r.score[4], r.score[0] * kTestFileWeight);
  MapFocus f;
  f.files = {"x_test.go"};
  EXPECT_EQ(visited(rankMap(idx, g, f), 1), std::vector<uint32_t>{4});

  // The same index ranks the same, bit for bit.
  const MapRanking again = rankMap(idx, buildMapGraph(idx));
  EXPECT_EQ(again.order, r.order);
  EXPECT_EQ(again.score, r.score);
}

TEST(MapRender, DeclarationLines) {
  const std::string long200(200, 'x');
  struct Case {
    std::string line, want;
  };
  const Case cases[] = {
      {"func (srv *Server) Serve(l net.Listener) error {", "func (srv *Server) Serve(l net.Listener) error"},
      {"\ttype Server struct{ Addr string }\r", "type Server struct"},
      {"func f(x struct{}, m map[string]struct{}) {", "func f(x struct{}, m map[string]struct{})"},
      {"export const fetchItem = async ({ id }) => {", "export const fetchItem = async ({ id }) =>"},
      {"    public function index(Request $request): View", "public function index(Request $request): View"},
      {"var brace = \"{\" + x", "var brace = \"{\" + x"},
      {"const s = '\\'{'; const t = {", "const s = '\\'{'; const t ="},
      {"a\tb\x01" "c", "a b c"},
      {"   ", ""},
      {long200, std::string(120, 'x') + "\xE2\x80\xA6"},
      {std::string(119, 'x') + "\xC3\xA9\xC3\xA9", std::string(119, 'x') + "\xC3\xA9\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(declarationText(c.line), c.want) << c.line;
}

class MapProject : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("outline-map-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    write("srv/server.go",
          "package srv\n\ntype Server struct{ Addr string }\n\nfunc NewServer(a string) *Server { return &Server{Addr: a} }\n\n"
          "func (s *Server) Serve() error {\n\treturn handle(s)\n}\n\nfunc handle(s *Server) error { return nil }\n");
    write("srv/server_test.go",
          "package srv\n\nfunc TestServe(t *T) {\n\ts := NewServer(\"x\")\n\ts.Serve()\n\thandle(s)\n}\n");
    write("cmd/main.go",
          "package main\n\nfunc main() {\n\ts := srv.NewServer(\":80\")\n\ts.Serve()\n\tusage()\n}\n\nfunc usage() {}\n");
    write("README.md", "# not read\n");
    manager_ = NewOutlineManager(root_.string());
    for (auto& e : languages::StandardExtractors()) manager_->RegisterExtractor(std::move(e));
    tool_ = OutlineMapTool(manager_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& rel, const std::string& content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  mcp::ToolResult call(const std::string& args) {
    mcp::ToolRequest req{"outline_map", nlohmann::json::parse(args)};
    return tool_.handler(mcp::CallContext(), req);
  }
  std::string text(const std::string& args) {
    auto r = call(args);
    EXPECT_FALSE(r.isError) << args << ": " << (r.texts.empty() ? "" : r.texts[0]);
    std::string all;
    for (const auto& t : r.texts) all += t + "\n";
    return all;
  }

  fs::path root_;
  std::shared_ptr<OutlineManager> manager_;
  mcp::Tool tool_;
};

TEST_F(MapProject, RanksRendersAndScopes) {
  // Serve passes all its rank to handle, which the test calls too; Server is used by both
  // functions of its file; main is called by nothing.
  EXPECT_EQ(text(R"({"language":"go"})"),
            "srv/server.go\n"
            "  struct srv.Server 3: type Server struct\n"
            "  function srv.handle 11: func handle(s *Server) error\n"
            "  method srv.(*Server).Serve 7: func (s *Server) Serve() error\n"
            "  function srv.NewServer 5: func NewServer(a string) *Server\n"
            "\n"
            "cmd/main.go\n"
            "  function main.usage 9: func usage()\n"
            "  function main.main 3: func main()\n"
            "\n"
            "srv/server_test.go\n"
            "  function srv.TestServe 3: func TestServe(t *T)\n"
            "\n"
            "7 of 7 symbols shown.\n");
  // Without a language: the project's detected languages, here Go alone.
  EXPECT_EQ(text("{}"), text(R"({"language":"go"})"));
  EXPECT_EQ(text(R"({"path":"cmd"})"),
            "cmd/main.go\n"
            "  function main.usage 9: func usage()\n"
            "  function main.main 3: func main()\n"
            "\n"
            "2 of 2 symbols shown.\n");
  EXPECT_EQ(text(R"({"path":"./srv/server_test.go/"})"),
            "srv/server_test.go\n  function srv.TestServe 3: func TestServe(t *T)\n\n1 of 1 symbols shown.\n");
  EXPECT_EQ(text(R"({"path":"README.md"})"), "No symbols found under 'README.md'.\n");

  // JSON: the same files and symbols with their scores, and the notice apart.
  auto json = call(R"({"format":"json","path":"cmd"})");
  ASSERT_EQ(json.texts.size(), 2u);
  const auto j = nlohmann::json::parse(json.texts[0]);
  EXPECT_EQ(j["files"][0]["file"], "cmd/main.go");
  EXPECT_EQ(j["files"][0]["symbols"][1]["declaration"], "func main()");
  EXPECT_GT(j["files"][0]["symbols"][0]["score"].get<double>(), j["files"][0]["symbols"][1]["score"].get<double>());
  EXPECT_EQ(j["shown"], 2);
  EXPECT_EQ(json.texts[1], "2 of 2 symbols shown.");
}

TEST_F(MapProject, EdgesAreExactWhereTheResolverBoundThem) {
  // Under scoped resolution the fixture's calls are bound by scope (s := NewServer(…) gives s its
  // type), so edges are facts; matched by name, every edge is a guess.
  for (ResolveMode mode : {ResolveMode::Scoped, ResolveMode::Name}) {
    auto m = NewOutlineManager(root_.string());
    for (auto& e : languages::StandardExtractors(mode)) m->RegisterExtractor(std::move(e));
    m->SetResolveMode(mode);
    auto lang = m->selectLanguage("go");
    ASSERT_TRUE(lang.ok());
    auto built = m->buildProjectIndex(*lang);
    ASSERT_TRUE(built.ok());
    const MapGraph g = buildMapGraph(*built->index);
    EXPECT_EQ(g.exactEdges + g.byNameEdges, g.graph.edgeCount());
    if (mode == ResolveMode::Scoped) {
      EXPECT_GT(g.exactEdges, 3 * g.byNameEdges);
    } else {
      EXPECT_EQ(g.exactEdges, 0u);
    }
  }
}

TEST_F(MapProject, StaysWithinItsBudget) {
  // Long declarations: each symbol's line is about 130 bytes.
  std::string big = "package big\n\n";
  for (int i = 0; i < 200; ++i)
    big += "func F" + std::to_string(i) + "(" + std::string(110, 'a') + " int) {}\n";
  write("big/big.go", big);
  // Dated back, so that the lines read for one answer are kept for the next.
  fs::last_write_time(root_ / "big/big.go", fs::file_time_type::clock::now() - std::chrono::seconds(60));
  size_t lastShown = 0;
  for (long long tokens : {50, 60, 100, 400, 1000, 4000}) {
    for (const char* format : {"text", "json"}) {
      auto r = call(R"({"format":")" + std::string(format) + R"(","max_tokens":)" + std::to_string(tokens) + "}");
      ASSERT_FALSE(r.isError) << r.texts[0];
      size_t bytes = 0;
      for (const auto& t : r.texts) bytes += t.size();
      EXPECT_LE(bytes, static_cast<size_t>(tokens) * 4) << format << " " << tokens;
      const std::string& notice = r.texts.back();
      EXPECT_NE(notice.find(" of 207 symbols shown"), std::string::npos) << notice;
      if (std::string(format) == "text") {
        const size_t shown = std::stoul(notice.substr(notice.rfind('\n') + 1));
        EXPECT_GE(shown, lastShown);
        lastShown = shown;
        EXPECT_NE(notice.find("; raise max_tokens, narrow with path, or focus on the files or symbols you work on."),
                  std::string::npos);
      }
    }
  }
  EXPECT_GT(lastShown, 100u);
  // The small answers made only the lines they showed; a larger one after them reads the rest and
  // says what a server that never answered before says.
  auto fresh = NewOutlineManager(root_.string());
  for (auto& e : languages::StandardExtractors()) fresh->RegisterExtractor(std::move(e));
  auto freshTool = OutlineMapTool(fresh);
  for (const char* args : {R"({"max_tokens":4000})", R"({"max_tokens":4000,"format":"json"})"}) {
    mcp::ToolRequest req{"outline_map", nlohmann::json::parse(args)};
    EXPECT_EQ(call(args).texts, freshTool.handler(mcp::CallContext(), req).texts) << args;
  }
  // The server's output bound is the tighter one.
  manager_->SetMaxOutput(1000);
  auto r = call(R"({"max_tokens":4000})");
  EXPECT_LE(r.texts[0].size(), 1000u);
}

TEST_F(MapProject, FocusAndWarmAnswers) {
  const std::string plain = text("{}");
  const std::string focused = text(R"({"focus":["main.usage"]})");
  EXPECT_EQ(focused.substr(0, focused.find('\n')), "cmd/main.go");
  EXPECT_EQ(text(R"({"focus":["cmd/main.go"]})").substr(0, 12), "cmd/main.go\n");
  // The test file focused is not held down.
  const std::string tests = text(R"({"focus":["srv/server_test.go"]})");
  EXPECT_EQ(tests.substr(0, tests.find('\n')), "srv/server_test.go");

  // The same answer again, and after a file is touched without change.
  EXPECT_EQ(text("{}"), plain);
  const auto later = fs::last_write_time(root_ / "cmd/main.go") + std::chrono::seconds(5);
  fs::last_write_time(root_ / "cmd/main.go", later);
  EXPECT_EQ(text("{}"), plain);
  EXPECT_EQ(text(R"({"focus":["main.usage"]})"), focused);
  // An edit is seen.
  write("cmd/main.go", "package main\n\nfunc main() {}\n");
  EXPECT_NE(text("{}"), plain);
  EXPECT_EQ(text(R"({"path":"cmd"})"), "cmd/main.go\n  function main.main 3: func main()\n\n1 of 1 symbols shown.\n");
}

TEST_F(MapProject, ANameCannotStartALineOfItsOwn) {
  write("odd\ndir/x.go", "package x\n\nfunc F() {}\n");
  EXPECT_EQ(text(R"({"path":"odd\ndir"})"), "odd\\ndir/x.go\n  function x.F 3: func F()\n\n1 of 1 symbols shown.\n");
}

TEST_F(MapProject, DeclarationLinesFollowEditsThatKeepTheRecords) {
  // A parameter renamed: the same size and the same records, so the index stays, but the line
  // shown changes. The file is dated back so that its first read is not racily clean.
  auto age = [&](int seconds) {
    fs::last_write_time(root_ / "cmd/main.go", fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  write("cmd/main.go", "package main\n\nfunc usage(a int) {}\n");
  age(60);
  EXPECT_EQ(text(R"({"path":"cmd"})"), "cmd/main.go\n  function main.usage 3: func usage(a int)\n\n1 of 1 symbols shown.\n");
  write("cmd/main.go", "package main\n\nfunc usage(b int) {}\n");
  age(30);
  EXPECT_EQ(text(R"({"path":"cmd"})"), "cmd/main.go\n  function main.usage 3: func usage(b int)\n\n1 of 1 symbols shown.\n");
}

TEST_F(MapProject, BadArgumentsAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"depth":2})", "invalid arguments: unknown argument \"depth\"; accepted: language, path, focus, max_tokens, format"},
      {R"({"language":"go,php"})", "invalid arguments: language names one language; give several as a list, got \"go,php\""},
      {R"({"format":"list"})", "invalid arguments: format must be \"text\" or \"json\", got \"list\""},
      {R"({"max_tokens":10})", "invalid arguments: max_tokens must be 50 or more, got 10"},
      {R"({"max_tokens":"many"})", "invalid arguments: "},
      {R"({"language":"cobol"})", "invalid arguments: unsupported language \"cobol\""},
      {R"({"path":"../elsewhere"})", "invalid arguments: path \"../elsewhere\" is outside the project root"},
      {R"({"path":"nope"})", "invalid arguments: "},
      {R"({"focus":"srv"})", "invalid arguments: "},
      {R"({"focus":["Serv"]})", "invalid arguments: focus \"Serv\" names no file, directory or symbol of the project; close names: "},
      {R"({"focus":[" "]})", "invalid arguments: focus entries must not be empty"},
  };
  for (const auto& [args, want] : cases) {
    auto r = call(args);
    EXPECT_TRUE(r.isError) << args;
    EXPECT_EQ(r.texts[0].substr(0, std::string(want).size()), want) << args << ": " << r.texts[0];
  }
}

TEST(MapTool, Definition) {
  auto m = NewOutlineManager("/nonexistent");
  for (auto& e : languages::StandardExtractors()) m->RegisterExtractor(std::move(e));
  const auto tools = OutlineTools(m);
  const auto& d = tools.back().definition;
  EXPECT_EQ(d.name, "outline_map");
  EXPECT_EQ(d.title, "Map the project");
  EXPECT_EQ(d.annotations.readOnlyHint, true);
  EXPECT_EQ(d.annotations.openWorldHint, false);
  EXPECT_EQ(d.inputSchema["required"].dump(), "[]");
  std::vector<std::string> props;
  for (const auto& [name, p] : d.inputSchema["properties"].items()) {
    props.push_back(name);
    EXPECT_FALSE(p.value("description", "").empty()) << name;
  }
  EXPECT_EQ(props, (std::vector<std::string>{"language", "path", "focus", "max_tokens", "format"}));
  // The language as the tree tools take it.
  EXPECT_EQ(d.inputSchema["properties"]["language"], languageSchema(*m));
}

}  // namespace
}  // namespace tarnwick::outline
