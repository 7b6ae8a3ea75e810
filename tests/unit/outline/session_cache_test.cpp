// The warm index kept on disk between sessions: the file format on its own (every field kept, every
// damaged or foreign file refused), and sessions over a real directory, whose answers must equal a
// cold server's after every kind of change, whatever became of the cache file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "outline/index_file.h"
#include "outline/languages/generic/extractor.h"
#include "outline/languages/registry.h"
#include "outline/manager.h"
#include "outline/renderer.h"
#include "tree_record.h"
#include "outline/session_cache.h"

namespace fs = std::filesystem;

namespace tarnwick::outline {
namespace {

SavedIndex sampleIndex() {
  SavedIndex idx;
  idx.root = "/p";
  idx.key = "*";
  idx.registry = "Generic\n";
  auto x = std::make_shared<FileExtraction>();
  x->symbols.push_back(Symbol{"Run", "function", "a/run.go", 3, "main"});
  x->symbols.push_back(Symbol{"T", "struct", "a/run.go", 9, ""});
  x->relations.push_back(Relation{Symbol{"Run", "function", "a/run.go", 3, "main"},
                                  Symbol{"fmt.Println", "unknown", "", 0, ""}, "calls"});
  x->relations.push_back(Relation{Symbol{"Run", "function", "a/run.go", 3, "main"}, Symbol{"T", "struct", "", 0, ""}, "uses"});
  x->language = "Go";
  x->moreSites = {{0, 7}, {1, 12}};
  x->facts.push_back(DeclFact{DeclFact::What::Import, "fmt", "", "fmt", 1});
  x->facts.push_back(DeclFact{DeclFact::What::Receiver, "Run", ".Set", "=w.Header()", 4});
  x->facts.push_back(DeclFact{DeclFact::What::Export, "default", "Store", "", 5});  // the last kind
  FileStamp st{1, 2, 300, 4'000'000'005, 6'000'000'007, 0100644, true};
  idx.files.push_back(SavedFile{"a/run.go", 0, st, x, std::nullopt});
  st.ino = 8;
  idx.files.push_back(SavedFile{"b/bad.go", 0, st, nullptr, util::Error("failed to analyse b/bad.go: x", util::ErrorCode::NotFound)});
  idx.files.push_back(SavedFile{"c/empty.go", 0, st, std::make_shared<FileExtraction>(), std::nullopt});
  return idx;
}

std::string dump(const SavedIndex& idx) {
  std::ostringstream o;
  for (const auto& f : idx.files) {
    const auto& s = f.stamp;
    o << f.rel << " x" << f.extractor << " " << s.dev << "/" << s.ino << "/" << s.size << "/" << s.mtimeNs << "/"
      << s.ctimeNs << "/" << s.mode << "/" << s.link << "\n";
    if (f.failure) o << "  failed " << static_cast<int>(f.failure->code) << " " << f.failure->message << "\n";
    if (f.data == nullptr) continue;
    for (const auto& y : f.data->symbols) o << "  " << y.Name << "|" << y.Kind << "|" << y.File << "|" << y.Line << "|" << y.Package << "\n";
    for (const auto& r : f.data->relations)
      o << "  " << r.From.Name << "|" << r.From.Kind << "|" << r.From.File << "|" << r.From.Line << "|" << r.From.Package
        << " -" << r.Kind << "-> " << r.To.Name << "|" << r.To.Kind << "|" << r.To.File << "|" << r.To.Line << "|"
        << r.To.Package << "\n";
    o << "  language " << f.data->language << "\n";
    for (const auto& [rel, line] : f.data->moreSites) o << "  site " << rel << "@" << line << "\n";
    for (const auto& d : f.data->facts)
      o << "  fact " << static_cast<int>(d.what) << "|" << d.owner << "|" << d.member << "|" << d.type << "|" << d.line << "\n";
  }
  return o.str();
}

TEST(IndexFile, KeepsEveryFieldOfEveryRecord) {
  const SavedIndex idx = sampleIndex();
  const std::string bytes = encodeIndexFile(idx);
  auto back = decodeIndexFile(bytes, idx);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(dump(*back), dump(idx));
  EXPECT_NE(dump(idx).find("failed 1 failed to analyse"), std::string::npos);
}

TEST(IndexFile, DamagedAndForeignFilesAreRefused) {
  const SavedIndex idx = sampleIndex();
  const std::string bytes = encodeIndexFile(idx);
  // Cut at every sixteenth of its length.
  for (size_t k = 0; k < 16; ++k) {
    const size_t len = bytes.size() * k / 16;
    EXPECT_FALSE(decodeIndexFile(std::string_view(bytes).substr(0, len), idx).ok()) << "cut at " << len;
  }
  // One byte changed anywhere.
  for (size_t at = 0; at < bytes.size(); at += 7) {
    std::string bad = bytes;
    bad[at] = static_cast<char>(bad[at] ^ 0x20);
    EXPECT_FALSE(decodeIndexFile(bad, idx).ok()) << "byte " << at;
  }
  // Another format version (the field after the magic), with its checksum still right.
  std::string other = bytes;
  other[8] = static_cast<char>(other[8] + 1);
  auto v = decodeIndexFile(other, idx);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "cache refused: format version " + std::to_string(kIndexFileVersion + 1));
  // Another root, choice of extractors or registry.
  struct Case {
    const char* name;
    std::function<void(SavedIndex&)> change;
    std::string why;
  };
  const Case cases[] = {
      {"root", [](SavedIndex& e) { e.root = "/q"; }, "cache refused: of another root"},
      {"key", [](SavedIndex& e) { e.key = "0,"; }, "cache refused: of another choice of extractors"},
      {"registry", [](SavedIndex& e) { e.registry = "Go go\n"; }, "cache refused: of another choice of extractors"},
  };
  for (const auto& c : cases) {
    SavedIndex expect = idx;
    c.change(expect);
    auto r = decodeIndexFile(bytes, expect);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.why) << c.name;
  }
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

QueryOptions atDepth(long long depth) {
  QueryOptions o;
  o.depth = depth;
  return o;
}

std::string answerOf(const util::Result<PreparedQuery>& q) {
  if (!q.ok()) return "error: " + q.error().message;
  std::string out = answerText(q, atDepth(2));
  for (const auto& s : q->leftOut()) out += "left out " + s.rel + ": " + s.reason + "\n";
  return out;
}

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("outline-sessions-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "project";
    fs::create_directories(root_ / ".ai-knowledge");  // the store the cache lives in
    fs::create_directories(base_ / "outside");
  }
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& rel, const std::string& content) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    age(p);
  }
  // Puts a file's times an hour back, so that only its stamp, never the racily-clean rule, tells
  // that it changed.
  static void age(const fs::path& p) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // A new session: a manager that keeps its index on disk, with its own counting extractor.
  std::shared_ptr<OutlineManager> session(std::shared_ptr<CountingExtractor>& counter, bool persistent = true) {
    counter = std::make_shared<CountingExtractor>();
    auto m = NewOutlineManager(root_.string());
    m->RegisterExtractor(counter);
    m->SetPersistent(persistent);
    return m;
  }
  // The answers of a whole-project and a symbol query, with the files left out.
  static std::string answers(const OutlineManager& m) {
    return answerOf(m.PrepareProject("", atDepth(2))) + "--\n" + answerOf(m.PrepareSymbol("load", "", "", atDepth(2)));
  }
  std::string cold() {
    std::shared_ptr<CountingExtractor> c;
    return answers(*session(c, false));
  }
  fs::path cacheFile() const { return root_ / ".ai-knowledge" / "cache" / SessionCache::fileName("*"); }

  fs::path base_, root_;
};

