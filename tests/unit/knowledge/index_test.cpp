// The index: one entry per topic under "## Specialized Knowledge", and a general section.
#include <gtest/gtest.h>

#include "knowledge/index_text.h"
#include "knowledge/knowledge_manager.h"
#include "knowledge_test_support.h"

namespace tarnwick::knowledge {
namespace {

using testing::TempProject;

// The initial index body up to where the specialized section starts; tests append to it to spell
// out the whole expected content.
const std::string kHead =
    "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n"
    "No general knowledge added yet.\n\n";

// Each test gets a fresh project with an initialized store, so the index starts from its initial
// content.
class Index : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m.EnsureInitialized().ok()); }
  // Reads through ReadKnowledge, which trims the body, so expected texts never end in the newline
  // the file holds.
  std::string content() { return m.ReadKnowledge("index")->Content; }
  // Replaces the index body, keeping a valid frontmatter.
  void setContent(const std::string& body) {
    // Going through the manager keeps the index's topic, tags and timestamp valid while a test
    // sets any body it likes.
    KnowledgeFile f = *m.ReadKnowledge("index");
    f.Content = body;
    ASSERT_TRUE(m.WriteKnowledge("index", f).ok());
  }

  TempProject p;
  // Declared after `p`, so `p` already exists when `m` is built from its root.
  KnowledgeManager m{p.root()};
};

