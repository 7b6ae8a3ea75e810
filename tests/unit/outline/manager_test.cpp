// Queries over a real directory with the generic extractor: the walk, the file and symbol
// queries, and the paths they accept.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "outline/languages/generic/extractor.h"
#include "outline/languages/registry.h"
#include "outline/manager.h"
#include "outline/renderer.h"
#include "outline/tools.h"
#include "tree_record.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace tarnwick::outline {
namespace {

QueryOptions atDepth(long long depth) {
  QueryOptions o;
  o.depth = depth;
  return o;
}

class OutlineQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("outline-q-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& rel, const std::string& content) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
  }
  std::shared_ptr<OutlineManager> manager(const std::string& root = "") {
    auto m = NewOutlineManager(root.empty() ? root_.string() : root);
    m->SetResolveMode(ResolveMode::Name);  // the name-only answers
    m->RegisterExtractor(generic::NewExtractor());
    return m;
  }
  static std::string files(const std::vector<TreeNode>& roots) {
    std::string out;
    for (const auto& r : roots) out += r.symbol.Name + "@" + r.symbol.File + " ";
    return out;
  }

  fs::path root_;
};

TEST_F(OutlineQueries, WalkSkipsHiddenAndVendoredDirectoriesInByteOrder) {
  for (const char* dir : {".git", ".idea", "vendor", "node_modules", "dist", "a/vendor", "a/.cache"})
    write(std::string(dir) + "/x.sh", "hidden()\n");
  write("Vendor/v.sh", "v()\n");
  write("b.sh", "b()\n");
  write("a/z.sh", "z()\n");
  write("a/B.sh", "B()\n");
  write("a.sh", "dot()\n");
  auto q = outlineProject(*manager(), "", atDepth(0));
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(files(*q), "v@Vendor/v.sh B@a/B.sh z@a/z.sh dot@a.sh b@b.sh ");
  // A root that is itself a skipped name yields nothing, and no error.
  auto dist = outlineProject(*manager((root_ / "dist").string()), "", atDepth(0));
  ASSERT_TRUE(dist.ok());
  EXPECT_TRUE(dist->empty());
  auto missing = outlineProject(*manager((root_ / "nope").string()), "", atDepth(0));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "open " + (root_ / "nope").string() + ": no such file or directory");
}

TEST_F(OutlineQueries, LinksAndSpecialFilesThatAreNoFilesAreSkipped) {
  write("real/f.sh", "f()\n");
  fs::create_directory_symlink(root_ / "real", root_ / "dirlink");
  fs::create_symlink(root_ / "gone.sh", root_ / "dangling.sh");
  fs::create_symlink(root_ / "real/f.sh", root_ / "filelink.sh");
  ASSERT_EQ(::mkfifo((root_ / "pipe.sh").c_str(), 0644), 0);
  auto q = outlineProject(*manager(), "generic", atDepth(0));
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(files(*q), "f@filelink.sh f@real/f.sh ");
  // A root given as a link to the project is walked.
  fs::create_directory_symlink(root_, root_.string() + "-link");
  auto viaLink = outlineProject(*manager(root_.string() + "-link"), "", atDepth(0));
  fs::remove(root_.string() + "-link");
  ASSERT_TRUE(viaLink.ok());
  EXPECT_EQ(files(*viaLink), "f@filelink.sh f@real/f.sh ");
}