TEST_F(Sessions, ANewSessionReadsOnlyWhatChangedAndAnswersAsACold) {
  write("app/run.sh", "def Run():\n    x = load(p)\n");
  write("lib/load.sh", "def load(p):\n    return read(p)\n");
  write("lib/read.sh", "def read(p):\n    return p\n");
  write("lib/keep.sh", "def keep():\n    return load(1)\n");
  std::ofstream(base_ / "outside" / "secret.sh") << "def secret():\n    return load(2)\n";

  struct Change {
    const char* name;
    std::function<void()> apply;
    size_t reads;  // files the next session analyses
  };
  const Change changes[] = {
      {"nothing", [] {}, 0},
      {"an edit", [&] { write("lib/load.sh", "def load(p):\n    return read(p) + parse(p)\n"); }, 1},
      {"the same size, the modification time put back",
       [&] {
         struct stat before {};
         ::stat((root_ / "lib/read.sh").c_str(), &before);
         std::ofstream(root_ / "lib/read.sh") << "def reed(p):\n    return p\n";
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, (root_ / "lib/read.sh").c_str(), times, 0);
       },
       1},
      {"a new file", [&] { write("lib/parse.sh", "def parse(p):\n    return Run()\n"); }, 1},
      {"a file deleted", [&] { fs::remove(root_ / "lib/read.sh"); }, 0},
      {"a file turned into a link leading out",
       [&] {
         fs::remove(root_ / "lib/keep.sh");
         fs::create_symlink(base_ / "outside" / "secret.sh", root_ / "lib/keep.sh");
       },
       0},
      {"the cache of another version",
       [&] {
         std::fstream f(cacheFile(), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(8);
         f.put('\x7f');
       },
       3},
  };
  std::shared_ptr<CountingExtractor> counter;
  {
    auto first = session(counter);
    EXPECT_EQ(answers(*first), cold());
    EXPECT_EQ(counter->count(), 4u);
  }  // the session ends: its index is written by then
  std::ifstream ignore(root_ / ".ai-knowledge" / "cache" / ".gitignore");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ignore), {}), "*\n");
  for (const auto& c : changes) {
    c.apply();
    auto s = session(counter);
    EXPECT_EQ(answers(*s), cold()) << c.name;
    EXPECT_EQ(counter->count(), c.reads) << c.name;
  }
  EXPECT_EQ(answers(*session(counter)), cold());
  EXPECT_EQ(counter->count(), 0u);
}