TEST_F(Index, WorkedExample) {
  ASSERT_TRUE(m.UpdateIndex("auth", "Handles login.").ok());
  // A first entry goes right under the heading with no blank line; the next step shows that a
  // second entry makes the section use blank lines around every entry.
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n### auth\n\nHandles login.");

  ASSERT_TRUE(m.UpdateIndex("db", "Database access.").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### auth\n\nHandles login.\n\n### db\n\nDatabase access.");

  // Updating an existing topic replaces its summary in place and keeps the order of entries.
  ASSERT_TRUE(m.UpdateIndex("auth", "Login and sessions.").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### auth\n\nLogin and sessions.\n\n### db\n\nDatabase access.");

  // Only the general section's text changes; the specialized section is carried over as it was.
  ASSERT_TRUE(m.SetGeneralKnowledge("A web shop.").ok());
  EXPECT_EQ(content(),
            "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n"
            "A web shop.\n\n## Specialized Knowledge\n\n### auth\n\nLogin and sessions.\n\n### db\n\nDatabase access.");
  const std::string general =
      "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n"
      "A web shop.\n\n";

  // Removing an entry falls back to the compact form, with the heading and the first remaining
  // entry and no blank line between.
  ASSERT_TRUE(m.RemoveFromIndex("auth").ok());
  EXPECT_EQ(content(), general + "## Specialized Knowledge\n### db\n\nDatabase access.");

  ASSERT_TRUE(m.RemoveFromIndex("db").ok());
  // The 6 skips the header's closing "\n---\n\n"; on disk, the body still ends in one newline
  // after a heading that has no entries.
  EXPECT_EQ(p.get("index.mdk").substr(p.get("index.mdk").find("\n---\n\n") + 6), general + "## Specialized Knowledge\n");
  EXPECT_EQ(content(), general + "## Specialized Knowledge");

  // The frontmatter keeps its topic and tags through every edit.
  auto fm = m.ReadKnowledge("index")->Frontmatter;
  EXPECT_EQ(fm.Topic, "Project Index");
  EXPECT_EQ(fm.Tags, std::vector<std::string>{"index"});
  // Each edit stamps a real time instead of leaving the zero timestamp.
  EXPECT_FALSE(fm.LastUpdated.isZero());
}

TEST_F(Index, EntriesAreMatchedByTheWholeHeadingLine) {
  ASSERT_TRUE(m.UpdateIndex("api-client", "Client.").ok());
  ASSERT_TRUE(m.UpdateIndex("api", "Server.").ok());
  ASSERT_TRUE(m.UpdateIndex("api", "Server v2.").ok());
  // api-client was added before api, so updating api must not touch the api-client heading, which
  // starts with the same letters.
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### api-client\n\nClient.\n\n### api\n\nServer v2.");
  // After the removal, api-client stands alone in the compact form.
  ASSERT_TRUE(m.RemoveFromIndex("api").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n### api-client\n\nClient.");

  // Regular-expression metacharacters in a name are taken literally.
  ASSERT_TRUE(m.UpdateIndex("c++ (core)", "One.").ok());
  ASSERT_TRUE(m.UpdateIndex("c.. (core)", "Other.").ok());
  // This update must change only the c++ (core) entry, and not c.. (core), which differs only in
  // characters a pattern would treat specially.
  ASSERT_TRUE(m.UpdateIndex("c++ (core)", "Two.").ok());
  EXPECT_EQ(content(), kHead +
                           "## Specialized Knowledge\n\n### api-client\n\nClient.\n\n### c++ (core)\n\nTwo.\n\n"
                           "### c.. (core)\n\nOther.");
  ASSERT_TRUE(m.RemoveFromIndex("c++ (core)").ok());
  // Removing a topic that has no entry succeeds and changes nothing.
  ASSERT_TRUE(m.RemoveFromIndex("nothing").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n### api-client\n\nClient.\n\n### c.. (core)\n\nOther.");
}

TEST_F(Index, SummariesAreTrimmedToOneLine) {
  // Outer blank space is trimmed, and the run of blank lines inside becomes a single space, giving
  // one line.
  ASSERT_TRUE(m.UpdateIndex("a", "\n\n  First.\n\n\n\nSecond paragraph.  \n\n").ok());
  // An empty summary leaves a bare heading, which is why "### b" closes the body.
  ASSERT_TRUE(m.UpdateIndex("b", "").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### a\n\nFirst. Second paragraph.\n\n### b");
  // Updating the last entry drops only its old summary.
  ASSERT_TRUE(m.UpdateIndex("a", "New.").ok());
  ASSERT_TRUE(m.UpdateIndex("c", "C.").ok());
  // c is added last and then updated while it is still last, the case where its old summary runs
  // to the end of the body.
  ASSERT_TRUE(m.UpdateIndex("c", "C2.").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### a\n\nNew.\n\n### b\n\n### c\n\nC2.");
  // An entry with an empty summary standing last is still the topic's one entry.
  ASSERT_TRUE(m.UpdateIndex("d", "").ok());
  // d stands last with an empty summary; updating it must replace that entry, not add a second
  // "### d".
  ASSERT_TRUE(m.UpdateIndex("d", "D.").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### a\n\nNew.\n\n### b\n\n### c\n\nC2.\n\n### d\n\nD.");
}

TEST_F(Index, WithoutTheSpecializedHeading) {
  // The body has neither heading: a removal leaves it as it is, and the update below appends the
  // specialized section after a blank line.
  setContent("# My Project\n\nSome words.");
  ASSERT_TRUE(m.RemoveFromIndex("x").ok());
  EXPECT_EQ(content(), "# My Project\n\nSome words.");

  ASSERT_TRUE(m.UpdateIndex("x", "X.").ok());
  EXPECT_EQ(content(), "# My Project\n\nSome words.\n\n## Specialized Knowledge\n### x\n\nX.");

  // No general heading: the first line stays as title, the rest before the specialized heading goes.
  ASSERT_TRUE(m.SetGeneralKnowledge("  General.  ").ok());
  // The general text is trimmed of its surrounding spaces.
  EXPECT_EQ(content(), "# My Project\n\n## General Project Knowledge\n\nGeneral.\n\n## Specialized Knowledge\n### x\n\nX.");

  setContent("no title here");
  ASSERT_TRUE(m.SetGeneralKnowledge("G.").ok());
  // Here the first line is not kept: the standard title and intro are rebuilt, and an empty
  // specialized section follows the general text.
  EXPECT_EQ(content(),
            "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n"
            "G.\n\n## Specialized Knowledge");
}

TEST_F(Index, GeneralTextMayNotHoldTheSpecializedHeading) {
  const std::string before = p.get("index.mdk");
  auto st = m.SetGeneralKnowledge("x\n## Specialized Knowledge\ny");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "content cannot contain '## Specialized Knowledge'");
  // The raw file is compared before and after, so a rejected general text is shown to leave the
  // file unchanged byte for byte.
  EXPECT_EQ(p.get("index.mdk"), before);
}

TEST_F(Index, EditsOfAMissingIndexFail) {
  // The file is deleted behind the manager's back; each edit then fails with not-found, and none
  // of them recreates the file.
  std::filesystem::remove(p.path("index.mdk"));
  const std::string want = "topic 'index' not found";
  EXPECT_EQ(m.UpdateIndex("a", "b").message(), want);
  EXPECT_EQ(m.RemoveFromIndex("a").message(), want);
  EXPECT_EQ(m.SetGeneralKnowledge("a").message(), want);
  EXPECT_FALSE(std::filesystem::exists(p.path("index.mdk")));
}

TEST_F(Index, SearchMatchesEveryTagIgnoringCaseAndSpaces) {
  auto write = [&](const std::string& topic, std::vector<std::string> tags) {
    KnowledgeFile f;
    // The shown topic differs from the file name, so the results below prove that search returns
    // file names, not frontmatter topics.
    f.Frontmatter.Topic = "shown " + topic;
    f.Frontmatter.Tags = std::move(tags);
    ASSERT_TRUE(m.WriteKnowledge(topic, f).ok());
  };
  write("mw", {"go", "auth", "middleware"});
  write("only-go", {"go"});
  write("Straße", {"STRASSE", "Ärger"});
  // A file with an unreadable last_updated is left out of the results instead of making the search
  // fail, even though its tag would match.
  p.put("broken.mdk", "---\ntags: go\nlast_updated: someday\n---\n");
  // Every query tag must match after trimming and case folding, so only "mw" has both go and auth.
  EXPECT_EQ(*m.SearchTopics({"Go", " auth "}), std::vector<std::string>{"mw"});
  EXPECT_EQ(*m.SearchTopics({"GO"}), (std::vector<std::string>{"mw", "only-go"}));
  // Case folding covers non-ASCII letters: "ärger" matches "Ärger".
  EXPECT_EQ(*m.SearchTopics({"ärger"}), std::vector<std::string>{"Straße"});
  // The index is never a search result, though its own tag is "index".
  EXPECT_EQ(*m.SearchTopics({"index"}), std::vector<std::string>{});
  // With no tags, every readable topic except the index matches; the results are in byte order,
  // which puts "Straße" before the lowercase names.
  EXPECT_EQ(*m.SearchTopics({}), (std::vector<std::string>{"Straße", "mw", "only-go"}));
}

TEST(IndexText, ASummaryIsOneLineThatCannotBeAHeading) {
  // Each pair maps a summary to the line written for it: a leading "#" gets a backslash so the
  // line cannot start a heading, runs of line breaks become single spaces, and a "#" inside the
  // line stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"Plain.", "Plain."},
      {"### bystander", "\\### bystander"},
      {"# Title\nmore", "\\# Title more"},
      {"first\r\n\r\n### fake\n## Specialized Knowledge\n", "first ### fake ## Specialized Knowledge"},
      {"  \n\t\n", ""},
      {"a #b", "a #b"},
  };
  for (const auto& [summary, line] : cases) {
    EXPECT_EQ(indexSummaryLine(summary), line) << summary;
    // Reading the entry gives the summary back as the line shows it.
    auto entries = indexEntries(withEntry(kInitialIndexContent, "t", summary));
    ASSERT_EQ(entries.size(), 1u) << summary;
    EXPECT_EQ(entries[0].topic, "t");
    // The summary read back is the unescaped form, so a line "\### bystander" yields "###
    // bystander".
    EXPECT_EQ(entries[0].summary, summaryFromIndexLine(line));
  }
  EXPECT_EQ(summaryFromIndexLine("\\### x"), "### x");
}

TEST_F(Index, EntriesCannotHurtEachOther) {
  // Summaries that would have been heading lines stay inside their own entry.
  ASSERT_TRUE(m.UpdateIndex("a", "Intro.\n### phantom\nTail.").ok());
  // A summary that is itself a heading line gets a backslash in front of it.
  ASSERT_TRUE(m.UpdateIndex("b", "### b-summary").ok());
  ASSERT_TRUE(m.UpdateIndex("phantom", "Real.").ok());
  ASSERT_TRUE(m.UpdateIndex("c", "C.").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n\n### a\n\nIntro. ### phantom Tail.\n\n### b\n\n\\### b-summary\n\n"
                               "### phantom\n\nReal.\n\n### c\n\nC.");
  // Replacing or removing one entry touches exactly that entry.
  ASSERT_TRUE(m.UpdateIndex("b", "## Specialized Knowledge").ok());
  ASSERT_TRUE(m.RemoveFromIndex("a").ok());
  ASSERT_TRUE(m.RemoveFromIndex("phantom").ok());
  EXPECT_EQ(content(), kHead + "## Specialized Knowledge\n### b\n\n\\## Specialized Knowledge\n\n### c\n\nC.");
  std::vector<std::string> topics;
  for (const auto& e : indexEntries(content())) topics.push_back(e.topic + "=" + e.summary);
  // Parsing the edited index finds only the two real entries, and b's summary comes back
  // unescaped.
  EXPECT_EQ(topics, (std::vector<std::string>{"b=## Specialized Knowledge", "c=C."}));
  // The general text still splits at the real heading.
  ASSERT_TRUE(m.SetGeneralKnowledge("G.").ok());
  // After the general section is rewritten, exactly those two entries remain.
  EXPECT_EQ(indexEntries(content()).size(), 2u);
}

}  // namespace
}  // namespace tarnwick::knowledge