TEST_F(OutlineQueries, SymbolAndFileQueries) {
  write("app/run.sh", "def Run():\n    x = load(p)\n");
  write("lib/load.sh", "def load(p):\n    return read(p)\n");
  write("notes.md", "");
  auto m = manager();
  auto sym = outlineSymbol(*m, "RUN", "", "", atDepth(1));
  ASSERT_TRUE(sym.ok());
  EXPECT_EQ(files(*sym), "Run@app/run.sh ");
  EXPECT_EQ(sym->front().Children.size(), 2u);  // load (lib/load.sh) and the leaf x
  EXPECT_TRUE(outlineSymbol(*m, " Run", "", "", atDepth(1))->empty());
  // Narrowed to one file, deeper levels see that file only: load is a leaf.
  auto narrowed = outlineSymbol(*m, "Run", "app/run.sh", "", atDepth(2));
  ASSERT_TRUE(narrowed.ok());
  EXPECT_TRUE(narrowed->front().Children[0].Relations.empty());

  // The file's symbols collect their reverse relations from the whole project when depth > 0.
  auto file = outlineFile(*m, "lib/load.sh", "", atDepth(1));
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(files(*file), "load@lib/load.sh ");
  EXPECT_EQ(file->front().Relations.back().Kind, "calledBy");
  auto flat = outlineFile(*m, "lib/load.sh", "", atDepth(0));
  EXPECT_EQ(flat->front().Relations.size(), 1u);
  auto abs = outlineFile(*m, (root_ / "lib/load.sh").string(), "", atDepth(0));
  ASSERT_TRUE(abs.ok()) << abs.error().message;
  EXPECT_EQ(files(*abs), "load@lib/load.sh ");
  EXPECT_TRUE(outlineFile(*m, "notes.md", "", atDepth(2))->empty());
  auto missing = outlineFile(*m, "none.sh", "", atDepth(0));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "open " + (root_ / "none.sh").string() + ": no such file or directory");
}

TEST_F(OutlineQueries, PagesStartAtARootOffsetAndListsGrowNoChildren) {
  write("a.py", "def one(p):\n    return two(p)\ndef two(p):\n    return three(p)\n");
  write("b.py", "def three(p):\n    return one(p)\n");
  auto m = manager();
  auto q = m->PrepareProject("", atDepth(2));
  ASSERT_TRUE(q.ok()) << q.error().message;
  const size_t n = q->roots().size();
  ASSERT_GE(n, 3u);
  const auto all = treesOf(*q, atDepth(2));
  for (size_t offset = 0; offset <= n + 1; ++offset) {
    TreeRecorder b;
    QueryOptions page = atDepth(2);
    page.offset = offset;
    EXPECT_TRUE(q->walk(b, page));
    ASSERT_EQ(b.roots.size(), offset < n ? n - offset : 0) << offset;
    // Each root's tree is the one the whole answer has: the visited set is per root.
    for (size_t i = 0; i < b.roots.size(); ++i) EXPECT_EQ(renderTrees({b.roots[i]}), renderTrees({all[offset + i]}));
  }
  TreeRecorder flat;
  QueryOptions list = atDepth(2);
  list.format = "list";
  list.offset = 1;
  q->walk(flat, list);
  ASSERT_EQ(flat.roots.size(), n - 1);
  for (size_t i = 0; i < flat.roots.size(); ++i) {
    EXPECT_EQ(flat.roots[i].symbol, all[i + 1].symbol);
    EXPECT_TRUE(flat.roots[i].Children.empty());
    EXPECT_EQ(flat.roots[i].Relations, all[i + 1].Relations);
  }
  EXPECT_FALSE(all[0].Children.empty());
}

