// The match loop every pattern-based extractor relies on: all matches left to right, byte
// offsets of the match and each group, the empty-match rule, and how bytes that are not valid
// UTF-8 are matched; and the shortcuts that must find the same matches (a prepared text, a
// part of it, anchored tries at candidate starts).
#include <gtest/gtest.h>

#include <string>

#include "util/regex.h"

using tarnwick::util::compileRegex;
using tarnwick::util::findAll;
using tarnwick::util::Match;

namespace {

// "[s,e) g1 g2 ..." per match, groups as s-e or "-" when absent.
std::string dumpMatches(const std::vector<Match>& matches) {
  std::string out;
  for (const auto& m : matches) {
    if (!out.empty()) out += " | ";
    for (size_t g = 0; g < m.groups.size(); ++g) {
      if (g > 0) out += ' ';
      out += m.has(g) ? std::to_string(m.start(g)) + "-" + std::to_string(m.end(g)) : "-";
    }
  }
  return out;
}

std::string dump(const std::string& pattern, std::string_view text) {
  auto re = compileRegex(pattern);
  EXPECT_TRUE(re->ok()) << pattern;
  return dumpMatches(findAll(*re, text));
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

// Every offset of the text: starts that certainly cover every match.
std::vector<size_t> everyOffset(std::string_view text) {
  std::vector<size_t> all(text.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

TEST(Regex, AnchoredTriesAtCoveringStartsFindWhatFindAllFinds) {
  using tarnwick::util::PreparedText;
  const auto js = tarnwick::util::identifierChars(/*dollar=*/true);
  const auto php = tarnwick::util::identifierChars(/*dollar=*/false);
  struct Case {
    const char* pattern;
    std::string text;
    // The candidate starts: every offset, or the identifier starts before these terminators.
    const char* terminators;
    const tarnwick::util::IdentifierChars* chars;
  } cases[] = {
      // Overlapping candidates: a start inside an earlier match is passed over.
      {"(?m)^[ \\t]*use\\s+([a-z,\\s]*);", "use a,\n  b;\n use c;\r\nuse\n;", nullptr, nullptr},
      {"(?m)^\\s*define\\((\\w+)\\)", "x\n\n \f\r\ndefine(A)\ndefine(B)", nullptr, nullptr},
      {"ab|abab|b", "ababab", nullptr, nullptr},
      // Calls: a digit or "$" before the name, white space RE2 does not count (\v), a name cut by
      // an invalid byte, names touching, type arguments.
      {"\\b([A-Za-z_][A-Za-z0-9_]*)\\s*\\(", "f(g (h\t\n(9x( x9( \xFFk( a\v( $v( ((", "(", &php},
      {"\\b([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\(", "$a( b$c( $$( _$( x.$y( 7$z( a$(", "(", &js},
      {"\\b([A-Za-z_$][A-Za-z0-9_$]*)\\s*[<(]", "f<T>(x) g <(h) <( i\n<", "<(", &js},
  };
  for (const auto& c : cases) {
    auto re = compileRegex(c.pattern);
    ASSERT_TRUE(re->ok()) << c.pattern;
    const PreparedText text(c.text);
    const auto want = dumpMatches(findAll(*re, c.text));
    EXPECT_NE(want, "") << c.pattern;
    EXPECT_EQ(dumpMatches(findAll(*re, text)), want) << c.pattern;
    const auto starts = c.chars == nullptr ? everyOffset(c.text)
                                           : tarnwick::util::identifierStarts(text.text(), *c.chars, c.terminators);
    EXPECT_EQ(dumpMatches(tarnwick::util::findAllAt(*re, text, starts)), want) << c.pattern;
  }
}

TEST(Regex, APartOfAPreparedTextIsMatchedAsATextOfItsOwn) {
  using tarnwick::util::PreparedText;
  // "é" is C3 A9; "\xFF" is invalid throughout. A part cut inside "é" has an invalid byte at
  // its edge and must be matched as such, not as the whole character.
  const std::string text = "a\xC3\xA9" "b\xFF" "(c) d(";
  const PreparedText prepared(text);
  auto re = compileRegex("(?s)^.|.$|\\b\\w+\\(|\\B.\\b");
  ASSERT_TRUE(re->ok());
  for (size_t begin = 0; begin <= text.size(); ++begin) {
    for (size_t end = begin; end <= text.size(); ++end) {
      const std::string_view part = std::string_view(text).substr(begin, end - begin);
      const auto want = dumpMatches(findAll(*re, part));
      EXPECT_EQ(dumpMatches(tarnwick::util::findAllIn(*re, prepared, begin, end)), want) << begin << ".." << end;
      std::vector<size_t> all(end - begin);
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      EXPECT_EQ(dumpMatches(tarnwick::util::findAllAt(*re, prepared, begin, end, all)),
                dumpMatches(tarnwick::util::findAllAt(*re, PreparedText(part), all)))
          << begin << ".." << end;
    }
  }
}

TEST(Regex, Occurrences) {
  EXPECT_EQ(tarnwick::util::occurrences("aaa class classclass", "class"), (std::vector<size_t>{4, 10, 15}));
  EXPECT_EQ(tarnwick::util::occurrences("aaaa", "aa"), (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(tarnwick::util::occurrences("", "a").empty());
  EXPECT_TRUE(tarnwick::util::contains("x#[Route(", "#[Route("));
  EXPECT_FALSE(tarnwick::util::contains("#[Rout", "#[Route("));
  // Every length of text and literal around the 16-byte steps of the scan, over a two-letter
  // alphabet so that occurrences overlap and near misses abound.
  unsigned seed = 7;
  for (size_t n = 0; n < 70; ++n) {
    std::string text(n, 'a');
    for (auto& c : text) c = ((seed = seed * 1103515245 + 12345) >> 16) % 3 == 0 ? 'b' : 'a';
    for (const std::string literal : {"a", "ab", "ba", "aab", "abab", "aaaa", "baaab", "abaabaab", "aaaaaaaaaaaaaaaaaa"}) {
      std::vector<size_t> want;
      for (size_t i = 0; i + literal.size() <= n; ++i)
        if (text.compare(i, literal.size(), literal) == 0) want.push_back(i);
      EXPECT_EQ(tarnwick::util::occurrences(text, literal), want) << text << " / " << literal;
      EXPECT_EQ(tarnwick::util::contains(text, literal), !want.empty()) << text << " / " << literal;
    }
  }
}

}  // namespace
