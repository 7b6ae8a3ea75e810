// Finding topics by words, the near-miss suggestions, and the ranking of matches.
#include "knowledge/search.h"

#include <gtest/gtest.h>

#include <atomic>

#include "knowledge/knowledge_manager.h"
#include "knowledge_test_support.h"
#include "util/text.h"

namespace tarnwick::knowledge {
namespace {

using testing::TempProject;

TEST(Search, QueryWordsAreFoldedSplitAtWhiteSpaceAndDeduplicated) {
  // Words are lowercased and split at the tab and at the no-break space U+00A0 as well as at
  // ordinary spaces; the repeated word in another case is dropped, and first-seen order is kept.
  EXPECT_EQ(queryWords("  SessionGuard\tTOKEN\u00a0sessionguard  "), (std::vector<std::string>{"sessionguard", "token"}));
  // Folding keeps "ß" and turns "Ä" into "ä"; punctuation such as "++" stays part of the word.
  EXPECT_EQ(queryWords("Straße ÄRGER c++"), (std::vector<std::string>{"straße", "ärger", "c++"}));
  EXPECT_TRUE(queryWords(" \n ").empty());
}

TEST(Search, TheQueryIsBoundedInBytesAndDistinctWords) {
  // words(d, r) writes the d words "w0 " to "w(d-1) " in a row, r times over, so the count of
  // distinct words is d however large r is.
  auto words = [](int distinct, int repeats) {
    std::string q;
    for (int r = 0; r < repeats; ++r)
      for (int i = 0; i < distinct; ++i) {
        q += 'w';
        q += std::to_string(i);
        q += ' ';
      }
    return q;
  };
  struct Case {
    std::string query;
    std::string error;  // empty: accepted
    size_t words = 0;
  };
  // The limits are 4096 bytes and 64 distinct words; 4096 'a's form one word right at the limit,
  // and 4097 spaces are refused on bytes even though they hold no words, so the byte check does
  // not depend on splitting.
  const Case cases[] = {
      {words(64, 1), "", 64},
      {words(64, 10), "", 64},  // repeats count once
      {words(65, 1), "query too long: more than 64 distinct words"},
      {std::string(4096, 'a'), "", 1},
      {std::string(4097, ' '), "query too long: 4097 bytes (at most 4096)"},
      {std::string(1 << 20, 'x'), "query too long: 1048576 bytes (at most 4096)"},
  };
  for (const auto& c : cases) {
    auto got = boundedQueryWords(c.query);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got->size(), c.words);
    } else {
      ASSERT_FALSE(got.ok()) << c.query.size();
      EXPECT_EQ(got.error().message, c.error);
    }
  }
  // The unbounded splitter stays linear in the words (a hash set, not a scan per word).
  EXPECT_EQ(queryWords(words(20000, 2)).size(), 20000u);
}

TEST(Search, SnippetsShowTheMatchedWordsOnOneLine) {
  const std::string text =
      "Intro line about nothing in particular.\n\nThe SessionGuard checks every request before the controller runs,\n"
      "and it rejects expired tokens. Much later, far away from the first mention, there is more: the token cache "
      "lives in Redis and TOKENS are rotated daily.";
  // "token" also matches inside "tokens", so words match as substrings of the folded text; line
  // breaks become single spaces and each cut is marked with '…'.
  auto s = contentSnippets(text, queryWords("sessionguard token"));
  ASSERT_EQ(s.size(), 2u);
  // The second shows the other word at its first occurrence past the first excerpt.
  EXPECT_EQ(s[0], "Intro line about nothing in particular. The SessionGuard checks every request before the controller runs, and it…");
  // The second excerpt starts a few words before "tokens", so it overlaps the end of the first
  // ("runs, and it").
  EXPECT_EQ(s[1], "…runs, and it rejects expired tokens. Much later, far away from the first mention, there is…");
  // Short content is shown whole; a word that is not there gives nothing.
  EXPECT_EQ(contentSnippets("Ärger im\nParadies", queryWords("ärger")), std::vector<std::string>{"Ärger im Paradies"});
  EXPECT_TRUE(contentSnippets("nothing here", queryWords("absent")).empty());
  // Multi-byte text is cut at character boundaries only.
  const std::string wide = std::string(30, 'x') + " " + [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "ü";
    return s;
  }() + " needle " + [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "€";
    return s;
  }();
  for (const auto& snip : contentSnippets(wide, queryWords("needle"))) {
    EXPECT_TRUE(util::validUtf8(snip)) << snip;
    EXPECT_NE(snip.find("needle"), std::string::npos);
  }
}