TEST_F(OutlineQueries, PathsOutsideTheRootAreRefused) {
  write("in.sh", "f()\n");
  fs::create_directories(root_.string() + "-other");
  std::ofstream(root_.string() + "-other/secret.sh") << "secret()\n";
  auto m = manager();
  for (const std::string& p : {std::string("../") + root_.filename().string() + "-other/secret.sh",
                              root_.string() + "-other/secret.sh", std::string("a/../../x.sh"), std::string("/etc/passwd")}) {
    auto f = outlineFile(*m, p, "", atDepth(0));
    ASSERT_FALSE(f.ok()) << p;
    EXPECT_EQ(f.error().message, "path \"" + p + "\" is outside the project root");
    auto s = outlineSymbol(*m, "secret", p, "", atDepth(0));
    ASSERT_FALSE(s.ok()) << p;
  }
  fs::remove_all(root_.string() + "-other");
  EXPECT_TRUE(outlineFile(*m, "sub/../in.sh", "", atDepth(0)).ok());
  EXPECT_TRUE(outlineFile(*m, (root_ / "in.sh").string(), "", atDepth(0)).ok());
  // A file named through a link to the root is inside.
  fs::create_directory_symlink(root_, root_.string() + "-alias");
  auto viaAlias = outlineFile(*m, root_.string() + "-alias/in.sh", "", atDepth(0));
  auto viaProc = outlineFile(*m, "/proc/self/root" + (root_ / "in.sh").string(), "", atDepth(0));
  fs::remove(root_.string() + "-alias");
  // ... and labelled below the root, whichever way it was named.
  ASSERT_TRUE(viaAlias.ok()) << viaAlias.error().message;
  EXPECT_EQ(files(*viaAlias), "f@in.sh ");
  ASSERT_TRUE(viaProc.ok()) << viaProc.error().message;
  EXPECT_EQ(files(*viaProc), "f@in.sh ");
  // A relative root is compared as the process sees it.
  fs::current_path(root_);
  auto rel = manager(".");
  auto absUnderRel = outlineFile(*rel, (root_ / "in.sh").string(), "", atDepth(0));
  ASSERT_TRUE(absUnderRel.ok());
  EXPECT_EQ(files(*absUnderRel), "f@in.sh ");
  EXPECT_FALSE(outlineFile(*rel, "../x.sh", "", atDepth(0)).ok());
  fs::current_path("/");
}

// A backslash is an ordinary character of a file name here: a file whose name holds one is one
// file, read under its own name; an argument with one names that file, and is read with "/" for
// "\\" only when no file of its exact name exists.
TEST_F(OutlineQueries, ABackslashInAFileNameIsPartOfTheName) {
  write("a/b.sh", "outer()\n");
  write("a\\b.sh", "inner()\n");
  write("c\\d.sh", "lone()\n");
  write("x/y.sh", "slashed()\n");
  auto m = manager();
  auto all = outlineProject(*m, "", atDepth(0));
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_EQ(files(*all), "outer@a/b.sh inner@a\\b.sh lone@c\\d.sh slashed@x/y.sh ");
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"a\\b.sh", "inner@a\\b.sh "},
      {"a/b.sh", "outer@a/b.sh "},
      {"c\\d.sh", "lone@c\\d.sh "},
      {(root_ / "c\\d.sh").string(), "lone@c\\d.sh "},
      {"x\\y.sh", "slashed@x/y.sh "},  // no file of that exact name
  };
  for (const auto& c : cases) {
    auto f = outlineFile(*m, c.arg, "", atDepth(0));
    ASSERT_TRUE(f.ok()) << c.arg << ": " << f.error().message;
    EXPECT_EQ(files(*f), c.want) << c.arg;
  }
  auto narrowed = outlineSymbol(*m, "inner", "a\\b.sh", "", atDepth(0));
  ASSERT_TRUE(narrowed.ok()) << narrowed.error().message;
  EXPECT_EQ(files(*narrowed), "inner@a\\b.sh ");
}

// Fails on every file whose content starts with "bad", and throws on those that start with "throw".
struct PickyExtractor : SymbolExtractor {
  util::Result<std::vector<Relation>> ExtractRelations(const std::string&, std::string_view) const override {
    return std::vector<Relation>{};
  }
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& path, std::string_view content) const override {
    if (content.substr(0, 3) == "bad") return util::Error("cannot read " + path);
    if (content.substr(0, 5) == "throw") throw std::runtime_error("no grammar for this");
    return std::vector<Symbol>{Symbol{std::string(content), "function", path, 1, ""}};
  }
  std::vector<std::string> FileExtensions() const override { return {"x"}; }
  std::string Language() const override { return "Picky"; }
};

std::string numbered(const char* prefix, int n, const char* suffix = "") {
  std::string s = prefix;
  s += std::to_string(n);
  s += suffix;
  return s;
}