TEST_F(Sessions, ACacheFileCutAnywhereIsIgnoredAndWrittenAnew) {
  for (int i = 0; i < 12; ++i)
    write("f" + std::to_string(i) + ".sh", "def f" + std::to_string(i) + "():\n    return load(" + std::to_string(i) + ")\n");
  const std::string want = cold();
  std::shared_ptr<CountingExtractor> counter;
  session(counter)->PrepareProject("", atDepth(0));
  const auto whole = fs::file_size(cacheFile());
  ASSERT_GT(whole, 0u);
  for (size_t k = 0; k < 16; ++k) {
    fs::resize_file(cacheFile(), whole * k / 16);
    {
      auto s = session(counter);
      EXPECT_EQ(answers(*s), want) << k << "/16";
      EXPECT_EQ(counter->count(), 12u) << k << "/16";
    }
    EXPECT_EQ(fs::file_size(cacheFile()), whole) << k << "/16";
  }
}

TEST_F(Sessions, NothingIsWrittenWithoutTheCacheOrThroughALink) {
  write("a.sh", "def a():\n    return b()\n");
  std::shared_ptr<CountingExtractor> counter;
  session(counter, false)->PrepareProject("", atDepth(0));
  EXPECT_TRUE(fs::is_empty(root_ / ".ai-knowledge"));
  // A project without a store gets none from the cache; a store made after a query (by a
  // memory) gets no cache from that query's save finishing late, only from the next query.
  fs::remove(root_ / ".ai-knowledge");
  {
    auto s = session(counter);
    s->PrepareProject("", atDepth(0));
    EXPECT_FALSE(fs::exists(root_ / ".ai-knowledge"));
    fs::create_directory(root_ / ".ai-knowledge");
    s->FlushPersistent();
    EXPECT_TRUE(fs::is_empty(root_ / ".ai-knowledge"));
    s->PrepareProject("", atDepth(0));
    s->FlushPersistent();
    EXPECT_TRUE(fs::exists(cacheFile()));
  }
  fs::remove_all(root_ / ".ai-knowledge");

  // A store directory that is a link leading out is refused: nothing is written there, and the
  // answer is the same.
  fs::create_directory_symlink(base_ / "outside", root_ / ".ai-knowledge");
  {
    auto s = session(counter);
    EXPECT_EQ(answers(*s), cold());
  }
  EXPECT_FALSE(fs::exists(base_ / "outside" / "cache"));
  fs::remove(root_ / ".ai-knowledge");
  // A cache directory that is a link is refused alike.
  fs::create_directories(root_ / ".ai-knowledge");
  fs::create_directory_symlink(base_ / "outside", root_ / ".ai-knowledge" / "cache");
  session(counter)->PrepareProject("", atDepth(0));
  EXPECT_TRUE(fs::is_empty(base_ / "outside"));
}

