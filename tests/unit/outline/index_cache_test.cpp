// The warm index on its own, with a fake analyser: which files are analysed again, when the
// merged index is rebuilt, and how failures, racily clean files and cancellation are kept.
#include "outline/index_cache.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <map>
#include <thread>

namespace tarnwick::outline {
namespace {

int64_t nowNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A project of fake files: content by path, and how often each was analysed.
struct FakeProject {
  std::map<std::string, std::string> content;
  std::map<std::string, int> version;  // a file's size in its stamp: a new version is a new stamp
  std::map<std::string, int> analysed;
  std::vector<FoundFile> files;
  const int64_t start = nowNs();

  // The files as a walk finds them, their stamps saying they were written `age` seconds before
  // the project was made.
  void walk(double age = 10) {
    files.clear();
    for (const auto& [rel, text] : content) {
      FoundFile f;
      f.path = "/p/" + rel;
      f.rel = rel;
      f.stamp.ino = std::hash<std::string>{}(rel);
      f.stamp.size = version.count(rel) ? version[rel] : 1;
      f.stamp.mtimeNs = start - static_cast<int64_t>(age * 1e9);
      files.push_back(f);
    }
  }
  FileAnalyser analyser() {
    return [this](const FoundFile& f) -> util::Result<FileExtraction> {
      ++analysed[f.rel];
      const std::string& text = content.at(f.rel);
      if (text.rfind("bad", 0) == 0) return util::Error("cannot analyse " + f.rel);
      FileExtraction x;
      x.symbols.push_back(Symbol{text, "function", f.rel, 1, ""});
      x.relations.push_back(Relation{Symbol{text, "function", f.rel, 1, ""}, Symbol{"g", "function", "", 0, ""}, "calls"});
      return x;
    };
  }
  // The index, or the first failure as an error.
  util::Result<std::shared_ptr<const projectIndex>> index(IndexCache& c, const IndexControl& ctl = {}) {
    auto r = c.index(files, analyser(), ctl);
    if (!r.ok()) return r.error();
    if (!r->failed.empty()) return r->failed.front().error;
    return r->index;
  }
};

std::string names(const projectIndex& idx) {
  std::string out;
  for (uint32_t p = 0; p < idx.symbolCount(); ++p) out += idx.symbol(p).Name + "@" + idx.symbol(p).File + " ";
  return out;
}

TEST(IndexCache, AnalysesOnlyNewAndChangedFilesAndRebuildsOnlyOnChange) {
  FakeProject p;
  p.content = {{"a.x", "a"}, {"b.x", "b"}, {"c.x", "c"}};
  p.walk();
  IndexCache c;
  auto first = p.index(c);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(names(**first), "a@a.x b@b.x c@c.x ");
  auto again = p.index(c);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get(), first->get());  // nothing changed: the same index, nothing analysed
  EXPECT_EQ(p.analysed, (std::map<std::string, int>{{"a.x", 1}, {"b.x", 1}, {"c.x", 1}}));

  // A changed stamp with the same records: analysed again, the index kept.
  p.files[1].stamp.ctimeNs += 1;
  auto touched = p.index(c);
  EXPECT_EQ(touched->get(), first->get());
  EXPECT_EQ(p.analysed["b.x"], 2);

  // A changed file, a new one and a gone one.
  p.content["b.x"] = "b2";
  p.version["b.x"] = 2;
  p.content["d.x"] = "d";
  p.content.erase("a.x");
  p.walk();
  auto changed = p.index(c);
  ASSERT_TRUE(changed.ok());
  EXPECT_NE(changed->get(), first->get());
  EXPECT_EQ(names(**changed), "b2@b.x c@c.x d@d.x ");
  EXPECT_EQ(p.analysed, (std::map<std::string, int>{{"a.x", 1}, {"b.x", 3}, {"c.x", 1}, {"d.x", 1}}));
  EXPECT_EQ(c.size(), 3u);
  // The first snapshot is untouched by the rebuild.
  EXPECT_EQ(names(**first), "a@a.x b@b.x c@c.x ");
  EXPECT_EQ((*first)->relation(3).Kind, "calledBy");
}

TEST(IndexCache, AFileWrittenCloseToItsReadIsReadAgain) {
  FakeProject p;
  p.content = {{"a.x", "a"}};
  p.walk(1.5);  // written 1.5 s before the read: it may change again unseen within the same tick
  IndexCache c;
  ASSERT_TRUE(p.index(c).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  p.content["a.x"] = "a2";  // rewritten with the same stamp
  auto second = p.index(c);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(names(**second), "a2@a.x ");
  EXPECT_EQ(p.analysed["a.x"], 2);
  // Read again more than two seconds after it was written: now the stamp is trusted.
  ASSERT_TRUE(p.index(c).ok());
  EXPECT_EQ(p.analysed["a.x"], 2);
}

TEST(IndexCache, FailuresAreKeptUntilTheFileChanges) {
  FakeProject p;
  p.content = {{"a.x", "a"}, {"b.x", "bad"}, {"c.x", "bad too"}};
  p.walk();
  IndexCache c;
  for (int run = 0; run < 2; ++run) {
    auto r = c.index(p.files, p.analyser(), {});
    ASSERT_TRUE(r.ok());
    // The files that failed are left out of the index and listed in walk order.
    EXPECT_EQ(names(*r->index), "a@a.x ");
    ASSERT_EQ(r->failed.size(), 2u);
    EXPECT_EQ(r->failed[0].rel, "b.x");
    EXPECT_EQ(r->failed[0].error.message, "cannot analyse b.x");
    EXPECT_EQ(r->failed[1].error.message, "cannot analyse c.x");
  }
  EXPECT_EQ(p.analysed["b.x"], 1);
  EXPECT_EQ(p.analysed["c.x"], 1);
  p.content["b.x"] = "b";
  p.content["c.x"] = "c";
  p.version["b.x"] = p.version["c.x"] = 2;
  p.walk();
  auto fixed = p.index(c);
  ASSERT_TRUE(fixed.ok()) << fixed.error().message;
  EXPECT_EQ(names(**fixed), "a@a.x b@b.x c@c.x ");
}

TEST(IndexCache, ACancelledQueryKeepsWhatItAnalysed) {
  FakeProject p;
  for (char ch = 'a'; ch <= 'j'; ++ch) p.content[std::string(1, ch) + ".x"] = std::string(1, ch);
  p.walk();
  IndexCache c;
  IndexControl stop;
  size_t asked = 0;
  std::mutex mu;
  stop.cancelled = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return ++asked > 4;
  };
  auto cancelled = p.index(c, stop);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, util::ErrorCode::Canceled);
  const size_t kept = c.size();
  EXPECT_GE(kept, 1u);
  EXPECT_LT(kept, 10u);
  auto full = p.index(c);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ((*full)->symbolCount(), 10u);
  for (const auto& [rel, n] : p.analysed) EXPECT_EQ(n, 1) << rel;  // nothing analysed twice
}

}  // namespace
}  // namespace tarnwick::outline