TEST_F(OutlineQueries, FilesIndexedInParallelGiveTheWalkOrderAndLeaveOutTheFailures) {
  for (int i = 1000; i < 1200; ++i) write(numbered("f", i, ".x"), numbered("s", i));
  auto m = NewOutlineManager(root_.string());
  m->SetResolveMode(ResolveMode::Name);  // the name-only answers
  m->RegisterExtractor(std::make_shared<PickyExtractor>());
  auto q = outlineProject(*m, "picky", atDepth(0));
  ASSERT_TRUE(q.ok()) << q.error().message;
  std::string want;
  for (int i = 1000; i < 1200; ++i) want += numbered("s", i) + numbered("@f", i, ".x ");
  EXPECT_EQ(files(*q), want);

  write("f1150.x", "bad");
  write("f1050.x", "bad");
  write("f1199.x", "bad");
  // A file that fails is left out and named, in walk order whichever worker met it first; the
  // others still answer.
  for (int run = 0; run < 5; ++run) {
    auto q = m->PrepareProject("picky", atDepth(0));
    ASSERT_TRUE(q.ok()) << q.error().message;
    EXPECT_EQ(q->roots().size(), 197u);
    std::vector<std::string> left;
    for (const auto& f : q->leftOut()) left.push_back(f.rel + " | " + f.reason);
    EXPECT_EQ(left, (std::vector<std::string>{"f1050.x | cannot read f1050.x", "f1150.x | cannot read f1150.x",
                                              "f1199.x | cannot read f1199.x"}));
  }
  // Any number of threads gives the one-thread answer, byte for byte.
  std::string one;
  for (size_t jobs : {1, 2, 3, 16}) {
    auto cold = NewOutlineManager(root_.string());
    cold->RegisterExtractor(std::make_shared<PickyExtractor>());
    cold->SetJobs(jobs);
    auto q = cold->PrepareProject("picky", atDepth(0));
    ASSERT_TRUE(q.ok()) << q.error().message;
    std::string got = files(treesOf(*q, atDepth(0)));
    for (const auto& f : q->leftOut()) got += f.rel + " | " + f.reason + "\n";
    if (jobs == 1) one = got;
    EXPECT_EQ(got, one) << jobs << " threads";
  }
}

// An extractor that throws fails the file with one text, whichever tool reached the file.
TEST_F(OutlineQueries, AThrowingExtractorFailsItsFileAlikeOnEveryPath) {
  write("a.x", "fine");
  write("sub/b.x", "throw");
  auto m = NewOutlineManager(root_.string());
  m->SetResolveMode(ResolveMode::Name);  // the name-only answers
  m->RegisterExtractor(std::make_shared<PickyExtractor>());
  const std::string want = "failed to analyse sub/b.x: no grammar for this";
  // A whole-project query leaves the file out and names it; asked for alone, it fails.
  auto project = m->PrepareProject("picky", atDepth(0));
  ASSERT_TRUE(project.ok()) << project.error().message;
  ASSERT_EQ(project->leftOut().size(), 1u);
  EXPECT_EQ(project->leftOut()[0].rel, "sub/b.x");
  EXPECT_EQ(project->leftOut()[0].reason, want);
  for (long long depth : {0, 1}) {
    auto file = outlineFile(*m, "sub/b.x", "picky", atDepth(depth));
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, want) << depth;
  }
  auto symbol = outlineSymbol(*m, "x", "sub/b.x", "picky", atDepth(1));
  ASSERT_FALSE(symbol.ok());
  EXPECT_EQ(symbol.error().message, want);

  // The tools wrap the same text; none of them lets the exception reach the server.
  const mcp::CallContext ctx;
  auto text = [](const mcp::ToolResult& r) { return r.texts.empty() ? std::string() : r.texts[0]; };
  const auto tools = OutlineTools(m);  // outline_symbol, outline_file, outline_project
  auto viaFile = tools[1].handler(ctx, {"outline_file", {{"file", "sub/b.x"}, {"language", "picky"}}});
  EXPECT_TRUE(viaFile.isError);
  EXPECT_EQ(text(viaFile), "failed to outline file: " + want);
  auto viaProject = tools[2].handler(ctx, {"outline_project", {{"language", "picky"}}});
  EXPECT_FALSE(viaProject.isError);
  EXPECT_TRUE(text(viaProject).ends_with("\n\n1 file could not be analysed and is left out of this answer:\n- " + want))
      << text(viaProject);
  auto asJson = tools[2].handler(ctx, {"outline_project", {{"language", "picky"}, {"format", "json"}}});
  ASSERT_EQ(asJson.texts.size(), 2u);
  EXPECT_EQ(asJson.texts[0].front(), '[');
  EXPECT_EQ(asJson.texts[1], "1 file could not be analysed and is left out of this answer:\n- " + want);
}