TEST(Search, TheTrigramFilterNeverHidesAWordThatIsThere) {
  const std::vector<std::string> texts = {util::foldCase("The SessionGuard checks every request."),
                                          util::foldCase("Straße, Ärger und € — ünïcödé"), "go", "ab"};
  // Every substring of every added text is tried, down to single bytes, including pieces that
  // split a multi-byte character.
  TrigramFilter f;
  for (const auto& t : texts) f.add(t);
  for (const auto& t : texts) {
    for (size_t i = 0; i < t.size(); ++i) {
      for (size_t n = 1; i + n <= t.size(); ++n) EXPECT_TRUE(f.mayContain(t.substr(i, n))) << t.substr(i, n);
    }
  }
  // These contain some three-byte sequence that no added text has, so they are ruled out; a query
  // under three bytes is always let through, and an empty filter rules out any longer query.
  EXPECT_FALSE(f.mayContain("kubernetes"));
  EXPECT_FALSE(f.mayContain("xyz"));
  EXPECT_TRUE(f.mayContain("xy"));  // too short to tell
  EXPECT_FALSE(TrigramFilter().mayContain("abc"));
}

TEST(Search, NearMissesAreSuggested) {
  const std::vector<std::string> topics = {"Release notes", "release-notes", "Releases", "auth", "Auth flow", "db", "index"};
  // Suggestions allow small differences in case, separators and spelling ("releses", "auht",
  // "dv"), come in the order of the topic list, and are empty when nothing is close ("x", an
  // unrelated phrase).
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"release notes", {"Release notes", "release-notes"}},
      {"releses", {"Releases"}},
      {"RELEASE NOTES", {"Release notes", "release-notes"}},
      {"AUTH", {"auth"}},
      {"auht", {"auth"}},
      {"Index", {"index"}},
      {"dv", {"db"}},
      {"x", {}},
      {"completely different", {}},
  };
  for (const auto& [wanted, want] : cases) EXPECT_EQ(suggestTopics(wanted, topics), want) << wanted;
  // Each suggestion is quoted; with none the question is left off entirely.
  EXPECT_EQ(topicNotFound("release notes", {"Release notes", "release-notes"}),
            "topic 'release notes' not found; did you mean: 'Release notes', 'release-notes'?");
  EXPECT_EQ(topicNotFound("nope", {}), "topic 'nope' not found");
}

class SearchStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m.EnsureInitialized().ok()); }
  void add(const std::string& topic, std::vector<std::string> tags, const std::string& summary, const std::string& content) {
    // The summary goes only to UpdateIndex and never into the file, so a hit's summary comes from
    // the index, as the first store test checks.
    KnowledgeFile f;
    f.Frontmatter.Topic = topic;
    f.Frontmatter.Tags = std::move(tags);
    f.Content = content;
    ASSERT_TRUE(m.WriteKnowledge(topic, f).ok());
    ASSERT_TRUE(m.UpdateIndex(topic, summary).ok());
  }
  std::vector<std::string> found(const std::string& query, const std::vector<std::string>& tags = {}) {
    auto hits = m.SearchMemories(query, tags);
    EXPECT_TRUE(hits.ok());
    std::vector<std::string> names;
    for (const auto& h : *hits) names.push_back(h.topic);
    return names;
  }
  TempProject p;
  // m is declared after p so the manager is built on a root that already exists.
  KnowledgeManager m{p.root()};
};