// Under scoped resolution the cache also keeps the index's bindings: a session whose files are
// all unchanged takes them, and its answers, before and after an edit in the same session, are
// a cold server's; bindings made unfit for the records are never taken.
TEST_F(Sessions, SavedBindingsAnswerAsAColdServerBeforeAndAfterAnEdit) {
  write("go.mod", "module example.com/m\n");
  write("app/app.go", "package app\n\nimport \"example.com/m/store\"\n\nfunc Run() error {\n\ts := store.Open()\n"
                      "\treturn s.Close()\n}\n");
  write("store/store.go", "package store\n\ntype Store struct{}\n\nfunc Open() *Store { return &Store{} }\n\n"
                          "func (s *Store) Close() error { return nil }\n");
  auto scoped = [&](bool persistent) {
    auto m = NewOutlineManager(root_.string());
    m->SetResolveMode(ResolveMode::Scoped);
    for (auto& e : languages::StandardExtractors(ResolveMode::Scoped)) m->RegisterExtractor(std::move(e));
    m->SetPersistent(persistent);
    return m;
  };
  auto goAnswers = [](const OutlineManager& m) {
    return answerOf(m.PrepareProject("go", atDepth(2))) + "--\n" + answerOf(m.PrepareSymbol("Close", "", "go", atDepth(2)));
  };
  auto coldGo = [&] { return goAnswers(*scoped(false)); };
  const std::string before = coldGo();
  ASSERT_NE(before.find("Close"), std::string::npos);
  scoped(true)->PrepareProject("go", atDepth(0));  // writes the cache at the end of the session
  fs::path file;
  for (const auto& e : fs::directory_iterator(root_ / ".ai-knowledge" / "cache"))
    if (e.path().extension() == ".idx") file = e.path();
  ASSERT_FALSE(file.empty());
  {
    auto s = scoped(true);
    EXPECT_EQ(goAnswers(*s), coldGo());
    write("store/store.go", "package store\n\ntype Store struct{}\n\nfunc Open() *Store { return &Store{} }\n\n"
                            "func (s *Store) Flush() {}\n\nfunc (s *Store) Close() error { s.Flush(); return nil }\n");
    EXPECT_EQ(goAnswers(*s), coldGo()) << "after an edit in the same session";
  }
  // Edited between sessions: the saved bindings stand for the index before.
  write("app/app.go", "package app\n\nimport \"example.com/m/store\"\n\nfunc Run() error {\n\ts := store.Open()\n"
                      "\ts.Flush()\n\treturn s.Close()\n}\n");
  EXPECT_EQ(goAnswers(*scoped(true)), coldGo()) << "after an edit between sessions";
  // A cache file cut anywhere, its bindings included, is ignored and written anew.
  scoped(true)->PrepareProject("go", atDepth(0));
  const auto whole = fs::file_size(file);
  const std::string want = coldGo();
  for (size_t k = 0; k < 16; ++k) {
    fs::resize_file(file, whole * k / 16);
    EXPECT_EQ(goAnswers(*scoped(true)), want) << k << "/16";
    EXPECT_EQ(fs::file_size(file), whole) << k << "/16";
  }
}

}  // namespace
}  // namespace tarnwick::outline