TEST_F(OutlineQueries, CancellationStopsTheWalk) {
  for (char c = '0'; c < '5'; ++c) write(std::string(1, c) + ".sh", "f()\n");
  auto m = manager();
  std::vector<std::pair<size_t, size_t>> reports;
  QueryControl c;
  c.progress = [&](size_t done, size_t total) { reports.emplace_back(done, total); };
  c.cancelled = [&] { return reports.size() >= 3; };
  QueryOptions opts = atDepth(2);
  opts.control = c;
  auto q = m->PrepareProject("", opts);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Canceled);
  EXPECT_EQ(reports, (std::vector<std::pair<size_t, size_t>>{{0, 5}, {1, 5}, {2, 5}}));

  // Growing the trees stops at the next node once the call is cancelled.
  auto ready = m->PrepareProject("", atDepth(2));
  ASSERT_TRUE(ready.ok());
  struct Counter : TreeVisitor {
    size_t nodes = 0;
    bool enter(const Symbol&, std::span<const RelationView>) override { return ++nodes, true; }
    void leave() override {}
  } counter;
  QueryOptions stopAfterTwo = atDepth(2);
  stopAfterTwo.control.cancelled = [&] { return counter.nodes >= 2; };
  EXPECT_FALSE(ready->walk(counter, stopAfterTwo));
  EXPECT_EQ(counter.nodes, 2u);
  Counter all;
  EXPECT_TRUE(ready->walk(all, atDepth(2)));
  EXPECT_EQ(all.nodes, 5u);
}

// The generic extractor, counting the files it analyses.
struct CountingExtractor : SymbolExtractor {
  std::shared_ptr<const SymbolExtractor> inner = generic::NewExtractor();
  mutable std::mutex mu;
  mutable size_t calls = 0;
  util::Result<FileExtraction> Extract(const std::string& path, std::string_view content) const override {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++calls;
    }
    return inner->Extract(path, content);
  }
  util::Result<std::vector<Relation>> ExtractRelations(const std::string& p, std::string_view c) const override {
    return inner->ExtractRelations(p, c);
  }
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& p, std::string_view c) const override {
    return inner->ExtractSymbols(p, c);
  }
  std::vector<std::string> FileExtensions() const override { return inner->FileExtensions(); }
  std::string Language() const override { return inner->Language(); }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mu);
    return calls;
  }
};

std::string answerOf(const util::Result<std::vector<TreeNode>>& r) {
  return r.ok() ? renderTrees(*r) : "error: " + r.error().message;
}

// The answers of the three queries, whole, so that a warm manager's can be compared with a cold one's.
std::string answers(const OutlineManager& m) {
  return answerOf(outlineProject(m, "", atDepth(2))) + "\n--\n" + answerOf(outlineSymbol(m, "load", "", "", atDepth(2))) +
         "\n--\n" + answerOf(outlineFile(m, "app/run.sh", "", atDepth(1)));
}