TEST_F(SearchStore, EveryWordMustMatchAndRankingIsNameThenTagsAndSummaryThenContent) {
  add("session", {"auth"}, "Cookies.", "Nothing about guards.");
  add("guards", {"security"}, "The SessionGuard class.", "Guard guard guard.");
  add("middleware", {"go"}, "Request pipeline.", "The SessionGuard runs here; the guard is strict. SessionGuard again.");
  add("tagged", {"SessionGuard"}, "Tagged only.", "Mentions guard once.");
  add("unrelated", {"db"}, "Database.", "SQL only.");
  add("index-like", {}, "", "index");

  // "sessionguard" is in every text field in turn; "guard" everywhere too.
  EXPECT_EQ(found("SessionGuard"), (std::vector<std::string>{"guards", "tagged", "middleware"}));
  // Name hits first (session, guards), then tags/summary, then the content count.
  EXPECT_EQ(found("session guard"), (std::vector<std::string>{"guards", "session", "tagged", "middleware"}));
  // "guards" wins on its name, "tagged" on its tag, then content counts decide: middleware has
  // "guard" three times, session once (in "guards").
  EXPECT_EQ(found("guard"), (std::vector<std::string>{"guards", "tagged", "middleware", "session"}));
  // Every word is needed.
  EXPECT_EQ(found("sessionguard sql"), std::vector<std::string>{});
  // Tags narrow the words' matches; the index itself is never a result.
  EXPECT_EQ(found("guard", {"GO"}), std::vector<std::string>{"middleware"});
  // "index-like" matches on its name and content, while the store's index, whose text also holds
  // the word, is left out.
  EXPECT_EQ(found("index"), std::vector<std::string>{"index-like"});

  auto hits = m.SearchMemories("sessionguard", {});
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].summary, "The SessionGuard class.");
  EXPECT_TRUE((*hits)[0].snippets.empty());  // the content says "Guard", not the word
  // The content is short, so its one snippet is the whole text.
  EXPECT_EQ((*hits)[2].snippets,
            std::vector<std::string>{"The SessionGuard runs here; the guard is strict. SessionGuard again."});
}

TEST_F(SearchStore, ALongQueryIsRefusedAndACancelledSearchStops) {
  add("a", {"x"}, "A.", "alpha");
  add("b", {"x"}, "B.", "alpha beta");
  // The store applies the same 4096-byte limit and message as boundedQueryWords.
  auto refused = m.SearchMemories(std::string(5000, 'a'), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "query too long: 5000 bytes (at most 4096)");
  std::atomic<bool> cancelled{true};
  // With the flag already set, the search fails with Canceled instead of giving partial hits; once
  // the flag is cleared, the same call finds both topics.
  auto stopped = m.SearchMemories("alpha", {}, {25, &cancelled});
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, util::ErrorCode::Canceled);
  cancelled = false;
  EXPECT_EQ(m.SearchMemories("alpha", {}, {25, &cancelled})->size(), 2u);
}

TEST_F(SearchStore, AnswersFollowEditsOfTheFiles) {
  add("a", {"x"}, "A.", "alpha");
  EXPECT_EQ(found("alpha"), std::vector<std::string>{"a"});
  // A hand edit of the same size within the same second is still seen.
  p.put("a.mdk", "---\ntopic: a\n---\n\nbravo");
  // The old word is gone and the new one is found, so results follow the file on disk, not the
  // content seen by the earlier search.
  EXPECT_EQ(found("alpha"), std::vector<std::string>{});
  EXPECT_EQ(found("bravo"), std::vector<std::string>{"a"});
  std::filesystem::remove(p.path("a.mdk"));
  // Removing only the file drops the topic from the results, even though its index entry is left
  // untouched here.
  EXPECT_EQ(found("bravo"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::knowledge
