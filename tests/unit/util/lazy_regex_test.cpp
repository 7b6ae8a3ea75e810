/*
 * Exercises LazyRegex patterns declared constinit and compiled on first use. Eight threads asking
 * at once must receive one shared RE2, which then matches normally. A pattern that fails to
 * compile still yields an RE2 whose error patternError reports.
 */
#include "util/lazy_regex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "util/regex.h"

namespace tarnwick::util {
namespace {

// Declared as the extractors declare theirs: nothing runs before main.
constinit const LazyRegex reWord = lazyRegex(R"((\w+)\s*\()");
// The unbalanced parenthesis makes compilation fail.
constinit const LazyRegex reBroken = lazyRegex(R"(f(x)");

TEST(LazyRegex, ThreadsThatAskFirstTogetherShareOneCompiledPattern) {
  std::vector<const RE2*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = reWord.get(); });
  for (auto& t : threads) t.join();
  for (const RE2* re : seen) EXPECT_EQ(re, seen[0]);
  ASSERT_TRUE(reWord->ok());
  const auto matches = findAll(*reWord, "a(b) c (d)");
  ASSERT_EQ(matches.size(), 2u);
  // \s* lets "c (" match, giving "c" as the second capture.
  EXPECT_EQ(matches[1].str("a(b) c (d)", 1), "c");
}

TEST(LazyRegex, ABrokenPatternIsReportedAsCompileRegexReportsIt) {
  EXPECT_FALSE(reBroken->ok());
  EXPECT_NE(patternError({{"reBroken", reBroken.get()}}), "");
}

}  // namespace
}  // namespace tarnwick::util