// Puts a file's modification time an hour back, so that only its stamp, never the racily-clean
// rule, can tell the warm index that it changed.
void age(const fs::path& p) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST_F(OutlineQueries, AWarmIndexAnswersAsAColdOneAfterEveryChange) {
  write("app/run.sh", "def Run():\n    x = load(p)\n");
  write("lib/load.sh", "def load(p):\n    return read(p)\n");
  write("lib/read.sh", "def read(p):\n    return p\n");
  for (const char* f : {"app/run.sh", "lib/load.sh", "lib/read.sh"}) age(root_ / f);
  auto counter = std::make_shared<CountingExtractor>();
  auto warm = NewOutlineManager(root_.string());
  warm->SetResolveMode(ResolveMode::Name);  // the name-only answers
  warm->RegisterExtractor(counter);

  auto rewrite = [&](const char* rel, const char* content) {
    write(rel, content);
    age(root_ / rel);
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"nothing", [] {}},
      {"an edit", [&] { rewrite("lib/load.sh", "def load(p):\n    return read(p) + parse(p)\n"); }},
      {"the same size, the modification time put back",
       [&] {
         struct stat before {};
         ::stat((root_ / "lib/read.sh").c_str(), &before);
         write("lib/read.sh", "def reed(p):\n    return p\n");
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, (root_ / "lib/read.sh").c_str(), times, 0);
       }},
      {"a new file", [&] { rewrite("lib/parse.sh", "def parse(p):\n    return Run()\n"); }},
      {"a file deleted", [&] { fs::remove(root_ / "lib/read.sh"); }},
      {"a file replaced by a link",
       [&] {
         fs::remove(root_ / "lib/parse.sh");
         fs::create_symlink(root_ / "app/run.sh", root_ / "lib/parse.sh");
         age(root_ / "lib/parse.sh");
       }},
      {"a link replaced by a file", [&] {
         fs::remove(root_ / "lib/parse.sh");
         rewrite("lib/parse.sh", "def parse(p):\n    return p\n");
       }}};
  EXPECT_EQ(answers(*warm), answers(*manager()));
  for (const auto& c : changes) {
    c.apply();
    EXPECT_EQ(answers(*warm), answers(*manager())) << c.name;
  }
  // An unchanged project is not analysed again.
  const size_t before = counter->count();
  ASSERT_TRUE(outlineProject(*warm, "", atDepth(2)).ok());
  EXPECT_EQ(counter->count(), before);
}

TEST_F(OutlineQueries, ACancelledQueryLeavesTheWarmIndexWhole) {
  for (int i = 0; i < 40; ++i) write(numbered("f", i, ".sh"), numbered("def g", i, "():\n    h()\n"));
  auto warm = manager();
  QueryOptions opts = atDepth(2);
  std::atomic<int> asked{0};
  opts.control.cancelled = [&] { return ++asked > 5; };
  auto cancelled = outlineProject(*warm, "", opts);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, util::ErrorCode::Canceled);
  write("f3.sh", "def changed():\n    h()\n");
  EXPECT_EQ(answers(*warm), answers(*manager()));
}

TEST_F(OutlineQueries, ConcurrentQueriesEachSeeOneWholeVersion) {
  write("app/run.sh", "def Run():\n    x = load(p)\n");
  const std::string versions[] = {"def load(p):\n    return read(p)\n", "def load(q):\n    y = parse(q)\n"};
  std::string want[2];
  for (int v = 0; v < 2; ++v) {
    write("lib/load.sh", versions[v]);
    want[v] = answerOf(outlineProject(*manager(), "", atDepth(2)));
  }
  ASSERT_NE(want[0], want[1]);
  auto warm = manager();
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done) {
        const std::string got = answerOf(outlineProject(*warm, "", atDepth(2)));
        if (got != want[0] && got != want[1]) ++odd;
      }
    });
  // Each version replaces the file whole (a rename), so every read sees one version.
  for (int i = 0; i < 30; ++i) {
    write(".tmp/load.sh", versions[i % 2]);
    fs::rename(root_ / ".tmp/load.sh", root_ / "lib/load.sh");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(answerOf(outlineProject(*warm, "", atDepth(2))), want[1]);
}

