// The match loop every pattern-based extractor relies on: all matches left to right, byte
// offsets of the match and each group, the empty-match rule, and how bytes that are not valid
// UTF-8 are matched.
#include <gtest/gtest.h>

#include <string>

#include "util/regex.h"

using tarnwick::util::compileRegex;
using tarnwick::util::findAll;

namespace {

// "[s,e) g1 g2 ..." per match, groups as s-e or "-" when absent.
std::string dump(const std::string& pattern, std::string_view text) {
  auto re = compileRegex(pattern);
  EXPECT_TRUE(re->ok()) << pattern;
  std::string out;
  for (const auto& m : findAll(*re, text)) {
    if (!out.empty()) out += " | ";
    for (size_t g = 0; g < m.groups.size(); ++g) {
      if (g > 0) out += ' ';
      out += m.has(g) ? std::to_string(m.start(g)) + "-" + std::to_string(m.end(g)) : "-";
    }
  }
  return out;
}

TEST(Regex, FindAllFollowsGoMatchRules) {
  struct Case {
    const char* pattern;
    std::string text;
    const char* want;
  } cases[] = {
      // An empty match right after a match is dropped; the search then moves on one character.
      {"a*", "baaac", "0-0 | 1-4 | 5-5"},
      {"", "ab", "0-0 | 1-1 | 2-2"},
      {"x*", "", "0-0"},
      // An empty match moves on by a whole character, not a byte.
      {"", "\xC3\xA9", "0-0 | 2-2"},
      // A group that took no part is absent; one that matched nothing is empty.
      {"(a)|(b)()", "ab", "0-1 0-1 - - | 1-2 - 1-2 2-2"},
      {"(x)?y", "y", "0-1 -"},
      // "^" and "\b" see the text before the search position.
      {"(?m)^b", "a\nb b", "2-3"},
      {"^b", "a\nb", ""},
      {"\\bb", "ab b", "3-4"},
      {"(?s)a.b", "a\nb", "0-3"},
      {"a.b", "a\nb", ""},
      {"\\s+", "a \t\nb", "1-4"},
      {"x\\z", "x\nx", "2-3"},
      // Leftmost-first alternation, not leftmost-longest.
      {"a|ab", "ab", "0-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.pattern, c.text), c.want) << c.pattern << " on " << c.text;
}

TEST(Regex, InvalidUtf8BytesAreOneCharacterEach) {
  struct Case {
    const char* pattern;
    std::string text;
    const char* want;
  } cases[] = {
      {"[^'\"]+", "'a\xFF" "b'", "1-4"},
      {"x.y", "x\xFFy", "0-3"},
      {"x..y", "x\xC3y\xFF", ""},
      {"x.y", "x\xC3\xA9y", "0-4"},  // é is one character
      {"x..y", "x\xED\xA0\x80y", ""},  // an encoded surrogate is three invalid bytes
      {"x...y", "x\xED\xA0\x80y", "0-5"},
      {"\\w+", "ab\xFF" "cd", "0-2 | 3-5"},
      {"\\s", "\xFF", ""},
      {"", "\xFF\xFE", "0-0 | 1-1 | 2-2"},
      {"(b)", "\xFF\xFF" "b", "2-3 2-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.pattern, c.text), c.want) << c.pattern;
}

TEST(Regex, GroupTextAndNullText) {
  auto re = compileRegex("(x*)");
  auto ms = findAll(*re, std::string_view());
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_TRUE(ms[0].has(1));  // empty, not absent
  std::string text = "a\xFF=1";
  auto kv = compileRegex("(\\w+)?(.)=(\\d)");
  auto m = findAll(*kv, text);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].str(text, 1), "a");
  EXPECT_EQ(m[0].str(text, 2), "\xFF");  // offsets refer to the original bytes
  EXPECT_EQ(m[0].str(text, 3), "1");
}

}  // namespace
