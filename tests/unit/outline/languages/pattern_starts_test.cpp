// Each extractor runs its patterns only at the places they can match (the line starts whose
// first letter fits, each occurrence of a keyword, each identifier before a parenthesis). Here
// every extractor runs over every fixture file with the check on that also runs each such
// pattern over the whole text: the matches must be the same, so a filter that misses a letter
// or a keyword spelling loses nothing unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "outline/languages/registry.h"
#include "util/regex.h"

namespace tarnwick::outline {
namespace {

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string describe(const std::vector<util::StartFilterMismatch>& found) {
  std::string out;
  for (const auto& m : found) {
    out += "\n  " + m.pattern + ": missed";
    for (long s : m.missed) out += " " + std::to_string(s);
    out += ", extra";
    for (long s : m.extra) out += " " + std::to_string(s);
  }
  return out;
}

// Turns the check on for one scope.
struct StartFilterCheck {
  StartFilterCheck() {
    util::takeStartFilterMismatches();
    util::setStartFilterCheck(true);
  }
  ~StartFilterCheck() { util::setStartFilterCheck(false); }
};

TEST(PatternStarts, EveryFilteredPatternFindsWhatItFindsOverTheWholeText) {
  const std::filesystem::path fixtures = TARNWICK_FIXTURES;
  std::vector<std::filesystem::path> files, projects;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fixtures)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  for (const auto& e : std::filesystem::directory_iterator(fixtures)) {
    if (e.is_directory()) projects.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::sort(projects.begin(), projects.end());
  ASSERT_GT(files.size(), 20u);

  StartFilterCheck on;
  size_t runs = 0;
  for (const auto& ex : languages::StandardExtractors()) {
    SCOPED_TRACE(ex->Language());
    if (const auto* project = dynamic_cast<const ProjectSymbolExtractor*>(ex.get())) {
      for (const auto& dir : projects) {
        (void)project->ExtractProject(ProjectScope(dir.string()));
        ++runs;
        const auto found = util::takeStartFilterMismatches();
        EXPECT_TRUE(found.empty()) << dir.filename() << describe(found);
      }
      continue;
    }
    // Every file, whatever its extension: the filters must hold for any text.
    for (const auto& f : files) {
      const std::string content = readAll(f);
      (void)ex->Extract(f.lexically_relative(fixtures).string(), content);
      ++runs;
      const auto found = util::takeStartFilterMismatches();
      EXPECT_TRUE(found.empty()) << f.lexically_relative(fixtures) << describe(found);
    }
  }
  EXPECT_GT(runs, 0u);
}

// The check itself sees a filter that lost a letter.
TEST(PatternStarts, TheCheckReportsAStartThatWasLeftOut) {
  auto re = util::compileRegex(R"((?m)^[ \t]*(?:abstract\s+|final\s+)?class\s+(\w+))");
  ASSERT_TRUE(re->ok());
  const std::string text = "class A {}\nfinal class B {}\n";
  const util::PreparedText prepared(text);
  StartFilterCheck on;
  (void)util::findAllAt(*re, prepared, std::vector<size_t>{0});  // the "f" line left out
  const auto found = util::takeStartFilterMismatches();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].missed, std::vector<long>{11});
  EXPECT_TRUE(found[0].extra.empty());
}

}  // namespace
}  // namespace tarnwick::outline