// A directory that cannot be read fails the walk alike warm and cold, and once readable again the
// answers agree again. Permission bits bind only a user without privileges: as root, the check runs
// in a child process that has given them up.
TEST_F(OutlineQueries, AnUnreadableDirectoryFailsWarmAsCold) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipefd[0]);
    std::string report;
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) report = "cannot give up privileges";
    const fs::path root = fs::path("/tmp") / ("outline-unreadable-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(root / "lib", ec);
    if (ec) report = "cannot create " + root.string();
    if (report.empty()) {
      std::ofstream(root / "app.sh") << "def Run():\n    load()\n";
      std::ofstream(root / "lib/load.sh") << "def load():\n    return 1\n";
      auto make = [&] {
        auto m = NewOutlineManager(root.string());
        m->SetResolveMode(ResolveMode::Name);  // the name-only answers
        m->RegisterExtractor(generic::NewExtractor());
        return m;
      };
      auto warm = make();
      auto both = [&](const char* step) {
        const std::string w = answerOf(outlineProject(*warm, "", atDepth(2)));
        const std::string c = answerOf(outlineProject(*make(), "", atDepth(2)));
        if (w != c) report += std::string(step) + ": warm \"" + w + "\" cold \"" + c + "\"; ";
        return c;
      };
      both("readable");
      ::chmod((root / "lib").c_str(), 0);
      const std::string failed = both("unreadable");
      if (failed.rfind("error: open ", 0) != 0) report += "unreadable: no error: " + failed + "; ";
      ::chmod((root / "lib").c_str(), 0755);
      both("readable again");
    }
    fs::remove_all(root, ec);
    if (::write(pipefd[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(pipefd[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report, "");
}

// A Shopware plugin's controller renders a Storefront template: under scoped resolution the
// edge reaches every views root's template of that path, and each lists the method; PHP and
// Twig must share the index (a language list), and name matching records no edge.
TEST_F(OutlineQueries, RenderEdgesFollowTheTwigLanguageOfTheQuery) {
  const std::string core = "vendor/shopware/storefront/Resources/views/storefront/page/checkout/index.html.twig";
  const std::string theme = "custom/plugins/AcmeTheme/src/Resources/views/storefront/page/checkout/index.html.twig";
  write(core, "{% block page %}{% endblock %}\n");
  write(theme, "{% sw_extends '@Storefront/storefront/page/checkout/index.html.twig' %}\n");
  write("custom/plugins/AcmeTheme/src/Controller/CheckoutController.php",
        "<?php\nclass CheckoutController {\n    public function cart(): Response\n    {\n"
        "        return $this->renderStorefront('@Storefront/storefront/page/checkout/index.html.twig');\n    }\n"
        "    public function mail() { return $this->render('mail.html.twig'); }\n}\n");
  write("templates/mail.html.twig", "hello\n");
  auto usersOf = [&](ResolveMode mode, const std::string& language, const std::string& tmpl) {
    auto m = NewOutlineManager(root_.string());
    m->SetResolveMode(mode);
    for (auto& e : languages::StandardExtractors(mode)) m->RegisterExtractor(std::move(e));
    auto trees = outlineSymbol(*m, tmpl, "", language, atDepth(0));
    EXPECT_TRUE(trees.ok());
    std::vector<std::string> out;
    if (!trees.ok()) return out;
    for (const auto& t : *trees)
      for (const auto& r : t.Relations)
        if (r.Kind == kinds::UsedBy) out.push_back(r.To.Name + ":" + std::to_string(r.To.Line));
    return out;
  };
  const std::vector<std::string> cart{"CheckoutController.cart:3"};
  EXPECT_EQ(usersOf(ResolveMode::Scoped, "php,shopware-twig", core), cart);
  EXPECT_EQ(usersOf(ResolveMode::Scoped, "php,shopware-twig", theme), cart);
  // Plain Twig does not read vendor/ and knows no Storefront namespace: the edge stays unbound.
  EXPECT_EQ(usersOf(ResolveMode::Scoped, "php,twig", theme), std::vector<std::string>{});
  EXPECT_EQ(usersOf(ResolveMode::Name, "php,shopware-twig", core), std::vector<std::string>{});
  // Without a language every template is read on its own, by plain Twig: the edges still bind.
  EXPECT_EQ(usersOf(ResolveMode::Scoped, "", "templates/mail.html.twig"), std::vector<std::string>{"CheckoutController.mail:7"});
}

}  // namespace
}  // namespace tarnwick::outline

namespace tarnwick::outline {
namespace {

// Which extractor reads which file when no language is named: the project's manifests decide.
TEST_F(OutlineQueries, LanguagesAreDetectedFromTheManifests) {
  const std::string sample[] = {"a.go", "a.php", "a.js", "a.mjs", "a.ts", "a.jsx", "a.tsx", "a.twig", "a.py"};
  const struct {
    std::string composer, npm, want;
  } cases[] = {
      {"", "", "go php javascript javascript typescript javascript typescript twig generic"},
      {R"({"require": {"laravel/framework": "^11"}})", "", "go laravel javascript javascript typescript javascript typescript twig generic"},
      {R"({"require": {"symfony/framework-bundle": "7.*", "twig/twig": "3"}})", "", "go symfony javascript javascript typescript javascript typescript twig generic"},
      {R"({"require": {"shopware/storefront": "6.5"}})", "", "go php javascript javascript typescript javascript typescript shopware-twig generic"},
      {R"({"require": {"shopware/core": "6.5", "symfony/framework-bundle": "7"}})", "", "go symfony javascript javascript typescript javascript typescript shopware-twig generic"},
      // Only what the project requires counts, not what it requires for development.
      {R"({"require-dev": {"laravel/framework": "^11"}})", "", "go php javascript javascript typescript javascript typescript twig generic"},
      {"", R"({"dependencies": {"next": "14", "react": "18"}})", "go php nextjs javascript nextjs nextjs nextjs twig generic"},
      {"", R"({"peerDependencies": {"react": "18"}})", "go php javascript javascript typescript react react twig generic"},
      {"", R"({"devDependencies": {"react": "18"}})", "go php javascript javascript typescript react react twig generic"},
      // A manifest that is no JSON object counts as none.
      {"{not json", "[1]", "go php javascript javascript typescript javascript typescript twig generic"},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / "composer.json");
    fs::remove(root_ / "package.json");
    if (!c.composer.empty()) write("composer.json", c.composer);
    if (!c.npm.empty()) write("package.json", c.npm);
    auto m = NewOutlineManager(root_.string());
    for (auto& e : languages::StandardExtractors()) m->RegisterExtractor(std::move(e));
    auto sel = m->selectLanguage("auto");
    ASSERT_TRUE(sel.ok());
    std::string got;
    for (const auto& f : sample) got += (got.empty() ? "" : " ") + sel->languageOf(f);
    EXPECT_EQ(got, c.want) << c.composer << " " << c.npm;
    EXPECT_TRUE(sel->several());
  }
  // A list reads each extension with the first language of it that reads it, and nothing else.
  auto m = NewOutlineManager(root_.string());
  for (auto& e : languages::StandardExtractors()) m->RegisterExtractor(std::move(e));
  auto two = m->selectLanguage("laravel,PHP,twig");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->languageOf("x.php") + " " + two->languageOf("x.twig") + " [" + two->languageOf("x.go") + "]",
            "laravel twig []");
  EXPECT_EQ(m->selectLanguage("go,cobol").error().message,
            "unsupported language \"cobol\"; registered languages: " + util::joinStrings(m->registeredLanguages(), ", "));
  // One language named in a list is that language alone, its selection as before.
  EXPECT_EQ(m->selectLanguage("go,")->key(), m->selectLanguage("go")->key());
  EXPECT_FALSE(m->selectLanguage("go")->several());
}

}  // namespace
}  // namespace tarnwick::outline
